// A peer that floods or stops reading must cost the host neither its window, nor its thread, nor its
// memory: the message thread takes a bounded batch at a time and lets the window have its turn, it
// never waits on a socket, what waits for it is counted by what it really holds, and a closed
// connection gives back what it held even while the message thread is stalled.

#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "ProcesseurSurChefBrut.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Liaison.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // From the sanitizer's runtime, which replaces the allocator (the header is not always installed).
 extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
 #include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace corvane::reseau;

namespace
{
    /** Bytes the allocator has handed out and not taken back, as it counts them itself. */
    size_t octetsAlloues()
    {
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        return __sanitizer_get_current_allocated_bytes();
       #else
        const auto info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
       #endif
    }

    /** Waits, without running the message thread, until what waits for it has stopped growing:
        every frame sent so far has been read and queued. */
    bool attendreFileStable()
    {
        size_t vu = 0;
        auto depuis = juce::Time::getMillisecondCounterHiRes();
        return essai::attendre ([&]
        {
            const auto n = Liaison::octetsEnAttenteProcessus();
            if (n != vu)
            {
                vu = n;
                depuis = juce::Time::getMillisecondCounterHiRes();
            }
            return n > 0 && essai::ecouleMs (depuis) > 300.0;
        }, essai::delaiLarge);
    }

    /** Runs the message thread, with a window's display watched by its event loop, until
        `applique() == total`; returns how many were applied between two turns of the display. */
    std::vector<int> appliquerParTours (const std::function<int()>& applique, int total)
    {
        std::vector<int> parTour;
        int dernier = applique();
        essai::AffichageSimule affichage ([&]
        {
            if (applique() != dernier)
                parTour.push_back (applique() - dernier);
            dernier = applique();
        });

        EXPECT_TRUE (affichage.ok);
        EXPECT_TRUE (essai::attendre ([&] { return applique() == total; }, 20000)) << applique() << " of " << total;
        if (applique() != dernier)
            parTour.push_back (applique() - dernier);
        return parTour;
    }

    std::string regler (int i)
    {
        return essai::trame (R"({"type": "regler", "parametre": "gain", "brut": )" + std::to_string (i) + "}");
    }
}

//==================================================================================================
// Batches

TEST (Flot, UnMembreAppliqueParLotsEtLaFenetrePasseEntreDeux)
{
    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);

    Membre membre ("Velto", "plugin", "1.0.0");
    int appliques = 0;
    float derniere = -1.0f;
    membre.reglerBrut = [&] (const juce::String&, float v) { ++appliques; derniere = v; };
    membre.startThread();

    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);
    ASSERT_TRUE (pair->prochainMessage (essai::delaiLarge));

    // A thousand settings wait at once, as after a moment of flooding.
    constexpr int nombre = 1000;
    {
        essai::FilDeMessagesArrete arret;
        std::string flot;
        for (int i = 1; i <= nombre; ++i)
            flot += regler (i);
        ASSERT_TRUE (pair->envoyer (flot));
        ASSERT_TRUE (attendreFileStable());
    }

    const auto parTour = appliquerParTours ([&] { return appliques; }, nombre);

    // Each callback takes a batch and then yields: the window has its turn between two batches,
    // and every setting is applied, in order.
    ASSERT_FALSE (parTour.empty());
    EXPECT_LE (*std::max_element (parTour.begin(), parTour.end()), Liaison::messagesParLot);
    EXPECT_GE ((int) parTour.size(), nombre / Liaison::messagesParLot);
    EXPECT_EQ (derniere, (float) nombre);

    membre.signalThreadShouldExit();
}

