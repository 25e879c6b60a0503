#include "commun/SignauxMoteur.h"
#include "processeur/Moteur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

using namespace essai;

namespace
{
    constexpr double fs = 48000.0;
    constexpr int latence = 49; // the 2x oversampler's, made whole

    /** The soft-knee curve as the design describes it, in double: 10 dB quadratic knee. */
    double courbe (double depassement, double ratio)
    {
        const double s = 1.0 - 1.0 / std::clamp (ratio, 1.0, 20.0);
        if (depassement <= -5.0)
            return 0.0;
        if (depassement >= 5.0)
            return s * depassement;
        return s * (depassement + 5.0) * (depassement + 5.0) / 20.0;
    }

    double db (double lineaire) { return 20.0 * std::log10 (lineaire); }

    /** Same samples, bit for bit, in every channel. */
    bool memes (const Signal& a, const Signal& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t c = 0; c < a.size(); ++c)
            if (a[c].size() != b[c].size()
                || std::memcmp (a[c].data(), b[c].data(), sizeof (float) * a[c].size()) != 0)
                return false;
        return true;
    }

    /** Magnitude of a single frequency over a whole number of periods (Goertzel-free DFT bin). */
    double amplitudeA (const Canal& x, size_t debut, size_t n, double frequenceHz)
    {
        std::complex<double> somme;
        for (size_t i = 0; i < n; ++i)
            somme += static_cast<double> (x[debut + i])
                     * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequenceHz * static_cast<double> (i) / fs);
        return 2.0 * std::abs (somme) / static_cast<double> (n);
    }

    struct MoteurPret
    {
        Moteur moteur;
        explicit MoteurPret (int canaux = 2, int tailleMax = 512, double frequence = fs)
        {
            moteur.preparer (frequence, tailleMax, canaux);
        }
    };

    /** Mean of the reduction meter over calls of `pas` samples, over the last `dernieres` calls. */
    double reductionMoyenne (Moteur& moteur, Signal signal, const Moteur::Reglages& r, int pas, int dernieres,
                             const Signal* sidechain = nullptr)
    {
        std::vector<float> releves;
        traiter (moteur, signal, r, { pas }, sidechain,
                 [&] (int, int) { releves.push_back (moteur.reduction.load()); });
        double somme = 0.0;
        for (size_t i = releves.size() - static_cast<size_t> (dernieres); i < releves.size(); ++i)
            somme += releves[i];
        return somme / dernieres;
    }
}

//==================================================================================================
// Static curve

TEST (CourbeStatique, Table)
{
    struct Cas { float depassement, ratio, attendu; };
    const Cas cas[] = {
        { -10.0f, 4.0f, 0.0f },
        { -5.0f, 4.0f, 0.0f },               // lower end of the knee
        { -2.5f, 4.0f, 0.234375f },          // 0.75 * 2.5^2 / 20
        { 0.0f, 4.0f, 0.9375f },             // 1.25 * s at the threshold
        { 2.5f, 4.0f, 2.109375f },           // 0.75 * 7.5^2 / 20
        { 5.0f, 4.0f, 3.75f },               // upper end: 5 * s, both pieces meet
        { 20.0f, 4.0f, 15.0f },
        { 3.98f, 2.0f, 0.5f * 8.98f * 8.98f / 20.0f },
        { 10.0f, 1.0f, 0.0f },               // 1:1 never reduces
        { 10.0f, 0.5f, 0.0f },               // below 1 behaves as 1
        { 30.0f, -3.0f, 0.0f },
        { 10.0f, 20.0f, 9.5f },
        { 10.0f, 50.0f, 9.8f },              // the curve itself takes any ratio; the engine limits it
        { 0.0f, 50.0f, 1.25f * 0.98f },
    };

    for (const auto& c : cas)
        EXPECT_NEAR (Moteur::calculReduction (c.depassement, c.ratio), c.attendu, 1e-5f)
            << "depassement " << c.depassement << " ratio " << c.ratio;
}

TEST (CourbeStatique, ContinueEtCroissante)
{
    for (const float ratio : { 1.5f, 4.0f, 20.0f })
    {
        float precedente = 0.0f;
        for (float o = -8.0f; o <= 8.0f; o += 0.01f)
        {
            const auto r = Moteur::calculReduction (o, ratio);
            EXPECT_GE (r, precedente);
            EXPECT_LT (r - precedente, 0.02f) << "jump at " << o; // no step at either end of the knee
            precedente = r;
        }
    }
}

//==================================================================================================
// Sidechain high-pass coefficients

TEST (PasseHaut, ReponseEnFrequence)
{
    auto module = [] (const Moteur::Biquad& b, double f, double frequence)
    {
        const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / frequence); // z^-1
        return std::abs ((b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z));
    };

    for (const double coupure : { 21.0, 80.0, 300.0 })
    {
        Moteur::Biquad b;
        b.z1 = 0.25;
        b.z2 = -0.5;
        b.passeHaut (coupure, fs);

        EXPECT_NEAR (db (module (b, coupure, fs)), -3.0103, 0.001) << coupure; // Q = 1/sqrt 2
        EXPECT_NEAR (module (b, 1e-3, fs), 0.0, 1e-6);                         // blocks DC
        EXPECT_NEAR (module (b, fs / 2.0, fs), 1.0, 1e-9);                     // passes the top
        EXPECT_NEAR (db (module (b, coupure / 10.0, fs)), -40.0, 0.01);        // 12 dB per octave
        EXPECT_EQ (b.z1, 0.25);                                                // state untouched
        EXPECT_EQ (b.z2, -0.5);
    }

    // The corner never goes beyond 0.45 of the rate.
    Moteur::Biquad limite, auDela;
    limite.passeHaut (0.45 * 8000.0, 8000.0);
    auDela.passeHaut (6000.0, 8000.0);
    EXPECT_EQ (limite.b0, auDela.b0);
    EXPECT_EQ (limite.a1, auDela.a1);
    EXPECT_EQ (limite.a2, auDela.a2);
}

//==================================================================================================
// Steady state: a sine settles at the reduction the curve predicts for its peak level.

namespace
{
    struct CasSinus
    {
        double amplitude;
        float seuil, ratio;
        Moteur::Mode mode;
    };

    class SinusStable : public ::testing::TestWithParam<CasSinus> {};
}

