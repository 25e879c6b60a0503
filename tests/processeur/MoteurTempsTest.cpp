// The engine's time constants, each against a closed form of the response it shapes: the 5 ms
// detector, the manual attack and release down to their floors (0.5 ms, 0.05 s), the optical
// cell's attack (10 ms, one base rate more per 6 dB) and releases (60 ms fast; 0.5 s to 5 s
// slow, with a memory charging in 3 s above 1 dB and discharging in 5 s), the 20 ms glides of
// gain and mix, and the state a preparation returns to.
//
// Steady levels are DC: the detector then settles without ripple. A step of the static
// reduction is made by moving the threshold between two calls, after the detector has settled,
// so that the timing under test is the only thing moving.

#include "commun/SignauxMoteur.h"
#include "processeur/Moteur.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace essai;

namespace
{
    constexpr double fs = 48000.0;
    constexpr int echantillonsParMs = 48;

    /** The soft-knee curve as the design gives it, in double. */
    double courbe (double depassement, double ratio)
    {
        const double s = 1.0 - 1.0 / ratio;
        if (depassement <= -5.0)
            return 0.0;
        if (depassement >= 5.0)
            return s * depassement;
        return s * (depassement + 5.0) * (depassement + 5.0) / 20.0;
    }

    /** What the detector reads of a steady DC level once settled: 10 log10 (2 a^2). */
    double niveauContinu (double amplitude) { return 10.0 * std::log10 (2.0 * amplitude * amplitude); }

    /** Runs `ms` milliseconds of DC at `amplitude` through a mono engine, one call per
        millisecond, and returns the reduction meter after each call. */
    std::vector<double> continu (Moteur& moteur, float amplitude, const Moteur::Reglages& r, int ms)
    {
        std::vector<double> releves;
        Canal bloc (echantillonsParMs);
        for (int k = 0; k < ms; ++k)
        {
            std::fill (bloc.begin(), bloc.end(), amplitude);
            float* canaux[1] = { bloc.data() };
            moteur.traiter (canaux, 1, echantillonsParMs, r, nullptr, 0);
            releves.push_back (moteur.reduction.load());
        }
        return releves;
    }

    struct MoteurMono
    {
        Moteur moteur;
        MoteurMono() { moteur.preparer (fs, echantillonsParMs, 1); }
    };
}

//==================================================================================================
// Detector

TEST (Temps, DetecteurDeCinqMs)
{
    // A DC step of amplitude 1 from silence: the squared envelope is 1 - exp (-t / 5 ms), so the
    // level reads 3.01 dB + 10 log10 (1 - exp (-t / 5 ms)). Through the curve (threshold -20 dB,
    // 4:1) and the fastest manual attack (0.5 ms, a one-pole), it gives the reduction below.
    MoteurMono m;
    Moteur::Reglages r;
    r.mode = Moteur::Mode::manuel;
    r.attaque = 0.5f;
    r.relache = 10.0f;
    const auto releves = continu (m.moteur, 1.0f, r, 60);

    const double kAttaque = 1.0 - std::exp (-1.0 / (0.0005 * fs));
    double manuelle = 0.0;
    for (int n = 0; n < 60 * echantillonsParMs; ++n)
    {
        const double enveloppe = 1.0 - std::exp (-(n + 1) / (0.005 * fs));
        const double statique = courbe (10.0 * std::log10 (2.0 * enveloppe) - r.seuil, r.ratio);
        manuelle += (statique - manuelle) * (statique > manuelle ? kAttaque : 0.0);

        if ((n + 1) % echantillonsParMs == 0)
        {
            ASSERT_NEAR (releves[static_cast<size_t> (n / echantillonsParMs)], manuelle, 0.01)
                << (n + 1) / echantillonsParMs << " ms";
        }
    }
    EXPECT_NEAR (releves.back(), courbe (niveauContinu (1.0) - r.seuil, r.ratio), 0.01);
}

//==================================================================================================
// Manual envelope: floors of the attack and the release

namespace
{
    struct CasPlancher
    {
        const char* nom;
        float attaque, relache;            // settings given, ms and s
        double attaqueEffective, relacheEffective; // what the envelope must follow
    };

