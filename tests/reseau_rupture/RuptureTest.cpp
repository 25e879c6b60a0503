// Network faults that would take the whole process down if they were not handled: a write to a
// closed peer (SIGPIPE), a peer that never reads (a stop that times out aborts), hostile frames
// (unbounded allocation, unbounded recursion). They run in their own executable, so that a crash
// fails this test instead of killing the other network tests.

#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

using namespace corvane::reseau;
using essai::trame;

namespace
{
    juce::AudioProcessor::TrackProperties piste (const std::string& nom)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = juce::String (nom);
        return proprietes;
    }

    float brut (VeltoProcessor& p, const char* id) { return p.parametres.getRawParameterValue (id)->load(); }

    bool parametresFinis (VeltoProcessor& p)
    {
        for (auto* parametre : p.getParameters())
            if (! std::isfinite (parametre->getValue()))
                return false;
        return true;
    }

    std::string repeter (const std::string& motif, int fois)
    {
        std::string r;
        for (int i = 0; i < fois; ++i)
            r += motif;
        return r;
    }

    /** A processor whose member is connected to a raw leader of the test, "bonjour" read. */
    struct ProcesseurConnecte
    {
        ProcesseurConnecte()
        {
            std::signal (SIGPIPE, SIG_DFL); // a write to a closed socket would kill the process

            if (! ecoute.ok)
                return;
            processeur = std::make_unique<VeltoProcessor>();
            reconnecter();
        }

        /** Takes the member's next connection; true when it began with "bonjour". */
        bool reconnecter()
        {
            pair = ecoute.accepter (essai::delaiLarge);
            if (pair == nullptr)
                return false;
            const auto premier = pair->prochainMessage (essai::delaiLarge);
            return premier && typeMessage (*premier) == "bonjour";
        }

        essai::EcouteBrute ecoute;
        std::unique_ptr<VeltoProcessor> processeur;
        std::unique_ptr<essai::PairBrut> pair;
    };
}

//==================================================================================================

TEST (Rupture, LireMessageSansRecursionNiDebordement)
{
    // Texts that would overflow the stack of JUCE's recursive parser, or its integer accumulators
    // (undefined behaviour, fatal under the sanitizers), if they reached it.
    const struct { const char* nom; std::string texte; } cas[] = {
        { "100000 crochets", std::string (100000, '[') },
        { "100000 accolades", repeter ("{\"a\": ", 100000) },
        { "entier de 20 chiffres", R"({"n": 99999999999999999999})" },
        { "negatif de 20 chiffres", R"({"n": - 99999999999999999999})" },
        { "exposant de 10 chiffres", R"({"n": 1e9999999999})" },
        // After a minus sign JUCE takes any character as the first digit, a point, a quote or a
        // bracket included, which must not fool the checks above.
        { "moins point", "{\"type\": -.0" + std::string (30, '4') + "}" },
        { "moins guillemet", R"([-"99999999999999999999])" },
        { "moins crochet", repeter ("[-],", 100000) }, // brackets that never close: 100000 levels
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        EXPECT_TRUE (lireMessage (juce::MemoryBlock (c.texte.data(), c.texte.size())).isVoid());
    }
}

TEST (Rupture, EcrireAUnChefPartiNeTuePasLeProcessus)
{
    ProcesseurConnecte essai;
    ASSERT_NE (essai.pair, nullptr);
    auto& p = *essai.processeur;

    essai.pair->fermer();

    // The message thread does not run here, so the member learns of the loss only from its
    // own sends (the second one at the latest meets the closed socket) or from its reader. Both
    // need its threads to run, which a loaded machine may put off.
    const auto limite = juce::Time::getMillisecondCounterHiRes() + essai::delaiLarge;
    for (int i = 0; p.membre.connecte && juce::Time::getMillisecondCounterHiRes() < limite; ++i)
    {
        p.updateTrackProperties (piste ("Nom " + std::to_string (i)));
        p.membre.envoyer (creerObjet ({ { "type", "mesures" }, { "reduction", 1.0 }, { "reductionCrete", 1.0 } }));
        juce::Thread::sleep (2);
    }
    EXPECT_FALSE (p.membre.connecte);

    // Alive, and back with the last name.
    ASSERT_TRUE (essai.reconnecter());
}

