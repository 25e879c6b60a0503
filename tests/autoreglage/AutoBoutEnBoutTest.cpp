// Auto-adjust end to end in a real processor: the host names the track, the user clicks, the
// processor listens to the playing track through its audio block, the analysis decides and the
// parameters move; the engine then reaches the class's target with what was applied.
#include "autoreglage/Simulation.h"
#include "commun/JuceGtest.h"
#include "commun/Programmes.h"
#include "processeur/VeltoProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace corvane::autoreglage;

namespace
{
    constexpr double fs = 48000.0;
    constexpr int taille = 512;

    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    /** Plays the program through the processor's audio block, as a host does. */
    void jouer (VeltoProcessor& p, const juce::AudioBuffer<float>& programme)
    {
        juce::AudioBuffer<float> bloc (2, taille);
        juce::MidiBuffer midi;
        for (int debut = 0; debut + taille <= programme.getNumSamples(); debut += taille)
        {
            for (int c = 0; c < 2; ++c)
                bloc.copyFrom (c, 0, programme, c, debut, taille);
            p.processBlock (bloc, midi);
        }
    }

    /** Ticks the auto-adjust's timer as the message thread would, until the result is applied. */
    void attendreFin (Auto& a)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while ((a.etat.load() == Auto::Etat::ecoute || a.etat.load() == Auto::Etat::calcul)
               && std::chrono::steady_clock::now() < limite)
        {
            a.timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    struct CasBoutEnBout
    {
        const char* piste;
        const char* debutMessage;
    };

    class BoutEnBout : public ::testing::TestWithParam<CasBoutEnBout> {};
}

TEST_P (BoutEnBout, EcouteDecideAppliqueEtAtteintLaCible)
{
    const auto c = GetParam();
    VeltoProcessor p;
    p.prepareToPlay (fs, taille);

    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = c.piste;
    p.updateTrackProperties (proprietes);

    // Values away from what auto-adjust sets.
    p.parametres.getParameter ("mode")->setValueNotifyingHost (0.0f);
    p.parametres.getParameter ("mix")->setValueNotifyingHost (0.6f);
    p.parametres.getParameter ("seuil")->setValueNotifyingHost (0.9f);
    const auto avant = p.lireReglages();

    // A voice-like program, 7 s: the listening takes the first 6 s and stops by itself.
    const auto programme = programmes::voix (2, fs, 7.0, 0.5);
    p.reglageAuto.cliquer (p.parametres);
    ASSERT_EQ (p.reglageAuto.etat.load(), Auto::Etat::ecoute);
    jouer (p, programme);
    EXPECT_FALSE (p.reglageAuto.ecoute.load());
    attendreFin (p.reglageAuto);

    ASSERT_EQ (p.reglageAuto.etat.load(), Auto::Etat::applique) << p.reglageAuto.copierMessage();
    const auto message = p.reglageAuto.copierMessage();
    EXPECT_TRUE (message.startsWith (utf8 (c.debutMessage))) << message;
    EXPECT_TRUE (message.contains (utf8 ("3:1 \xe2\x86\x92 ~"))) << message;

    // The parameters now drive the engine with the voice's settings.
    const auto apres = p.lireReglages();
    EXPECT_EQ (apres.mode, Moteur::Mode::manuel);
    EXPECT_FLOAT_EQ (apres.ratio, 3.0f);
    EXPECT_NEAR (apres.attaque, 10.0f, 1e-4f);
    EXPECT_NEAR (apres.relache, 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ (apres.mix, 100.0f);
    EXPECT_FLOAT_EQ (apres.filtre, 80.0f);
    EXPECT_TRUE (apres.compression);
    EXPECT_FALSE (apres.externe);

    // The engine, run offline over what was heard with what was applied, gives the voice's
    // 4 dB target to within the search's half-decibel step.
    juce::AudioBuffer<float> entendu (2, 288000);
    for (int canal = 0; canal < 2; ++canal)
        entendu.copyFrom (canal, 0, programme, canal, 0, 288000);
    auto reglages = apres;
    reglages.seuil = apres.seuil - 0.5f;
    EXPECT_GE (simuler (entendu, fs, reglages).reductionMax, 4.0);
    reglages.seuil = apres.seuil + 0.5f;
    EXPECT_LE (simuler (entendu, fs, reglages).reductionMax, 4.0);

    // A second click puts everything back as it was.
    p.reglageAuto.cliquer (p.parametres);
    EXPECT_EQ (p.reglageAuto.copierMessage(), utf8 ("R\xc3\xa9glages d'avant l'Auto remis."));
    const auto remis = p.lireReglages();
    EXPECT_EQ (remis.mode, avant.mode);
    EXPECT_FLOAT_EQ (remis.mix, avant.mix);
    EXPECT_FLOAT_EQ (remis.seuil, avant.seuil);
    EXPECT_FLOAT_EQ (remis.ratio, avant.ratio);
}

INSTANTIATE_TEST_SUITE_P (Auto, BoutEnBout, ::testing::Values (
    CasBoutEnBout { "Lead Vox", "Voix : Threshold " },
    CasBoutEnBout { "", "Voix (reconnue au son) : Threshold " }));

TEST (Auto, ProcesseurDetruitPendantLeCalcul)
{
    // The host releases the plug-in while the auto-adjust's worker runs the real analysis (which
    // reads the track name from the member): destruction waits for it, and nothing it reads has
    // gone before it finishes.
    auto p = std::make_unique<VeltoProcessor>();
    p->prepareToPlay (fs, taille);
    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = "Lead Vox";
    p->updateTrackProperties (proprietes);

    p->reglageAuto.cliquer (p->parametres);
    jouer (*p, programmes::voix (2, fs, 7.0, 0.5));
    p->reglageAuto.timerCallback();
    ASSERT_EQ (p->reglageAuto.etat.load(), Auto::Etat::calcul);
    EXPECT_FALSE (p->reglageAuto.calculFini.load());

    p.reset();
}