TEST_P (SinusStable, ReductionDeLaCourbe)
{
    const auto c = GetParam();
    MoteurPret m;
    Moteur::Reglages r;
    r.seuil = c.seuil;
    r.ratio = c.ratio;
    r.mode = c.mode;

    const auto s = sinus (c.amplitude, 1000.0, fs, 96000);
    const double attendu = courbe (db (c.amplitude) - c.seuil, c.ratio);

    // Two seconds to settle, then the mean over the last 100 ms of 64-sample calls.
    EXPECT_NEAR (reductionMoyenne (m.moteur, { s, s }, r, 64, 75), attendu, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Moteur, SinusStable, ::testing::Values (
    CasSinus { 1.0, -20.0f, 4.0f, Moteur::Mode::manuel },      // above the knee: 15 dB
    CasSinus { 1.0, -20.0f, 4.0f, Moteur::Mode::fixe },
    CasSinus { 1.0, -20.0f, 4.0f, Moteur::Mode::fixeManuel },
    CasSinus { 0.5, -10.0f, 2.0f, Moteur::Mode::manuel },      // inside the knee
    CasSinus { 0.5, -10.0f, 2.0f, Moteur::Mode::fixe },
    CasSinus { 0.25, -30.0f, 10.0f, Moteur::Mode::fixeManuel },
    CasSinus { 0.1, -20.0f, 4.0f, Moteur::Mode::fixe },        // at the threshold: 1.25 * s
    CasSinus { 0.05, -10.0f, 4.0f, Moteur::Mode::manuel },     // below the knee: nothing
    CasSinus { 1.0, -20.0f, 50.0f, Moteur::Mode::manuel },     // the engine takes 50:1 as 20:1
    CasSinus { 1.0, -20.0f, 0.5f, Moteur::Mode::fixeManuel })); // and 0.5:1 as 1:1

TEST (Modes, FixeManuelEstLePlusGrandDesDeux)
{
    // A program with attacks, holds and releases of different lengths.
    const auto programme = concatener ({ sinus (0.9, 440.0, fs, 9600), silence (4800), bruit (0.7, 2400, 7),
                                         silence (24000), sinus (0.3, 2000.0, fs, 48000), bruit (1.0, 480, 8),
                                         silence (48000) });

    std::vector<float> releves[3];
    const Moteur::Mode modes[] = { Moteur::Mode::fixe, Moteur::Mode::manuel, Moteur::Mode::fixeManuel };
    for (int k = 0; k < 3; ++k)
    {
        MoteurPret m (1);
        Moteur::Reglages r;
        r.seuil = -30.0f;
        r.mode = modes[k];
        Signal s { programme };
        traiter (m.moteur, s, r, { 64 }, nullptr, [&] (int, int) { releves[k].push_back (m.moteur.reduction.load()); });
    }

    int fixeDevant = 0, manuelDevant = 0;
    for (size_t i = 0; i < releves[0].size(); ++i)
    {
        const auto fixe = releves[0][i], manuel = releves[1][i];
        ASSERT_EQ (releves[2][i], std::max (fixe, manuel)) << "call " << i;
        fixeDevant += fixe > manuel + 0.5f ? 1 : 0;
        manuelDevant += manuel > fixe + 0.5f ? 1 : 0;
    }
    // Each model leads somewhere, so the maximum really picks from both.
    EXPECT_GT (fixeDevant, 0);
    EXPECT_GT (manuelDevant, 0);
}

//==================================================================================================
// Timing

TEST (Manuel, ConstantesDAttaqueEtDeRelache)
{
    MoteurPret m (1);
    Moteur::Reglages r;
    r.attaque = 300.0f;
    r.relache = 1.0f;

    // 15 dB of static reduction, then silence. One call per millisecond.
    Signal s { concatener ({ sinus (1.0, 1000.0, fs, 4 * 48000), silence (2 * 48000) }) };
    std::vector<float> parMs;
    traiter (m.moteur, s, r, { 48 }, nullptr, [&] (int, int) { parMs.push_back (m.moteur.reduction.load()); });

    // 15 - D decays as exp (-t / attack) once the detector has caught up (a few ms); the ratio of
    // two points gives the time constant whatever that delay.
    const double a1 = 15.0 - parMs[100], a2 = 15.0 - parMs[400];
    EXPECT_NEAR (0.3 / std::log (a1 / a2), 0.3, 0.3 * 0.03);
    EXPECT_NEAR (parMs[4000 - 1], 15.0, 0.1);

    // After the sound stops, D decays as exp (-t / release).
    const double r1 = parMs[4000 + 200], r2 = parMs[4000 + 800];
    EXPECT_NEAR (0.6 / std::log (r1 / r2), 1.0, 0.03);
}

TEST (Optique, LaRelacheSAllongeAvecLaMemoire)
{
    // The slow state releases with the time constant 4.5 Q + 0.5 s while the memory Q discharges
    // as exp (-t / 5 s); integrated, S(T) = S0 ((a + b) / (a + b e^(T/5)))^(5/b), a = 4.5 Q0,
    // b = 0.5. The memory charged for Tc seconds holds Q0 = 1 - exp (-Tc / 3); the fast state has
    // released (60 ms) long before T = 1 s, so the cell reads S(T) / 2.
    auto attendu = [] (double dureeCharge)
    {
        const double q0 = 1.0 - std::exp (-dureeCharge / 3.0);
        const double a = 4.5 * q0, b = 0.5;
        return 0.5 * 15.0 * std::pow ((a + b) / (a + b * std::exp (1.0 / 5.0)), 5.0 / b);
    };

    for (const double dureeCharge : { 0.3, 20.0 })
    {
        MoteurPret m (1);
        Moteur::Reglages r;
        r.mode = Moteur::Mode::fixe;
        const int n = static_cast<int> (dureeCharge * fs);
        Signal s { concatener ({ sinus (1.0, 1000.0, fs, n), silence (48000) }) };
        traiter (m.moteur, s, r, { 4800 });
        EXPECT_NEAR (m.moteur.reduction.load(), attendu (dureeCharge), 0.25) << "charged " << dureeCharge << " s";
    }
    // For reference: about 2.4 dB after a short phrase, about 6 dB after a long one.
    EXPECT_GT (attendu (20.0) - attendu (0.3), 3.0);
}

TEST (Compression, CoupeeLaReductionSEfface)
{
    MoteurPret m (1);
    Moteur::Reglages r;
    Signal s { sinus (1.0, 1000.0, fs, 96000) };
    traiter (m.moteur, s, r, { 512 });
    ASSERT_NEAR (m.moteur.reduction.load(), 15.0, 0.1);

    r.compression = false;
    Signal suite { sinus (1.0, 1000.0, fs, 960) }; // 20 ms: one time constant
    traiter (m.moteur, suite, r);
    EXPECT_NEAR (m.moteur.reduction.load(), 15.0 * std::exp (-1.0), 0.1);

    Signal fin { sinus (1.0, 1000.0, fs, 9600) };
    traiter (m.moteur, fin, r);
    EXPECT_LT (m.moteur.reduction.load(), 15.0 * std::exp (-10.0) + 0.01);
}

//==================================================================================================
// Gain, tube and mix

TEST (Sortie, GainEtMixSansGlissementAuPremierAppel)
{
    // A quiet sine far below the threshold: the tube stage is linear there (within 0.2 %), so the
    // output is the dry reference plus mix * (gain - 1) times it.
    MoteurPret m (1);
    Moteur::Reglages r;
    r.seuil = 0.0f;
    r.gain = 12.0f;
    r.mix = 50.0f;

    const auto x = sinus (0.01, 1000.0, fs, 4800);
    const auto reference = secRetardeSansContinu (x, latence, fs);
    Signal s { x };
    traiter (m.moteur, s, r);

    const double facteur = 0.5 * (std::pow (10.0, 12.0 / 20.0) - 1.0) + 1.0;
    for (size_t i = 60; i < x.size(); ++i) // from the first samples on: no 20 ms glide
        ASSERT_NEAR (s[0][i], facteur * reference[i], 1.5e-4) << i;
}

TEST (Sortie, MixZeroDonneLEntreeRetardeeSansContinu)
{
    // Heavy compression, gain and an offset: none of it reaches the output at mix 0.
    MoteurPret m;
    Moteur::Reglages r;
    r.mix = 0.0f;
    r.gain = 30.0f;
    r.ratio = 20.0f;
    r.seuil = -40.0f;
    r.mode = Moteur::Mode::fixeManuel;

    Canal gauche = bruit (0.8, 20000, 1), droite = sinus (0.5, 300.0, fs, 20000);
    for (auto& v : gauche)
        v += 0.3f; // DC, which the 8 Hz blocker removes
    const auto refGauche = secRetardeSansContinu (gauche, latence, fs);
    const auto refDroite = secRetardeSansContinu (droite, latence, fs);

    Signal s { gauche, droite };
    traiter (m.moteur, s, r, { 1, 7, 300, 511, 2000 });
    for (size_t i = 0; i < gauche.size(); ++i)
    {
        ASSERT_FLOAT_EQ (s[0][i], refGauche[i]) << i;
        ASSERT_FLOAT_EQ (s[1][i], refDroite[i]) << i;
    }
}

TEST (Sortie, MixCentPourCentEstAligneSurLeSec)
{
    // Linear region again: the wet path alone must line up with the dry reference to the sample
    // (one sample of misalignment would leave an error of about 1.3e-3 here).
    MoteurPret m;
    Moteur::Reglages r;
    r.seuil = 0.0f;
    const auto x = sinus (0.01, 1000.0, fs, 9600);
    const auto reference = secRetardeSansContinu (x, latence, fs);
    Signal s { x, x };
    traiter (m.moteur, s, r, { 512 });
    for (size_t i = 200; i < x.size(); ++i)
        ASSERT_NEAR (s[1][i], reference[i], 3e-5) << i;
}

TEST (Lampe, SurechantillonneeSansRepliement)
{
    // A 15 kHz sine driven to full scale: its third harmonic (45 kHz) would fold onto 3 kHz at
    // 48 kHz. At twice the rate it is filtered out before coming back down.
    MoteurPret m (1);
    Moteur::Reglages r;
    r.seuil = 0.0f;
    r.gain = 12.0f;
    Signal s { sinus (0.25, 15000.0, fs, 9600) };
    traiter (m.moteur, s, r);

    const auto fondamentale = amplitudeA (s[0], 4800, 4800, 15000.0);
    EXPECT_GT (fondamentale, 0.5); // the shaper did get a strong signal
    EXPECT_LT (db (amplitudeA (s[0], 4800, 4800, 3000.0) / fondamentale), -70.0);
}

//==================================================================================================
// Calls split differently give the same audio, bit for bit.

namespace
{
    struct CasDecoupage
    {
        int canaux;
        bool externe;
        float filtre;
    };

    class Decoupage : public ::testing::TestWithParam<CasDecoupage> {};
}

TEST_P (Decoupage, MemeAudioAuBitPres)
{
    const auto c = GetParam();
    const int n = 30000;
    Signal entree;
    entree.push_back (concatener ({ sinus (0.9, 440.0, fs, 6000), silence (3000), bruit (0.6, 9000, 3),
                                    sinus (0.2, 90.0, fs, 12000) }));
    if (c.canaux == 2)
        entree.push_back (bruit (0.4, n, 4));
    const Signal sidechain { bruit (1.0, n, 5), sinus (0.7, 60.0, fs, n) };

    Moteur::Reglages r;
    r.seuil = -25.0f;
    r.mode = Moteur::Mode::fixeManuel;
    r.gain = 6.0f;
    r.mix = 70.0f;
    r.attaque = 3.0f;
    r.externe = c.externe;
    r.filtre = c.filtre;

    auto executer = [&] (const std::vector<int>& decoupage)
    {
        MoteurPret m (c.canaux, 512);
        auto s = entree;
        traiter (m.moteur, s, r, decoupage, &sidechain);
        return std::make_pair (s, m.moteur.reduction.load());
    };

    // One call of 30000 samples, which the engine cuts into its own 512-sample sub-blocks.
    const auto [reference, reductionReference] = executer ({ 0 });

    for (const auto& decoupage : { std::vector<int> { 1, 7, 300, 511 }, std::vector<int> { 512, 513, 33, 2048 },
                                   std::vector<int> { 64 }, std::vector<int> { 1 } })
    {
        const auto [sortie, reduction] = executer (decoupage);
        EXPECT_TRUE (memes (sortie, reference)) << "calls of " << decoupage.front() << "...";
        EXPECT_EQ (reduction, reductionReference);
    }
}

INSTANTIATE_TEST_SUITE_P (Moteur, Decoupage, ::testing::Values (CasDecoupage { 2, false, 20.0f },
                                                                 CasDecoupage { 2, true, 150.0f },
                                                                 CasDecoupage { 1, true, 20.0f },
                                                                 CasDecoupage { 1, false, 300.0f }));

//==================================================================================================
// Sidechain

namespace
{
    Signal executerAvec (int canaux, Signal s, const Moteur::Reglages& r, const Signal* sidechain, bool* branche = nullptr)
    {
        MoteurPret m (canaux);
        traiter (m.moteur, s, r, { 256 }, sidechain);
        if (branche != nullptr)
            *branche = m.moteur.sidechainBranche.load();
        return s;
    }
}

TEST (Sidechain, ExterneSansSidechainDetecteSurLEntree)
{
    const Signal entree { bruit (0.8, 24000, 11), sinus (0.6, 500.0, fs, 24000) };
    Moteur::Reglages interne, externe;
    externe.externe = true;
    bool branche = true;

    const auto a = executerAvec (2, entree, interne, nullptr);
    const auto b = executerAvec (2, entree, externe, nullptr, &branche);
    EXPECT_TRUE (memes (a, b));
    EXPECT_FALSE (branche);
}

TEST (Sidechain, BrancheeMaisNonChoisieNeChangeRien)
{
    const Signal entree { bruit (0.8, 24000, 11), sinus (0.6, 500.0, fs, 24000) };
    const Signal sidechain { bruit (1.0, 24000, 12), bruit (1.0, 24000, 13) };
    Moteur::Reglages r;
    bool branche = false;

    const auto a = executerAvec (2, entree, r, nullptr);
    const auto b = executerAvec (2, entree, r, &sidechain, &branche);
    EXPECT_TRUE (memes (a, b));
    EXPECT_TRUE (branche);
}

TEST (Sidechain, ExterneDetecteSurLaSidechain)
{
    // A quiet main input keyed by a loud sidechain: the reduction is the sidechain's.
    const auto fort = sinus (1.0, 1000.0, fs, 96000);
    const auto faible = sinus (0.01, 1000.0, fs, 96000);
    Moteur::Reglages r;
    r.externe = true;

    MoteurPret m;
    const Signal sidechain { fort, fort };
    EXPECT_NEAR (reductionMoyenne (m.moteur, { faible, faible }, r, 64, 75, &sidechain), 15.0, 0.1);

    MoteurPret sansCle;
    EXPECT_EQ (reductionMoyenne (sansCle.moteur, { faible, faible }, r, 64, 75), 0.0);
}

TEST (Sidechain, MonoAlimenteLesDeuxCanaux)
{
    const Signal entree { bruit (0.5, 24000, 21), bruit (0.5, 24000, 22) };
    const auto cle = concatener ({ sinus (0.9, 700.0, fs, 12000), silence (12000) });
    const auto calme = sinus (0.01, 700.0, fs, 24000);
    Moteur::Reglages r;
    r.externe = true;
    r.seuil = -30.0f;

    const Signal cleMono { cle }, cleDouble { cle, cle }, calmeMono { calme }, calmeEtCle { calme, cle };

    // A mono key feeds both channels' detectors.
    EXPECT_TRUE (memes (executerAvec (2, entree, r, &cleMono), executerAvec (2, entree, r, &cleDouble)));
    // A stereo key feeds each channel's detector from its own channel.
    EXPECT_FALSE (memes (executerAvec (2, entree, r, &calmeMono), executerAvec (2, entree, r, &calmeEtCle)));

    // A mono block keys from the sidechain's first channel only.
    const Signal entreeMono { entree[0] };
    EXPECT_TRUE (memes (executerAvec (1, entreeMono, r, &calmeEtCle), executerAvec (1, entreeMono, r, &calmeMono)));
    EXPECT_FALSE (memes (executerAvec (1, entreeMono, r, &calmeEtCle), executerAvec (1, entreeMono, r, &cleMono)));
}

TEST (Sidechain, FiltreA20_5EstCoupe)
{
    const Signal entree { concatener ({ sinus (0.9, 40.0, fs, 12000), bruit (0.5, 12000, 31) }),
                          sinus (0.7, 25.0, fs, 24000) };
    auto avecFiltre = [&] (float f)
    {
        Moteur::Reglages r;
        r.filtre = f;
        r.seuil = -30.0f;
        return executerAvec (2, entree, r, nullptr);
    };

    const auto coupe = avecFiltre (20.0f);
    EXPECT_TRUE (memes (avecFiltre (20.5f), coupe));
    EXPECT_FALSE (memes (avecFiltre (21.0f), coupe));
}

TEST (Sidechain, PetitChangementDeFrequenceGardeLesCoefficients)
{
    const Signal entree { bruit (0.8, 8000, 41) };
    auto deuxBlocs = [&] (float premiere, float seconde)
    {
        MoteurPret m (1);
        Moteur::Reglages r;
        r.seuil = -30.0f;
        Signal a { Canal (entree[0].begin(), entree[0].begin() + 4000) };
        Signal b { Canal (entree[0].begin() + 4000, entree[0].end()) };
        r.filtre = premiere;
        traiter (m.moteur, a, r);
        r.filtre = seconde;
        traiter (m.moteur, b, r);
        return b;
    };

    const auto reference = deuxBlocs (100.0f, 100.0f);
    EXPECT_TRUE (memes (deuxBlocs (100.0f, 100.005f), reference));
    EXPECT_FALSE (memes (deuxBlocs (100.0f, 100.05f), reference));
}

TEST (Sidechain, LeFiltreAttenueLaDetection)
{
    // 200 Hz through a second-order Butterworth high-pass at 300 Hz:
    // |H| = (f/fc)^2 / sqrt (1 + (f/fc)^4), about -7.8 dB; equal attack and release times let
    // the reduction sit on the mean level despite the detector's ripple.
    const double rapport = 200.0 / 300.0;
    const double attenuation = db (rapport * rapport / std::sqrt (1.0 + std::pow (rapport, 4.0)));

    Moteur::Reglages r;
    r.filtre = 300.0f;
    r.attaque = 50.0f;
    r.relache = 0.05f;
    const auto s = sinus (1.0, 200.0, fs, 96000);

    MoteurPret m;
    EXPECT_NEAR (reductionMoyenne (m.moteur, { s, s }, r, 60, 200), courbe (attenuation + 20.0, 4.0), 0.15);
}

//==================================================================================================
// Settings that are not numbers

TEST (Reglages, NonFinisValentLeurDefaut)
{
    using Champ = float Moteur::Reglages::*;
    const std::pair<const char*, Champ> champs[] = {
        { "seuil", &Moteur::Reglages::seuil },     { "ratio", &Moteur::Reglages::ratio },
        { "attaque", &Moteur::Reglages::attaque }, { "relache", &Moteur::Reglages::relache },
        { "gain", &Moteur::Reglages::gain },       { "mix", &Moteur::Reglages::mix },
        { "filtre", &Moteur::Reglages::filtre },
    };
    const float invalides[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    const Signal entree { concatener ({ sinus (0.9, 440.0, fs, 4000), bruit (0.5, 4000, 51) }) };
    Moteur::Reglages normaux;
    normaux.seuil = -30.0f;
    normaux.gain = 6.0f;
    normaux.mix = 80.0f;
    normaux.filtre = 60.0f;

    for (const auto& [nom, champ] : champs)
        for (const auto invalide : invalides)
        {
            // First half with one bad field, second half with good ones. The reference has the
            // field's default in the first half.
            auto premier = normaux, reference = normaux;
            premier.*champ = invalide;
            reference.*champ = Moteur::Reglages {}.*champ;

            auto executer = [&] (const Moteur::Reglages& debut)
            {
                MoteurPret m (1);
                Signal a { Canal (entree[0].begin(), entree[0].begin() + 4000) };
                Signal b { Canal (entree[0].begin() + 4000, entree[0].end()) };
                traiter (m.moteur, a, debut);
                traiter (m.moteur, b, normaux);
                a[0].insert (a[0].end(), b[0].begin(), b[0].end());
                return a;
            };

            const auto obtenu = executer (premier);
            EXPECT_TRUE (memes (obtenu, executer (reference))) << nom << " = " << invalide;
            EXPECT_TRUE (std::all_of (obtenu[0].begin(), obtenu[0].end(), [] (float v) { return std::isfinite (v); }))
                << nom << " = " << invalide;
        }
}

//==================================================================================================
// Samples that are not numbers

namespace
{
    struct CasEchantillon
    {
        const char* nom;
        bool dansLaSidechain;
        int canal;
        bool externe;
        float valeur;
    };

    void PrintTo (const CasEchantillon& c, std::ostream* flux) { *flux << c.nom; }

    class EchantillonNonFini : public ::testing::TestWithParam<CasEchantillon> {};
}

TEST_P (EchantillonNonFini, LuCommeUnZero)
{
    // One bad sample in the second of four blocks: the output of every block, and the meters
    // after each, are those of the same audio with that sample at 0.
    const auto c = GetParam();
    constexpr int taille = 512, nbBlocs = 4, position = taille + 100;

    Signal principal { concatener ({ sinus (0.9, 440.0, fs, 3 * taille), bruit (0.4, taille, 91) }),
                       bruit (0.6, nbBlocs * taille, 92) };
    Signal sidechain { bruit (0.9, nbBlocs * taille, 93), sinus (0.8, 120.0, fs, nbBlocs * taille) };

    Moteur::Reglages r;
    r.seuil = -30.0f;
    r.mode = Moteur::Mode::fixeManuel;
    r.gain = 6.0f;
    r.mix = 70.0f;
    r.filtre = 150.0f;
    r.externe = c.externe;

    auto executer = [&] (float echantillon)
    {
        auto s = principal;
        auto cle = sidechain;
        (c.dansLaSidechain ? cle : s)[static_cast<size_t> (c.canal)][position] = echantillon;

        MoteurPret m;
        std::vector<std::array<float, 4>> metres;
        traiter (m.moteur, s, r, { taille }, &cle, [&] (int, int)
        {
            metres.push_back ({ m.moteur.niveauEntree.load(), m.moteur.niveauSortie.load(),
                                m.moteur.reduction.load(), m.moteur.lampe.load() });
        });
        return std::make_pair (s, metres);
    };

    const auto [attendu, metresAttendus] = executer (0.0f);
    const auto [obtenu, metres] = executer (c.valeur);

    EXPECT_TRUE (memes (obtenu, attendu));
    ASSERT_EQ (metres.size(), static_cast<size_t> (nbBlocs));
    for (size_t b = 0; b < metres.size(); ++b)
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_TRUE (std::isfinite (metres[b][k])) << "block " << b << ", meter " << k;
            EXPECT_EQ (metres[b][k], metresAttendus[b][k]) << "block " << b << ", meter " << k;
        }
}

INSTANTIATE_TEST_SUITE_P (Moteur, EchantillonNonFini, ::testing::Values (
    CasEchantillon { "main NaN, detected", false, 0, false, std::numeric_limits<float>::quiet_NaN() },
    CasEchantillon { "main +inf, detected", false, 1, false, std::numeric_limits<float>::infinity() },
    CasEchantillon { "main -inf, keyed", false, 0, true, -std::numeric_limits<float>::infinity() },
    CasEchantillon { "sidechain NaN", true, 1, true, std::numeric_limits<float>::quiet_NaN() },
    CasEchantillon { "sidechain +inf", true, 0, true, std::numeric_limits<float>::infinity() }));

TEST (EchantillonEnorme, LeMoteurNeSeTaitPas)
{
    // A finite sample far beyond full scale is compressed as a sample at the ceiling, and must
    // not leave an infinity or a NaN in the engine: the blocks after it stay finite and audible.
    for (const float enorme : { 1e30f, 3e38f, -3e38f })
    {
        MoteurPret m;
        Moteur::Reglages r;
        r.mode = Moteur::Mode::fixeManuel;
        r.gain = 30.0f;
        r.mix = 50.0f;

        Signal s { sinus (0.5, 440.0, fs, 1024), sinus (0.5, 440.0, fs, 1024) };
        s[0][300] = enorme;
        traiter (m.moteur, s, r);

        Signal apres { sinus (0.5, 440.0, fs, 48000), sinus (0.5, 440.0, fs, 48000) };
        traiter (m.moteur, apres, r, { 512 });
        for (const auto& canal : apres)
            ASSERT_TRUE (std::all_of (canal.begin(), canal.end(), [] (float v) { return std::isfinite (v); })) << enorme;
        EXPECT_GT (*std::max_element (apres[1].begin(), apres[1].end()), 0.1f) << enorme;
        for (const auto metre : { m.moteur.niveauEntree.load(), m.moteur.niveauSortie.load(),
                                  m.moteur.reduction.load(), m.moteur.lampe.load() })
            EXPECT_TRUE (std::isfinite (metre)) << enorme;
    }
}

namespace
{
    struct CasPointe
    {
        const char* nom;
        bool dansLaSidechain;
        Moteur::Mode mode;
        float mix;
        float pointe;
    };

    void PrintTo (const CasPointe& c, std::ostream* flux) { *flux << c.nom; }

    class PointeAbsurde : public ::testing::TestWithParam<CasPointe> {};

    // +60 dBFS: the largest sample the engine reads, far above any real signal.
    constexpr double plafond = 1000.0;
}

TEST_P (PointeAbsurde, LuCommeLePlafondPuisRelache)
{
    // One absurd but finite sample in a quiet sine (-30.5 dB, below the knee: nothing is reduced
    // without it). The output stays finite, is that of a sample at the ceiling in its place, and
    // is back on the spike-free output (within 1e-3 of its peak) once the detector has fallen
    // from the ceiling and the reduction has released from the ceiling's, with the mode's own
    // release; the dry DC blocker's tail of a ceiling sample counts too.
    const auto c = GetParam();
    Moteur::Reglages r;
    r.seuil = -20.0f;
    r.ratio = 4.0f;
    r.relache = 0.2f;
    r.gain = 12.0f;
    r.mode = c.mode;
    r.mix = c.mix;
    r.externe = c.dansLaSidechain;
    const double amplitude = 0.03;
    const double gainLineaire = std::pow (10.0, 12.0 / 20.0);

    // Closed forms of the bound. The 5 ms detector falls from at most the ceiling's power to the
    // foot of the knee (threshold - 5 dB), the sine's own peak power aside.
    const double piedDuGenou = std::pow (10.0, (r.seuil - 5.0) / 10.0) - 2.0 * amplitude * amplitude;
    const double chute = 0.005 * std::log (2.0 * plafond * plafond / piedDuGenou);
    const double reductionPlafond = courbe (10.0 * std::log10 (2.0 * plafond * plafond) - r.seuil, r.ratio);
    const double toleranceRelative = 1e-3;
    const double reductionTolere = -20.0 * std::log10 (1.0 - toleranceRelative);
    // Releases: the manual envelope's; the optical slow state's, lengthened by the memory that
    // charged (at most 1/3 per second) while the detector was above the knee.
    const double relacheManuelle = r.relache;
    const double relacheOptique = 0.5 + 4.5 * chute / 3.0;
    const double relacheModele = c.mode == Moteur::Mode::manuel ? relacheManuelle
                               : c.mode == Moteur::Mode::fixe   ? relacheOptique
                                                                : std::max (relacheManuelle, relacheOptique);
    const double pic = (c.mix > 0.0f ? gainLineaire : 1.0) * amplitude;
    const double tolerance = toleranceRelative * pic;
    const double queueContinu = -std::log (tolerance / (gainLineaire * plafond * (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 8.0 / fs))))
                                / (2.0 * juce::MathConstants<double>::pi * 8.0);
    const double borne = (c.mix > 0.0f ? chute + relacheModele * std::log (reductionPlafond / reductionTolere) : 0.0)
                         + queueContinu + latence / fs;

    const int position = 4800;
    const int n = position + static_cast<int> ((borne + 0.3) * fs);

    auto executer = [&] (float echantillon)
    {
        MoteurPret m;
        Signal s { sinus (amplitude, 440.0, fs, n), sinus (amplitude, 440.0, fs, n, 1.0) };
        Signal cle = s;
        if (echantillon != 0.0f)
            (c.dansLaSidechain ? cle : s)[0][static_cast<size_t> (position)] = echantillon;
        traiter (m.moteur, s, r, { 512 }, c.dansLaSidechain ? &cle : nullptr);
        return s;
    };

    const auto reference = executer (0.0f);
    const auto obtenu = executer (c.pointe);

    int dernierEcart = -1;
    for (size_t canal = 0; canal < 2; ++canal)
        for (int i = 0; i < n; ++i)
        {
            const auto v = obtenu[canal][static_cast<size_t> (i)];
            ASSERT_TRUE (std::isfinite (v)) << "channel " << canal << ", sample " << i;
            if (std::abs (v - reference[canal][static_cast<size_t> (i)]) > tolerance)
                dernierEcart = std::max (dernierEcart, i);
        }

    EXPECT_LE ((dernierEcart - position) / fs, borne) << "back on the spike-free output after "
                                                      << (dernierEcart - position) / fs << " s";
    EXPECT_TRUE (memes (obtenu, executer (std::copysign (static_cast<float> (plafond), c.pointe))));
}

