/*
 * Tests calculerReglages, which turns an audio buffer, a sample rate and a track name into ten
 * ordered settings, a message and an error string. The helpers read settings back by id and
 * rebuild engine settings, so simuler can replay each decision offline and check it against the
 * class target. Other tests cover texteDb formatting, choosing the class from the name or from the
 * sound, the two ends of the threshold range, and silent input.
 */
#include "autoreglage/Decision.h"
#include "autoreglage/Simulation.h"
#include "commun/JuceGtest.h"
#include "commun/Programmes.h"

#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::autoreglage;

namespace
{
    // The expected strings hold non-ASCII characters as escaped UTF-8 bytes, so they are built
    // with fromUTF8 and not read as another encoding.
    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    // The order in which every successful result must list its settings; it is checked index by
    // index.
    const char* const idsAttendus[] = { "compression", "mode", "ratio", "attaque", "relache",
                                        "seuil", "gain", "filtre", "externe", "mix" };

    // Searches by id from the start; a missing id records a non-fatal failure and returns 0, so
    // the rest of the test still runs.
    float valeur (const Resultat& r, const char* id)
    {
        for (const auto& reglage : r.reglages)
            if (reglage.id == id)
                return reglage.valeur;
        ADD_FAILURE() << "no value for " << id;
        return 0.0f;
    }

    /** The engine settings that a result gives, as the simulations run them. */
    Moteur::Reglages reglagesDe (const Resultat& r)
    {
        Moteur::Reglages m;
        m.seuil = valeur (r, "seuil");
        m.ratio = valeur (r, "ratio");
        m.attaque = valeur (r, "attaque");
        m.relache = valeur (r, "relache");
        m.gain = 0.0f;  // the simulations measure the reduction without make-up gain
        // The mode arrives as a float and is cast through int to the enum, so a value of 1.0
        // becomes mode 1.
        m.mode = static_cast<Moteur::Mode> (static_cast<int> (valeur (r, "mode")));
        // Switches are stored as 0 or 1 floats and read back with a 0.5 cutoff.
        m.compression = valeur (r, "compression") > 0.5f;
        m.mix = valeur (r, "mix");
        m.filtre = valeur (r, "filtre");
        m.externe = valeur (r, "externe") > 0.5f;
        return m;
    }

    // Checks the parts of a decision that are fixed for every class; only the threshold and the
    // gain vary.
    void expectDixValeursDansLOrdre (const Resultat& r, float ratio)
    {
        // ASSERT stops here, so the loop below never indexes past a shorter vector.
        ASSERT_EQ (r.reglages.size(), 10u);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ (r.reglages[i].id, juce::String (idsAttendus[i]));
        EXPECT_EQ (valeur (r, "compression"), 1.0f);
        EXPECT_EQ (valeur (r, "mode"), 1.0f);
        EXPECT_EQ (valeur (r, "ratio"), ratio);
        EXPECT_EQ (valeur (r, "attaque"), 10.0f);
        EXPECT_EQ (valeur (r, "relache"), 0.4f);
        EXPECT_EQ (valeur (r, "filtre"), 80.0f);
        EXPECT_EQ (valeur (r, "externe"), 0.0f);
        EXPECT_EQ (valeur (r, "mix"), 100.0f);

        const auto seuil = valeur (r, "seuil");
        EXPECT_GE (seuil, -40.0f);
        EXPECT_LE (seuil, 0.0f);
        // fmod by 0.5 is exactly zero only on the half-decibel grid: −23.5 passes, −23.3 leaves a
        // nonzero remainder.
        EXPECT_EQ (std::fmod (seuil, 0.5f), 0.0f);
        const auto gain = valeur (r, "gain");
        EXPECT_GE (gain, 0.0f);
        EXPECT_LE (gain, 30.0f);
        EXPECT_EQ (std::fmod (gain, 0.5f), 0.0f);
    }
}

