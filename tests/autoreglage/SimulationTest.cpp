#include "autoreglage/Simulation.h"
#include "commun/JuceGtest.h"

#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane::autoreglage;

namespace
{
    /** A function that counts its evaluations. */
    struct Compteur
    {
        std::function<double (double)> f;
        int appels = 0;

        std::function<double (double)> fonction()
        {
            return [this] (double x) { ++appels; return f (x); };
        }
    };

    juce::AudioBuffer<float> silence (int canaux, int n)
    {
        juce::AudioBuffer<float> b (canaux, n);
        b.clear();
        return b;
    }
}

TEST (Dichotomie, DecroissanteCroiseLaCibleEntreDeuxPas)
{
    // Reduction falls as the threshold rises: 4 dB is reached at -23.4 dB.
    Compteur g { [] (double seuil) { return -0.5 * (seuil + 23.4) + 4.0; } };
    EXPECT_DOUBLE_EQ (dichotomie (-40.0, 0.0, 4.0, g.fonction(), 0.5), -23.5);
    EXPECT_EQ (g.appels, 14);  // both ends, then twelve halvings
}

TEST (Dichotomie, CroissanteEtSansArrondi)
{
    Compteur g { [] (double x) { return x * x * x; } };  // increasing, crosses 1000 at 10
    const auto m = dichotomie (0.0, 40.0, 1000.0, g.fonction(), 0.0);
    EXPECT_EQ (g.appels, 14);
    // The middle of the last bracket, which is 40 / 4096 wide.
    EXPECT_NEAR (m, 10.0, 40.0 / 4096.0 / 2.0 + 1e-12);
    EXPECT_NE (std::fmod (m, 0.5), 0.0);
}

TEST (Dichotomie, ArretAuxBornes)
{
    struct Cas { const char* nom; std::function<double (double)> f; double cible; double attendu; };
    const Cas cas[] = {
        { "decreasing, target at or above g(low)", [] (double x) { return -x; }, 40.0, -40.0 },
        { "decreasing, target above g(low)", [] (double x) { return -x; }, 55.0, -40.0 },
        { "decreasing, g(high) reaches the target", [] (double x) { return 10.0 - x; }, 10.0, 0.0 },
        { "increasing, target at or below g(low)", [] (double x) { return x; }, -40.0, -40.0 },
        { "increasing, target at or above g(high)", [] (double x) { return x; }, 3.0, 0.0 },
        { "constant equal to the target: the first test wins", [] (double) { return 2.0; }, 2.0, -40.0 },
    };
    for (const auto& c : cas)
    {
        Compteur g { c.f };
        EXPECT_DOUBLE_EQ (dichotomie (-40.0, 0.0, c.cible, g.fonction(), 0.5), c.attendu) << c.nom;
        EXPECT_EQ (g.appels, 2) << c.nom;
    }
}

TEST (Dichotomie, ArrondiAuPasLesDemisLoinDeZero)
{
    // A crossing at exactly -0.25 leaves the last middle within a 0.01 bracket of it; the
    // rounding to 0.5 dB decides between -0.5 and 0.
    Compteur g { [] (double x) { return -x - 0.2; } };
    const auto r = dichotomie (-40.0, 0.0, 0.0, g.fonction(), 0.5);
    EXPECT_DOUBLE_EQ (r, -0.0);
    Compteur h { [] (double x) { return -x - 0.3; } };
    EXPECT_DOUBLE_EQ (dichotomie (-40.0, 0.0, 0.0, h.fonction(), 0.5), -0.5);
}

TEST (EvaluerSeuil, LesBornesViennentDuCache)
{
    auto audio = signaux::sinus (1, 48000, 48000.0, 1000.0, 0.5);
    double frequence = 48000.0;
    Moteur::Reglages reglages;
    const reductionAuSeuil reduction { &reglages, &audio, &frequence };
    const double a40 = 123.0, a0 = -7.0;
    const evaluerSeuil evaluer { &a40, &a0, &reduction };

    EXPECT_EQ (evaluer (-40.0), 123.0);
    EXPECT_EQ (evaluer (-45.0), 123.0);
    EXPECT_EQ (evaluer (0.0), -7.0);
    EXPECT_EQ (evaluer (3.0), -7.0);

    // Inside the range it simulates, and leaves the threshold it tried in the shared record.
    evaluer (-12.25);
    EXPECT_EQ (reglages.seuil, -12.25f);
}