TEST (Flot, UnChefAppliqueParLotsEtLaFenetrePasseEntreDeux)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    int appliques = 0;
    chef.changement = [&] { ++appliques; };

    constexpr int nombreMembres = 8;
    auto membres = essai::membresAnnonces (chef, nombreMembres);
    ASSERT_EQ ((int) membres.size(), nombreMembres);
    ASSERT_TRUE (essai::attendre ([&] { return (int) chef.fiches.size() == nombreMembres; }, essai::delaiLarge));

    // Every member has sent its measurements while the leader's message thread was busy.
    constexpr int parMembre = 300;
    {
        essai::FilDeMessagesArrete arret;
        std::string flot;
        for (int i = 0; i < parMembre; ++i)
            flot += essai::trame (R"({"type": "mesures", "reduction": 1.0, "reductionCrete": )" + std::to_string (i) + "}");
        for (auto& m : membres)
            ASSERT_TRUE (m->envoyer (flot));
        ASSERT_TRUE (attendreFileStable());
    }

    const auto avant = appliques;
    const auto parTour = appliquerParTours ([&] { return appliques - avant; }, nombreMembres * parMembre);

    ASSERT_FALSE (parTour.empty());
    EXPECT_LE (*std::max_element (parTour.begin(), parTour.end()), Liaison::messagesParLot);
    for (const auto& [client, fiche] : chef.fiches)
        EXPECT_EQ ((int) fiche.dernierMessage["reductionCrete"], parMembre - 1) << fiche.id;

    chef.changement = nullptr;
}

TEST (Flot, UnFlotNAffamePasLesMinuteries)
{
    // A leader floods a real instance without pause, faster than the message thread applies the
    // settings; a timer of the host's interface keeps its rhythm and the window keeps its turns.
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());

    // Stands for an open editor, whose knob redraws on the message thread at each change.
    struct EditeurLent : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            const auto fin = juce::Time::getMillisecondCounterHiRes() + 0.1;
            while (juce::Time::getMillisecondCounterHiRes() < fin)
            {
            }
        }
        void parameterGestureChanged (int, bool) override {}
    } editeur;
    auto* gain = essai.processeur->parametres.getParameter ("gain");
    gain->addListener (&editeur);

    struct Minuterie : juce::Timer
    {
        void timerCallback() override { ++tics; }
        int tics = 0;
    } minuterie;

    int tours = 0;
    essai::AffichageSimule affichage ([&] { ++tours; });
    ASSERT_TRUE (affichage.ok);

    std::string flot;
    for (int i = 0; i < 200; ++i)
        flot += regler (i % 2 == 0 ? 3 : 9);

    // The flood lasts longer than both waits below together: a loaded machine may take them whole
    // (the first one lasts as long as the slowed message thread takes to apply a megabyte).
    essai::Inondation inondation ({ essai.pair->socket->getRawSocketHandle() }, flot, 4.0 * essai::delaiLarge);
    ASSERT_TRUE (essai::attendre ([&] { return inondation.envoyes.load() > ((size_t) 1 << 20); }, 2 * essai::delaiLarge));

    // Twenty ticks and two hundred turns of the window, while the flood goes on. A message thread
    // that the flood starved would see none before it ends.
    minuterie.startTimer (10);
    tours = 0;
    bool pendantLeFlot = false;
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    essai::attendre ([&]
    {
        if (minuterie.tics < 20 || tours < 200)
            return false;
        pendantLeFlot = ! inondation.finie;
        return true;
    }, essai::delaiLarge);
    EXPECT_TRUE (pendantLeFlot) << minuterie.tics << " ticks and " << tours << " turns of the window in "
                                << essai::ecouleMs (debut) << " ms";
    minuterie.stopTimer();
    gain->removeListener (&editeur);
}

//==================================================================================================
// Sends

