#include "commun/JuceGtest.h"
#include "commun/Dispositions.h"
#include "commun/SignauxMoteur.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/FilReduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace essai;

namespace
{
    constexpr double fs = 48000.0;
    const auto pasUnNombre = std::numeric_limits<float>::quiet_NaN();
    const auto infini = std::numeric_limits<float>::infinity();

    void brut (VeltoProcessor& p, const char* id, float valeur)
    {
        p.parametres.getRawParameterValue (id)->store (valeur);
    }

    void regler (VeltoProcessor& p, const char* id, float valeurPlate)
    {
        auto* parametre = p.parametres.getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeurPlate));
    }


    /** The host buffer: the main channels, then the sidechain's. */
    juce::AudioBuffer<float> tamponHote (const Signal& principal, const Signal& sidechain = {})
    {
        const int n = std::max (longueur (principal), longueur (sidechain));
        juce::AudioBuffer<float> b (static_cast<int> (principal.size() + sidechain.size()), n);
        int c = 0;
        for (const auto* s : { &principal, &sidechain })
            for (const auto& canal : *s)
                b.copyFrom (c++, 0, canal.data(), n);
        return b;
    }

    bool memeCanal (const juce::AudioBuffer<float>& b, int canal, const Canal& attendu)
    {
        return b.getNumSamples() == static_cast<int> (attendu.size())
               && std::memcmp (b.getReadPointer (canal), attendu.data(), sizeof (float) * attendu.size()) == 0;
    }

    void traiterBloc (VeltoProcessor& p, juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
    }

    /** Stops the measurement thread, whose tick takes the peak-hold (and resets it) every 300 ms,
        at any moment between two lines of a test: only the audio block moves it afterwards. */
    void sansReleveDeMesures (VeltoProcessor& p)
    {
        p.filReduction->stopThread (-1);
    }
}

//==================================================================================================

TEST (LectureReglages, ConversionDesValeursBrutes)
{
    struct Cas
    {
        const char* id;
        float brute;
        Moteur::Mode mode;
        bool compression;
        bool externe;
    };
    // Each case changes one raw value from its default (mode 1, compression 1, externe 0).
    const Cas cas[] = {
        { "mode", 1.49f, Moteur::Mode::manuel, true, false },
        { "mode", 1.5f, Moteur::Mode::fixeManuel, true, false },    // halves away from zero
        { "mode", 0.5f, Moteur::Mode::manuel, true, false },
        { "mode", -0.4f, Moteur::Mode::fixe, true, false },
        { "mode", -7.0f, Moteur::Mode::fixe, true, false },
        { "mode", 2.6f, Moteur::Mode::fixeManuel, true, false },
        { "mode", 3e9f, Moteur::Mode::fixeManuel, true, false },     // too large for an integer
        { "mode", pasUnNombre, Moteur::Mode::manuel, true, false },          // not a number: the default
        { "mode", -infini, Moteur::Mode::manuel, true, false },
        { "compression", 0.5f, Moteur::Mode::manuel, false, false }, // strictly above 0.5
        { "compression", 0.51f, Moteur::Mode::manuel, true, false },
        { "compression", 0.0f, Moteur::Mode::manuel, false, false },
        { "compression", pasUnNombre, Moteur::Mode::manuel, true, false },
        { "externe", 0.51f, Moteur::Mode::manuel, true, true },
        { "externe", 0.5f, Moteur::Mode::manuel, true, false },
        { "externe", infini, Moteur::Mode::manuel, true, false },
    };

    for (const auto& c : cas)
    {
        VeltoProcessor p;
        brut (p, c.id, c.brute);
        const auto r = p.lireReglages();
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.brute));
        EXPECT_EQ (r.mode, c.mode);
        EXPECT_EQ (r.compression, c.compression);
        EXPECT_EQ (r.externe, c.externe);
    }

    // The float settings pass unchanged: the engine limits them.
    VeltoProcessor p;
    const std::pair<const char*, float Moteur::Reglages::*> champs[] = {
        { "seuil", &Moteur::Reglages::seuil }, { "ratio", &Moteur::Reglages::ratio },
        { "attaque", &Moteur::Reglages::attaque }, { "relache", &Moteur::Reglages::relache },
        { "gain", &Moteur::Reglages::gain }, { "mix", &Moteur::Reglages::mix },
        { "filtre", &Moteur::Reglages::filtre },
    };
    float valeur = -33.3f;
    for (const auto& [id, champ] : champs)
    {
        brut (p, id, valeur);
        EXPECT_EQ (p.lireReglages().*champ, valeur) << id;
        valeur += 17.0f;
    }
}

