#include "reseau/Membre.h"
#include "reseau/Cadence.h"
#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <cfloat>
#include <cmath>

namespace corvane::reseau
{
    namespace
    {
        constexpr int nombrePorts = 6;
        constexpr int portParDefaut = 47860;
        constexpr int delaiConnexionMs = 250;
        constexpr int pauseConnecteMs = 250;

        // How much sooner than the rhythm a look at the parameter list may begin after the one
        // before: what the member thread's usual lateness to a tick takes from one gap it adds to
        // the next. A look due sooner than that waits until then.
        constexpr double margeRythmeMs = 25.0;
        constexpr int pauseSansChefMs = 2000;

        // A connection lost on a protocol error, or after less than this, is followed by the
        // pause of a scan that found no leader before the next scan.
        constexpr double dureeConnexionBreveMs = 1000.0;

        // No parameter id comes near this: a longer one is not worth keeping to look up.
        constexpr int longueurMaxIdentifiant = 256;

        juce::var listeVide() { return juce::var (juce::Array<juce::var>()); }

        /** A number of a "regler" message: a finite JSON number (booleans read as 1 and 0),
            brought into the range of a float. Anything else (null, a string, an array, NaN or an
            infinity) is not a setting. */
        bool lireNombre (const juce::var& valeur, float& resultat)
        {
            if (! estNombreJson (valeur))
                return false;

            const auto nombre = (double) valeur;
            if (! std::isfinite (nombre))
                return false;

            resultat = (float) juce::jlimit (-(double) FLT_MAX, (double) FLT_MAX, nombre);
            return true;
        }
    }

    //==============================================================================================

    Membre::Connexion::Connexion (Membre& proprietaire)
        : Liaison (proprietaire.rappelsSurFilMessages),
          membre (proprietaire)
    {
    }

    Membre::Connexion::~Connexion()
    {
        disconnect();
    }

    void Membre::Connexion::connectionMade() {}

    void Membre::Connexion::connectionLost()
    {
        // The loss of a connection that has been replaced must not end the new one.
        if (membre.courante.load() == this)
        {
            membre.connecte = false;
            membre.notify();
        }
    }

    void Membre::Connexion::lectureTerminee()
    {
        if (membre.courante.load() == this)
            membre.notify();
    }

    void Membre::Connexion::messageReceived (const juce::var& message)
    {
        membre.traiterMessage (message);
    }

    bool Membre::Connexion::decoder (const juce::MemoryBlock& charge, juce::var& message)
    {
        return membre.decoder (charge, message);
    }

    //==============================================================================================

    Membre::Membre (const juce::String& nomPlugin, const juce::String& nomRole, const juce::String& nomVersion)
        : juce::Thread ("Reseau Corvane"),
          plugin (nomPlugin),
          role (nomRole),
          version (nomVersion),
          id (juce::Uuid().toString())
    {
    }

    Membre::~Membre()
    {
        // Waits for the thread to return, however long that takes: a stop with a timeout would
        // end it by force, which aborts the host. Every step of the thread ends at this request or
        // within a bound: a pause or a wait at once, a connection attempt within 250 ms, a send
        // within `Liaison::delaiEnvoiMs`, a look at the parameter list once the list is built,
        // its leave of the cadence once the tick in progress has run.
        signalThreadShouldExit();
        notify();
        stopThread (-1);

        std::unique_ptr<Connexion> derniere;
        {
            const std::lock_guard<std::mutex> l (verrou);
            derniere = std::move (connexion);
            courante = nullptr;
            aEnvoyer.clear();
        }
    }

    int portBaseDepuis (const juce::String& texte)
    {
        // atoi's reading (leading blanks, a sign, digits), saturated instead of overflowing.
        auto p = texte.getCharPointer().findEndOfWhitespace();

        bool negatif = false;
        if (*p == '+' || *p == '-')
            negatif = p.getAndAdvance() == '-';

        juce::int64 valeur = 0;
        while (p.isDigit() && valeur < 1000000)
            valeur = valeur * 10 + (p.getAndAdvance() - '0');

        if (negatif)
            valeur = -valeur;

        constexpr int premierValide = 1025;
        constexpr int dernierValide = 65535 - (nombrePorts - 1);

        return (valeur >= premierValide && valeur <= dernierValide) ? (int) valeur : portParDefaut;
    }

