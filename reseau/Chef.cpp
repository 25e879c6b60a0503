#include "reseau/Chef.h"
#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#include <sys/socket.h>

namespace corvane::reseau
{
    namespace
    {
        constexpr int delaiArretMs = 4000;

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
        : Liaison (true),
          chef (proprietaire)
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

    void Chef::Client::messageReceived (const juce::MemoryBlock& charge)
    {
        chef.traiterMessage (*this, lireMessage (charge));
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

        stopThread (delaiArretMs);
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
        auto& fiche = fiches[&client];

        if (fiche.numero == 0)
            fiche.numero = prochainNumero++;

        fiche.vuMs = juce::Time::getMillisecondCounter();

        const auto type = typeMessage (message);

        if (type == "bonjour")
        {
            fiche.id = message["id"].toString();
            fiche.plugin = message["plugin"].toString();
            fiche.role = message["role"].toString();
            fiche.version = message["version"].toString();
            fiche.piste = message["piste"].toString();
            fiche.logiciel = message["logiciel"].toString();
            fiche.parametres = message["parametres"];
        }
        else if (type == "parametres")
        {
            fiche.parametres = message["parametres"];
        }
        else if (type == "piste")
        {
            fiche.piste = message["piste"].toString();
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
