#include "reseau/Chef.h"
#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>

namespace corvane::reseau
{
    namespace
    {
        // How often the accepting thread looks for silent connections.
        constexpr int periodeVeilleMs = 250;

        juce::var texteBorne (const juce::var& v)
        {
            return v.toString().substring (0, Chef::texteMaxFiche);
        }

        /** A parameter record with only its own keys, in the order it gave them. */
        juce::var reduireEnregistrement (const juce::var& enregistrement)
        {
            auto* objet = enregistrement.getDynamicObject();
            if (objet == nullptr)
                return {};

            static const juce::Identifier cles[] = { "id", "nom", "valeur", "brut", "texte", "pas" };

            auto* reduit = new juce::DynamicObject();
            juce::var resultat (reduit);

            for (const auto& propriete : objet->getProperties())
            {
                if (std::find (std::begin (cles), std::end (cles), propriete.name) == std::end (cles))
                    continue;

                const auto& v = propriete.value;
                if (v.isString())
                    reduit->setProperty (propriete.name, texteBorne (v));
                else if (estNombreJson (v))
                    reduit->setProperty (propriete.name, v);
            }

            return resultat;
        }

        juce::var reduireListe (const juce::var& liste)
        {
            const auto* tableau = liste.getArray();
            if (tableau == nullptr)
                return {};

            juce::Array<juce::var> reduite;
            for (const auto& enregistrement : *tableau)
            {
                if (reduite.size() >= Chef::parametresMaxFiche)
                    break;
                if (auto r = reduireEnregistrement (enregistrement); ! r.isVoid())
                    reduite.add (std::move (r));
            }
            return reduite;
        }

        juce::var nombreOuVide (const juce::var& v)
        {
            return estNombreJson (v) ? v : juce::var();
        }

        /** Runs later on the message thread: deletes a lost client unless the leader is going. */
        void supprimerClient (Chef& chef, Chef::Client* client, const std::weak_ptr<int>& vivant)
        {
            if (vivant.expired())
                return;

            std::unique_ptr<Chef::Client> supprime;
            {
                const std::lock_guard<std::mutex> l (chef.verrou);

                auto& clients = chef.clients;
                const auto it = std::find_if (clients.begin(), clients.end(),
                                              [client] (const auto& c) { return c.get() == client; });
                if (it == clients.end())
                    return;

                supprime = std::move (*it);
                clients.erase (it);
            }
        }
    }

    //==============================================================================================

    Chef::Client::Client (Chef& proprietaire)
        : Liaison (true, "Chef lecture"),
          chef (proprietaire),
          accepteMs (juce::Time::getMillisecondCounterHiRes())
    {
    }

    Chef::Client::~Client()
    {
        disconnect();
    }

    void Chef::Client::connectionMade()
    {
        sendMessage (ecrireMessage (creerObjet ({ { "type", "bienvenue" } })));
    }

    void Chef::Client::connectionLost()
    {
        chef.retirerClient (*this);
    }

    void Chef::Client::messageReceived (const juce::var& message)
    {
        chef.traiterMessage (*this, message);
    }

    bool Chef::Client::decoder (const juce::MemoryBlock& charge, juce::var& message)
    {
        message = reduire (lireMessage (charge));

        if (typeMessage (message) == "bonjour")
            annonce = true;

        return true;
    }

    juce::var Chef::reduire (const juce::var& message)
    {
        // An array is a message of no type: kept as an array, without its elements.
        if (message.getDynamicObject() == nullptr)
            return message.isArray() ? juce::var (juce::Array<juce::var>()) : juce::var();

        // Keys made once: building an identifier from text takes the lock of JUCE's process-wide
        // pool, on which the reader threads of a flooding network would otherwise queue for every
        // key of every message.
        static const juce::Identifier cleType ("type"), cleParametres ("parametres"), clePiste ("piste"),
                                      cleReduction ("reduction"), cleReductionCrete ("reductionCrete");
        static const juce::Identifier clesBonjour[] = { "id", "plugin", "role", "version", "piste", "logiciel" };

        const auto type = typeMessage (message).substring (0, texteMaxFiche);

        auto* reduit = new juce::DynamicObject();
        juce::var resultat (reduit);
        reduit->setProperty (cleType, type);

        if (type == "bonjour")
        {
            for (const auto& cle : clesBonjour)
                if (message.hasProperty (cle))
                    reduit->setProperty (cle, texteBorne (message[cle]));

            if (message.hasProperty (cleParametres))
                reduit->setProperty (cleParametres, reduireListe (message[cleParametres]));
        }
        else if (type == "parametres")
        {
            reduit->setProperty (cleParametres, reduireListe (message[cleParametres]));
        }
        else if (type == "piste")
        {
            reduit->setProperty (clePiste, texteBorne (message[clePiste]));
        }
        else if (type == "mesures")
        {
            reduit->setProperty (cleReduction, nombreOuVide (message[cleReduction]));
            reduit->setProperty (cleReductionCrete, nombreOuVide (message[cleReductionCrete]));
        }

        return resultat;
    }