INSTANTIATE_TEST_SUITE_P (Moteur, PointeAbsurde, ::testing::Values (
    CasPointe { "main, manual, mix 100", false, Moteur::Mode::manuel, 100.0f, 1e30f },
    CasPointe { "main, manual, mix 0", false, Moteur::Mode::manuel, 0.0f, -std::numeric_limits<float>::max() },
    CasPointe { "main, fixed, mix 100", false, Moteur::Mode::fixe, 100.0f, std::numeric_limits<float>::max() },
    CasPointe { "main, fixed, mix 0", false, Moteur::Mode::fixe, 0.0f, 1e37f },
    CasPointe { "main, fixed-manual, mix 100", false, Moteur::Mode::fixeManuel, 100.0f, -1e30f },
    CasPointe { "sidechain, manual, mix 100", true, Moteur::Mode::manuel, 100.0f, 1e30f },
    CasPointe { "sidechain, fixed, mix 100", true, Moteur::Mode::fixe, 100.0f, -std::numeric_limits<float>::max() },
    CasPointe { "sidechain, fixed-manual, mix 0", true, Moteur::Mode::fixeManuel, 0.0f, 1e30f }));

TEST (PointeAbsurde, LePlafondEstA60dBFS)
{
    // A sample at the ceiling counts as itself, one just below it too: only samples beyond it are
    // read as the ceiling.
    auto executer = [] (float echantillon)
    {
        MoteurPret m;
        Moteur::Reglages r;
        r.mix = 50.0f;
        Signal s { sinus (0.03, 440.0, fs, 9600), sinus (0.03, 440.0, fs, 9600) };
        s[1][1000] = echantillon;
        traiter (m.moteur, s, r, { 512 });
        return s;
    };

    const auto auPlafond = executer (1000.0f);
    EXPECT_TRUE (memes (executer (1e20f), auPlafond));
    EXPECT_FALSE (memes (executer (990.0f), auPlafond));
}