//==================================================================================================

TEST (PreparationProcesseur, MoteurLatenceEtTamponDEcoute)
{
    VeltoProcessor p;
    ASSERT_TRUE (p.setBusesLayout (disposition (1, 0)));
    p.prepareToPlay (44100.0, 16);
    EXPECT_EQ (p.moteur.tailleBloc, 32);
    EXPECT_EQ (p.moteur.canaux, 1);
    EXPECT_EQ (p.getLatencySamples(), 49);
    EXPECT_EQ (p.reglageAuto.tamponEcoute.getNumChannels(), 1);
    EXPECT_EQ (p.reglageAuto.tamponEcoute.getNumSamples(), 264600);

    ASSERT_TRUE (p.setBusesLayout (disposition (2, 2)));
    p.prepareToPlay (96000.0, 2048);
    EXPECT_EQ (p.moteur.tailleBloc, 2048);
    EXPECT_EQ (p.moteur.canaux, 2);
    EXPECT_EQ (p.getLatencySamples(), 49);
    EXPECT_EQ (p.reglageAuto.tamponEcoute.getNumChannels(), 2);
    EXPECT_EQ (p.reglageAuto.tamponEcoute.getNumSamples(), 576000);
}

//==================================================================================================

namespace
{
    struct CasBloc
    {
        int principal, sidechain; // channel counts; 0: disabled
        bool externe;
    };

    class BlocAudio : public ::testing::TestWithParam<CasBloc> {};
}

TEST_P (BlocAudio, LeMoteurRecoitCanauxReglagesEtSidechain)
{
    // The processor against an engine driven by hand with the settings and channels it should
    // have been given: the same audio, bit for bit, over irregular blocks.
    const auto c = GetParam();
    const int nbPrincipal = c.principal, nbSidechain = c.sidechain;
    const int n = 12000;

    VeltoProcessor p;
    ASSERT_TRUE (p.setBusesLayout (disposition (c.principal, c.sidechain)));
    p.prepareToPlay (fs, 512);
    regler (p, "seuil", -28.0f);
    regler (p, "ratio", 6.0f);
    regler (p, "attaque", 2.0f);
    regler (p, "gain", 4.0f);
    regler (p, "mode", 2.0f);
    regler (p, "mix", 80.0f);
    regler (p, "filtre", 120.0f);
    regler (p, "externe", c.externe ? 1.0f : 0.0f);

    Moteur::Reglages r;
    r.seuil = -28.0f;
    r.ratio = 6.0f;
    r.attaque = 2.0f;
    r.gain = 4.0f;
    r.mode = Moteur::Mode::fixeManuel;
    r.mix = 80.0f;
    r.filtre = 120.0f;
    r.externe = c.externe;

    Signal principal, sidechain;
    for (int k = 0; k < nbPrincipal; ++k)
        principal.push_back (concatener ({ bruit (0.05, n / 2, 100 + static_cast<std::uint32_t> (k)),
                                           sinus (0.8, 330.0, fs, n / 2) }));
    for (int k = 0; k < nbSidechain; ++k)
        sidechain.push_back (concatener ({ sinus (0.9, 220.0 * (k + 1), fs, n / 2), bruit (0.01, n / 2, 7) }));

    Moteur reference;
    reference.preparer (fs, 512, nbPrincipal);
    Signal attendu = principal;
    traiter (reference, attendu, r, { 480, 17, 512 }, nbSidechain > 0 ? &sidechain : nullptr);

    int debut = 0;
    const int tailles[] = { 480, 17, 512 };
    Signal sortie (static_cast<size_t> (nbPrincipal));
    for (int k = 0; debut < n; ++k)
    {
        const int t = std::min (tailles[k % 3], n - debut);
        Signal morceauPrincipal, morceauSidechain;
        for (const auto& canal : principal)
            morceauPrincipal.emplace_back (canal.begin() + debut, canal.begin() + debut + t);
        for (const auto& canal : sidechain)
            morceauSidechain.emplace_back (canal.begin() + debut, canal.begin() + debut + t);

        auto b = tamponHote (morceauPrincipal, morceauSidechain);
        traiterBloc (p, b);
        for (int canal = 0; canal < nbPrincipal; ++canal)
            sortie[static_cast<size_t> (canal)].insert (sortie[static_cast<size_t> (canal)].end(),
                                                        b.getReadPointer (canal), b.getReadPointer (canal) + t);
        // The sidechain's channels are read, never written.
        for (int canal = 0; canal < nbSidechain; ++canal)
            ASSERT_TRUE (memeCanal (b, nbPrincipal + canal, morceauSidechain[static_cast<size_t> (canal)]));
        debut += t;
    }

    for (size_t canal = 0; canal < sortie.size(); ++canal)
        EXPECT_EQ (std::memcmp (sortie[canal].data(), attendu[canal].data(), sizeof (float) * n), 0) << canal;
    EXPECT_EQ (p.moteur.reduction.load(), reference.reduction.load());
    EXPECT_EQ (p.moteur.sidechainBranche.load(), nbSidechain > 0);
}

