#include "autoreglage/Auto.h"
#include "commun/JuceGtest.h"
#include "commun/Programmes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using corvane::autoreglage::Auto;

namespace
{
    /** A block whose channel c holds (c + 1) * base + i * pas at sample i: every sample tells where
        it came from. */
    juce::AudioBuffer<float> bloc (int canaux, int n, float base, float pas = 1e-6f)
    {
        juce::AudioBuffer<float> b (canaux, n);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, static_cast<float> (c + 1) * base + static_cast<float> (i) * pas);
        return b;
    }

    juce::AudioBuffer<float> constant (int canaux, int n, float valeur)
    {
        juce::AudioBuffer<float> b (canaux, n);
        for (int c = 0; c < canaux; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), valeur, n);
        return b;
    }

    void ecouter (Auto& a)
    {
        a.position.store (0);
        a.ecoute.store (true);
    }
}

TEST (AutoEcoute, TailleDuTampon)
{
    struct Cas { double frequence; int canaux; int canauxAttendus; int longueurAttendue; };
    const Cas cas[] = {
        { 44100.0, 2, 2, 264600 },
        { 48000.0, 1, 1, 288000 },
        { 48000.4, 2, 2, 288003 }, // ceil (288002.4)
        { 96000.0, 3, 2, 576000 },
        { 22050.0, 0, 1, 132300 },
        { 8000.0, -1, 1, 48000 },
        { 1000.0, 1, 1, 6000 },        // the accepted rates run from 1 kHz
        { 1.0e6, 1, 1, 6000000 },      // to 1 MHz
    };

    for (const auto& c : cas)
    {
        Auto a;
        a.preparerEcoute (c.frequence, c.canaux);
        EXPECT_EQ (a.tamponEcoute.getNumChannels(), c.canauxAttendus) << c.frequence;
        EXPECT_EQ (a.tamponEcoute.getNumSamples(), c.longueurAttendue) << c.frequence;
        EXPECT_EQ (a.frequence, c.frequence);
        EXPECT_EQ (a.position.load(), 0);
        EXPECT_FALSE (a.ecoute.load());
    }
}

TEST (AutoEcoute, FrequenceImpossibleDonneUnTamponVide)
{
    for (const double f : { std::numeric_limits<double>::quiet_NaN(), 0.0, -48000.0,
                            std::numeric_limits<double>::infinity(), 1e300, 1e-40, 999.0, 2.0e6 })
    {
        Auto a;
        a.preparerEcoute (48000.0, 2);
        ecouter (a);
        a.preparerEcoute (f, 2);
        EXPECT_EQ (a.tamponEcoute.getNumSamples(), 0) << f;
        EXPECT_EQ (a.frequence, 0.0) << f;
        EXPECT_FALSE (a.ecoute.load()) << f;

        // Nothing can be captured into it, and a real rate sizes it again.
        a.ecoute.store (true);
        a.capturer (constant (2, 64, 0.5f));
        EXPECT_EQ (a.position.load(), 0);
        a.preparerEcoute (44100.0, 2);
        EXPECT_EQ (a.tamponEcoute.getNumSamples(), 264600) << f;
    }
}

TEST (AutoEcoute, SeuilDAudibilite)
{
    Auto a;
    a.preparerEcoute (48000.0, 1);
    ecouter (a);

    // Peak 0.0009 (and a negative one): skipped.
    auto b = constant (1, 256, 0.0f);
    b.setSample (0, 100, 0.0009f);
    b.setSample (0, 101, -0.0009f);
    a.capturer (b);
    EXPECT_EQ (a.position.load(), 0);

    // Exactly the single-precision 0.001, negative: captured.
    b.setSample (0, 200, -0.001f);
    a.capturer (b);
    EXPECT_EQ (a.position.load(), 256);
    EXPECT_EQ (a.tamponEcoute.getSample (0, 200), -0.001f);

    // A block the framework marks as cleared counts as silence.
    auto efface = constant (1, 256, 0.5f);
    efface.clear();
    a.capturer (efface);
    EXPECT_EQ (a.position.load(), 256);
}

TEST (AutoEcoute, SansEcouteRienNeBouge)
{
    Auto a;
    a.preparerEcoute (48000.0, 2);
    a.capturer (constant (2, 512, 0.5f));
    EXPECT_EQ (a.position.load(), 0);

    ecouter (a);
    a.capturer (constant (2, 0, 0.5f));           // no samples
    a.capturer (juce::AudioBuffer<float> (0, 64)); // no channels
    EXPECT_EQ (a.position.load(), 0);
    EXPECT_TRUE (a.ecoute.load());
}