TEST (PointeAbsurde, AlternanceDeFloatMaxAMixZero)
{
    // Finite input never gives a non-finite output, whatever stage it would overflow.
    for (const float mix : { 0.0f, 50.0f })
    {
        MoteurPret m;
        Moteur::Reglages r;
        r.mix = mix;
        r.gain = 30.0f;
        Signal s { silence (4800), silence (4800) };
        for (size_t i = 1000; i < 1200; ++i)
            s[0][i] = s[1][i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
        traiter (m.moteur, s, r, { 512 });
        for (const auto& canal : s)
            EXPECT_TRUE (std::all_of (canal.begin(), canal.end(), [] (float v) { return std::isfinite (v); })) << mix;
    }
}

namespace
{
    /** Amplitude of +24 dBFS, the hottest real signal. */
    const double plus24dBFS = std::pow (10.0, 24.0 / 20.0);
}

TEST (SignalReelChaud, CheminSecInchangeJusquA24dBFS)
{
    // Noise and a sine peaking at +24 dBFS: at mix 0 the output is the independent dry
    // reference, as for any real signal.
    MoteurPret m;
    Moteur::Reglages r;
    r.mix = 0.0f;
    Canal gauche = bruit (plus24dBFS, 20000, 5), droite = sinus (plus24dBFS, 300.0, fs, 20000);
    gauche[777] = static_cast<float> (plus24dBFS);
    gauche[778] = static_cast<float> (-plus24dBFS);
    const auto refGauche = secRetardeSansContinu (gauche, latence, fs);
    const auto refDroite = secRetardeSansContinu (droite, latence, fs);

    Signal s { gauche, droite };
    traiter (m.moteur, s, r, { 512 });
    for (size_t i = 0; i < gauche.size(); ++i)
    {
        ASSERT_FLOAT_EQ (s[0][i], refGauche[i]) << i;
        ASSERT_FLOAT_EQ (s[1][i], refDroite[i]) << i;
    }
}

TEST (SignalReelChaud, DetecteurInchangeJusquA24dBFS)
{
    // DC at +24 dBFS, on the main input or on the external sidechain: the detector reads
    // 10 log10 (2 a^2) and the reduction settles on the curve's value for it.
    for (const bool externe : { false, true })
    {
        MoteurPret m (1);
        Moteur::Reglages r;
        r.seuil = 0.0f;
        r.ratio = 20.0f;
        r.attaque = 1.0f;
        r.externe = externe;

        const auto niveau = static_cast<float> (plus24dBFS);
        Signal s { Canal (48000, externe ? 0.01f : niveau) };
        const Signal cle { Canal (48000, niveau) };
        traiter (m.moteur, s, r, { 512 }, externe ? &cle : nullptr);
        EXPECT_NEAR (m.moteur.reduction.load(), courbe (10.0 * std::log10 (2.0 * plus24dBFS * plus24dBFS), 20.0), 0.01)
            << (externe ? "sidechain" : "main input");
    }
}

//==================================================================================================
// Meters

TEST (Mesures, NiveauxDUnSinus)
{
    MoteurPret m;
    Moteur::Reglages r;
    r.mix = 0.0f;
    // 100 whole periods of 1 kHz; mean square A^2 / 2, averaged over both channels.
    Signal s { sinus (0.5, 1000.0, fs, 4800), sinus (0.25, 1000.0, fs, 4800) };
    traiter (m.moteur, s, r);
    const double attendu = 10.0 * std::log10 ((0.5 * 0.5 / 2.0 + 0.25 * 0.25 / 2.0) / 2.0);
    EXPECT_NEAR (m.moteur.niveauEntree.load(), attendu, 0.01);

    // At mix 0 the output is the input, delayed: once the delay is full, the same level.
    Signal suite { sinus (0.5, 1000.0, fs, 4800), sinus (0.25, 1000.0, fs, 4800) };
    traiter (m.moteur, suite, r);
    EXPECT_NEAR (m.moteur.niveauSortie.load(), attendu, 0.01);
}

TEST (Mesures, LampeSuitLaCreteAuSurechantillonneur)
{
    // Peak 0.1 at the waveshaper (-20 dB): (−20 + 24) / 30; the meter closes 30 % of the gap
    // per call.
    MoteurPret m (1);
    Moteur::Reglages r;
    r.seuil = 0.0f;
    float precedente = 0.0f;
    for (int appel = 0; appel < 40; ++appel)
    {
        Signal s { sinus (0.1, 1000.0, fs, 480, appel * 0.1) };
        traiter (m.moteur, s, r);
        const float lampe = m.moteur.lampe.load();
        if (appel < 10)
        {
            EXPECT_GT (lampe, precedente);
        }
        precedente = lampe;
    }
    EXPECT_NEAR (precedente, 4.0 / 30.0, 0.003);

    // Silence, once the oversampler's filters have emptied: 30 % of the value goes each call.
    Signal vidage { silence (256) };
    traiter (m.moteur, vidage, r);
    precedente = m.moteur.lampe.load();
    for (int appel = 0; appel < 5; ++appel)
    {
        Signal s { silence (256) };
        traiter (m.moteur, s, r);
        EXPECT_NEAR (m.moteur.lampe.load(), precedente * 0.7f, 1e-6f);
        precedente = m.moteur.lampe.load();
    }
}

TEST (Mesures, SilenceEtAppelVide)
{
    MoteurPret m (1);
    Moteur::Reglages r;

    Signal fort { sinus (1.0, 1000.0, fs, 9600) };
    traiter (m.moteur, fort, r);
    ASSERT_GT (m.moteur.reduction.load(), 10.0f);
    const float lampe = m.moteur.lampe.load();

    // A call of no samples: levels at the floor, no reduction, the tube meter moves toward 0,
    // and the sidechain flag follows the arguments.
    float* canaux[1] = { fort[0].data() };
    const float* cle[1] = { fort[0].data() };
    m.moteur.traiter (canaux, 1, 0, r, cle, 1);
    EXPECT_FLOAT_EQ (m.moteur.niveauEntree.load(), -120.0f);
    EXPECT_FLOAT_EQ (m.moteur.niveauSortie.load(), -120.0f);
    EXPECT_EQ (m.moteur.reduction.load(), 0.0f);
    EXPECT_NEAR (m.moteur.lampe.load(), lampe * 0.7f, 1e-6f);
    EXPECT_TRUE (m.moteur.sidechainBranche.load());

    // Digital silence after the delay has emptied: the floor, and no reduction.
    MoteurPret calme (1);
    Signal s { silence (4096) };
    traiter (calme.moteur, s, r, { 512 });
    EXPECT_FLOAT_EQ (calme.moteur.niveauEntree.load(), -120.0f);
    EXPECT_FLOAT_EQ (calme.moteur.niveauSortie.load(), -120.0f);
    EXPECT_EQ (calme.moteur.reduction.load(), 0.0f);
    EXPECT_FALSE (calme.moteur.sidechainBranche.load());
    EXPECT_TRUE (std::all_of (s[0].begin(), s[0].end(), [] (float v) { return v == 0.0f; }));
}

//==================================================================================================
// Bypass

TEST (Contournement, RetardeExactementDeLaLatence)
{
    // Bit for bit, down to the sign of a zero.
    MoteurPret m;
    Signal entree { bruit (0.9, 5000, 61), bruit (0.9, 5000, 62) };
    for (size_t i = 1000; i < 1100; ++i)
        entree[i % 2][i] = -0.0f;
    auto s = entree;
    const std::vector<int> decoupage { 1, 7, 300, 511, 48, 49, 50 };
    int debut = 0;
    for (size_t k = 0; debut < 5000; ++k)
    {
        const int n = std::min (decoupage[k % decoupage.size()], 5000 - debut);
        float* canaux[2] = { s[0].data() + debut, s[1].data() + debut };
        m.moteur.contourner (canaux, 2, n, Moteur::Reglages {}, nullptr, 0);
        debut += n;
    }

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 5000; ++i)
        {
            const float attendu = i < static_cast<size_t> (latence) ? 0.0f : entree[c][i - latence];
            ASSERT_EQ (s[c][i], attendu) << c << ", " << i;
            ASSERT_EQ (std::signbit (s[c][i]), std::signbit (attendu)) << c << ", " << i;
        }
}

