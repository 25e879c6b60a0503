#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "ProcesseurSurChefBrut.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

using namespace corvane::reseau;

namespace
{
    std::string octets (const juce::MemoryBlock& b) { return { static_cast<const char*> (b.getData()), b.getSize() }; }

    double maintenantMs() { return juce::Time::getMillisecondCounterHiRes(); }

    juce::AudioProcessor::TrackProperties piste (const char* utf8)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = juce::String::fromUTF8 (utf8);
        return proprietes;
    }
}

//==================================================================================================
// Measurements

TEST (Mesures, RienSansSon)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());
    auto& p = *essai.processeur;

    // Fresh instance: no block with sound yet (dernierSonMs is 0), whatever the meters say.
    p.moteur.reduction = 6.0f;
    p.reductionCrete = 8.0f;
    EXPECT_FALSE (essai.pair->attendreType ("mesures", 1000));

    // The last sound 1.5 s ago: still nothing.
    p.dernierSonMs = maintenantMs() - 1500.0;
    EXPECT_FALSE (essai.pair->attendreType ("mesures", 1000));
}

TEST (Mesures, CreteParIntervalle)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());
    auto& p = *essai.processeur;

    // Blocks with sound keep coming, as the audio block would stamp them.
    const auto entendre = [&p] { p.dernierSonMs = maintenantMs(); };
    essai.pair->pendantLAttente = entendre;

    ASSERT_TRUE (essai.pair->attendreType ("mesures", essai::delaiLarge));

    // From here the test holds the cadence in every measurement round, right after the
    // measurement tick of that round, and knows which tick takes each peak it sets, however long
    // a busy machine keeps the test or the threads waiting.
    essai::PorteCadence porte (300);
    const auto tenirLeTic = [&] (int numero)
    {
        return essai::attendre ([&] { entendre(); return porte.tenues() >= numero; }, essai::delaiLarge);
    };

    ASSERT_TRUE (tenirLeTic (1));
    p.moteur.reduction = 3.5f;
    p.reductionCrete = 4.25f;
    porte.laisserPasser();

    // The next tick took the peak, and its message goes now, while the tick after it is held.
    // What comes before it went out with earlier ticks.
    ASSERT_TRUE (tenirLeTic (2));
    auto trame = essai.pair->prochaineTrame (essai::delaiLarge);
    while (trame && (double) lireMessage (*trame)["reductionCrete"] != 4.25)
        trame = essai.pair->prochaineTrame (essai::delaiLarge);
    ASSERT_TRUE (trame) << "the peak did not go out with the tick that took it";
    EXPECT_EQ (octets (*trame), R"({"type": "mesures", "reduction": 3.5, "reductionCrete": 4.25})");

    // The peak was taken with that message; a burst inside the next interval shows once, in the
    // very next message.
    p.reductionCrete = 9.0f;
    porte.laisserPasser();
    ASSERT_TRUE (tenirLeTic (3));
    const auto rafale = essai.pair->prochainMessage (essai::delaiLarge);
    ASSERT_TRUE (rafale);
    EXPECT_EQ ((double) (*rafale)["reductionCrete"], 9.0);

    porte.laisserPasser();
    ASSERT_TRUE (tenirLeTic (4));
    const auto apres = essai.pair->prochainMessage (essai::delaiLarge);
    ASSERT_TRUE (apres);
    EXPECT_EQ ((double) (*apres)["reductionCrete"], 0.0);
    EXPECT_EQ ((double) (*apres)["reduction"], 3.5);

    porte.ouvrir();
}

TEST (Mesures, RienDAvantLaConnexion)
{
    // A peak reached while no leader was there is not reported once one comes.
    VeltoProcessor p;
    p.reductionCrete = 9.0f;

    // A measurement tick takes it while no leader listens.
    ASSERT_TRUE (essai::attendre ([&] { return p.reductionCrete.load() == 0.0f; }, essai::delaiLarge));

    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);
    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);
    pair->pendantLAttente = [&p] { p.dernierSonMs = maintenantMs(); };

    const auto premiere = pair->attendreType ("mesures", essai::delaiLarge);
    ASSERT_TRUE (premiere);
    EXPECT_EQ ((double) (*premiere)["reductionCrete"], 0.0);
}

//==================================================================================================
// Track name

TEST (Piste, UnMessageParChangement)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());
    auto& p = *essai.processeur;

    p.updateTrackProperties (piste ("Voix"));
    auto m = essai.pair->attendreType ("piste", essai::delaiLarge);
    ASSERT_TRUE (m);
    EXPECT_EQ ((*m)["piste"].toString(), "Voix");

    p.updateTrackProperties (piste ("Voix"));
    EXPECT_FALSE (essai.pair->attendreType ("piste", 500)) << "same name, nothing sent";

    p.updateTrackProperties (piste ("voix"));
    m = essai.pair->attendreType ("piste", essai::delaiLarge);
    ASSERT_TRUE (m);
    EXPECT_EQ ((*m)["piste"].toString(), "voix");

    // JUCE 7 reports "no name" as an empty name: the stored name stays and nothing is sent.
    p.updateTrackProperties (piste (""));
    EXPECT_FALSE (essai.pair->attendreType ("piste", 500));
    {
        const std::lock_guard<std::mutex> l (p.membre.verrou);
        EXPECT_EQ (p.membre.piste, "voix");
    }

    // Escapes and raw UTF-8 on the wire.
    p.updateTrackProperties (piste ("Ch\xc5\x93ur \"lead\" \\ 2\n"));
    const auto trame = essai.pair->prochaineTrame (essai::delaiLarge);
    ASSERT_TRUE (trame);
    EXPECT_EQ (octets (*trame), "{\"type\": \"piste\", \"piste\": \"Ch\xc5\x93ur \\\"lead\\\" \\\\ 2\\n\"}");
}

TEST (Piste, HorsConnexionElleArriveAvecBonjour)
{
    VeltoProcessor p;
    essai::pomper (300); // the member's first scan finds no leader

    p.updateTrackProperties (piste ("Basse"));

    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);
    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);

    const auto bonjour = pair->prochainMessage (essai::delaiLarge);
    ASSERT_TRUE (bonjour);
    EXPECT_EQ (typeMessage (*bonjour), "bonjour");
    EXPECT_EQ ((*bonjour)["piste"].toString(), "Basse");
    EXPECT_FALSE (pair->attendreType ("piste", 500)) << "the name came with bonjour, not again";
}