TEST (AutoEcoute, LesPhrasesSeSuiventSansTrou)
{
    Auto a;
    a.preparerEcoute (48000.0, 2);
    ecouter (a);

    a.capturer (bloc (2, 300, 0.1f));
    a.capturer (constant (2, 1000, 0.0005f)); // a quiet stretch between two phrases
    a.capturer (bloc (2, 200, 0.3f));

    ASSERT_EQ (a.position.load(), 500);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (a.tamponEcoute.getSample (c, 299), (c + 1) * 0.1f + 299 * 1e-6f);
        EXPECT_EQ (a.tamponEcoute.getSample (c, 300), (c + 1) * 0.3f); // second phrase follows at once
        EXPECT_EQ (a.tamponEcoute.getSample (c, 499), (c + 1) * 0.3f + 199 * 1e-6f);
    }
}

TEST (AutoEcoute, TamponPlein)
{
    Auto a;
    a.preparerEcoute (8000.0, 1); // 48000 samples
    ecouter (a);
    a.position.store (48000 - 100);

    a.capturer (bloc (1, 512, 0.2f));
    EXPECT_EQ (a.position.load(), 48000);
    EXPECT_FALSE (a.ecoute.load());
    EXPECT_EQ (a.tamponEcoute.getSample (0, 48000 - 1), 0.2f + 99 * 1e-6f); // the first 100 samples fit

    // Even with the flag set again, a full buffer takes nothing more.
    a.ecoute.store (true);
    a.capturer (bloc (1, 512, 0.4f));
    EXPECT_EQ (a.position.load(), 48000);
    EXPECT_EQ (a.tamponEcoute.getSample (0, 48000 - 1), 0.2f + 99 * 1e-6f);
}

TEST (AutoEcoute, CanauxDEntreeEtDuTampon)
{
    // A mono input fills both channels of a stereo buffer.
    {
        Auto a;
        a.preparerEcoute (48000.0, 2);
        ecouter (a);
        a.capturer (bloc (1, 64, 0.1f));
        EXPECT_EQ (a.tamponEcoute.getSample (1, 10), a.tamponEcoute.getSample (0, 10));
        EXPECT_EQ (a.tamponEcoute.getSample (1, 10), 0.1f + 10 * 1e-6f);
    }
    // A three-channel input: two buffer channels; the third is never copied but is heard.
    {
        Auto a;
        a.preparerEcoute (48000.0, 3);
        ASSERT_EQ (a.tamponEcoute.getNumChannels(), 2);
        ecouter (a);
        auto b = constant (3, 64, 0.0f);
        b.setSample (2, 5, 0.5f);
        a.capturer (b);
        EXPECT_EQ (a.position.load(), 64);
        EXPECT_EQ (a.tamponEcoute.getSample (0, 5), 0.0f);
        EXPECT_EQ (a.tamponEcoute.getSample (1, 5), 0.0f);
    }
    // No main input channel: a one-channel buffer.
    {
        Auto a;
        a.preparerEcoute (48000.0, 0);
        EXPECT_EQ (a.tamponEcoute.getNumChannels(), 1);
    }
}

TEST (AutoEcoute, NouvellePreparation)
{
    struct Cas
    {
        double frequence;
        int canaux;
        bool annule;     // capture stopped and position back to 0
        int longueur;
    };
    const Cas cas[] = {
        { 48000.0, 2, false, 288000 },  // same rate and channels: the capture goes on
        { 47999.9, 2, false, 288000 },  // within 0.5 Hz, same length: nothing changes
        { 48000.4, 2, true, 288003 },   // within 0.5 Hz, but a new length
        { 44100.0, 2, true, 264600 },   // another rate
        { 48000.0, 1, true, 288000 },   // another channel count
    };

    for (const auto& c : cas)
    {
        Auto a;
        a.preparerEcoute (48000.0, 2);
        ecouter (a);
        a.capturer (bloc (2, 1000, 0.1f));
        ASSERT_EQ (a.position.load(), 1000);

        a.preparerEcoute (c.frequence, c.canaux);
        SCOPED_TRACE (c.frequence);
        EXPECT_EQ (a.ecoute.load(), ! c.annule);
        EXPECT_EQ (a.position.load(), c.annule ? 0 : 1000);
        EXPECT_EQ (a.tamponEcoute.getNumSamples(), c.longueur);
        EXPECT_EQ (a.tamponEcoute.getNumChannels(), c.canaux);
        if (! c.annule)
        {
            EXPECT_EQ (a.frequence, 48000.0); // the rate it was sized for
            EXPECT_EQ (a.tamponEcoute.getSample (1, 999), 0.2f + 999 * 1e-6f);
        }
        else
        {
            EXPECT_EQ (a.frequence, c.frequence);
        }
    }
}