    void PrintTo (const CasPlancher& c, std::ostream* flux) { *flux << c.nom; }

    class Plancher : public ::testing::TestWithParam<CasPlancher> {};
}

TEST_P (Plancher, AttaqueEtRelacheManuelles)
{
    // DC at amplitude 1 settles the detector with the threshold far above it; the threshold then
    // steps down (static reduction r) for 20 ms, and back up (none) for 200 ms. The manual
    // envelope is a one-pole toward r with the attack, then toward 0 with the release: per
    // sample, 1 - exp (-1 / (time * fs)) of the distance. Settings below the floors (0.5 ms and
    // 0.05 s) follow the floors.
    const auto c = GetParam();
    MoteurMono m;
    Moteur::Reglages r;
    r.mode = Moteur::Mode::manuel;
    r.attaque = c.attaque;
    r.relache = c.relache;
    r.seuil = 20.0f;
    continu (m.moteur, 1.0f, r, 100);

    r.seuil = -20.0f;
    const auto attaque = continu (m.moteur, 1.0f, r, 20);
    r.seuil = 20.0f;
    const auto relache = continu (m.moteur, 1.0f, r, 200);

    const double statique = courbe (niveauContinu (1.0) - (-20.0), 4.0);
    const double kA = 1.0 - std::exp (-1.0 / (c.attaqueEffective * 0.001 * fs));
    const double kR = 1.0 - std::exp (-1.0 / (c.relacheEffective * fs));
    for (int ms = 1; ms <= 3; ++ms)
        EXPECT_NEAR (attaque[static_cast<size_t> (ms - 1)], statique * (1.0 - std::pow (1.0 - kA, ms * echantillonsParMs)), 0.01)
            << "attack, " << ms << " ms";

    const double depart = attaque.back();
    for (const int ms : { 5, 20, 50 })
        EXPECT_NEAR (relache[static_cast<size_t> (ms - 1)], depart * std::pow (1.0 - kR, ms * echantillonsParMs), 0.01)
            << "release, " << ms << " ms";
}

INSTANTIATE_TEST_SUITE_P (Moteur, Plancher, ::testing::Values (
    CasPlancher { "at the floors", 0.5f, 0.05f, 0.5, 0.05 },
    CasPlancher { "below the floors", 0.1f, 0.01f, 0.5, 0.05 },
    CasPlancher { "zero and negative", 0.0f, -3.0f, 0.5, 0.05 },
    CasPlancher { "above the floors", 0.7f, 0.08f, 0.7, 0.08 }));

//==================================================================================================
// Optical cell

namespace
{
    struct CasOptique
    {
        const char* nom;
        double depassement;   // dB over the threshold once it steps
        double chargeS;       // how long the step lasts, s
        double toleranceAttaque, toleranceRelache; // dB
    };

    void PrintTo (const CasOptique& c, std::ostream* flux) { *flux << c.nom; }

    class Optique : public ::testing::TestWithParam<CasOptique> {};
}