TEST (Rupture, EcrireAUnMembrePartiNeTuePasLeProcessus)
{
    std::signal (SIGPIPE, SIG_DFL);

    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    auto membre = essai::PairBrut::connecter (chef.getBoundPort());
    ASSERT_NE (membre, nullptr);
    ASSERT_TRUE (membre->prochaineTrame (essai::delaiLarge));

    Chef::Client* client = nullptr;
    {
        const std::lock_guard<std::mutex> l (chef.verrou);
        ASSERT_EQ (chef.clients.size(), 1u);
        client = chef.clients.front().get();
    }

    membre->fermer();

    // Without the message thread the client cannot be removed meanwhile. The first send may
    // still go; the peer's answer to it makes a later one fail, however late it comes.
    const auto regler = ecrireMessage (creerObjet ({ { "type", "regler" }, { "parametre", "gain" }, { "brut", 3.0 } }));
    bool echec = false;
    const auto limite = juce::Time::getMillisecondCounterHiRes() + essai::delaiLarge;
    for (int i = 0; (i < 20 || ! echec) && juce::Time::getMillisecondCounterHiRes() < limite; ++i)
    {
        echec = ! client->sendMessage (regler) || echec;
        juce::Thread::sleep (2);
    }
    EXPECT_TRUE (echec);
    EXPECT_FALSE (client->isConnected());

    essai::pomper (100);
}

TEST (Rupture, ChefQuiNeLitJamais)
{
    ProcesseurConnecte essai;
    ASSERT_NE (essai.pair, nullptr);
    auto& p = *essai.processeur;

    // From here the leader reads nothing: every socket buffer between the two fills up. Each
    // report must still return in bounded time, the connection be given up, and the instance be
    // destroyed within its threads' timeouts (a stop that times out aborts the process). No
    // leader listens any more, so that the member stays away once it has given up.
    essai.ecoute.socket.close();
    const std::string long_ (1000, 'x');

    int envois = 0;
    const auto debutEnvois = juce::Time::getMillisecondCounterHiRes();
    for (; essai::ecouleMs (debutEnvois) < 30000.0 && p.membre.connecte; ++envois)
    {
        p.dernierSonMs = juce::Time::getMillisecondCounterHiRes();
        p.reductionCrete = 2.0f;

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.updateTrackProperties (piste (long_ + std::to_string (envois)));
        ASSERT_LT (essai::ecouleMs (debut), 1500.0) << envois;
        juce::Thread::sleep (1);
    }
    EXPECT_FALSE (p.membre.connecte) << envois;

    // The member has closed the connection it could not write to (what it had sent is still
    // there to drain before the end shows).
    EXPECT_TRUE (essai.pair->fermeParLePair (essai::delaiLarge));

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    essai.processeur.reset();
    EXPECT_LT (essai::ecouleMs (debut), 5000.0);
}