    int Membre::portBase()
    {
        // Read once per process, at the first scan; thread-safe by the language's rule.
        static const int base = portBaseDepuis (juce::SystemStats::getEnvironmentVariable ("CORVANE_PORT_ESSAI", {}));
        return base;
    }

    //==============================================================================================
    // The connection loop

    void Membre::run()
    {
        // The 250 ms look at the parameters, kept by the process's cadence thread: each tick marks
        // a look as due, then wakes this thread. With a listener of the parameters, a look is due
        // only when one has moved since the list was last built. This thread is woken for other
        // reasons too (each message other threads queue, the end of the connection): it looks at
        // the list only when it finds the mark, so that the snapshots keep the rhythm however
        // often it wakes.
        const Cadence::Abonnement rythme (*cadence, pauseConnecteMs, [this]
        {
            if (! connecte || ! listeParametres)
                return;

            if (abonnement != nullptr && changementsParametres.load() == changementsVus.load())
                return;

            regardDu = true;
            notify();
        });

        while (! threadShouldExit())
        {
            // The connection's own state wins: a reader that stopped (peer gone, protocol error)
            // or a failed send may not have reached `connectionLost` on the message thread yet.
            if (connecte && ! connexionOuverte())
                connecte = false;

            if (connecte)
            {
                envoyerFile();

                // Looks begin at least the rhythm, less the margin, apart, measured from the start
                // of the one before: a look that takes long (a slow list, a thread preempted while
                // building it) does not put the next one off. One that began late puts the next
                // one off by its lateness beyond the margin, so that no snapshot comes much sooner
                // than the rhythm after the one before; none is skipped.
                int attenteMs = pauseSansChefMs;
                if (regardDu.load() && ! threadShouldExit())
                {
                    const auto maintenant = juce::Time::getMillisecondCounterHiRes();
                    const auto permisMs = debutDernierRegardMs + (pauseConnecteMs - margeRythmeMs);

                    if (maintenant >= permisMs)
                    {
                        regardDu = false;
                        debutDernierRegardMs = maintenant;
                        envoyerParametresSiChanges();
                    }
                    else
                    {
                        attenteMs = static_cast<int> (std::ceil (permisMs - maintenant));
                    }
                }

                // Woken by the cadence when a look is due, by other threads when they queue a
                // message, and by the connection when it ends; the long wait only bounds how late
                // a lost wake-up could be noticed.
                wait (attenteMs);
                continue;
            }

            if (const auto pause = oublierConnexionPerdue(); pause > 0)
            {
                patienter (pause);
                if (threadShouldExit())
                    break;
            }

            chercherChef();

            if (threadShouldExit())
                break;

            if (connecte)
                wait (pauseConnecteMs);
            else
                patienter (pauseSansChefMs);
        }
    }

    void Membre::patienter (int dureeMs)
    {
        const auto finMs = juce::Time::getMillisecondCounterHiRes() + dureeMs;

        while (! threadShouldExit())
        {
            const auto resteMs = finMs - juce::Time::getMillisecondCounterHiRes();
            if (resteMs <= 0.0)
                return;
            wait (static_cast<int> (std::ceil (resteMs)));
        }
    }

    bool Membre::connexionOuverte()
    {
        const std::lock_guard<std::mutex> l (verrou);
        return connexion != nullptr && connexion->isConnected();
    }

    void Membre::envoyerParametresSiChanges()
    {
        if (! listeParametres)
            return;

        // Building the list costs far more than anything else the member does while it idles:
        // with a listener installed, it is built only when a parameter has moved since the last
        // time (read before building, so that a change during the build is seen next time).
        if (abonnement != nullptr)
        {
            const auto changements = changementsParametres.load();
            if (changements == changementsVus)
                return;
            changementsVus = changements;
        }

        const auto liste = listeParametres();
        const auto texte = texteJson (liste);

        if (texte == derniersParametres)
            return;

        derniersParametres = texte;

        const auto charge = ecrireMessage (creerObjet ({ { "type", "parametres" }, { "parametres", liste } }));
        if (charge.getSize() <= (size_t) longueurMaxTrame)
            envoyerMaintenant (charge);
    }