TEST (Flot, UnChefQuiNeLitPlusNeBloquePasLeFilDeMessages)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());
    auto& p = *essai.processeur;

    // From here the leader reads nothing. For three seconds the host's thread keeps reporting
    // track names and sending large messages; none of these calls may wait on the socket.
    const auto lourd = creerObjet ({ { "type", "mesures" }, { "lest", juce::String::repeatedString ("x", 60000) } });
    double plusLongMs = 0.0;
    int appels = 0;

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    while (essai::ecouleMs (debut) < 3000.0)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = "Piste " + juce::String (appels);

        const auto avant = juce::Time::getMillisecondCounterHiRes();
        p.updateTrackProperties (proprietes);
        p.membre.envoyer (lourd);
        plusLongMs = std::max (plusLongMs, essai::ecouleMs (avant));
        ++appels;

        essai::pomper (2);
    }

    // The member's own thread has given up the connection it could not write to.
    EXPECT_TRUE (essai.pair->fermeParLePair (essai::delaiLarge));
    EXPECT_LT (plusLongMs, 0.5 * Liaison::delaiEnvoiMs) << appels << " calls";
    std::cout << "[ figure ] longest report on the host's thread: " << plusLongMs << " ms over " << appels << " calls\n";
}

TEST (Flot, LesNomsDePisteGardentLeurOrdre)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());
    auto& p = *essai.processeur;

    // Names and measurements from two threads: the leader sees the names in the order they were
    // given, the last one last, and nothing of either before "bonjour" (read by the fixture).
    std::thread mesures ([&]
    {
        for (int i = 0; i < 200; ++i)
            p.membre.envoyer (creerObjet ({ { "type", "mesures" }, { "reduction", 1.0 }, { "reductionCrete", (double) i } }));
    });
    for (int i = 0; i < 200; ++i)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = "Piste " + juce::String (i);
        p.updateTrackProperties (proprietes);
    }
    mesures.join();

    int precedent = -1;
    juce::String derniere;
    while (auto m = essai.pair->attendreType ("piste", essai::delaiLarge))
    {
        const auto numero = (*m)["piste"].toString().fromLastOccurrenceOf (" ", false, false).getIntValue();
        EXPECT_GT (numero, precedent);
        precedent = numero;
        derniere = (*m)["piste"].toString();
        if (numero == 199)
            break;
    }
    EXPECT_EQ (derniere, "Piste 199");
}

//==================================================================================================
// Memory

TEST (Flot, UnChefArreteNeGardeQueSonBudgetParMembre)
{
    // Sixteen members send parameter lists of 64 empty records, which parse into far more memory
    // than their text takes, while the leader's message thread is stalled.
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    constexpr int nombreMembres = 16;
    auto membres = essai::membresAnnonces (chef, nombreMembres);
    ASSERT_EQ ((int) membres.size(), nombreMembres);
    ASSERT_TRUE (essai::attendre ([&] { return (int) chef.fiches.size() == nombreMembres; }, essai::delaiLarge));

    std::string liste = R"({"type": "parametres", "parametres": [{})";
    for (int i = 1; i < Chef::parametresMaxFiche; ++i)
        liste += ", {}";
    const auto flot = essai::trame (liste + "]}");

    const auto avant = octetsAlloues();
    {
        essai::FilDeMessagesArrete arret;

        std::vector<std::thread> fils;
        for (auto& m : membres)
            fils.emplace_back ([&m, &flot] { essai::envoyerJusquAuBlocage (*m, flot); });
        for (auto& f : fils)
            f.join();

        const auto tenus = octetsAlloues() - std::min (avant, octetsAlloues());
        std::cout << "[ figure ] held by " << nombreMembres << " stalled connections: " << tenus / 1024 << " KiB, counted "
                  << Liaison::octetsEnAttenteProcessus() / 1024 << " KiB\n";

        // What is counted is no less than what is held (give or take what the test and the
        // readers hold besides), and stays within the budget of each connection.
        EXPECT_LT (tenus, Liaison::octetsEnAttenteProcessus() + ((size_t) 4 << 20));
        EXPECT_LT (tenus, nombreMembres * (Liaison::attenteMaxOctets + ((size_t) 256 << 10)));
    }

    // Once they are gone, the leader forgets them: about 2 s under AddressSanitizer, up to 8 s
    // with every core busy, as when the whole suite runs at once.
    membres.clear();
    EXPECT_TRUE (essai::attendre ([&] { return chef.fiches.empty(); }, 30000));
}

