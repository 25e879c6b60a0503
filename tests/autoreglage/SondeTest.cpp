#include "autoreglage/Sonde.h"
#include "commun/JuceGtest.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using corvane::autoreglage::analyserSon;
using corvane::autoreglage::Profil;
using corvane::autoreglage::Sonde;

//==================================================================================================
// Preparation: which rate is measured, how it is reached, and the geometry that follows.
struct CasPlan
{
    double entree;
    bool reechantillonne;
    double analyse;
    int haut, bas;     // when resampled
    int tailleFft;
    int bloc400;
};

class SondePlan : public ::testing::TestWithParam<CasPlan> {};

TEST_P (SondePlan, FrequenceDAnalyseEtGeometrie)
{
    const auto cas = GetParam();
    Sonde sonde;
    sonde.preparer (cas.entree, 2);

    EXPECT_EQ (sonde.reechantillonne, cas.reechantillonne);
    EXPECT_EQ (sonde.frequenceAnalyse, cas.analyse);
    EXPECT_EQ (sonde.tailleFft, cas.tailleFft);
    EXPECT_EQ (sonde.pasFft, cas.tailleFft / 2);
    EXPECT_EQ (sonde.bloc400, cas.bloc400);

    if (cas.reechantillonne)
    {
        for (const auto& r : sonde.reechantillonneurs)
        {
            EXPECT_EQ (r.haut, cas.haut);
            EXPECT_EQ (r.bas, cas.bas);
        }
    }
    else
    {
        EXPECT_TRUE (sonde.reechantillonneurs[0].coefficients.empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Frequences, SondePlan,
                          ::testing::Values (CasPlan { 44100, true, 48000, 160, 147, 4096, 19200 },
                                             CasPlan { 22050, true, 24000, 160, 147, 2048, 9600 },
                                             CasPlan { 11025, true, 12000, 160, 147, 1024, 4800 },
                                             CasPlan { 32000, true, 24000, 3, 4, 2048, 9600 },
                                             CasPlan { 16000, true, 12000, 3, 4, 1024, 4800 },
                                             CasPlan { 8000, true, 12000, 3, 2, 1024, 4800 },
                                             CasPlan { 88200, true, 96000, 160, 147, 8192, 38400 },
                                             CasPlan { 176400, true, 192000, 160, 147, 16384, 76800 },
                                             CasPlan { 352800, true, 192000, 80, 147, 16384, 76800 },
                                             CasPlan { 384000, true, 192000, 1, 2, 16384, 76800 },
                                             CasPlan { 48000, false, 48000, 1, 1, 4096, 19200 },
                                             CasPlan { 96000, false, 96000, 1, 1, 8192, 38400 },
                                             CasPlan { 192000, false, 192000, 1, 1, 16384, 76800 },
                                             CasPlan { 47999, false, 47999, 1, 1, 4096, 19200 },
                                             CasPlan { 44100.5, false, 44100.5, 1, 1, 4096, 17640 },
                                             CasPlan { 0, false, 48000, 1, 1, 4096, 19200 },
                                             CasPlan { -44100, false, 48000, 1, 1, 4096, 19200 }));

TEST (Sonde, GeometrieA48k)
{
    Sonde sonde;
    sonde.preparer (48000.0, 1);
    EXPECT_EQ (sonde.canaux, 1);
    EXPECT_EQ (sonde.bloc400, 19200);
    EXPECT_EQ (sonde.pas400, 4800);
    EXPECT_EQ (sonde.bloc3s, 144000);
    EXPECT_EQ (sonde.pas3s, 48960);
    EXPECT_EQ (sonde.spectreMilieu.size(), 2048u);
}

TEST (Sonde, PonderationKCalculeeRetrouveLesCoefficientsPublies)
{
    Sonde::Biquad plateau, passeHaut, plateauPublie, passeHautPublie;
    Sonde::calculerPonderationK (48000.0, plateau, passeHaut);
    Sonde::ponderationK48k (plateauPublie, passeHautPublie);

    // The published values carry 14 decimals.
    for (auto [a, b] : { std::pair { plateau.b0, plateauPublie.b0 }, { plateau.b1, plateauPublie.b1 },
                         { plateau.b2, plateauPublie.b2 }, { plateau.a1, plateauPublie.a1 },
                         { plateau.a2, plateauPublie.a2 }, { passeHaut.b0, passeHautPublie.b0 },
                         { passeHaut.b1, passeHautPublie.b1 }, { passeHaut.b2, passeHautPublie.b2 },
                         { passeHaut.a1, passeHautPublie.a1 }, { passeHaut.a2, passeHautPublie.a2 } })
        EXPECT_NEAR (a, b, 1.0e-14);

    EXPECT_NEAR (plateau.b0, 1.5351248595869702, 1.0e-15);
    EXPECT_NEAR (passeHaut.a1, -1.9900474548339797, 1.0e-15);

    // At 48 kHz the analyser takes the published set itself.
    Sonde sonde;
    sonde.preparer (48000.0, 2);
    EXPECT_EQ (sonde.filtresK[0].b0, plateauPublie.b0);
    EXPECT_EQ (sonde.filtresK[3].a2, passeHautPublie.a2);

    // 44.1 kHz is measured at 48 kHz, so it gets the published set too.
    sonde.preparer (44100.0, 2);
    EXPECT_EQ (sonde.filtresK[1].a1, plateauPublie.a1);
}

TEST (Sonde, BlocsEtTramesDUneEcoute)
{
    struct Cas { double secondes; size_t blocs400, blocs3s; int trames; };

    for (auto cas : { Cas { 6.0, 57, 3, 139 }, Cas { 2.0, 17, 0, 45 } })
    {
        const auto tampon = signaux::bruitBlanc (2, signaux::echantillons (cas.secondes, 48000), 0.3, 1);
        Sonde sonde;
        sonde.preparer (48000.0, 2);
        sonde.ajouter (tampon.getReadPointer (0), tampon.getReadPointer (1), tampon.getNumSamples());

        EXPECT_EQ (sonde.blocs400.size(), cas.blocs400) << cas.secondes;
        EXPECT_EQ (sonde.blocs3s.size(), cas.blocs3s) << cas.secondes;
        EXPECT_EQ (sonde.trames, cas.trames) << cas.secondes;

        // The K rings hold 3 s at most, and no more than the input: memory follows what is
        // analysed, not the rate alone.
        const auto anneau = static_cast<size_t> (std::min (tampon.getNumSamples(), 144000));
        EXPECT_EQ (sonde.anneauxK[0].size(), anneau) << cas.secondes;
        EXPECT_EQ (sonde.anneauxK[1].size(), anneau) << cas.secondes;
    }
}

TEST (Sonde, AlimentationVideNeChangeRien)
{
    Sonde sonde;
    sonde.preparer (48000.0, 2);
    const float x = 0.5f;
    sonde.ajouter (&x, &x, 0);
    sonde.traiter (&x, nullptr, -3);

    EXPECT_TRUE (sonde.blocs400.empty());
    EXPECT_TRUE (sonde.blocs3s.empty());
    EXPECT_EQ (sonde.crete, 0.0);
    EXPECT_EQ (sonde.trames, 0);
    EXPECT_EQ (sonde.echantillons, 0);
}

//==================================================================================================
// Loudness: the BS.1770 calibration point at every rate family, then libebur128.
struct CasCalibration
{
    double frequence;
    double tolerance;
};

class SondeCalibration : public ::testing::TestWithParam<CasCalibration> {};

TEST_P (SondeCalibration, SinusPleineEchelleA997Hz)
{
    const auto cas = GetParam();
    const double fs = cas.frequence > 0.0 ? cas.frequence : 48000.0; // a rate of 0 is measured as 48 kHz
    const int n = signaux::echantillons (3.0, fs);

    const auto mono = analyserSon (signaux::sinus (1, n, fs, 997.0, 1.0), cas.frequence);
    EXPECT_TRUE (mono.valide);
    EXPECT_NEAR (mono.sonieIntegree, -3.01, cas.tolerance);

    const auto stereo = analyserSon (signaux::sinus (2, n, fs, 997.0, 1.0), cas.frequence);
    EXPECT_NEAR (stereo.sonieIntegree, 0.0, cas.tolerance);
}

// At 48 kHz (and 44.1 kHz, measured at 48 kHz) the published filter gives the calibration point.
// At the other analysis rates the K-weighting computed there (as libebur128 computes it) strays by a
// few hundredths of a dB from the 48 kHz response at 997 Hz.
INSTANTIATE_TEST_SUITE_P (Frequences, SondeCalibration,
                          ::testing::Values (CasCalibration { 48000, 0.01 }, CasCalibration { 44100, 0.01 },
                                             CasCalibration { 47999, 0.01 }, CasCalibration { 0, 0.01 },
                                             CasCalibration { 96000, 0.05 }, CasCalibration { 192000, 0.05 },
                                             CasCalibration { 32000, 0.05 }, CasCalibration { 8000, 0.05 }));

// Unresampled rates agree with libebur128 to a few 1e-8 LU (float rounding inside the filter);
// 44.1 kHz goes through the resampler, whose transition band around 22 kHz changes the K-weighted
// energy of broadband noise by a few hundredths.
struct CasReference
{
    const char* nom;
    double frequence;
    int canaux;
    int genre;          // 0 sine, 1 white noise, 2 pink noise
    double f;           // sine frequency, Hz
    double amplitude;
    double tolerance;   // LU
};

class SondeReference : public ::testing::TestWithParam<CasReference> {};

std::string nomDuCas (const ::testing::TestParamInfo<CasReference>& cas) { return cas.param.nom; }

TEST_P (SondeReference, SonieIntegreeCommeLibebur128)
{
    const auto cas = GetParam();
    const int n = signaux::echantillons (6.0, cas.frequence);
    const auto tampon = cas.genre == 0 ? signaux::sinus (cas.canaux, n, cas.frequence, cas.f, cas.amplitude)
                      : cas.genre == 1 ? signaux::bruitBlanc (cas.canaux, n, cas.amplitude, 3)
                                       : signaux::bruitRose (cas.canaux, n, cas.amplitude, 5);

    const auto profil = analyserSon (tampon, cas.frequence);
    const auto reference = signaux::mesurerReference (tampon, (unsigned long) cas.frequence);

    EXPECT_TRUE (profil.valide);
    EXPECT_NEAR (profil.sonieIntegree, reference.integree, cas.tolerance);
    EXPECT_NEAR (profil.duree, 6.0, 0.01);

    // At 48 kHz the last 400 ms block ends with the buffer, as libebur128's momentary window does.
    if (cas.frequence == 48000.0)
    {
        EXPECT_NEAR (profil.sonieMomentanee, reference.momentanee, cas.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Signaux, SondeReference,
    ::testing::Values (CasReference { "sinus100", 48000, 1, 0, 100, 0.5, 0.001 },
                       CasReference { "sinus1k", 48000, 2, 0, 1000, 0.25, 0.001 },
                       CasReference { "sinus10k", 48000, 2, 0, 10000, 0.1, 0.001 },
                       CasReference { "sinus30Hz", 48000, 1, 0, 30, 0.8, 0.001 },
                       CasReference { "sinusFaible", 48000, 1, 0, 2000, 0.001, 0.001 },
                       CasReference { "blanc", 48000, 2, 1, 0, 0.5, 0.001 },
                       CasReference { "rose", 48000, 2, 2, 0, 0.5, 0.001 },
                       CasReference { "blancMono", 48000, 1, 1, 0, 0.1, 0.001 },
                       CasReference { "blanc96k", 96000, 2, 1, 0, 0.5, 0.001 },
                       CasReference { "sinus96k", 96000, 1, 0, 5000, 0.5, 0.001 },
                       CasReference { "blanc44k", 44100, 2, 1, 0, 0.5, 0.1 },
                       CasReference { "rose44k", 44100, 2, 2, 0, 0.5, 0.1 },
                       CasReference { "sinus44k", 44100, 1, 0, 3000, 0.5, 0.01 },
                       CasReference { "sinus32k", 32000, 1, 0, 5000, 0.5, 0.05 }),
    nomDuCas);

TEST (Sonde, PortesCommeLibebur128)
{
    // A loud part, a part 25 dB down (under the relative gate) and digital silence (under the
    // absolute gate): only the loud part counts.
    constexpr double fs = 48000.0;
    const int n = signaux::echantillons (4.0, fs);
    juce::AudioBuffer<float> silence (2, n / 2);
    silence.clear();
    const auto fort = signaux::bruitRose (2, n, 0.5, 51);
    const auto tampon = signaux::joindre (signaux::joindre (fort, signaux::bruitRose (2, n, 0.5 * std::pow (10.0, -25.0 / 20.0), 52)),
                                          silence);

    const auto profil = analyserSon (tampon, fs);
    EXPECT_NEAR (profil.sonieIntegree, signaux::mesurerReference (tampon, (unsigned long) fs).integree, 0.001);
    // The blocks across the step still pass and pull the result down a little; without the gates
    // it would be 3 to 4 LU lower.
    EXPECT_NEAR (profil.sonieIntegree, analyserSon (fort, fs).sonieIntegree, 0.3);
    EXPECT_NEAR (profil.sonieMomentanee, -200.691, 1.0e-9); // the last block is silent: l(0) with its 1e-20 floor
}

TEST (Sonde, PlageDeSonieDeDeuxNiveaux)
{
    // 12 s of noise at one level, then 12 s 10 dB lower: the range spans about the 10 dB step.
    constexpr double fs = 48000.0;
    const int n = signaux::echantillons (12.0, fs);
    const auto tampon = signaux::joindre (signaux::bruitRose (2, n, 0.5, 21), signaux::bruitRose (2, n, 0.5 / std::sqrt (10.0), 22));

    const auto profil = analyserSon (tampon, fs);
    const auto reference = signaux::mesurerReference (tampon, (unsigned long) fs);

    ASSERT_TRUE (std::isfinite (profil.plageSonie));
    EXPECT_NEAR (profil.plageSonie, 10.0, 0.5);
    EXPECT_NEAR (profil.plageSonie, reference.plage, 1.0); // a different method: loosely

    // A steady signal has almost no range; 6 s (three 3 s blocks) has none at all.
    const auto stable = analyserSon (signaux::bruitRose (2, signaux::echantillons (12.0, fs), 0.5, 23), fs);
    EXPECT_LT (stable.plageSonie, 0.5);
    EXPECT_TRUE (std::isnan (analyserSon (signaux::bruitRose (2, n / 2, 0.5, 24), fs).plageSonie));
}

//==================================================================================================
// Peak.
TEST (Sonde, CreteInterpolee)
{
    constexpr double fs = 48000.0;
    const auto creteDe = [] (const std::vector<float>& x, int canalDeLaCrete = 0)
    {
        juce::AudioBuffer<float> tampon (2, (int) x.size());
        tampon.clear();
        tampon.copyFrom (canalDeLaCrete, 0, x.data(), (int) x.size());
        return analyserSon (tampon, fs).crete;
    };

    std::vector<float> isole (30000, 0.0f);
    isole[12345] = 1.0f;
    EXPECT_NEAR (creteDe (isole), 0.0, 1.0e-9);     // nothing around an isolated sample exceeds it
    EXPECT_NEAR (creteDe (isole, 1), 0.0, 1.0e-9);  // the right channel is measured too

    // A quarter-rate sine sampled at 45°: the spline between two equal samples reaches 1.25·a.
    const float a = 0.70710677f;
    std::vector<float> quart (30000);

    for (size_t i = 0; i < quart.size(); ++i)
        quart[i] = (i % 4) < 2 ? a : -a;

    EXPECT_NEAR (creteDe (quart), 20.0 * std::log10 (1.25 * a), 1.0e-6);

    // By design the very first and the last two samples are never tested as samples themselves.
    std::vector<float> auBord (30000, 0.0f);
    auBord[0] = 1.0f;
    EXPECT_LT (creteDe (auBord), -0.5);
    auBord[0] = 0.0f;
    auBord.back() = 1.0f;
    EXPECT_LT (creteDe (auBord), -0.5);
}

//==================================================================================================
// Stereo picture.
TEST (Sonde, SilenceNeDonneRienDeValide)
{
    const auto profil = analyserSon (juce::AudioBuffer<float> (2, 10000), 48000.0);
    juce::AudioBuffer<float> zeros (2, 10000);
    zeros.clear();
    const auto p = analyserSon (zeros, 48000.0);

    EXPECT_FALSE (p.valide);
    EXPECT_EQ (p.sonieIntegree, Profil::moinsInfini);
    EXPECT_EQ (p.crete, -400.0);
    EXPECT_FALSE (p.spectreValide);
    EXPECT_FALSE (p.spectreNonVide);
    EXPECT_FALSE (p.stereo);

    for (double b : p.bandes)
        EXPECT_EQ (b, -40.0);

    EXPECT_TRUE (std::isnan (p.part200a500));
    EXPECT_TRUE (std::isnan (p.part2000a5000));
    (void) profil;
}

TEST (Sonde, TamponMono)
{
    const auto tampon = signaux::bruitRose (1, 100000, 0.5, 9);
    Sonde sonde;
    sonde.preparer (48000.0, 1);
    sonde.ajouter (tampon.getReadPointer (0), nullptr, tampon.getNumSamples());
    const auto p = sonde.resultat();

    EXPECT_EQ (sonde.sommeCote, 0.0);
    EXPECT_TRUE (std::all_of (sonde.spectreCote.begin(), sonde.spectreCote.end(), [] (double v) { return v == 0.0; }));
    EXPECT_EQ (sonde.trames, (100000 - 4096) / 2048 + 1);

    EXPECT_TRUE (p.valide);
    EXPECT_FALSE (p.stereo);
    EXPECT_EQ (p.coteSurMilieu, Profil::moinsInfini);
    EXPECT_EQ (p.correlation, 1.0);
    EXPECT_EQ (p.coteGraves, -40.0);
    EXPECT_FALSE (p.spectreCoteValide);

    for (double b : p.coteBandes)
        EXPECT_EQ (b, 0.0);
}

TEST (Sonde, ImageStereo)
{
    constexpr double fs = 48000.0;
    const int n = 100000;
    auto tampon = signaux::bruitRose (2, n, 0.5, 13);

    // Identical channels: no side at all, but a correlation all the same.
    tampon.copyFrom (1, 0, tampon, 0, 0, n);
    auto p = analyserSon (tampon, fs);
    EXPECT_FALSE (p.stereo);
    EXPECT_EQ (p.coteSurMilieu, Profil::moinsInfini);
    EXPECT_NEAR (p.correlation, 1.0, 1.0e-9);

    // Opposite polarity: all side, no mid.
    tampon.copyFrom (1, 0, tampon.getReadPointer (0), n, -1.0f);
    p = analyserSon (tampon, fs);
    EXPECT_TRUE (p.stereo);
    EXPECT_GT (p.coteSurMilieu, 100.0);
    EXPECT_NEAR (p.correlation, -1.0, 1.0e-9);

    // R = L / 2: side / mid = (1/4)² / (3/4)², in every band.
    tampon.copyFrom (1, 0, tampon.getReadPointer (0), n, 0.5f);
    p = analyserSon (tampon, fs);
    const double attendu = 20.0 * std::log10 (0.25 / 0.75);
    EXPECT_TRUE (p.stereo);
    EXPECT_NEAR (p.coteSurMilieu, attendu, 1.0e-4);
    EXPECT_NEAR (p.correlation, 1.0, 1.0e-6);
    EXPECT_NEAR (p.coteGraves, attendu, 1.0e-3);
    EXPECT_TRUE (p.spectreCoteValide);

    for (double b : p.coteBandes)
        EXPECT_NEAR (b, attendu, 1.0e-3);

    // Independent channels of equal power: as much side as mid, no correlation.
    p = analyserSon (signaux::bruitBlanc (2, n, 0.5, 17), fs);
    EXPECT_NEAR (p.coteSurMilieu, 0.0, 0.1);
    EXPECT_NEAR (p.correlation, 0.0, 0.02);
}

//==================================================================================================
// Spectra.
TEST (Sonde, FftCommeUneTfdNaive)
{
    Sonde sonde;
    sonde.preparer (12000.0, 1); // N = 1024
    const int N = sonde.tailleFft;
    ASSERT_EQ (N, 1024);

    std::mt19937 generateur (5);
    std::uniform_real_distribution<double> loi (-1.0, 1.0);
    std::vector<double> re ((size_t) N), im ((size_t) N);

    for (int i = 0; i < N; ++i)
    {
        re[(size_t) i] = loi (generateur);
        im[(size_t) i] = loi (generateur);
    }

    const auto reEntree = re, imEntree = im;
    sonde.fft (re, im);

    double erreurMax = 0.0;

    for (int k = 0; k < N; ++k)
    {
        std::complex<long double> somme = 0;

        for (int t = 0; t < N; ++t)
        {
            const long double angle = -2.0L * (long double) signaux::pi * (long double) (((std::int64_t) k * t) % N) / N;
            somme += std::complex<long double> (reEntree[(size_t) t], imEntree[(size_t) t])
                   * std::complex<long double> (std::cos (angle), std::sin (angle));
        }

        erreurMax = std::max (erreurMax, (double) std::abs (somme - std::complex<long double> (re[(size_t) k], im[(size_t) k])));
    }

    EXPECT_LT (erreurMax, 1.0e-10);
}

TEST (Sonde, TrameFenetreLesDerniersEchantillonsDansLOrdre)
{
    // Five half frames of a chirp: the last frame covers samples 1.5·N … 2.5·N − 1 of the stream,
    // which the ring holds rotated. Its power spectrum must be that of those samples, in order.
    Sonde sonde;
    sonde.preparer (12000.0, 1);
    const int N = sonde.tailleFft;
    const int n = N + N / 2 * 3 + 100;
    std::vector<float> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (0.5 * std::sin (2.0 * signaux::pi * (0.01 * i + 1.0e-4 * i * i)));

    sonde.traiter (x.data(), nullptr, N + N / 2 * 3 - 1);
    ASSERT_EQ (sonde.trames, 3);
    const auto avant = sonde.spectreMilieu;
    sonde.traiter (x.data() + N + N / 2 * 3 - 1, nullptr, 1);
    ASSERT_EQ (sonde.trames, 4);

    const int debut = N / 2 * 3;
    double erreurMax = 0.0, plusGrand = 0.0;

    for (int k = 0; k < N / 2; ++k)
    {
        std::complex<double> somme = 0;

        for (int t = 0; t < N; ++t)
        {
            const double fenetre = 0.5 - 0.5 * std::cos (2.0 * signaux::pi * t / (N - 1));
            const double angle = -2.0 * signaux::pi * (double) (((std::int64_t) k * t) % N) / N;
            somme += (double) x[(size_t) (debut + t)] * (double) (float) fenetre * std::polar (1.0, angle);
        }

        const double attendu = std::norm (somme);
        plusGrand = std::max (plusGrand, attendu);
        erreurMax = std::max (erreurMax, std::abs (sonde.spectreMilieu[(size_t) k] - avant[(size_t) k] - attendu));
    }

    EXPECT_LT (erreurMax, 1.0e-9 * plusGrand);
}

TEST (Sonde, PartsDesBandes)
{
    constexpr double fs = 48000.0;
    const int n = signaux::echantillons (6.0, fs);

    // A 997 Hz sine lies in band 3 only.
    const auto sinus = analyserSon (signaux::sinus (1, n, fs, 997.0, 0.5), fs);
    EXPECT_TRUE (sinus.spectreValide);
    EXPECT_NEAR (sinus.bandes[3], 0.0, 0.01);

    for (size_t i : { 0, 1, 2, 4, 5 })
        EXPECT_EQ (sinus.bandes[i], -40.0) << i;

    // White noise has the same power in every bin: each band's share is its share of the bins
    // (edge bins counted in both neighbours). At 44.1 kHz the resampled spectrum is flat too,
    // up to 22 kHz.
    const int bins[6][2] = { { 2, 5 }, { 5, 13 }, { 13, 34 }, { 34, 171 }, { 171, 512 }, { 512, 1195 } };
    double total = 0.0;

    for (auto& b : bins)
        total += b[1] - b[0] + 1;

    for (double frequence : { 48000.0, 44100.0 })
    {
        const auto blanc = analyserSon (signaux::bruitBlanc (2, signaux::echantillons (20.0, frequence), 0.5, 31), frequence);

        for (size_t i = 0; i < 6; ++i)
        {
            const double attendu = 10.0 * std::log10 ((bins[i][1] - bins[i][0] + 1) / total);
            EXPECT_NEAR (blanc.bandes[i], attendu, i == 0 ? 1.0 : 0.3) << frequence << " bande " << i;
        }

        // Whole-spectrum shares: 200 … 500 Hz is bins 17 … 43, 2000 … 5000 Hz bins 171 … 427 of 2048.
        EXPECT_NEAR (blanc.part200a500, 10.0 * std::log10 (27.0 / 2048.0), frequence == 48000.0 ? 0.3 : 0.6);
        EXPECT_NEAR (blanc.part2000a5000, 10.0 * std::log10 (257.0 / 2048.0), frequence == 48000.0 ? 0.1 : 0.6);
        EXPECT_TRUE (blanc.spectreNonVide);
        EXPECT_TRUE (blanc.stereo); // the right channel went through its own resampler
        EXPECT_NEAR (blanc.coteSurMilieu, 0.0, 0.1);
    }
}

//==================================================================================================
// Inputs that cannot be measured.
TEST (Sonde, TamponSansCanalOuFrequenceInutilisable)
{
    // Samples but no channel.
    juce::AudioBuffer<float> sansCanal (0, 48000);
    EXPECT_FALSE (analyserSon (sansCanal, 48000.0).valide);

    const auto tampon = signaux::bruitRose (2, 96000, 0.5, 41);

    for (double frequence : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1.0, 3.0, 999.0, 2.0e6, 5.0e8, 1.0e12 })
    {
        const auto p = analyserSon (tampon, frequence);
        EXPECT_FALSE (p.valide) << frequence;
        EXPECT_EQ (p.duree, 0.0) << frequence;
    }

    // A rate of 0 is measured as 48 kHz.
    const auto zero = analyserSon (tampon, 0.0);
    const auto normal = analyserSon (tampon, 48000.0);
    EXPECT_TRUE (zero.valide);
    EXPECT_EQ (zero.sonieIntegree, normal.sonieIntegree);
    EXPECT_EQ (zero.crete, normal.crete);
    EXPECT_EQ (zero.bandes, normal.bandes);

    // The accepted rates run from 1 kHz (resampled to 12 kHz) to 1 MHz.
    EXPECT_TRUE (analyserSon (signaux::bruitBlanc (1, 1000, 0.5, 2), 1000.0).valide);
    EXPECT_TRUE (analyserSon (signaux::bruitBlanc (1, 1000000, 0.5, 2), 1.0e6).valide);
}

TEST (Sonde, CanauxAuDelaDuDeuxiemeIgnores)
{
    auto tampon = signaux::bruitRose (3, 60000, 0.5, 43);
    const auto p3 = analyserSon (tampon, 48000.0);
    tampon.setSize (2, 60000, true);
    const auto p2 = analyserSon (tampon, 48000.0);
    EXPECT_EQ (p3.sonieIntegree, p2.sonieIntegree);
    EXPECT_EQ (p3.coteSurMilieu, p2.coteSurMilieu);
}