TEST (Simuler, RienAFaire)
{
    Moteur::Reglages reglages;
    const auto vide = simuler (juce::AudioBuffer<float>(), 48000.0, reglages);
    EXPECT_EQ (vide.fenetres, 0);

    const auto audio = signaux::sinus (2, 48000, 48000.0, 1000.0, 0.5);
    for (const double f : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 999.0, 2.0e6, 1.0e300 })
    {
        const auto s = simuler (audio, f, reglages);
        EXPECT_EQ (s.fenetres, 0) << f;
        EXPECT_EQ (s.reductionMax, 0.0) << f;
        EXPECT_EQ (s.reductionMoyenne, 0.0) << f;
    }

    // Samples but no channel.
    const juce::AudioBuffer<float> sansCanal (0, 4800);
    EXPECT_EQ (simuler (sansCanal, 48000.0, reglages).fenetres, 0);
}

TEST (Simuler, GeometrieDesFenetres)
{
    Moteur::Reglages reglages;

    // 6 s at 48 kHz: 20 full windows of 14400 samples; the 21st receives no block.
    EXPECT_EQ (simuler (signaux::sinus (2, 288000, 48000.0, 440.0, 0.5), 48000.0, reglages).fenetres, 20);
    // Mono runs the same way.
    EXPECT_EQ (simuler (signaux::sinus (1, 288000, 48000.0, 440.0, 0.5), 48000.0, reglages).fenetres, 20);

    // 8 kHz: windows of 2400 samples. Blocks belong to the window they start in, so the fourth
    // window's first block starts at 7232: with 8032 samples it holds 800, a third of a window,
    // and counts; with 8031 it holds 799 and gets no level.
    EXPECT_EQ (simuler (signaux::sinus (1, 8032, 8000.0, 440.0, 0.5), 8000.0, reglages).fenetres, 4);
    EXPECT_EQ (simuler (signaux::sinus (1, 8031, 8000.0, 440.0, 0.5), 8000.0, reglages).fenetres, 3);

    // 1 kHz, the lowest accepted rate: windows of 300 samples; 0.3 s is never shorter than a
    // block. Below that rate (100 Hz), nothing is simulated.
    EXPECT_EQ (simuler (signaux::sinus (1, 3000, 1000.0, 10.0, 0.5), 1000.0, reglages).fenetres, 10);
    EXPECT_EQ (simuler (signaux::sinus (1, 640, 100.0, 10.0, 0.5), 100.0, reglages).fenetres, 0);

    // Audio shorter than a third of a window: all zero.
    EXPECT_EQ (simuler (signaux::sinus (1, 4000, 48000.0, 440.0, 0.5), 48000.0, reglages).fenetres, 0);
}

TEST (Simuler, SeulesLesFenetresFortesComptent)
{
    Moteur::Reglages reglages;

    // A loud first second, then 5 s 40 dB quieter. The fourth window (samples 43200 to 57599)
    // holds 4800 loud samples and is only 4.8 dB below the others: four windows are retained.
    auto audio = signaux::sinus (2, 288000, 48000.0, 440.0, 0.5);
    audio.applyGain (48000, 288000 - 48000, 0.01f);
    EXPECT_EQ (simuler (audio, 48000.0, reglages).fenetres, 4);

    // Every window quieter than -60 dB (a sine of amplitude 0.001 has a mean square of -66 dB).
    EXPECT_EQ (simuler (signaux::sinus (2, 96000, 48000.0, 440.0, 0.001), 48000.0, reglages).fenetres, 0);
    EXPECT_EQ (simuler (silence (2, 96000), 48000.0, reglages).fenetres, 0);
}

TEST (Simuler, UnBlocCompteEntierDansLaFenetreOuIlCommence)
{
    // At 44100 Hz a window is 13230 samples; the block starting at 13184 runs 18 samples into the
    // second window. A burst filling exactly that block lands whole in the first window; split
    // between them, both windows would pass the level tests.
    auto audio = silence (1, 13230 * 3);
    for (int i = 13184; i < 13184 + 64; ++i)
        audio.setSample (0, i, (i % 2 == 0) ? 0.8f : -0.8f);
    Moteur::Reglages reglages;
    EXPECT_EQ (simuler (audio, 44100.0, reglages).fenetres, 1);
}