namespace
{
    /** `nombre` frames, each with a key never seen before (the prefix, then eight digits) where
        JUCE's parser reads a key, but no colon after it: every frame is refused. */
    std::string clesSansDeuxPoints (const std::string& prefixe, int nombre)
    {
        const char* modeles[] = {
            R"({"type": "regler", "parametre": "mix", "@"})",
            R"({"@"})",
            R"({"type": "mesures", "@")",
            R"({"type": "parametres", "parametres": [{"id": "gain"}, {"@" ]})",
        };

        std::string flot;
        for (int i = 0; i < nombre; ++i)
        {
            char cle[32];
            std::snprintf (cle, sizeof (cle), "%s%08d", prefixe.c_str(), i);
            std::string message = modeles[i % 4];
            message.replace (message.find ('@'), 1, cle);
            flot += essai::trame (message);
        }
        return flot;
    }

    /** Checks what the allocator holds more once the other end has read a flood of such frames
        than before it: `envoyer` writes bytes to that end (from a thread of its own, while the message
        thread runs), `temoin (n)` is a frame it applies after them, and `applique (n)` tells that
        it has. */
    void retenuApresClesSansDeuxPoints (const std::function<bool (const std::string&)>& envoyer,
                                          const std::function<std::string (int)>& temoin,
                                          const std::function<bool (int)>& applique)
    {
        constexpr int nombre = 50000;

        const auto inonder = [&] (const std::string& flot, int n)
        {
            bool envoye = false;
            std::thread fil ([&] { envoye = envoyer (flot + temoin (n)); });
            const bool vu = essai::attendre ([&] { return applique (n); }, 60000);
            fil.join();
            EXPECT_TRUE (envoye && vu) << "frame " << n;
        };

        // Once first, so that what the readers and the allocator keep for themselves is there
        // before the count.
        inonder (clesSansDeuxPoints ("zj", nombre), 1);

        // JUCE's pool of identifiers sweeps itself at most every 30 s, when it is asked for one:
        // swept before each part of the count, it holds nothing a reading left behind before, and
        // cannot take back during that part what the part's flood leaves. The count goes in
        // parts, each read well within those 30 s even where a loaded machine or a sanitizer
        // makes the whole flood take longer.
        constexpr int parties = 10;
        size_t retenu = 0;
        for (int partie = 0; partie < parties; ++partie)
        {
            const auto flot = clesSansDeuxPoints ("zk" + std::to_string (partie) + "-", nombre / parties);

            juce::StringPool::getGlobalPool().garbageCollect();
            const auto balayage = juce::Time::getMillisecondCounterHiRes();

            const auto avant = octetsAlloues();
            inonder (flot, 2 + partie);
            const auto apres = octetsAlloues();

            EXPECT_LT (essai::ecouleMs (balayage), 25000.0)
                << "part " << partie << ": the pool may have swept itself, the count proves nothing";
            retenu += apres - std::min (avant, apres);
        }
        std::cout << "[ figure ] held after " << nombre << " frames of new keys without a colon: "
                  << retenu << " bytes\n";

        // JUCE's pool takes some 40 bytes for each new name.
        EXPECT_LT (retenu, (size_t) nombre * 8);
    }
}