TEST (Contournement, ContinueLaLigneSecheDuTraitement)
{
    // Processing at mix 0, then bypassing: once the glide out of the processed sound is over
    // (a 20 ms one-pole, within 0.3 s), the bypassed samples are the delayed input itself, bit for
    // bit, including the samples that entered the delay before the switch; and no sample of the
    // glide leaves the line between the processed and the dry value.
    MoteurPret m (1);
    Moteur::Reglages r;
    r.mix = 0.0f;
    const int avant = 1000, pendant = 24000, finGlissement = 14400;
    const auto x = bruit (0.5, avant + pendant, 71);
    Signal a { Canal (x.begin(), x.begin() + avant) };
    traiter (m.moteur, a, r);

    // What processing would have given: the delayed input through the dry DC blocker.
    const auto traite = secRetardeSansContinu (x, latence, fs);

    Canal b (x.begin() + avant, x.end());
    for (int debut = 0; debut < pendant; debut += 480)
    {
        float* canaux[1] = { b.data() + debut };
        m.moteur.contourner (canaux, 1, 480, r, nullptr, 0);
    }

    for (size_t i = 0; i < static_cast<size_t> (pendant); ++i)
    {
        const float sec = x[avant + i - latence];
        const float bloque = traite[avant + i];
        if (i >= static_cast<size_t> (finGlissement))
        {
            ASSERT_EQ (b[i], sec) << i;
        }
        else
        {
            ASSERT_GE (b[i], std::min (sec, bloque) - 1e-6f) << i;
            ASSERT_LE (b[i], std::max (sec, bloque) + 1e-6f) << i;
        }
    }
}