INSTANTIATE_TEST_SUITE_P (Processeur, BlocAudio, ::testing::Values (
    CasBloc { 2, 0, false },
    CasBloc { 2, 0, true },   // external detection asked for, no sidechain: the main input
    CasBloc { 1, 0, false },
    CasBloc { 2, 1, true },
    CasBloc { 2, 2, true },
    CasBloc { 2, 2, false },  // connected but not chosen
    CasBloc { 1, 2, true }));

//==================================================================================================

TEST (BlocAudioMesures, DernierSonEtCreteDeReduction)
{
    VeltoProcessor p;
    p.prepareToPlay (fs, 512);
    sansReleveDeMesures (p);

    // Silence and quiet blocks (-60.5 dB of mean square) leave the last-sound time alone.
    for (const double amplitude : { 0.0, std::sqrt (2.0) * std::pow (10.0, -60.5 / 20.0) })
    {
        auto b = tamponHote ({ sinus (amplitude, 1000.0, fs, 4800), sinus (amplitude, 1000.0, fs, 4800) });
        traiterBloc (p, b);
        EXPECT_EQ (p.dernierSonMs.load(), 0.0) << amplitude;
    }

    // -59.5 dB counts.
    const double avant = juce::Time::getMillisecondCounterHiRes();
    const double faible = std::sqrt (2.0) * std::pow (10.0, -59.5 / 20.0);
    auto b = tamponHote ({ sinus (faible, 1000.0, fs, 4800), sinus (faible, 1000.0, fs, 4800) });
    traiterBloc (p, b);
    EXPECT_NEAR (p.moteur.niveauEntree.load(), -59.5, 0.01);
    EXPECT_GE (p.dernierSonMs.load(), avant);
    EXPECT_LE (p.dernierSonMs.load(), juce::Time::getMillisecondCounterHiRes());

    // Peak-hold: raised by a larger end-of-block reduction, kept over a smaller one, and stored
    // again after a reset to 0.
    p.reductionCrete.store (3.0f);
    regler (p, "relache", 10.0f);
    auto fort = tamponHote ({ sinus (1.0, 1000.0, fs, 48000), sinus (1.0, 1000.0, fs, 48000) });
    traiterBloc (p, fort);
    const float grande = p.moteur.reduction.load();
    ASSERT_GT (grande, 10.0f);
    EXPECT_EQ (p.reductionCrete.load(), grande);

    p.reductionCrete.store (40.0f);
    auto encore = tamponHote ({ sinus (1.0, 1000.0, fs, 480), sinus (1.0, 1000.0, fs, 480) });
    traiterBloc (p, encore);
    EXPECT_EQ (p.reductionCrete.load(), 40.0f);

    p.reductionCrete.store (0.0f);
    auto calme = tamponHote ({ silence (480), silence (480) }); // releasing over 10 s: still reducing
    traiterBloc (p, calme);
    EXPECT_GT (p.reductionCrete.load(), 10.0f);
    EXPECT_EQ (p.reductionCrete.load(), p.moteur.reduction.load());
}

