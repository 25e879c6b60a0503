#include "autoreglage/Reechantillonneur.h"
#include "commun/JuceGtest.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using corvane::autoreglage::besselI0;
using corvane::autoreglage::Reechantillonneur;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    std::vector<float> reechantillonner (int haut, int bas, const std::vector<float>& entree)
    {
        Reechantillonneur r;
        r.preparer (haut, bas);
        std::vector<float> sortie;
        r.traiter (entree.data(), (int) entree.size(), sortie);
        return sortie;
    }

    double puissance (const std::vector<float>& x, size_t debut, size_t fin)
    {
        double somme = 0.0;

        for (size_t i = debut; i < fin; ++i)
            somme += (double) x[i] * x[i];

        return somme / (double) (fin - debut);
    }
}

TEST (Reechantillonneur, BesselI0SuitLaBibliothequeStandard)
{
    for (double x : { 0.0, 0.5, 1.0, 3.0, 7.85726, 20.0 })
        EXPECT_NEAR (besselI0 (x), std::cyl_bessel_i (0.0, x), 1.0e-12 * std::cyl_bessel_i (0.0, x)) << x;
}

// Analytic sines through the conversions the analyser uses, compared sample by sample away from
// the start (where the filter still sees the zeros before the first input).
struct CasSinus
{
    double entree, sortie;
    int haut, bas;
    double f;
};

class ReechantillonneurSinus : public ::testing::TestWithParam<CasSinus> {};

TEST_P (ReechantillonneurSinus, SuitLeSinusAnalytique)
{
    const auto cas = GetParam();
    const int n = (int) std::lround (0.25 * cas.entree);
    const double amplitude = 0.9, phase = 0.3;

    std::vector<float> entree ((size_t) n);

    for (int i = 0; i < n; ++i)
        entree[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * cas.f * i / cas.entree + phase));

    const auto sortie = reechantillonner (cas.haut, cas.bas, entree);

    // Output k exists once input floor(M·k / L) + 32 has arrived.
    const auto attendues = (size_t) ((std::int64_t) cas.haut * (n - 32) - 1) / (size_t) cas.bas + 1;
    ASSERT_EQ (sortie.size(), attendues);

    const auto premier = (size_t) std::ceil (32.0 * cas.haut / cas.bas);
    double erreurMax = 0.0;

    for (size_t k = premier; k < sortie.size(); ++k)
    {
        const double attendu = amplitude * std::sin (2.0 * pi * cas.f * (double) k / cas.sortie + phase);
        erreurMax = std::max (erreurMax, std::abs (sortie[k] - attendu));
    }

    EXPECT_LE (erreurMax, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Conversions, ReechantillonneurSinus,
                          ::testing::Values (CasSinus { 44100, 48000, 160, 147, 997 },
                                             CasSinus { 44100, 48000, 160, 147, 6000 },
                                             CasSinus { 32000, 24000, 3, 4, 997 },
                                             CasSinus { 32000, 24000, 3, 4, 5000 },
                                             CasSinus { 8000, 12000, 3, 2, 440 },
                                             CasSinus { 8000, 12000, 3, 2, 1500 },
                                             CasSinus { 384000, 192000, 1, 2, 997 },
                                             CasSinus { 384000, 192000, 1, 2, 40000 }));

TEST (Reechantillonneur, DescenteRejetteCeQuiDepasseLaNouvelleMoitie)
{
    // 150 kHz lies above the 96 kHz Nyquist frequency of 192 kHz: it must not fold back.
    std::vector<float> entree (96000);

    for (size_t i = 0; i < entree.size(); ++i)
        entree[i] = (float) std::sin (2.0 * pi * 150000.0 * (double) i / 384000.0);

    const auto sortie = reechantillonner (1, 2, entree);
    double crete = 0.0;

    for (size_t k = 64; k < sortie.size(); ++k)
        crete = std::max (crete, (double) std::abs (sortie[k]));

    EXPECT_LT (crete, 1.0e-4);
}

TEST (Reechantillonneur, ConstantePasseDesQueSesEntreesSontArrivees)
{
    constexpr float c = 0.37f;
    const std::vector<float> entree (4000, c);
    const auto sortie = reechantillonner (160, 147, entree);
    ASSERT_GT (sortie.size(), 100u);

    // Output k combines the inputs t − 31 … t + 32 with t = floor(147·k / 160).
    for (size_t k = 0; k < sortie.size(); ++k)
    {
        const auto t = (std::int64_t) k * 147 / 160;

        if (t >= 31)
        {
            EXPECT_NEAR (sortie[k], c, 1.0e-6f) << k;
        }
    }

    // Output 1 falls between inputs 0 and 1, and half of its window still holds the zeros before
    // the stream. (Output 0 falls on input 0, where the sinc is zero at every other input.)
    EXPECT_GT (std::abs (sortie[1] - c), 1.0e-3f);
}