TEST (Rupture, TramesMalformeesVersLeMembre)
{
    ProcesseurConnecte essai;
    ASSERT_NE (essai.pair, nullptr);
    auto& p = *essai.processeur;

    const std::string regler = R"({"type": "regler", "parametre": "gain", "brut": 5})";

    // The member takes frames of up to 64 KiB: it only ever receives "regler" and "bienvenue".
    std::string grand = regler;
    grand.resize (65536, ' ');
    std::string tropGrand = regler;
    tropGrand.resize (65537, ' ');

    // A setting carrying more members, or a longer array, than a message may hold.
    std::string membres = R"({"type": "regler", "parametre": "gain", "brut": 5)";
    for (int i = 0; i < 254; ++i)
        membres += ", \"m" + std::to_string (i) + "\": 0";
    membres += "}";
    std::string elements = R"({"type": "regler", "parametre": "gain", "brut": 5, "x": [0)";
    for (int i = 1; i < 257; ++i)
        elements += ", 0";
    elements += "]}";

    enum Suite { coupe, ignore, applique };

    const struct { const char* nom; std::string octets; bool fermerApres; Suite suite; } cas[] = {
        { "mauvaise magie", trame (regler, 0x434F5257), false, coupe },
        { "longueur 0x7FFFFFFF", trame (regler, magieTrame, 0x7fffffff), false, coupe },
        { "longueur 0xFFFFFFF0", trame (regler, magieTrame, 0xfffffff0), false, coupe },
        { "longueur maximale + 1", trame ({}, magieTrame, (juce::uint32) longueurMaxTrame + 1), false, coupe },
        { "entete partiel puis fermeture", trame (regler).substr (0, 5), true, coupe },
        { "charge coupee puis fermeture", trame (regler).substr (0, 30), true, coupe },
        { "60000 crochets", trame (std::string (60000, '[')), false, ignore },
        { "UTF-8 invalide", trame ("{\"type\": \"regler\", \"parametre\": \"gain\xff\", \"brut\": 5}"), false, ignore },
        { "NaN en texte", trame (R"({"type": "regler", "parametre": "gain", "brut": NaN})"), false, ignore },
        { "infini", trame (R"({"type": "regler", "parametre": "gain", "brut": 1e999})"), false, ignore },
        { "entier trop long", trame (R"({"type": "regler", "parametre": "gain", "brut": 99999999999999999999})"), false, ignore },
        { "trame vide", trame (""), false, ignore },
        { "pas un objet", trame ("42"), false, ignore },
        { "64 Kio + 1", trame (tropGrand), false, coupe },
        { "257 membres", trame (membres), false, ignore },
        { "257 elements", trame (elements), false, ignore },
        { "64 Kio de JSON", trame (grand), false, applique },
    };

    float temoin = 0.0f;

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        p.parametres.getParameter ("gain")->setValueNotifyingHost (0.0f);

        ASSERT_TRUE (essai.pair->envoyer (c.octets));
        if (c.fermerApres)
            essai.pair->fermer();

        if (c.suite == coupe)
        {
            // A protocol error closes the connection; the member then scans and comes back.
            if (! c.fermerApres)
            {
                EXPECT_TRUE (essai.pair->fermeParLePair (essai::delaiLarge));
            }
            ASSERT_TRUE (essai.reconnecter());
        }
        else
        {
            temoin = temoin == 0.0f ? 1.0f : 0.0f;
            ASSERT_TRUE (essai.pair->envoyerMessage (R"({"type": "regler", "parametre": "vu", "brut": )"
                                                      + std::to_string ((int) temoin) + "}"));
            ASSERT_TRUE (essai::attendre ([&] { return brut (p, "vu") == temoin; }, essai::delaiLarge));
            EXPECT_FALSE (essai.pair->ferme);
        }

        EXPECT_EQ (brut (p, "gain"), c.suite == applique ? 5.0f : 0.0f);
        EXPECT_TRUE (parametresFinis (p));
    }
}