    //==============================================================================================

    Chef::Chef()
        : juce::Thread ("Chef Corvane"),
          vivant (std::make_shared<int> (0))
    {
        JUCE_ASSERT_MESSAGE_THREAD
    }

    Chef::~Chef()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        vivant.reset();
        changement = nullptr;
        stop();

        std::vector<std::unique_ptr<Client>> restants;
        {
            const std::lock_guard<std::mutex> l (verrou);
            restants.swap (clients);
        }
        // Deleted here, outside the lock: each one disconnects from its member.
    }

    bool Chef::beginWaitingForSocket (int port)
    {
        stop();

        auto nouvelle = std::make_unique<juce::StreamingSocket>();

        // Members look for their leader on the loopback interface only, and nothing else should
        // reach it: never listen on every interface.
        if (! nouvelle->createListener (port, "127.0.0.1"))
            return false;

        ecoute = std::move (nouvelle);
        return startThread();
    }

    void Chef::stop()
    {
        signalThreadShouldExit();

        // shutdown wakes the accepting thread out of accept(); the socket is closed only once that
        // thread has stopped, so its descriptor cannot be reused under it.
        if (ecoute != nullptr)
            ::shutdown (ecoute->getRawSocketHandle(), SHUT_RDWR);

        // Waits for the thread to return, however long that takes (a stop with a timeout would end
        // it by force): its poll lasts at most 250 ms, its accept ends with the shutdown above,
        // and the rest only takes `verrou` for a moment.
        stopThread (-1);
        ecoute.reset();
    }

    int Chef::getBoundPort() const noexcept
    {
        return ecoute != nullptr ? ecoute->getBoundPort() : -1;
    }

    void Chef::run()
    {
        while (! threadShouldExit())
        {
            fermerLesMuets();

            pollfd attente { ecoute->getRawSocketHandle(), POLLIN, 0 };
            const auto pret = ::poll (&attente, 1, periodeVeilleMs);

            if (threadShouldExit())
                break;

            if (pret == 0)
                continue;

            if (pret < 0)
            {
                wait (20);
                continue;
            }

            std::unique_ptr<juce::StreamingSocket> accepte (ecoute->waitForNextConnection());

            if (threadShouldExit())
                break;

            if (accepte == nullptr)
            {
                wait (20); // out of descriptors, or a connection reset before it was accepted
                continue;
            }

            if (auto* client = createConnectionObject())
                client->initialiserAvecSocket (std::move (accepte));
        }
    }

    void Chef::fermerLesMuets()
    {
        const auto maintenant = juce::Time::getMillisecondCounterHiRes();

        const std::lock_guard<std::mutex> l (verrou);

        // Closing makes the reader stop and report the loss; the client is then removed on the
        // message thread as any lost member is.
        for (auto& client : clients)
            if (! client->annonce && client->isConnected() && maintenant - client->accepteMs > delaiBonjourMs)
                client->couper();
    }

    Chef::Client* Chef::createConnectionObject()
    {
        const std::lock_guard<std::mutex> l (verrou);

        if ((int) clients.size() >= clientsMax)
            return nullptr;

        clients.push_back (std::make_unique<Client> (*this));
        return clients.back().get();
    }

    //==============================================================================================

    void Chef::traiterMessage (Client& client, const juce::var& message)
    {
        // Identifiers made once: see `typeMessage`.
        static const juce::Identifier cleId ("id"), clePlugin ("plugin"), cleRole ("role"), cleVersion ("version"),
                                      clePiste ("piste"), cleLogiciel ("logiciel"), cleParametres ("parametres");

        auto& fiche = fiches[&client];

        if (fiche.numero == 0)
            fiche.numero = prochainNumero++;

        fiche.vuMs = juce::Time::getMillisecondCounter();

        const auto type = typeMessage (message);

        if (type == "bonjour")
        {
            fiche.id = message[cleId].toString();
            fiche.plugin = message[clePlugin].toString();
            fiche.role = message[cleRole].toString();
            fiche.version = message[cleVersion].toString();
            fiche.piste = message[clePiste].toString();
            fiche.logiciel = message[cleLogiciel].toString();
            fiche.parametres = message[cleParametres];
        }
        else if (type == "parametres")
        {
            fiche.parametres = message[cleParametres];
        }
        else if (type == "piste")
        {
            fiche.piste = message[clePiste].toString();
        }
        else
        {
            fiche.dernierMessage = message;
        }

        if (changement)
            changement();
    }

    void Chef::retirerClient (Client& client)
    {
        fiches.erase (&client);

        if (changement)
            changement();

        juce::MessageManager::callAsync ([this, client = &client, jeton = std::weak_ptr<int> (vivant)]
        {
            supprimerClient (*this, client, jeton);
        });
    }

    bool Chef::envoyer (juce::int32 numero, const juce::var& message)
    {
        for (auto& [client, fiche] : fiches)
            if (fiche.numero == numero)
                return client->sendMessage (ecrireMessage (message));

        return false;
    }
}