// Rounds to the half decibel, writes a comma as the decimal mark, and adds "+" only when the sign
// is asked for and the rounded value is above zero; for example, −12.74 becomes 12,5 behind the
// minus sign.
TEST (TexteDb, AuDemiDecibelAvecVirguleEtSigneMoins)
{
    struct Cas { double niveau; bool signe; const char* texte; };
    const Cas cas[] = {
        { -23.5, false, "\xe2\x88\x92" "23,5 dB" },
        { -40.0, false, "\xe2\x88\x92" "40 dB" },
        { 0.0, false, "0 dB" },
        { 0.0, true, "0 dB" },
        { 2.0, true, "+2 dB" },
        { 2.0, false, "2 dB" },
        { 2.3, true, "+2,5 dB" },
        { 2.24, true, "+2 dB" },
        { 2.25, true, "+2,5 dB" },   // halves go away from zero
        { -0.2, true, "0 dB" },      // rounds to zero: no sign
        { -0.25, false, "\xe2\x88\x92" "0,5 dB" },
        { 30.0, true, "+30 dB" },
        { -12.74, false, "\xe2\x88\x92" "12,5 dB" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (texteDb (c.niveau, c.signe), utf8 (c.texte)) << c.niveau << " " << c.signe;
}

namespace
{
    // One class's target: the ratio it must choose, the reduction its threshold must reach, and
    // the expected parts of the message.
    struct CasCible
    {
        const char* piste;
        float ratio;
        double cible;         // dB of mean peak reduction
        const char* debut;    // the class label and what follows it
        const char* detail;
    };

    // Makes gtest show a parameter by its track name in failure output.
    void PrintTo (const CasCible& c, std::ostream* flux) { *flux << c.piste; }

    class CibleDeLaClasse : public ::testing::TestWithParam<CasCible> {};
}

TEST_P (CibleDeLaClasse, AtteinteAuPasPres)
{
    const auto c = GetParam();
    constexpr double fs = 48000.0;
    const auto audio = programmes::voix (2, fs, 3.0, 0.5);
    const auto r = calculerReglages (audio, fs, c.piste);

    ASSERT_TRUE (r.erreur.isEmpty()) << r.erreur;
    expectDixValeursDansLOrdre (r, c.ratio);

    // Run offline again with what was decided: the threshold meets the class's target to within
    // the search's half-decibel step (and the search did not stop at an end of the range).
    auto reglages = reglagesDe (r);
    const auto finale = simuler (audio, fs, reglages);
    ASSERT_GT (finale.fenetres, 0);
    const auto seuil = reglages.seuil;
    // Strict bounds: a threshold at −40 or at 0 would mean the search stopped at an end of its
    // range.
    EXPECT_GT (seuil, -40.0f);
    EXPECT_LT (seuil, 0.0f);
    // Half a step lower must reach the target and half a step higher must not, so the chosen
    // threshold is the grid step where the reduction crosses the target.
    reglages.seuil = seuil - 0.5f;
    EXPECT_GE (simuler (audio, fs, reglages).reductionMax, c.cible);
    reglages.seuil = seuil + 0.5f;
    EXPECT_LE (simuler (audio, fs, reglages).reductionMax, c.cible);
    EXPECT_NEAR (finale.reductionMax, c.cible, 1.5);

    // Make-up gain: the mean reduction to the nearest half decibel.
    EXPECT_EQ (valeur (r, "gain"), static_cast<float> (std::llround (2.0 * finale.reductionMoyenne)) / 2.0f);

    // Rebuilds the whole message: label, threshold without a sign, integer ratio, maximum
    // reduction rounded to a whole decibel, class detail, and gain with a sign.
    const auto attendu = utf8 (c.debut) + " : Threshold " + texteDb (seuil, false) + ", "
                         + juce::String (static_cast<int> (c.ratio)) + utf8 (":1 \xe2\x86\x92 ~")
                         + juce::String (std::llround (finale.reductionMax)) + " dB" + utf8 (c.detail)
                         + ", Gain " + texteDb (valeur (r, "gain"), true);
    EXPECT_EQ (r.message, attendu);
}

INSTANTIATE_TEST_SUITE_P (Decision, CibleDeLaClasse, ::testing::Values (
    CasCible { "Lead Vox", 3.0f, 4.0, "Voix", " sur les phrases" },
    CasCible { "Drum Bus", 2.0f, 2.0, "Bus / mix", " de colle" },
    CasCible { "Piano", 3.0f, 3.0, "Instrument", " sur les notes" }));

// A recognised name chooses the class even when the sound suggests another; a blank or unknown
// name lets the sound decide and adds a marker.
TEST (Decision, ClasseDetailEtOrigineDansLeMessage)
{
    constexpr double fs = 44100.0;
    const auto voix = programmes::voix (1, fs, 2.5, 0.5);
    const auto bruit = signaux::bruitRose (2, signaux::echantillons (2.5, fs), 0.5, 3);  // a mix: energy everywhere
    const auto sinus = programmes::sinus (1, fs, 2.5, 440.0, 0.5);

    struct Cas { const char* nom; const juce::AudioBuffer<float>* audio; const char* debut; const char* detail; float ratio; };
    const Cas cas[] = {
        { "Kick In", &voix, "Instrument : Threshold ", " dB sur les coups, Gain ", 3.0f },
        { "Piano", &voix, "Instrument : Threshold ", " dB sur les notes, Gain ", 3.0f },
        { "Drum Bus", &bruit, "Bus / mix : Threshold ", " dB de colle, Gain ", 2.0f },
        { "Backing Vocals", &bruit, "Voix : Threshold ", " dB sur les phrases, Gain ", 3.0f },
        // No name: the sound decides, and says so.
        { "  ", &voix, "Voix (reconnue au son) : Threshold ", " dB sur les phrases, Gain ", 3.0f },
        { "", &bruit, "Bus / mix (reconnu au son) : Threshold ", " dB de colle, Gain ", 2.0f },
        { "Audio 1", &sinus, "Instrument (reconnu au son) : Threshold ",
          " dB sur les notes, Gain ", 3.0f },
    };
    for (const auto& c : cas)
    {
        // Labels each failure with its case name, since every case runs in one loop.
        SCOPED_TRACE (c.nom);
        const auto r = calculerReglages (*c.audio, fs, c.nom);
        ASSERT_TRUE (r.erreur.isEmpty()) << r.erreur;
        expectDixValeursDansLOrdre (r, c.ratio);
        EXPECT_TRUE (r.message.startsWith (utf8 (c.debut))) << r.message;
        EXPECT_TRUE (r.message.contains (utf8 (c.detail))) << r.message;
    }
}

TEST (Decision, PisteTropDouceEtPisteTropForte)
{
    constexpr double fs = 48000.0;

    // Peaks at -40 dBFS: even -40 dB of threshold stays far from 4 dB of reduction.
    const auto douce = calculerReglages (programmes::voix (1, fs, 2.5, 0.01), fs, "Lead Vox");
    ASSERT_TRUE (douce.erreur.isEmpty()) << douce.erreur;
    // Clamped at the bottom of the range; the message then ends with a note that the track is very
    // quiet.
    EXPECT_EQ (valeur (douce, "seuil"), -40.0f);
    EXPECT_TRUE (douce.message.contains (utf8 ("Threshold \xe2\x88\x92" "40 dB,"))) << douce.message;
    EXPECT_TRUE (douce.message.endsWith (utf8 (" (piste tr\xc3\xa8s douce : Threshold au plus bas)"))) << douce.message;

    // A steady sine at +12 dBFS: a threshold of 0 dB already gives 8 dB.
    const auto forte = calculerReglages (programmes::sinus (1, fs, 2.5, 1000.0, 4.0), fs, "Lead Vox");
    ASSERT_TRUE (forte.erreur.isEmpty()) << forte.erreur;
    // Clamped at the top of the range; unlike the quiet case, the message carries no note.
    EXPECT_EQ (valeur (forte, "seuil"), 0.0f);
    EXPECT_TRUE (forte.message.startsWith (utf8 ("Voix : Threshold 0 dB, 3:1 \xe2\x86\x92 ~8 dB"))) << forte.message;
    EXPECT_FALSE (forte.message.contains ("douce"));
}

// With nothing audible, the result has an error, no settings and no message, whether or not the
// track has a name.
TEST (Decision, RienDAudibleDonneLErreur)
{
    constexpr double fs = 48000.0;
    const juce::String rienEntendu = utf8 ("je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, "
                                           "puis clique sur Auto");

    // Every 300 ms window below -60 dB (a mean square of -66 dB).
    for (const auto* nom : { "Lead Vox", "" })
    {
        const auto r = calculerReglages (programmes::sinus (2, fs, 2.5, 440.0, 0.001), fs, nom);
        EXPECT_EQ (r.erreur, rienEntendu);
        EXPECT_TRUE (r.reglages.empty());
        EXPECT_TRUE (r.message.isEmpty());
    }
}