TEST (Rupture, TramesMalformeesVersLeChef)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    const auto nombreClients = [&]
    {
        const std::lock_guard<std::mutex> l (chef.verrou);
        return chef.clients.size();
    };

    const std::string mesures = R"({"type": "mesures", "reduction": 1.0})";

    const struct { const char* nom; std::string octets; bool fermerApres; bool coupe; } cas[] = {
        { "mauvaise magie", trame (mesures, 0x434F5257), false, true },
        { "longueur 0x7FFFFFFF", trame (mesures, magieTrame, 0x7fffffff), false, true },
        { "longueur negative", trame (mesures, magieTrame, 0x80000000), false, true },
        { "longueur maximale + 1", trame ({}, magieTrame, (juce::uint32) longueurMaxTrame + 1), false, true },
        { "entete partiel puis fermeture", trame (mesures).substr (0, 6), true, true },
        { "60000 crochets", trame (std::string (60000, '[')), false, false },
        { "UTF-8 invalide", trame ("{\"type\": \"\xc0\xaf\"}"), false, false },
        { "NaN en texte", trame (R"({"type": "mesures", "reduction": NaN})"), false, false },
        { "entier trop long", trame (R"({"type": "mesures", "reduction": 12345678901234567890})"), false, false },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);

        auto membre = essai::PairBrut::connecter (chef.getBoundPort());
        ASSERT_NE (membre, nullptr);
        ASSERT_TRUE (membre->prochaineTrame (essai::delaiLarge));
        ASSERT_TRUE (membre->envoyerMessage (R"({"type": "bonjour", "id": "m"})"));
        ASSERT_TRUE (essai::attendre ([&] { return chef.fiches.size() == 1; }, essai::delaiLarge));

        ASSERT_TRUE (membre->envoyer (c.octets));
        if (c.fermerApres)
            membre->fermer();

        if (c.coupe)
        {
            if (! c.fermerApres)
            {
                EXPECT_TRUE (membre->fermeParLePair (essai::delaiLarge));
            }
            EXPECT_TRUE (essai::attendre ([&] { return chef.fiches.empty() && nombreClients() == 0; }, essai::delaiLarge));
        }
        else
        {
            // Not a message of any known type: stored as void, the member stays.
            ASSERT_TRUE (essai::attendre ([&] { return ! chef.fiches.empty() && chef.fiches.begin()->second.dernierMessage.isVoid(); }, essai::delaiLarge));
            ASSERT_TRUE (membre->envoyerMessage (mesures));
            EXPECT_TRUE (essai::attendre ([&] { return ! chef.fiches.empty() && chef.fiches.begin()->second.dernierMessage.isObject(); }, essai::delaiLarge));
            EXPECT_FALSE (membre->ferme);

            membre->fermer();
            EXPECT_TRUE (essai::attendre ([&] { return chef.fiches.empty() && nombreClients() == 0; }, essai::delaiLarge));
        }
    }
}

TEST (Rupture, UnChefQuiRemplitLaFileEtRevient)
{
    // The host's interface is busy, so nothing is delivered. On each connection the leader sends
    // settings until the member's reader holds back, then goes. What waits for the message thread
    // stays within one connection's budget: a lost connection's messages go with it.
    ProcesseurConnecte essai;
    ASSERT_NE (essai.pair, nullptr);
    auto& p = *essai.processeur;

    std::string regler = R"({"type": "regler", "parametre": "gain", "brut": 5})";
    regler.resize (60000, ' ');
    const auto flot = trame (regler);
    const auto plafond = Liaison::attenteMaxOctets + flot.size() + 256;

    essai::FilDeMessagesArrete arret;

    for (int tour = 0; tour < 4; ++tour)
    {
        SCOPED_TRACE (tour);

        // Until the socket buffers are full too.
        essai::envoyerJusquAuBlocage (*essai.pair, flot);

        EXPECT_LE (Liaison::octetsEnAttenteProcessus(), plafond);

        // The member learns of the loss from its own sends, and comes back.
        essai.pair->fermer();
        for (int i = 0; i < 200 && p.membre.connecte; ++i)
        {
            p.updateTrackProperties (piste ("Tour " + std::to_string (tour) + " " + std::to_string (i)));
            juce::Thread::sleep (10);
        }
        ASSERT_TRUE (essai.reconnecter());
        EXPECT_LE (Liaison::octetsEnAttenteProcessus(), plafond);
    }
}