TEST (AutoEcoute, ChangementDeFrequenceSansChangementDeTaille)
{
    // The rate is compared on its own: a stored rate more than 0.5 Hz away cancels the capture
    // even when the buffer keeps its size.
    Auto a;
    a.preparerEcoute (48000.0, 2);
    a.frequence = 47000.0; // as if sized for another rate with the same length
    ecouter (a);
    a.capturer (bloc (2, 100, 0.1f));
    a.preparerEcoute (48000.0, 2);
    EXPECT_FALSE (a.ecoute.load());
    EXPECT_EQ (a.position.load(), 0);
    EXPECT_EQ (a.frequence, 48000.0);
    EXPECT_EQ (a.tamponEcoute.getNumSamples(), 288000);
}

TEST (AutoEcoute, EchantillonsAbsurdesCapturesCommeDesZeros)
{
    // A voice played through the capture with two bad samples in it (not numbers, or finite but
    // beyond +60 dBFS, the engine's ceiling): what is captured, and the decision taken on it by
    // name or by sound, are those of the same voice with two zeros.
    constexpr double fs = 48000.0;
    constexpr int taille = 512;
    const auto programme = programmes::voix (2, fs, 3.0, 0.5);

    auto capturer = [&] (float premier, float second)
    {
        Auto a;
        a.preparerEcoute (fs, 2);
        ecouter (a);
        juce::AudioBuffer<float> bloc (2, taille);
        for (int debut = 0; debut + taille <= programme.getNumSamples(); debut += taille)
        {
            for (int c = 0; c < 2; ++c)
                bloc.copyFrom (c, 0, programme, c, debut, taille);
            if (debut == 10 * taille)
                bloc.setSample (0, 100, premier);
            if (debut == 150 * taille)
                bloc.setSample (1, 7, second);
            a.capturer (bloc);
        }

        juce::AudioBuffer<float> capture (2, a.position.load());
        for (int c = 0; c < 2; ++c)
            capture.copyFrom (c, 0, a.tamponEcoute.getReadPointer (c), capture.getNumSamples());
        return capture;
    };

    const auto attendu = capturer (0.0f, 0.0f);
    const std::pair<float, float> mauvais[] = {
        { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() },
        { 1e10f, -std::numeric_limits<float>::max() },
        { -1000.5f, 3e4f },
    };

    for (const auto& [premier, second] : mauvais)
    {
        SCOPED_TRACE (juce::String (premier) + ", " + juce::String (second));
        const auto obtenu = capturer (premier, second);
        ASSERT_EQ (obtenu.getNumSamples(), attendu.getNumSamples());
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (obtenu.getReadPointer (c), attendu.getReadPointer (c),
                                    sizeof (float) * static_cast<size_t> (attendu.getNumSamples())), 0) << c;

        for (const auto* piste : { "Lead Vox", "" })
        {
            SCOPED_TRACE (piste);
            const auto decision = corvane::autoreglage::calculerReglages (obtenu, fs, piste);
            const auto reference = corvane::autoreglage::calculerReglages (attendu, fs, piste);
            ASSERT_TRUE (reference.erreur.isEmpty());
            EXPECT_EQ (decision.erreur, reference.erreur);
            EXPECT_EQ (decision.message, reference.message);
            ASSERT_EQ (decision.reglages.size(), reference.reglages.size());
            for (size_t i = 0; i < reference.reglages.size(); ++i)
                EXPECT_EQ (decision.reglages[i].valeur, reference.reglages[i].valeur) << reference.reglages[i].id;
        }
    }

    // Up to the ceiling a sample is real audio, captured as it is.
    const auto auPlafond = capturer (1000.0f, -1000.0f);
    EXPECT_EQ (auPlafond.getSample (0, 10 * taille + 100), 1000.0f);
    EXPECT_EQ (auPlafond.getSample (1, 150 * taille + 7), -1000.0f);
}
