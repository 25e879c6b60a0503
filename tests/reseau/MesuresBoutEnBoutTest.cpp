// The measurements as the leader receives them when the host plays audio: the processor's audio
// block feeds the peak-hold and the last-sound time, the measurement thread sends, a real leader
// keeps the last "mesures" in the member's record.
#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::reseau;

TEST (MesuresBoutEnBout, LeBlocAudioNourritLeChef)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    // Counts the "mesures" that reach the record, each a new object there (the one before is
    // held, so that the next cannot take its place in memory); other messages leave it alone.
    int nombreMesures = 0;
    juce::var derniereMesure;
    chef.changement = [&]
    {
        for (const auto& [client, fiche] : chef.fiches)
            if (typeMessage (fiche.dernierMessage) == "mesures"
                && fiche.dernierMessage.getDynamicObject() != derniereMesure.getDynamicObject())
            {
                derniereMesure = fiche.dernierMessage;
                ++nombreMesures;
            }
    };

    VeltoProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto regler = [&p] (const char* id, float valeur)
    {
        auto* parametre = p.parametres.getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    };
    regler ("seuil", -30.0f);
    regler ("ratio", 4.0f);

    const Chef::Fiche* fiche = nullptr;
    ASSERT_TRUE (essai::attendre ([&]
    {
        for (const auto& [client, f] : chef.fiches)
            if (f.id == p.membre.id)
                fiche = &f;
        return fiche != nullptr;
    }, essai::delaiLarge));

    // A steady full-scale sine: the detector reads about 0 dB, 30 dB over the threshold, so the
    // static curve at 4:1 asks for 30 x (1 - 1/4) = 22.5 dB of reduction.
    juce::AudioBuffer<float> bloc (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    int blocs = 0;
    auto jouer = [&] (float amplitude)
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                bloc.setSample (c, i, amplitude * static_cast<float> (std::sin (phase)));
        p.processBlock (bloc, midi);
        ++blocs;
    };

    // Past the first half second of sound, the reduction has settled. The first message counted
    // after it may have been measured before it; the second one was not.
    ASSERT_TRUE (essai::attendre ([&] { jouer (1.0f); return blocs * 512 >= 24000; }, essai::delaiLarge));
    const auto mesuresAvant = nombreMesures;
    ASSERT_TRUE (essai::attendre ([&] { jouer (1.0f); return nombreMesures >= mesuresAvant + 2; }, essai::delaiLarge));

    const auto& mesure = fiche->dernierMessage;
    const auto reduction = static_cast<double> (mesure.getProperty ("reduction", {}));
    const auto crete = static_cast<double> (mesure.getProperty ("reductionCrete", {}));
    EXPECT_NEAR (reduction, 22.5, 0.5);
    EXPECT_NEAR (crete, 22.5, 0.5);

    // The track stops: one second after the last block with sound, the messages stop too.
    const auto finDuSon = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (essai::attendre ([&] { jouer (0.0f); return essai::ecouleMs (finDuSon) > 1400.0; }, 5000));
    const auto apresSilence = nombreMesures;
    essai::attendre ([&] { jouer (0.0f); return false; }, 1000);
    EXPECT_EQ (nombreMesures, apresSilence);
}