TEST (Reechantillonneur, PremiereSortieCentreeSurLaPremiereEntree)
{
    std::vector<float> impulsion (1000, 0.0f);
    impulsion[0] = 1.0f;
    const auto sortie = reechantillonner (160, 147, impulsion);

    const auto plusForte = std::max_element (sortie.begin(), sortie.end(),
                                             [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (plusForte - sortie.begin(), 0);
    EXPECT_NEAR (sortie[0], 1.0f, 1.0e-3f);
}

TEST (Reechantillonneur, DemiTauxDonneSonPoidsLePlusFortALEntreePaire)
{
    for (int k : { 40, 41, 300 })
    {
        std::vector<float> impulsion (2000, 0.0f);
        impulsion[(size_t) (2 * k)] = 1.0f;
        const auto sortie = reechantillonner (1, 2, impulsion);

        const auto plusForte = std::max_element (sortie.begin(), sortie.end());
        EXPECT_EQ (plusForte - sortie.begin(), k);
    }
}

TEST (Reechantillonneur, DernieresEntreesSansSortieEtFluxContinu)
{
    // No output waits on the last 32 inputs; feeding the same stream in pieces changes nothing.
    std::mt19937 generateur (7);
    std::uniform_real_distribution<float> loi (-1.0f, 1.0f);
    std::vector<float> entree (5000);

    for (auto& x : entree)
        x = loi (generateur);

    const auto entier = reechantillonner (160, 147, entree);

    Reechantillonneur r;
    r.preparer (160, 147);
    std::vector<float> morceaux;

    for (size_t debut = 0; debut < entree.size(); debut += 333)
        r.traiter (entree.data() + debut, (int) std::min<size_t> (333, entree.size() - debut), morceaux);

    EXPECT_EQ (morceaux, entier);
    EXPECT_EQ ((entier.size() - 1) * 147 / 160 + 32, entree.size() - 1); // the last output needed the last input

    // A reset starts the same stream again.
    r.reinitialiser();
    std::vector<float> encore;
    r.traiter (entree.data(), (int) entree.size(), encore);
    EXPECT_EQ (encore, entier);
}

// White noise against libsamplerate's best converter: both keep the band below the lower Nyquist
// frequency, so their outputs carry nearly the same power (a filter cutting an octave early, or
// letting the band above through, would be 3 dB off). The two designs place their transition band
// differently (ours is centred on the Nyquist frequency, libsamplerate's lies below it), which
// leaves about 0.1 dB between them.
struct CasBruit
{
    int entree, sortie, haut, bas;
};

class ReechantillonneurBruit : public ::testing::TestWithParam<CasBruit> {};

TEST_P (ReechantillonneurBruit, MemePuissanceQueLibsamplerate)
{
    const auto cas = GetParam();
    std::mt19937 generateur (11);
    std::uniform_real_distribution<float> loi (-0.5f, 0.5f);
    std::vector<float> entree ((size_t) cas.entree); // one second

    for (auto& x : entree)
        x = loi (generateur);

    const auto sortie = reechantillonner (cas.haut, cas.bas, entree);

    std::vector<float> reference (entree.size() * 2 + 16);
    SRC_DATA donnees {};
    donnees.data_in = entree.data();
    donnees.data_out = reference.data();
    donnees.input_frames = (long) entree.size();
    donnees.output_frames = (long) reference.size();
    donnees.src_ratio = (double) cas.sortie / cas.entree;
    ASSERT_EQ (src_simple (&donnees, SRC_SINC_BEST_QUALITY, 1), 0);

    const size_t marge = (size_t) cas.sortie / 10;
    const auto fin = std::min (sortie.size(), (size_t) donnees.output_frames_gen) - marge;
    const double ecartDb = 10.0 * std::log10 (puissance (sortie, marge, fin) / puissance (reference, marge, fin));
    EXPECT_NEAR (ecartDb, 0.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P (Conversions, ReechantillonneurBruit,
                          ::testing::Values (CasBruit { 44100, 48000, 160, 147 }, CasBruit { 32000, 24000, 3, 4 },
                                             CasBruit { 8000, 12000, 3, 2 }, CasBruit { 384000, 192000, 1, 2 }));