TEST (Contournement, UnEchantillonNonFiniEntreCommeUnSilence)
{
    // Bypassed, then processed: a NaN taken in during the bypass comes out as the 0 the dry line
    // kept, and the processing after it is that of the same audio with a 0 there.
    auto executer = [] (float echantillon)
    {
        MoteurPret m (1);
        auto x = bruit (0.5, 400, 75);
        x[20] = echantillon;
        float* debut[1] = { x.data() };
        m.moteur.contourner (debut, 1, 100, Moteur::Reglages {}, nullptr, 0);
        Moteur::Reglages r;
        r.mix = 30.0f;
        Signal suite { Canal (x.begin() + 100, x.end()) };
        traiter (m.moteur, suite, r);
        x.resize (100);
        x.insert (x.end(), suite[0].begin(), suite[0].end());
        return x;
    };

    const auto attendu = executer (0.0f);
    const auto obtenu = executer (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (memes ({ obtenu }, { attendu }));
    EXPECT_EQ (obtenu[20 + latence], 0.0f);
}

namespace
{
    struct CasReprise
    {
        const char* nom;
        int debut, fin; // the bypassed samples, [debut, fin)
    };

    void PrintTo (const CasReprise& c, std::ostream* flux) { *flux << c.nom; }

    class RepriseContournement : public ::testing::TestWithParam<CasReprise> {};
}

TEST_P (RepriseContournement, LeTraitementQuiNAJamaisCesseRevientEnGlissant)
{
    // Two engines take the same stereo signal and external sidechain in 480-sample calls (cut at
    // the switches), one processing throughout, the other bypassed for a stretch. Once the glide
    // into the bypass is over (within 0.3 s), or from the preparation on, the bypassed engine gives
    // the delayed input bit for bit. Leaving glides from it to the other engine's output, every
    // sample between the two, and once that glide is over the two engines give the same samples:
    // the processing, sidechain included, ran on through the bypass as if nothing had happened.
    // Leaving right after a preparation holds the delayed input until the wet path has run for
    // twice its latency.
    const auto c = GetParam();
    const int total = 48000, finGlissement = 14400;
    Moteur::Reglages r;
    r.seuil = -30.0f;
    r.ratio = 6.0f;
    r.gain = 12.0f;
    r.mode = Moteur::Mode::fixeManuel;
    r.mix = 80.0f;
    r.filtre = 100.0f;
    r.externe = true;

    const Signal entree { concatener ({ bruit (0.6, total / 2, 91), sinus (0.7, 150.0, fs, total / 2) }),
                          concatener ({ sinus (0.5, 330.0, fs, total / 2), bruit (0.4, total / 2, 92) }) };
    const Signal cle { sinus (0.9, 60.0, fs, total), bruit (0.8, total, 93) };

    MoteurPret reference, contourne;
    Signal attendu = entree, sortie = entree;
    for (int debut = 0; debut < total;)
    {
        const bool dedans = debut >= c.debut && debut < c.fin;
        const int limite = dedans ? c.fin : (debut < c.debut ? c.debut : total);
        const int n = std::min (480, limite - debut);
        float* canauxAttendus[2] = { attendu[0].data() + debut, attendu[1].data() + debut };
        float* canaux[2] = { sortie[0].data() + debut, sortie[1].data() + debut };
        const float* canauxCle[2] = { cle[0].data() + debut, cle[1].data() + debut };

        reference.moteur.traiter (canauxAttendus, 2, n, r, canauxCle, 2);
        if (dedans)
            contourne.moteur.contourner (canaux, 2, n, r, canauxCle, 2);
        else
            contourne.moteur.traiter (canaux, 2, n, r, canauxCle, 2);
        debut += n;
    }

    const auto exact = static_cast<size_t> (c.debut == 0 ? 0 : c.debut + finGlissement);
    const auto reprise = static_cast<size_t> (std::max (c.fin, c.debut == 0 ? 2 * latence : 0));
    for (size_t canal = 0; canal < 2; ++canal)
    {
        SCOPED_TRACE (canal);
        const auto& x = entree[canal];
        for (size_t i = 0; i < static_cast<size_t> (total); ++i)
        {
            const float sec = i < static_cast<size_t> (latence) ? 0.0f : x[i - latence];
            const float traite = attendu[canal][i];
            const bool glisse = (i >= static_cast<size_t> (c.debut) && i < exact) || (i >= reprise && i < reprise + finGlissement);
            if (i >= exact && i < reprise)
            {
                ASSERT_EQ (sortie[canal][i], sec) << i;
            }
            else if (glisse)
            {
                ASSERT_GE (sortie[canal][i], std::min (sec, traite) - 1e-6f) << i;
                ASSERT_LE (sortie[canal][i], std::max (sec, traite) + 1e-6f) << i;
            }
            else
            {
                ASSERT_EQ (sortie[canal][i], traite) << i;
            }
        }

        // The glide out of the bypass does start where it should.
        EXPECT_NE (sortie[canal][reprise + 100], x[reprise + 100 - latence]);
    }
}

INSTANTIATE_TEST_SUITE_P (Contournement, RepriseContournement, ::testing::Values (
    CasReprise { "during the glide into it", 4800, 5760 },
    CasReprise { "after processing", 4800, 24000 },
    CasReprise { "from the preparation", 0, 19200 },
    CasReprise { "from the preparation, for 30 samples", 0, 30 }));

TEST (Contournement, LaPartTraiteeGlisseEnVingtMillisecondes)
{
    // Two engines on the same mono signal, one processing throughout, the other bypassed for
    // 0.3 s after 0.2 s of processing. On every sample where the processed and the delayed input
    // differ enough to tell, the output gives the processed share: (sortie - sec) / (traite - sec).
    // Entering, it falls as exp (-t / 20 ms), t counted from the switch, the first sample after it
    // already one step on; leaving, it rises as 1 - exp (-t / 20 ms).
    MoteurPret reference (1), contourne (1);
    Moteur::Reglages r;
    r.gain = 12.0f;
    const int entree = 9600, sortie = 24000, total = 40000;
    const auto x = concatener ({ sinus (0.5, 200.0, fs, total / 2), bruit (0.4, total / 2, 95) });
    Canal attendu = x, obtenu = x;

    for (int debut = 0; debut < total;)
    {
        const int limite = debut < entree ? entree : (debut < sortie ? sortie : total);
        const int n = std::min (480, limite - debut);
        float* canalAttendu[1] = { attendu.data() + debut };
        float* canal[1] = { obtenu.data() + debut };
        reference.moteur.traiter (canalAttendu, 1, n, r, nullptr, 0);
        if (debut >= entree && debut < sortie)
            contourne.moteur.contourner (canal, 1, n, r, nullptr, 0);
        else
            contourne.moteur.traiter (canal, 1, n, r, nullptr, 0);
        debut += n;
    }

    const double tau = 0.02 * fs;
    const auto part = [&] (size_t i)
    {
        const double sec = x[i - latence];
        return ((double) obtenu[i] - sec) / ((double) attendu[i] - sec);
    };
    const auto lisible = [&] (size_t i) { return std::abs ((double) attendu[i] - (double) x[i - latence]) > 0.05; };

    struct Glissement { const char* nom; int depuis; bool versContourne; };
    for (const auto& [nom, depuis, versContourne] : { Glissement { "into the bypass", entree, true },
                                                      Glissement { "out of it", sortie, false } })
    {
        SCOPED_TRACE (nom);
        const auto prevue = [&, versContourne = versContourne] (int n)
        {
            const auto restant = std::exp (-(n + 1) / tau);
            return versContourne ? restant : 1.0 - restant;
        };

        int lus = 0;
        for (int n = 0; n < 4800; ++n)
        {
            const auto i = static_cast<size_t> (depuis + n);
            if (! lisible (i))
                continue;
            ++lus;
            ASSERT_NEAR (part (i), prevue (n), 0.005) << n << " samples after the switch";
        }
        EXPECT_GT (lus, 1500);
    }
}

TEST (Contournement, LesMesuresSuiventCeQuiEstEntendu)
{
    // Bypassed from the preparation, the engine publishes no level, reduction or drive, although
    // it processes a loud sine; whether a sidechain is connected is published all along. The
    // processing then moves the meters; once back in a completed bypass they keep the values
    // they had, whatever the input.
    MoteurPret m;
    const auto fort = sinus (0.9, 200.0, fs, 48000);
    const auto cle = bruit (0.9, 48000, 95);
    auto appeler = [&] (bool contourne, const Canal& x, bool avecCle)
    {
        for (int debut = 0; debut < 48000; debut += 480)
        {
            Canal a (x.begin() + debut, x.begin() + debut + 480), b = a;
            float* canaux[2] = { a.data(), b.data() };
            const float* canauxCle[1] = { cle.data() + debut };
            const auto* sidechain = avecCle ? canauxCle : nullptr;
            if (contourne)
                m.moteur.contourner (canaux, 2, 480, Moteur::Reglages {}, sidechain, avecCle ? 1 : 0);
            else
                m.moteur.traiter (canaux, 2, 480, Moteur::Reglages {}, sidechain, avecCle ? 1 : 0);
        }
    };
    struct Releve
    {
        float entree, sortie, reduction, lampe;
        bool operator== (const Releve& o) const
        {
            return entree == o.entree && sortie == o.sortie && reduction == o.reduction && lampe == o.lampe;
        }
    };
    auto relever = [&] { return Releve { m.moteur.niveauEntree.load(), m.moteur.niveauSortie.load(),
                                         m.moteur.reduction.load(), m.moteur.lampe.load() }; };

    appeler (true, fort, true);
    EXPECT_TRUE ((relever() == Releve { -100.0f, -100.0f, 0.0f, 0.0f }));
    EXPECT_TRUE (m.moteur.sidechainBranche.load());

    appeler (false, fort, false);
    const auto traite = relever();
    EXPECT_GT (traite.entree, -10.0f);
    EXPECT_GT (traite.reduction, 5.0f);
    EXPECT_GT (traite.lampe, 0.2f);
    EXPECT_FALSE (m.moteur.sidechainBranche.load());

    appeler (true, fort, false); // 1 s: the glide into the bypass is over
    const auto contourne = relever();
    appeler (true, silence (48000), true);
    EXPECT_TRUE (relever() == contourne);
    EXPECT_TRUE (m.moteur.sidechainBranche.load());
}