    int Membre::oublierConnexionPerdue()
    {
        // Deleted before any new connection is made, so that nothing of it, not even a loss still
        // on its way to the message thread, can reach the next one.
        std::unique_ptr<Connexion> perdue;
        {
            const std::lock_guard<std::mutex> l (verrou);
            perdue = std::move (connexion);
            courante = nullptr;
            aEnvoyer.clear();
        }

        if (perdue == nullptr)
            return 0;

        const bool breve = juce::Time::getMillisecondCounterHiRes() - debutConnexionMs < dureeConnexionBreveMs;
        const bool erreur = perdue->finiSurErreur();
        perdue.reset();

        // A leader that breaks the protocol, or anything on the port that accepts and drops the
        // member at once, would otherwise get a new connection and a new "bonjour" every few
        // milliseconds.
        return (breve || erreur) ? pauseSansChefMs : 0;
    }

    void Membre::chercherChef()
    {
        const auto base = portBase();

        for (int port = base; port < base + nombrePorts; ++port)
        {
            if (threadShouldExit())
                return;

            auto nouvelle = std::make_unique<Connexion> (*this);

            if (! nouvelle->connectToSocket ("127.0.0.1", port, delaiConnexionMs))
                continue;

            // Asked to stop while connecting: no list is built and nothing is announced.
            if (threadShouldExit())
                return;

            const auto debutListeMs = juce::Time::getMillisecondCounterHiRes();
            const auto changements = changementsParametres.load();
            const auto liste = listeActuelle();
            const auto texteListe = texteJson (liste);

            juce::String pisteAnnoncee;
            {
                const std::lock_guard<std::mutex> l (verrou);
                pisteAnnoncee = piste;
            }

            // "bonjour" goes out first, and `connecte` becomes true only after it: nothing that
            // other threads queue can come before it on the new connection.
            const auto annonce = ecrireMessage (bonjour (liste, pisteAnnoncee));

            if (annonce.getSize() <= (size_t) longueurMaxTrame && nouvelle->sendMessage (annonce))
            {
                const std::lock_guard<std::mutex> l (verrou);
                connexion = std::move (nouvelle);
                courante = connexion.get();
                derniersParametres = texteListe;
                changementsVus = changements;

                // "bonjour" has carried the list: the rhythm starts after it.
                regardDu = false;
                debutConnexionMs = juce::Time::getMillisecondCounterHiRes();
                debutDernierRegardMs = debutListeMs;
                aEnvoyer.clear();
                connecte = true;

                // A name reported while "bonjour" was on its way was stored and not sent: it
                // follows now.
                if (piste != pisteAnnoncee)
                    enfiler (ecrireMessage (creerObjet ({ { "type", "piste" }, { "piste", piste } })), true);
                return;
            }

            // Not announced: this connection goes (after the lock is released) and the scan
            // goes on.
        }
    }

    //==============================================================================================
    // Messages

    juce::var Membre::listeActuelle() const
    {
        return listeParametres ? listeParametres() : listeVide();
    }

    juce::var Membre::bonjour (const juce::var& liste, const juce::String& nomPiste) const
    {
        return creerObjet ({ { "type", "bonjour" },
                             { "id", id },
                             { "plugin", plugin },
                             { "role", role },
                             { "version", version },
                             { "piste", nomPiste },
                             { "logiciel", logiciel },
                             { "parametres", liste } });
    }

    juce::var Membre::composerBonjour()
    {
        const auto liste = listeActuelle();

        juce::String nomPiste;
        {
            const std::lock_guard<std::mutex> l (verrou);
            nomPiste = piste;
        }

        return bonjour (liste, nomPiste);
    }

    void Membre::envoyer (const juce::var& message)
    {
        auto charge = ecrireMessage (message);

        // The leader refuses a larger frame as a protocol error and drops the connection: better
        // to lose this one message.
        if (charge.getSize() > (size_t) longueurMaxTrame)
            return;

        {
            const std::lock_guard<std::mutex> l (verrou);

            if (connexion == nullptr || ! connecte)
                return;

            enfiler (std::move (charge), false);
        }

        notify();
    }