TEST (BlocAudioMesures, BlocVide)
{
    VeltoProcessor p;
    p.prepareToPlay (fs, 512);
    sansReleveDeMesures (p);
    auto fort = tamponHote ({ sinus (1.0, 1000.0, fs, 9600), sinus (1.0, 1000.0, fs, 9600) });
    traiterBloc (p, fort);
    const auto dernierSon = p.dernierSonMs.load();
    const auto crete = p.reductionCrete.load();
    ASSERT_GT (crete, 10.0f);

    juce::AudioBuffer<float> vide (2, 0);
    traiterBloc (p, vide);
    EXPECT_FLOAT_EQ (p.moteur.niveauEntree.load(), -120.0f);
    EXPECT_EQ (p.moteur.reduction.load(), 0.0f);
    EXPECT_EQ (p.dernierSonMs.load(), dernierSon);
    EXPECT_EQ (p.reductionCrete.load(), crete);
}

TEST (BlocAudioMesures, ReglageNonFiniNeFaitPasTaireLePlugin)
{
    // A block whose threshold is not a number behaves as the default threshold, and the next
    // blocks are as if nothing had happened.
    auto executer = [] (float premierSeuil)
    {
        VeltoProcessor p;
        p.prepareToPlay (fs, 512);
        brut (p, "seuil", premierSeuil);
        brut (p, "gain", infini);
        auto a = tamponHote ({ sinus (0.9, 440.0, fs, 4800), bruit (0.5, 4800, 3) });
        traiterBloc (p, a);
        brut (p, "seuil", -35.0f);
        brut (p, "gain", 3.0f);
        auto b = tamponHote ({ sinus (0.9, 440.0, fs, 4800), bruit (0.5, 4800, 4) });
        traiterBloc (p, b);
        return std::make_pair (Canal (a.getReadPointer (0), a.getReadPointer (0) + 4800),
                               Canal (b.getReadPointer (1), b.getReadPointer (1) + 4800));
    };

    const auto [aNan, bNan] = executer (pasUnNombre);
    const auto [aDefaut, bDefaut] = executer (-20.0f); // the default threshold; gain's default is 0
    EXPECT_TRUE (aNan == aDefaut);
    EXPECT_TRUE (bNan == bDefaut);
    EXPECT_TRUE (std::all_of (bNan.begin(), bNan.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_GT (*std::max_element (bNan.begin(), bNan.end()), 0.05f);
}

//==================================================================================================

TEST (BlocAudioEcoute, LeTamponRecoitLEntreeSeche)
{
    VeltoProcessor p;
    p.prepareToPlay (fs, 512);
    regler (p, "gain", 20.0f);
    p.reglageAuto.position.store (0);
    p.reglageAuto.ecoute.store (true);

    const auto gauche = bruit (0.3, 512, 1), droite = bruit (0.3, 512, 2);
    auto b = tamponHote ({ gauche, droite });
    traiterBloc (p, b);

    ASSERT_EQ (p.reglageAuto.position.load(), 512);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (p.reglageAuto.tamponEcoute.getSample (0, i), gauche[static_cast<size_t> (i)]);
        ASSERT_EQ (p.reglageAuto.tamponEcoute.getSample (1, i), droite[static_cast<size_t> (i)]);
    }
}

namespace
{
    /** A processor that accepts any layout, to give it what no host should: a main bus without
        channels. */
    struct ProcesseurSansPrincipal : VeltoProcessor
    {
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };
}

TEST (BlocAudioEcoute, BusPrincipalSansCanalNeTouchePasAuMoteur)
{
    ProcesseurSansPrincipal p;
    ASSERT_TRUE (p.setBusesLayout (disposition (0, 2)));
    p.prepareToPlay (fs, 512);
    p.reglageAuto.position.store (0);
    p.reglageAuto.ecoute.store (true);

    const auto cle = sinus (1.0, 1000.0, fs, 512);
    auto b = tamponHote ({}, { cle, cle });
    traiterBloc (p, b);
    juce::MidiBuffer midi;
    p.processBlockBypassed (b, midi);

    EXPECT_FLOAT_EQ (p.moteur.niveauEntree.load(), -100.0f); // never called
    EXPECT_FALSE (p.moteur.sidechainBranche.load());
    EXPECT_EQ (p.reglageAuto.position.load(), 0);
    EXPECT_TRUE (memeCanal (b, 0, cle));
    EXPECT_TRUE (memeCanal (b, 1, cle));
}

TEST (BlocAudioEcoute, AvantLaPreparationLAudioPasseIntact)
{
    // A host may call the audio block before preparing (JUCE's VST3 wrapper does not prevent
    // it): the audio passes untouched, and nothing else moves.
    for (const int sidechain : { 0, 2 })
    {
        VeltoProcessor p;
        ASSERT_TRUE (p.setBusesLayout (disposition (2, sidechain)));
        p.reglageAuto.ecoute.store (true);
        p.parametres.getParameter ("externe")->setValueNotifyingHost (1.0f);

        Signal entree { bruit (0.7, 512, 1), sinus (0.9, 440.0, fs, 512) };
        Signal cle;
        for (int c = 0; c < sidechain; ++c)
            cle.push_back (bruit (1.0, 512, 10 + static_cast<std::uint32_t> (c)));

        auto b = tamponHote (entree, cle);
        traiterBloc (p, b);
        juce::MidiBuffer midi;
        p.processBlockBypassed (b, midi);

        SCOPED_TRACE (sidechain);
        EXPECT_TRUE (memeCanal (b, 0, entree[0]));
        EXPECT_TRUE (memeCanal (b, 1, entree[1]));
        EXPECT_FLOAT_EQ (p.moteur.niveauEntree.load(), -100.0f);
        EXPECT_EQ (p.moteur.reduction.load(), 0.0f);
        EXPECT_FALSE (p.moteur.sidechainBranche.load());
        EXPECT_EQ (p.reglageAuto.position.load(), 0);
        EXPECT_EQ (p.dernierSonMs.load(), 0.0);

        // Prepared afterwards, it processes as usual.
        p.prepareToPlay (fs, 512);
        traiterBloc (p, b);
        EXPECT_GT (p.moteur.niveauEntree.load(), -20.0f);
    }
}

//==================================================================================================

TEST (ContournementProcesseur, LeSignalSecRetardeDeLaLatenceAnnoncee)
{
    for (const int nbCanaux : { 2, 1 })
    {
        VeltoProcessor p;
        ASSERT_TRUE (p.setBusesLayout (disposition (nbCanaux, 0)));
        p.prepareToPlay (fs, 512);
        const int latence = p.getLatencySamples();
        ASSERT_EQ (latence, 49);

        Signal entree;
        for (int c = 0; c < nbCanaux; ++c)
            entree.push_back (bruit (0.7, 3000, 80 + static_cast<std::uint32_t> (c)));

        int debut = 0;
        const int tailles[] = { 512, 1, 48, 300 };
        for (int k = 0; debut < 3000; ++k)
        {
            const int t = std::min (tailles[k % 4], 3000 - debut);
            Signal morceau;
            for (const auto& canal : entree)
                morceau.emplace_back (canal.begin() + debut, canal.begin() + debut + t);
            auto b = tamponHote (morceau);
            juce::MidiBuffer midi;
            p.processBlockBypassed (b, midi);

            for (int c = 0; c < nbCanaux; ++c)
                for (int i = 0; i < t; ++i)
                {
                    const int source = debut + i - latence;
                    ASSERT_EQ (b.getSample (c, i), source < 0 ? 0.0f : entree[static_cast<size_t> (c)][static_cast<size_t> (source)])
                        << "channel " << c << ", sample " << debut + i;
                }
            debut += t;
        }
    }
}

TEST (ContournementProcesseur, RienDAvantLeContournementNeRessortApres)
{
    // A sine, then a complete bypass (0.4 s, well past the glide into it), then processing
    // again, in 480-sample blocks. The wet path runs on through the bypass, so what it held before
    // is never heard after it, and the processed sound glides back in: with silence after the sine
    // nothing at all comes out, and with the sine going on the output moves no faster than the
    // sine itself.
    for (const bool sinusContinue : { false, true })
    {
        VeltoProcessor p;
        p.prepareToPlay (fs, 480);
        const auto source = sinus (0.5, 440.0, fs, 96000);
        int debut = 0;
        Canal sortie;

        auto bloc = [&] (bool contourne, bool silencieux)
        {
            const auto morceau = silencieux ? silence (480) : Canal (source.begin() + debut, source.begin() + debut + 480);
            auto b = tamponHote ({ morceau, morceau });
            juce::MidiBuffer midi;
            if (contourne)
                p.processBlockBypassed (b, midi);
            else
                p.processBlock (b, midi);
            sortie.insert (sortie.end(), b.getReadPointer (1), b.getReadPointer (1) + 480);
            debut += 480;
        };

        for (int k = 0; k < 20; ++k)
            bloc (false, false);
        for (int k = 0; k < 40; ++k)
            bloc (true, ! sinusContinue);
        const size_t reprise = sortie.size();
        for (int k = 0; k < 10; ++k)
            bloc (false, ! sinusContinue);

        SCOPED_TRACE (sinusContinue ? "the sine goes on" : "silence after the sine");
        if (! sinusContinue)
        {
            float crete = 0.0f;
            for (size_t i = reprise; i < sortie.size(); ++i)
                crete = std::max (crete, std::abs (sortie[i]));
            EXPECT_LE (crete, 1e-4f);
        }
        else
        {
            // The sine's largest step between two samples is 0.5 * 2 pi * 440 / 48000, about 0.029.
            float pas = 0.0f;
            for (size_t i = reprise - 48; i < sortie.size(); ++i)
                pas = std::max (pas, std::abs (sortie[i] - sortie[i - 1]));
            EXPECT_LE (pas, 0.032f);
        }
    }
}

namespace
{
    enum class Depart { traite, contourne };

    struct CasBascule
    {
        const char* nom;
        Depart depart;       // processed for 1 s before the bypass, or bypassed from the preparation
        int blocsContournes; // 480-sample blocks bypassed; the run lasts 400
        int mode;            // the "mode" parameter: 0 Fixed, 1 Manual
        float seuil, ratio, gain;
    };

    void PrintTo (const CasBascule& c, std::ostream* flux) { *flux << c.nom; }

    class BasculeContournement : public ::testing::TestWithParam<CasBascule> {};
}

TEST_P (BasculeContournement, GlisseSansClicEtDonneLeSecRetardeUneFoisContourne)
{
    // A 0.5 sine at 100 Hz, 400 blocks of 480 samples, bypassed for a stretch: after 1 s of
    // processing, or from the preparation on. Around each switch, and until the end, the output
    // moves no faster than the dry sine or the steady processed sound themselves; once the glide
    // into the bypass is over, the output is the input delayed by the reported latency, bit for
    // bit. Leaving during the glide into the bypass glides back the same way.
    const auto c = GetParam();
    VeltoProcessor p;
    p.prepareToPlay (fs, 480);
    regler (p, "mode", static_cast<float> (c.mode));
    regler (p, "seuil", c.seuil);
    regler (p, "ratio", c.ratio);
    regler (p, "gain", c.gain);
    const int latence = p.getLatencySamples();
    ASSERT_EQ (latence, 49);

    constexpr int total = 400, avant = 100;
    const int premierContourne = c.depart == Depart::traite ? avant : 0;
    const int finContournement = premierContourne + c.blocsContournes; // first block processed again
    ASSERT_LE (finContournement, total);

    // Every block starts at a peak of the sine, where a jump stands out most against its steps.
    const auto source = sinus (0.5, 100.0, fs, total * 480, juce::MathConstants<double>::halfPi);
    Signal sortie (2);
    for (int k = 0; k < total; ++k)
    {
        const Canal morceau (source.begin() + k * 480, source.begin() + (k + 1) * 480);
        auto b = tamponHote ({ morceau, morceau });
        juce::MidiBuffer midi;
        if (k >= premierContourne && k < finContournement)
            p.processBlockBypassed (b, midi);
        else
            p.processBlock (b, midi);
        for (size_t canal = 0; canal < 2; ++canal)
            sortie[canal].insert (sortie[canal].end(), b.getReadPointer (static_cast<int> (canal)),
                                  b.getReadPointer (static_cast<int> (canal)) + 480);
    }

    auto plusGrandPas = [] (const Canal& x, size_t debut, size_t fin)
    {
        float pas = 0.0f;
        for (size_t i = debut + 1; i < fin; ++i)
            pas = std::max (pas, std::abs (x[i] - x[i - 1]));
        return pas;
    };

    // The steady processed sound: the half second before the bypass, and the last half second
    // when the run ends processing (the optical cell's memory takes seconds).
    const size_t entree = static_cast<size_t> (premierContourne) * 480;
    const size_t reprise = static_cast<size_t> (finContournement) * 480;
    const size_t fin = sortie[0].size();
    const float pasSec = plusGrandPas (source, 0, source.size());
    float pasTraite = 0.0f;
    if (c.depart == Depart::traite)
        pasTraite = plusGrandPas (sortie[0], entree - 48000 / 2, entree);
    if (finContournement < total)
        pasTraite = std::max (pasTraite, plusGrandPas (sortie[0], fin - 48000 / 2, fin));

    const size_t debutMesure = c.depart == Depart::traite ? entree - 480 : reprise - 480;
    const float pasAutour = plusGrandPas (sortie[0], debutMesure, fin);
    EXPECT_LE (pasAutour, 1.25f * std::max (pasSec, pasTraite))
        << "the sine's own largest step " << pasSec << ", the processed sound's " << pasTraite
        << ": " << pasAutour / std::max (pasSec, pasTraite) << " times the larger";

    // The glide (a 20 ms one-pole) is over within 0.3 s of the switch into the bypass; from the
    // preparation on there is none.
    const size_t debutExact = c.depart == Depart::traite ? entree + 14400 : 0;
    for (size_t canal = 0; canal < 2; ++canal)
        for (size_t i = debutExact; i < reprise; ++i)
            ASSERT_EQ (sortie[canal][i], i < static_cast<size_t> (latence) ? 0.0f : source[i - static_cast<size_t> (latence)])
                << "channel " << canal << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Processeur, BasculeContournement, ::testing::Values (
    CasBascule { "into it, defaults", Depart::traite, 300, 1, -20.0f, 4.0f, 0.0f },
    CasBascule { "into it, gain +30 dB", Depart::traite, 300, 1, -20.0f, 4.0f, 30.0f },
    CasBascule { "left again after 20 ms", Depart::traite, 2, 1, -20.0f, 4.0f, 30.0f },
    CasBascule { "out of it, gain +30 dB", Depart::traite, 60, 1, -20.0f, 4.0f, 30.0f },
    CasBascule { "out of it, Fixed, gain +30 dB", Depart::traite, 60, 0, -20.0f, 4.0f, 30.0f },
    CasBascule { "out of it, -40 dB, 10:1, gain +30 dB", Depart::traite, 60, 1, -40.0f, 10.0f, 30.0f },
    CasBascule { "bypassed from the start, defaults", Depart::contourne, 100, 1, -20.0f, 4.0f, 0.0f },
    CasBascule { "bypassed from the start, Fixed, gain +30 dB", Depart::contourne, 100, 0, -20.0f, 4.0f, 30.0f },
    CasBascule { "bypassed from the start, -40 dB, 10:1, gain +30 dB", Depart::contourne, 100, 1, -40.0f, 10.0f, 30.0f }));