TEST (Flot, DesClesSansDeuxPointsNeGrossissentPasLeProcessus)
{
    {
        SCOPED_TRACE ("membre");
        essai::EcouteBrute ecoute;
        ASSERT_TRUE (ecoute.ok);

        Membre membre ("Velto", "plugin", "1.0.0");
        float derniere = 0.0f;
        membre.reglerBrut = [&] (const juce::String&, float v) { derniere = v; };
        membre.startThread();

        auto pair = ecoute.accepter (essai::delaiLarge);
        ASSERT_NE (pair, nullptr);
        ASSERT_TRUE (pair->prochainMessage (essai::delaiLarge));

        retenuApresClesSansDeuxPoints ([&] (const std::string& octets) { return pair->envoyer (octets); },
                                       [] (int n) { return regler (n); },
                                       [&] (int n) { return derniere == (float) n; });
        EXPECT_TRUE (membre.connecte);
    }

    {
        SCOPED_TRACE ("chef");
        Chef chef;
        ASSERT_TRUE (essai::ecouterChef (chef));
        auto membres = essai::membresAnnonces (chef, 1);
        ASSERT_EQ (membres.size(), 1u);
        ASSERT_TRUE (essai::attendre ([&] { return chef.fiches.size() == 1; }, essai::delaiLarge));

        retenuApresClesSansDeuxPoints (
            [&] (const std::string& octets) { return membres[0]->envoyer (octets); },
            [] (int n) { return essai::trame (R"({"type": "mesures", "reduction": 1.0, "reductionCrete": )" + std::to_string (n) + "}"); },
            [&] (int n) { return chef.fiches.size() == 1 && chef.fiches.begin()->second.dernierMessage["reductionCrete"] == juce::var (n); });
        EXPECT_EQ (chef.fiches.size(), 1u);
    }
}

//==================================================================================================
// Closes

TEST (Flot, UneFermetureEstVuePendantQueLeLecteurFreine)
{
    // Each side of the connection, its reader held back by a stalled message thread, sees the
    // peer's close and gives back what waited, without the message thread. The flooding peer
    // closes with what it was sent still unread, so its close resets the connection at once (a
    // plain close would wait behind the flood that the reader does not take).
    const auto remplir = [] (essai::PairBrut& pair, const std::string& flot)
    {
        // The sending stops when nothing has gone for a while, which may also be a reader that
        // a loaded machine has not run for that long: it then takes the rest until it holds back.
        essai::envoyerJusquAuBlocage (pair, flot);
        EXPECT_TRUE (essai::attendre ([] { return Liaison::octetsEnAttenteProcessus() > Liaison::attenteMaxOctets / 2; },
                                      essai::delaiLarge))
            << Liaison::octetsEnAttenteProcessus();
        EXPECT_TRUE (essai::attendre ([&] { return pair.socket->waitUntilReady (true, 0) == 1; }, essai::delaiLarge));
        pair.fermer();
    };

    {
        SCOPED_TRACE ("membre");
        essai::ProcesseurSurChefBrut essai;
        ASSERT_TRUE (essai.pret());
        auto& p = *essai.processeur;

        std::string flot;
        for (int i = 0; i < 100; ++i)
            flot += regler (i % 30);

        // No leader to come back to: the member stays disconnected.
        essai.ecoute.socket.close();

        essai::FilDeMessagesArrete arret;
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = "Voix";
        p.updateTrackProperties (proprietes);
        remplir (*essai.pair, flot);
        EXPECT_TRUE (essai::attendre ([&] { return ! p.membre.connecte && Liaison::octetsEnAttenteProcessus() == 0; }, essai::delaiLarge))
            << p.membre.connecte.load() << " " << Liaison::octetsEnAttenteProcessus();
    }

    {
        SCOPED_TRACE ("chef");
        Chef chef;
        ASSERT_TRUE (essai::ecouterChef (chef));
        auto membre = essai::PairBrut::connecter (chef.getBoundPort());
        ASSERT_NE (membre, nullptr);
        ASSERT_TRUE (membre->envoyerMessage (R"({"type": "bonjour", "id": "a"})"));
        ASSERT_TRUE (essai::attendre ([&] { return chef.fiches.size() == 1; }, essai::delaiLarge));

        const auto flot = essai::trame (R"({"type": "mesures", "reduction": 1.0, "reductionCrete": 2.0})");

        essai::FilDeMessagesArrete arret;
        remplir (*membre, flot);
        EXPECT_TRUE (essai::attendre ([&] { return Liaison::octetsEnAttenteProcessus() == 0; }, essai::delaiLarge))
            << Liaison::octetsEnAttenteProcessus() << " bytes still waiting, " << chef.clients.size() << " clients";
    }
}