    void Membre::enfiler (juce::MemoryBlock charge, bool estPiste)
    {
        // Under `verrou`. Only the latest name matters: one still waiting is replaced, and the
        // new one goes last, after whatever was queued before it.
        if (estPiste)
        {
            for (auto it = aEnvoyer.begin(); it != aEnvoyer.end(); ++it)
            {
                if (it->piste)
                {
                    aEnvoyer.erase (it);
                    break;
                }
            }
        }
        else if ((int) aEnvoyer.size() >= fileEnvoiMax)
        {
            return;
        }

        aEnvoyer.push_back ({ std::move (charge), estPiste });
    }

    void Membre::envoyerFile()
    {
        // Each send has its own bound; a thread asked to stop sends no more of the queue, so that
        // its way out does not add them up.
        while (! threadShouldExit())
        {
            Envoi envoi;
            {
                const std::lock_guard<std::mutex> l (verrou);
                if (aEnvoyer.empty())
                    return;
                envoi = std::move (aEnvoyer.front());
                aEnvoyer.pop_front();
            }

            if (! envoyerMaintenant (envoi.charge))
                return;
        }
    }

    bool Membre::envoyerMaintenant (const juce::MemoryBlock& charge)
    {
        // Member thread only: it alone replaces or deletes `connexion`, so it may send without
        // `verrou`, which other threads can then always take at once.
        if (connexion == nullptr || ! connecte)
            return false;

        if (connexion->sendMessage (charge))
            return true;

        connecte = false;
        return false;
    }

    void Membre::changerPiste (const juce::String& nomDonne)
    {
        // The host may give any length; what is kept and sent has a bound, so that "piste" and
        // every later "bonjour" stay well within a frame.
        const auto nom = tronquerUtf8 (nomDonne, longueurMaxPiste);

        {
            const std::lock_guard<std::mutex> l (verrou);

            if (nom == piste)
                return;

            piste = nom;

            // Queued under the same lock as the name is stored, so that names reported from
            // several threads go out in the order they were stored.
            if (connexion == nullptr || ! connecte)
                return;

            enfiler (ecrireMessage (creerObjet ({ { "type", "piste" }, { "piste", nom } })), true);
        }

        notify();
    }

    bool Membre::decoder (const juce::MemoryBlock& charge, juce::var& message) const
    {
        // Identifiers made once: see `Chef::reduire`.
        static const juce::Identifier cleType ("type"), cleParametre ("parametre"), cleBrut ("brut"), cleValeur ("valeur");

        const auto lu = lireMessage (charge);
        const auto type = typeMessage (lu);

        if (type == "regler")
        {
            const auto& parametre = lu[cleParametre];
            if (! parametre.isString() || parametre.toString().length() > longueurMaxIdentifiant)
                return false;

            // Only the keys `traiterMessage` reads, so that what waits for the message thread and
            // is destroyed there stays small, whatever else the frame carried. A value that is no
            // number is no setting there either: it travels as null.
            auto* reglage = new juce::DynamicObject();
            message = juce::var (reglage);
            reglage->setProperty (cleType, type);
            reglage->setProperty (cleParametre, parametre);

            for (const auto* cle : { &cleBrut, &cleValeur })
            {
                if (lu.hasProperty (*cle))
                {
                    const auto& v = lu[*cle];
                    reglage->setProperty (*cle, estNombreJson (v) ? v : juce::var());
                    break;
                }
            }
            return true;
        }

        if (type == "bienvenue" || ! autreMessage)
            return false;

        message = lu;
        return true;
    }

    void Membre::traiterMessage (const juce::var& message)
    {
        // Identifiers made once: see `typeMessage`.
        static const juce::Identifier cleParametre ("parametre"), cleBrut ("brut"), cleValeur ("valeur");

        const auto type = typeMessage (message);

        if (type == "regler")
        {
            const auto& parametre = message[cleParametre];
            if (! parametre.isString())
                return;

            float valeur = 0.0f;

            if (message.hasProperty (cleBrut))
            {
                if (reglerBrut && lireNombre (message[cleBrut], valeur))
                    reglerBrut (parametre.toString(), valeur);
            }
            else if (reglerNormalise && lireNombre (message[cleValeur], valeur))
            {
                reglerNormalise (parametre.toString(), valeur);
            }
        }
        else if (type == "bienvenue")
        {
        }
        else if (autreMessage)
        {
            autreMessage (message);
        }
    }
}
