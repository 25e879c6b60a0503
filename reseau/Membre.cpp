#include "reseau/Membre.h"
#include "reseau/Messages.h"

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
        constexpr int pauseSansChefMs = 2000;
        constexpr int delaiArretMs = 3000;

        juce::var listeVide() { return juce::var (juce::Array<juce::var>()); }

        /** A number of a "regler" message: a finite JSON number (booleans read as 1 and 0),
            brought into the range of a float. Anything else (null, a string, an array, NaN or an
            infinity) is not a setting. */
        bool lireNombre (const juce::var& valeur, float& resultat)
        {
            if (! (valeur.isInt() || valeur.isInt64() || valeur.isDouble() || valeur.isBool()))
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
        membre.connecte = false;
    }

    void Membre::Connexion::messageReceived (const juce::MemoryBlock& charge)
    {
        membre.traiterMessage (lireMessage (charge));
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
        signalThreadShouldExit();
        notify();
        stopThread (delaiArretMs);

        std::unique_ptr<Connexion> derniere;
        {
            const std::lock_guard<std::mutex> l (verrou);
            derniere = std::move (connexion);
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
        while (! threadShouldExit())
        {
            // The connection's own state wins: a reader that stopped (peer gone, protocol error)
            // or a failed send may not have reached `connectionLost` on the message thread yet.
            if (connecte && ! connexionOuverte())
                connecte = false;

            if (connecte)
            {
                envoyerParametresSiChanges();
                wait (pauseConnecteMs);
                continue;
            }

            chercherChef();

            if (threadShouldExit())
                break;

            wait (connecte ? pauseConnecteMs : pauseSansChefMs);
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

        const auto liste = listeParametres();
        const auto texte = texteJson (liste);

        if (texte == derniersParametres)
            return;

        derniersParametres = texte;
        envoyer (creerObjet ({ { "type", "parametres" }, { "parametres", liste } }));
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

            const auto liste = listeActuelle();
            const auto texteListe = texteJson (liste);

            std::unique_ptr<Connexion> ancienne;
            const std::lock_guard<std::mutex> l (verrou);

            ancienne = std::move (connexion);
            connexion = std::move (nouvelle);
            derniersParametres = texteListe;

            // "bonjour" goes out under the lock, and `connecte` becomes true only after it: no
            // "mesures" or "piste" of another thread can come first on the new connection, and
            // the track name it carries is the one stored at this moment.
            if (connexion->sendMessage (ecrireMessage (bonjour (liste, piste))))
            {
                connecte = true;
                return;
            }
        }

        std::unique_ptr<Connexion> perimee;
        const std::lock_guard<std::mutex> l (verrou);
        perimee = std::move (connexion);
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
        const auto charge = ecrireMessage (message);

        const std::lock_guard<std::mutex> l (verrou);

        if (connexion != nullptr && connecte && ! connexion->sendMessage (charge))
            connecte = false;
    }

    void Membre::changerPiste (const juce::String& nom)
    {
        {
            const std::lock_guard<std::mutex> l (verrou);

            if (nom == piste)
                return;

            piste = nom;
        }

        envoyer (creerObjet ({ { "type", "piste" }, { "piste", nom } }));
    }

    void Membre::traiterMessage (const juce::var& message)
    {
        const auto type = typeMessage (message);

        if (type == "regler")
        {
            const auto& parametre = message["parametre"];
            if (! parametre.isString())
                return;

            float valeur = 0.0f;

            if (message.hasProperty ("brut"))
            {
                if (reglerBrut && lireNombre (message["brut"], valeur))
                    reglerBrut (parametre.toString(), valeur);
            }
            else if (reglerNormalise && lireNombre (message["valeur"], valeur))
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