TEST_P (Optique, AttaquePuisRelaches)
{
    // DC at amplitude 1, ratio 20:1, fixed (optical) timing. 100 ms with the threshold 10 dB
    // above the level (no reduction) settle the detector; the threshold then steps to give the
    // static reduction r1 for `chargeS`, then back up (no reduction) for 3 s.
    const auto c = GetParam();
    const double ratio = 20.0;
    const double niveau = niveauContinu (1.0);
    const double r1 = courbe (c.depassement, ratio);

    MoteurMono m;
    Moteur::Reglages r;
    r.mode = Moteur::Mode::fixe;
    r.ratio = static_cast<float> (ratio);
    r.seuil = static_cast<float> (niveau + 10.0);
    continu (m.moteur, 1.0f, r, 100);
    ASSERT_EQ (m.moteur.reduction.load(), 0.0f);

    r.seuil = static_cast<float> (niveau - c.depassement);
    const auto charge = continu (m.moteur, 1.0f, r, static_cast<int> (c.chargeS * 1000.0));
    r.seuil = static_cast<float> (niveau + 10.0);
    const auto relache = continu (m.moteur, 1.0f, r, 3000);

    // Attack: both states rise together toward r1 at a rate that starts from 1 / 10 ms and gains
    // one base rate for every 6 dB between them and r1. The distance e left obeys
    // de/dt = -(1 + e / 6) e / 10 ms, whose solution is e = 6 q / (1 - q),
    // q = q0 exp (-t / 10 ms), q0 = r1 / (6 + r1).
    const double q0 = r1 / (6.0 + r1);
    for (const int ms : { 1, 2, 3, 5, 8, 12, 20, 30, 50 })
    {
        const double q = q0 * std::exp (-ms / 10.0);
        EXPECT_NEAR (charge[static_cast<size_t> (ms - 1)], r1 - 6.0 * q / (1.0 - q), c.toleranceAttaque)
            << "attack, " << ms << " ms";
    }

    // Releases: the fast state falls as exp (-t / 60 ms). The slow one falls with the time
    // constant 4.5 Q + 0.5 s, Q being the memory: charged as 1 - exp (-T / 3 s) while the static
    // reduction stayed above 1 dB (never otherwise), discharging as exp (-t / 5 s) without
    // reduction. Integrated, the slow state is r1 ((a + b) / (a + b exp (t / 5 s)))^(5 / b),
    // a = 4.5 Q0, b = 0.5. The cell reads the mean of both.
    const double memoire = r1 > 1.0 ? 1.0 - std::exp (-c.chargeS / 3.0) : 0.0;
    const double a = 4.5 * memoire, b = 0.5;
    for (const int ms : { 10, 30, 60, 100, 200, 500, 1000, 2000, 3000 })
    {
        const double t = ms / 1000.0;
        const double rapide = r1 * std::exp (-t / 0.06);
        const double lente = r1 * std::pow ((a + b) / (a + b * std::exp (t / 5.0)), 5.0 / b);
        EXPECT_NEAR (relache[static_cast<size_t> (ms - 1)], 0.5 * (rapide + lente), c.toleranceRelache)
            << "release, " << ms << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P (Moteur, Optique, ::testing::Values (
    // A large step: the attack is mostly the 6 dB rule; the memory is charged for 3 s. (The
    // attack's tolerance is the gap between the closed form and its per-sample steps.)
    CasOptique { "30 dB for 3 s", 31.6, 3.0, 0.1, 0.005 },
    // Half of it held 0.3 s: little memory, the slow release is quick.
    CasOptique { "15 dB for 0.3 s", 15.8, 0.3, 0.04, 0.005 },
    // Either side of the memory's 1 dB threshold: none below it, 3 s of charge above it.
    CasOptique { "0.9 dB for 3 s", -0.8, 3.0, 0.002, 0.002 },
    CasOptique { "1.1 dB for 3 s", -0.2, 3.0, 0.002, 0.002 }));

//==================================================================================================
// Glides of the make-up gain and of the mix

namespace
{
    struct CasGlissement
    {
        const char* nom;
        float gainAvant, gainApres; // dB
        float mixAvant, mixApres;   // percent
    };

    void PrintTo (const CasGlissement& c, std::ostream* flux) { *flux << c.nom; }

    class Glissement : public ::testing::TestWithParam<CasGlissement> {};
}

TEST_P (Glissement, VingtMs)
{
    // A sine at -60 dBFS, far below the threshold: no reduction, and a linear tube stage. The
    // output over the delayed, DC-blocked dry signal is then, at the sine's peaks,
    // 1 + m (G - 1) (m the wet share, G the make-up gain; up to the oversampler's own constant
    // response). A setting changed between two calls glides as exp (-t / 20 ms): the distance of
    // that ratio to its final value falls by e every 20 ms.
    const auto c = GetParam();
    MoteurMono m;
    Moteur::Reglages r;
    r.seuil = 0.0f;
    r.gain = c.gainAvant;
    r.mix = c.mixAvant;

    const int avant = 480, n = 9600;
    const auto x = sinus (0.001, 1000.0, fs, avant + n);
    Signal s { Canal (x.begin(), x.begin() + avant) };
    traiter (m.moteur, s, r);
    r.gain = c.gainApres;
    r.mix = c.mixApres;
    Signal suite { Canal (x.begin() + avant, x.end()) };
    traiter (m.moteur, suite, r, { 64 });

    const auto sec = secRetardeSansContinu (x, 49, fs);
    std::vector<std::pair<double, double>> pics; // (ms after the change, output / dry)
    for (int i = avant + 49; i < avant + n; ++i)
        if (sec[static_cast<size_t> (i)] > 0.99 * 0.001)
            pics.emplace_back ((i - avant - 49) / 48.0, suite[0][static_cast<size_t> (i - avant)] / sec[static_cast<size_t> (i)]);

    // The final value: the mean over the last 20 ms (the glide is then within 1e-4 of it).
    double final = 0.0;
    int nbFinal = 0;
    for (const auto& [t, rapport] : pics)
        if (t > 170.0)
        {
            final += rapport;
            ++nbFinal;
        }
    final /= nbFinal;
    ASSERT_GT (std::abs (final - pics.front().second), 1.0);

    // The time constant from a least-squares line through ln |final - ratio| over 5 to 60 ms.
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
    int k = 0;
    for (const auto& [t, rapport] : pics)
        if (t >= 5.0 && t <= 60.0)
        {
            const double y = std::log (std::abs (final - rapport));
            st += t;
            sy += y;
            stt += t * t;
            sty += t * y;
            ++k;
        }
    const double pente = (k * sty - st * sy) / (k * stt - st * st);
    EXPECT_NEAR (-1.0 / pente, 20.0, 0.4);
}

INSTANTIATE_TEST_SUITE_P (Moteur, Glissement, ::testing::Values (
    CasGlissement { "gain 0 to 20 dB", 0.0f, 20.0f, 100.0f, 100.0f },
    CasGlissement { "mix 0 to 100 %", 20.0f, 20.0f, 0.0f, 100.0f }));

//==================================================================================================
// Preparation

TEST (Temps, PreparerRendUnMoteurNeuf)
{
    // An engine driven hard in every state (loud then quiet audio, the filter on, the memory
    // charged, compression switched off, gain and mix away from the next call's), then prepared
    // again, processes exactly as a fresh one: detector, filter, optical cell, manual envelope,
    // smoothed values, blockers, delay and tube meter all start again from silence.
    Moteur::Reglages avant;
    avant.mode = Moteur::Mode::fixeManuel;
    avant.seuil = -35.0f;
    avant.filtre = 150.0f;
    avant.gain = 12.0f;
    avant.mix = 40.0f;
    avant.relache = 5.0f;

    Moteur use;
    use.preparer (fs, 512, 2);
    Signal bruyant { bruit (0.9, 96000, 1), sinus (0.8, 200.0, fs, 96000) };
    traiter (use, bruyant, avant, { 512 });
    avant.compression = false;
    Signal coupe { bruit (0.9, 4800, 2), bruit (0.9, 4800, 3) };
    traiter (use, coupe, avant, { 512 });
    use.preparer (fs, 512, 2);

    Moteur neuf;
    neuf.preparer (fs, 512, 2);

    // The next call: the filter still on, compression back on, other gain and mix; a burst then
    // a long quiet stretch, where the releases show the states that were kept, if any.
    Moteur::Reglages apres;
    apres.mode = Moteur::Mode::fixeManuel;
    apres.seuil = -30.0f;
    apres.filtre = 150.0f;
    apres.gain = 3.0f;
    apres.mix = 90.0f;
    const Signal programme { concatener ({ sinus (0.5, 300.0, fs, 4800), silence (48000) }),
                             concatener ({ bruit (0.3, 4800, 4), silence (48000) }) };

    auto executer = [&] (Moteur& moteur)
    {
        auto s = programme;
        std::vector<std::array<float, 4>> metres;
        traiter (moteur, s, apres, { 512 }, nullptr, [&] (int, int)
        {
            metres.push_back ({ moteur.reduction.load(), moteur.niveauEntree.load(), moteur.niveauSortie.load(),
                                moteur.lampe.load() });
        });
        return std::make_pair (s, metres);
    };

    const auto [sortieUsee, metresUses] = executer (use);
    const auto [sortieNeuve, metresNeufs] = executer (neuf);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (sortieUsee[c].data(), sortieNeuve[c].data(), sizeof (float) * sortieNeuve[c].size()), 0) << c;
    EXPECT_TRUE (metresUses == metresNeufs);
}
