/*
 * Tests how a track is sorted into voice, bus or instrument: first by its name, through
 * `categoriePiste` and `classerMatiere` with an empty buffer, then through the keyword helpers
 * underneath them, then by sound, through `classerParSon` on hand-built `Profil` values,
 * `mesurerDynamique` on windowed buffers, and the whole path on synthetic signals.
 * `classerMatiere` reports through its `parNom` out-parameter whether the name settled the class.
 * Per the cases here, a name that says nothing plus a buffer that cannot be measured gives
 * `Matiere::instrument`. The sound decision reads six band levels in dB, the stereo flag with its
 * side-over-mid level, and the spread of window levels in dB.
 */
#include "autoreglage/Classification.h"
#include "autoreglage/Sonde.h"
#include "commun/JuceGtest.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::autoreglage;

//==================================================================================================
// By name. The buffer is empty, so a name that says nothing ends as an instrument by sound.
struct CasNom
{
    // Raw UTF-8 bytes: passed as they are to `categoriePiste`, but converted with `fromUTF8`
    // before `classerMatiere`, so both paths see the same text.
    const char* nom;             // UTF-8
    CategoriePiste categorie;
    Matiere matiere;
    // Whether the name alone must decide the class, checked against the `parNom` flag that
    // `classerMatiere` writes.
    bool parNom;
};

class ClassificationNom : public ::testing::TestWithParam<CasNom> {};

TEST_P (ClassificationNom, CategorieEtMatiere)
{
    const auto& cas = GetParam();
    EXPECT_EQ (categoriePiste (cas.nom), cas.categorie);

    // Zero samples, so nothing can be judged by sound and every undecided name falls to
    // instrument.
    const juce::AudioBuffer<float> vide (1, 0);
    // Seeded with the opposite of the expected value, so the check below only passes if
    // `classerMatiere` writes the flag in both directions.
    bool parNom = ! cas.parNom;
    EXPECT_EQ (classerMatiere (juce::String::fromUTF8 (cas.nom), vide, 48000.0, parNom), cas.matiere);
    EXPECT_EQ (parNom, cas.parNom);
}

using C = CategoriePiste;
using M = Matiere;

// Cases cover the order in which keyword groups win, whole-word matching for "rim" against plain
// substring matching elsewhere ("rap" in "trap", "kit" in "kitchen"), trimmed spaces, ASCII-only
// case folding, and names whose category and class disagree ("Kick Mastr" is a kick category but a
// bus class).
INSTANTIATE_TEST_SUITE_P (
    Noms, ClassificationNom,
    ::testing::Values (
        CasNom { "Lead Vox", C::voix, M::voix, true },              // row 9 before row 12
        CasNom { "Backing Vocals", C::choeurs, M::voix, true },     // "back"
        CasNom { "Vocal Mix", C::voix, M::voix, true },             // a voice keeps its class despite "mix"
        CasNom { "Drum Bus", C::bus, M::bus, true },
        CasNom { "Snare/Rim", C::bus, M::bus, true },               // "/" is a bus keyword
        CasNom { "Choir Master", C::bus, M::bus, true },            // row 1 before row 8
        CasNom { "Rim Shot", C::caisseClaire, M::instrument, true },
        CasNom { "Trim Rim", C::caisseClaire, M::instrument, true },// the second "rim" starts a word
        CasNom { "2rim", C::caisseClaire, M::instrument, true },    // a digit is not a letter
        CasNom { "Trim", C::autre, M::instrument, false },          // "rim" follows a letter
        CasNom { "BD 1", C::kick, M::instrument, true },
        CasNom { "Sub Kick", C::kick, M::instrument, true },        // row 2 before row 6
        CasNom { "Sub Bass", C::sub, M::instrument, true },
        CasNom { "Brass", C::instrumentSolo, M::instrument, true },
        CasNom { "Trap Beat", C::voix, M::voix, true },             // "rap" inside "trap"
        CasNom { "Mix", C::autre, M::bus, true },                   // a bus word, no category
        CasNom { "Drum Mix", C::batterie, M::bus, true },
        CasNom { "Kick Mastr", C::kick, M::bus, true },
        CasNom { "Audio 1", C::autre, M::instrument, false },
        CasNom { "  ", C::autre, M::instrument, false },
        CasNom { "", C::autre, M::instrument, false },
        CasNom { "CH\xc5\x92UR", C::autre, M::instrument, false },  // only ASCII letters change case
        CasNom { "Ch\xc5\x93ur", C::choeurs, M::voix, true },
        CasNom { "Output 1", C::bus, M::bus, true },
        CasNom { "Out 2", C::bus, M::bus, true },
        CasNom { "Grp Drums", C::bus, M::bus, true },
        CasNom { "Aux Reverb", C::bus, M::bus, true },
        CasNom { "Tom", C::autre, M::instrument, false },           // "toms" needs the s
        CasNom { "Floor Toms", C::percussions, M::instrument, true },
        CasNom { "Kitchen", C::batterie, M::instrument, true },     // "kit" matches inside a word
        CasNom { "Perc Loop", C::batterie, M::instrument, true },   // row 4 before row 5
        CasNom { "HiHat", C::percussions, M::instrument, true },
        CasNom { "SN 2", C::caisseClaire, M::instrument, true },
        CasNom { "808", C::sub, M::instrument, true },
        CasNom { "Bass DI", C::basse, M::instrument, true },
        CasNom { "Adlib", C::choeurs, M::voix, true },
        CasNom { "Riser FX", C::effets, M::instrument, true },
        CasNom { "Strings", C::accords, M::instrument, true },
        CasNom { "Rhodes", C::accords, M::instrument, true },
        CasNom { "Gtr DI", C::instrumentSolo, M::instrument, true },
        CasNom { "Arp Synth", C::instrumentSolo, M::instrument, true },
        CasNom { "  Lead Vox  ", C::voix, M::voix, true }));

//==================================================================================================
// Every keyword: one track name each, with the category it gives and the class that follows.
TEST (Classification, UnNomParMotCle)
{
    struct Cas { const char* nom; CategoriePiste categorie; Matiere matiere; };
    // Each name is built to hit a single keyword; the last two rows show that the class can come
    // from a bus word even when the category is `autre` or another group.
    const Cas cas[] = {
        { "St Out", C::bus, M::bus },
        { "Stereo Out", C::bus, M::bus },
        { "Master", C::bus, M::bus },
        { "A/B", C::bus, M::bus },
        { "Bus", C::bus, M::bus },
        { "Aux 1", C::bus, M::bus },
        { "Somme", C::bus, M::bus },
        { "Sum", C::bus, M::bus },
        { "Stack", C::bus, M::bus },
        { "Group", C::bus, M::bus },
        { "Out A", C::bus, M::bus },
        { "Out1", C::bus, M::bus },
        { "Output", C::bus, M::bus },
        { "Grp", C::bus, M::bus },
        { "FX Bus", C::bus, M::bus },
        { "Kick", C::kick, M::instrument },
        { "Kck", C::kick, M::instrument },
        { "Kic In", C::kick, M::instrument },
        { "BD", C::kick, M::instrument },
        { "Snare", C::caisseClaire, M::instrument },
        { "Snr", C::caisseClaire, M::instrument },
        { "Clap", C::caisseClaire, M::instrument },
        { "Clp", C::caisseClaire, M::instrument },
        { "Snap", C::caisseClaire, M::instrument },
        { "Rim", C::caisseClaire, M::instrument },
        { "Sn", C::caisseClaire, M::instrument },
        { "Kit", C::batterie, M::instrument },
        { "Drums", C::batterie, M::instrument },
        { "Drm", C::batterie, M::instrument },
        { "Batterie", C::batterie, M::instrument },
        { "Loop", C::batterie, M::instrument },
        { "Break", C::batterie, M::instrument },
        { "HH", C::percussions, M::instrument },
        { "H-H", C::percussions, M::instrument },
        { "Hat", C::percussions, M::instrument },
        { "Cym", C::percussions, M::instrument },
        { "Ride", C::percussions, M::instrument },
        { "Crash", C::percussions, M::instrument },
        { "Shaker", C::percussions, M::instrument },
        { "Shk", C::percussions, M::instrument },
        { "Tamb", C::percussions, M::instrument },
        { "Perc", C::percussions, M::instrument },
        { "Conga", C::percussions, M::instrument },
        { "Bongo", C::percussions, M::instrument },
        { "Toms", C::percussions, M::instrument },
        { "Sub", C::sub, M::instrument },
        { "808", C::sub, M::instrument },
        { "Bass", C::basse, M::instrument },
        { "Bss", C::basse, M::instrument },
        { "Choir", C::choeurs, M::voix },
        { "Choeur", C::choeurs, M::voix },
        { "Ch\xc5\x93ur", C::choeurs, M::voix },
        { "BVox", C::choeurs, M::voix },
        { "BGV", C::choeurs, M::voix },
        { "Back", C::choeurs, M::voix },
        { "Adlib", C::choeurs, M::voix },
        { "Ad Lib", C::choeurs, M::voix },
        { "Harmo", C::choeurs, M::voix },
        { "Vox", C::voix, M::voix },
        { "Voc", C::voix, M::voix },
        { "Voix", C::voix, M::voix },
        { "Vocal", C::voix, M::voix },
        { "Chant", C::voix, M::voix },
        { "Rap", C::voix, M::voix },
        { "FX", C::effets, M::instrument },
        { "Riser", C::effets, M::instrument },
        { "Sweep", C::effets, M::instrument },
        { "Impact", C::effets, M::instrument },
        { "Noise", C::effets, M::instrument },
        { "Uplift", C::effets, M::instrument },
        { "Downlift", C::effets, M::instrument },
        { "Whoosh", C::effets, M::instrument },
        { "Atmo", C::effets, M::instrument },
        { "Amb", C::effets, M::instrument },
        { "Pad", C::accords, M::instrument },
        { "String", C::accords, M::instrument },
        { "Str", C::accords, M::instrument },
        { "Violin", C::accords, M::instrument },
        { "Viol", C::accords, M::instrument },
        { "Cello", C::accords, M::instrument },
        { "Chord", C::accords, M::instrument },
        { "Piano", C::accords, M::instrument },
        { "Pno", C::accords, M::instrument },
        { "Keys", C::accords, M::instrument },
        { "Organ", C::accords, M::instrument },
        { "Orgue", C::accords, M::instrument },
        { "Harp", C::accords, M::instrument },
        { "Glsp", C::accords, M::instrument },
        { "Glock", C::accords, M::instrument },
        { "Bell", C::accords, M::instrument },
        { "Orch", C::accords, M::instrument },
        { "Rhodes", C::accords, M::instrument },
        { "Lead", C::instrumentSolo, M::instrument },
        { "Trmpt", C::instrumentSolo, M::instrument },
        { "Trump", C::instrumentSolo, M::instrument },
        { "Trp", C::instrumentSolo, M::instrument },
        { "Sax", C::instrumentSolo, M::instrument },
        { "Flute", C::instrumentSolo, M::instrument },
        { "FlSolo", C::instrumentSolo, M::instrument },
        { "Solo", C::instrumentSolo, M::instrument },
        { "Gtr", C::instrumentSolo, M::instrument },
        { "Guit", C::instrumentSolo, M::instrument },
        { "Pluck", C::instrumentSolo, M::instrument },
        { "Brass", C::instrumentSolo, M::instrument },
        { "Brs", C::instrumentSolo, M::instrument },
        { "Horn", C::instrumentSolo, M::instrument },
        { "Tbn", C::instrumentSolo, M::instrument },
        { "Trombone", C::instrumentSolo, M::instrument },
        { "Melo", C::instrumentSolo, M::instrument },
        { "Arp", C::instrumentSolo, M::instrument },
        { "Mix", C::autre, M::bus },
        { "Mastr", C::accords, M::bus },   // "str": a category, yet a bus word decides
    };

    // Empty buffer again, so the class can only come from the name.
    const juce::AudioBuffer<float> vide (1, 0);
    for (const auto& c : cas)
    {
        EXPECT_EQ (categoriePiste (c.nom), c.categorie) << c.nom;
        bool parNom = false;
        EXPECT_EQ (classerMatiere (juce::String::fromUTF8 (c.nom), vide, 48000.0, parNom), c.matiere) << c.nom;
        // Every keyword in the table, whatever category it gives, is enough on its own to decide
        // by name.
        EXPECT_TRUE (parNom) << c.nom;
    }
}

TEST (Classification, OutilsDeMotsCles)
{
    // Only A–Z are lowered; the two UTF-8 bytes of Œ pass unchanged, which is why "CHŒUR" misses
    // the keyword in the name cases while "Chœur" matches.
    EXPECT_EQ (minusculesAscii ("AbC \xc5\x92 Z9"), "abc \xc5\x92 z9");

    // True as soon as any one entry of the list occurs anywhere in the text.
    EXPECT_TRUE (contientUnDe ("drum bus", { "xx", "bus" }));
    EXPECT_FALSE (contientUnDe ("bu", { "bus" }));            // a keyword longer than the name
    // Only a match at the very start counts, so "my output" fails below.
    EXPECT_TRUE (commenceParUnDe ("output 3", { "out1", "output" }));
    EXPECT_FALSE (commenceParUnDe ("my output", { "output" }));

    // As exercised here, true when "rim" appears at the start or after a non-letter: "trim_rim"
    // passes on its second "rim", "primrim" fails because both follow letters, and "ri" is too
    // short.
    EXPECT_TRUE (commenceMot ("rim"));
    EXPECT_TRUE (commenceMot ("trim_rim"));
    EXPECT_FALSE (commenceMot ("trim"));
    EXPECT_FALSE (commenceMot ("ri"));
    EXPECT_FALSE (commenceMot ("primrim"));

    // Takes the lowered name: "fx bus 1" contains a bus word, "grp a" starts with one.
    EXPECT_TRUE (estBus ("fx bus 1"));
    EXPECT_TRUE (estBus ("grp a"));
    EXPECT_FALSE (estBus ("lead"));

    // Matching ignores case and allows multi-word keys; an empty key is found in any text, and
    // "2bus" is not in "abc".
    EXPECT_TRUE (contientUnMot ("Drum MIX", { "mix" }));
    EXPECT_TRUE (contientUnMot ("Stereo Out 2", { "stereo out" }));
    EXPECT_TRUE (contientUnMot ("abc", { "" }));               // an empty word is contained
    EXPECT_FALSE (contientUnMot ("abc", { "mix", "2bus" }));
}

//==================================================================================================
// By sound: the decision as a function of the profile and the level spread.
namespace
{
    // A profile already marked valid with a valid spectrum; the default side-over-mid of minus
    // infinity stands for no side signal at all.
    Profil profilAvec (std::array<double, 6> bandes, bool stereo = false, double coteSurMilieu = -INFINITY)
    {
        Profil p;
        p.valide = true;
        p.spectreValide = true;
        p.bandes = bandes;
        p.stereo = stereo;
        p.coteSurMilieu = coteSurMilieu;
        return p;
    }

    // Mix fixture: level in every band. Voice fixture: little in band 0 and most energy in bands
    // 2–3.
    const std::array<double, 6> bandesMix { -8, -6, -9, -5, -12, -20 };
    const std::array<double, 6> bandesVoix { -25, -12, -6, -2.5, -12, -20 };
}

struct CasSon
{
    const char* nom;
    Profil profil;
    // Window level spread in dB, as `mesurerDynamique` returns it.
    double dynamique;
    Matiere attendue;
};

class ClassificationSon : public ::testing::TestWithParam<CasSon> {};

TEST_P (ClassificationSon, Decision)
{
    const auto& cas = GetParam();
    EXPECT_EQ (classerParSon (cas.profil, cas.dynamique), cas.attendue);
}

// gtest needs each parameter name to be a unique identifier, hence the camelCase `nom` fields.
std::string nomSon (const ::testing::TestParamInfo<CasSon>& cas) { return cas.param.nom; }

// Threshold cases, each moving one value: for a mix, band 0 above −16 and band 5 above −32, both
// strict. For a voice: spread at least 4 dB, band 0 under −20, band 1 under −10, stereo
// side-over-mid strictly under −12 (ignored in mono), and presence from band 4 above −14 or band 5
// above −26, strict. An invalid profile or spectrum gives instrument whatever its bands.
INSTANTIATE_TEST_SUITE_P (
    Profils, ClassificationSon,
    ::testing::Values (
        CasSon { "mix", profilAvec (bandesMix, true, 0.0), 0.0, M::bus },
        CasSon { "mixSansBande2", profilAvec ({ -8, -6, -40, -5, -12, -20 }), 0.0, M::bus },     // b2 is not tested
        CasSon { "mixB0AuSeuil", profilAvec ({ -16, -6, -9, -5, -12, -20 }), 5.0, M::instrument }, // strict
        CasSon { "mixB5AuSeuil", profilAvec ({ -8, -6, -9, -5, -12, -32 }), 5.0, M::instrument },
        CasSon { "voix", profilAvec (bandesVoix), 5.0, M::voix },
        CasSon { "voixDynamique4", profilAvec (bandesVoix), 4.0, M::voix },                        // ≥ 4
        CasSon { "voixDynamique39", profilAvec (bandesVoix), 3.9, M::instrument },
        CasSon { "voixStereoCentree", profilAvec (bandesVoix, true, -12.5), 5.0, M::voix },
        CasSon { "voixStereoAuSeuil", profilAvec (bandesVoix, true, -12.0), 5.0, M::instrument },  // strict
        CasSon { "voixMonoIgnoreLeCote", profilAvec (bandesVoix, false, 0.0), 5.0, M::voix },
        CasSon { "voixB0AuSeuil", profilAvec ({ -20, -12, -6, -2.5, -12, -20 }), 5.0, M::instrument },
        CasSon { "voixB1AuSeuil", profilAvec ({ -25, -10, -6, -2.5, -12, -20 }), 5.0, M::instrument },
        CasSon { "corpsJusteAssez", profilAvec ({ -25, -13, -14, -20, -13, -30 }), 5.0, M::voix },  // −14 ≥ −13 − 1
        CasSon { "corpsTropFaible", profilAvec ({ -25, -12, -14, -20, -13, -30 }), 5.0, M::instrument },
        CasSon { "presenceParB5", profilAvec ({ -25, -12, -6, -2.5, -20, -25 }), 5.0, M::voix },
        CasSon { "presenceAuxSeuils", profilAvec ({ -25, -12, -6, -2.5, -14, -26 }), 5.0, M::instrument },
        CasSon { "profilInvalide", [] { auto p = profilAvec (bandesMix); p.valide = false; return p; }(), 5.0, M::instrument },
        CasSon { "spectreInvalide", [] { auto p = profilAvec (bandesVoix); p.spectreValide = false; return p; }(), 5.0,
                 M::instrument }),
    nomSon);

//==================================================================================================
// Level spread.
namespace
{
    /** Windows of w samples, each constant at the given amplitude in every channel. */
    juce::AudioBuffer<float> fenetres (int canaux, int w, std::initializer_list<float> amplitudes, int reste = 0,
                                       float valeurReste = 0.0f)
    {
        // One run of `w` samples per amplitude, then `reste` extra samples that form a partial
        // last window.
        juce::AudioBuffer<float> tampon (canaux, w * (int) amplitudes.size() + reste);
        int i = 0;

        for (float a : amplitudes)
            for (int k = 0; k < w; ++k, ++i)
                for (int c = 0; c < canaux; ++c)
                    tampon.setSample (c, i, a);

        // Carries on from where the amplitude runs ended, filling the tail with `valeurReste`.
        for (; i < tampon.getNumSamples(); ++i)
            for (int c = 0; c < canaux; ++c)
                tampon.setSample (c, i, valeurReste);

        return tampon;
    }
}

TEST (Classification, DynamiqueDesFenetres)
{
    // Levels −6.02 and −26.02 dB alternating: a population deviation of 10 dB.
    EXPECT_NEAR (mesurerDynamique (fenetres (1, 960, { 0.5f, 0.05f, 0.5f, 0.05f }), 48000.0), 10.0, 1.0e-5);

    // Windows 40 dB or more under the loudest do not count; a partial window at the end is dropped.
    EXPECT_NEAR (mesurerDynamique (fenetres (1, 960, { 0.5f, 0.0f, 0.05f, 0.001f, 0.5f, 0.05f }, 959, 1.0f), 48000.0),
                 10.0, 1.0e-5);

    // Every channel together: one channel at 0.5, the other alternating 0.5 and 0 gives 0 and
    // −3.01 dB under 0.5²: a deviation of 1.505 dB.
    juce::AudioBuffer<float> deux (2, 960 * 4);

    // Channel 1 switches every 960 samples: windows 0 and 2 at 0.5, windows 1 and 3 silent.
    for (int i = 0; i < deux.getNumSamples(); ++i)
    {
        deux.setSample (0, i, 0.5f);
        deux.setSample (1, i, (i / 960) % 2 == 0 ? 0.5f : 0.0f);
    }

    // The expected value is half the 10·log10(2) ≈ 3.01 dB gap, since two equally common levels
    // deviate by half their difference.
    EXPECT_NEAR (mesurerDynamique (deux, 48000.0), 10.0 * std::log10 (2.0) / 2.0, 1.0e-5);

    // The window follows the rate: 882 samples at 44.1 kHz, 16 at least.
    EXPECT_NEAR (mesurerDynamique (fenetres (1, 882, { 0.5f, 0.05f }), 44100.0), 10.0, 1.0e-5);
    // 2 × 881 = 1762 samples give one full 882-sample window plus a partial one that is dropped,
    // so a single level remains and the spread is 0.
    EXPECT_EQ (mesurerDynamique (fenetres (1, 881, { 0.5f, 0.05f }), 44100.0), 0.0); // one window only
    // The window is 20 ms: 960 at 48 kHz, 882 at 44.1 kHz, 20 at 1 kHz.
    EXPECT_NEAR (mesurerDynamique (fenetres (1, 20, { 0.5f, 0.05f }), 1000.0), 10.0, 1.0e-5);
    EXPECT_NEAR (mesurerDynamique (fenetres (1, 16, { 0.5f, 0.05f }), 0.0), 10.0, 1.0e-5);

    // Nothing to spread.
    EXPECT_EQ (mesurerDynamique (fenetres (1, 960, { 0.5f }, 500, 0.05f), 48000.0), 0.0);
    // 100 samples are shorter than one 960-sample window.
    EXPECT_EQ (mesurerDynamique (juce::AudioBuffer<float> (1, 100), 48000.0), 0.0);
    EXPECT_EQ (mesurerDynamique (juce::AudioBuffer<float> (0, 48000), 48000.0), 0.0);
    // A NaN or huge rate measures nothing rather than sizing a window from it.
    EXPECT_EQ (mesurerDynamique (fenetres (1, 960, { 0.5f, 0.05f }), std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ (mesurerDynamique (fenetres (1, 960, { 0.5f, 0.05f }), 1.0e300), 0.0);
    // Outside the accepted rates (1 kHz to 1 MHz) nothing is measured.
    EXPECT_EQ (mesurerDynamique (fenetres (1, 16, { 0.5f, 0.05f }), 100.0), 0.0);
    EXPECT_EQ (mesurerDynamique (fenetres (1, 40000, { 0.5f, 0.05f }), 2.0e6), 0.0);
}

//==================================================================================================
// The whole path by sound, on real signals.
namespace
{
    /** Harmonics of 200 Hz up to 14 kHz, amplitude 1/sqrt(n): the body of the energy between 150
        and 2000 Hz, a presence above, nothing under 150 Hz. `syllabes` alternates 100 ms at full
        level and 100 ms 12 dB down. */
    juce::AudioBuffer<float> voixSynthetique (int canaux, double fs, bool syllabes, float gainDroite = 1.0f)
    {
        // Three seconds at `fs`, as `signaux::echantillons` counts them.
        const int n = signaux::echantillons (3.0, fs);
        juce::AudioBuffer<float> tampon (canaux, n);

        for (int i = 0; i < n; ++i)
        {
            double x = 0.0;

            // h runs from 1 to 69 (69 × 200 = 13800 < 14000); the 0.7·h phase offsets keep the
            // harmonics from all starting at zero together.
            for (int h = 1; h * 200 < 14000; ++h)
                x += std::sin (2.0 * signaux::pi * 200.0 * h * i / fs + 0.7 * h) / std::sqrt ((double) h);

            // The dip is on when the 100 ms slot index is odd: at 48 kHz, samples 4800–9599,
            // 14400–19199, and so on.
            const bool creux = syllabes && (int) (i / (0.1 * fs)) % 2 == 1;
            // A 0.25 factor is −12.04 dB, so the window levels alternate between two values about
            // 12 dB apart, a population spread of about 6 dB.
            const auto y = (float) (0.05 * x * (creux ? 0.25 : 1.0));
            tampon.setSample (0, i, y);

            // The right channel copies the left scaled by `gainDroite`: 1 makes pure mid, −1 puts
            // everything in the side signal.
            if (canaux > 1)
                tampon.setSample (1, i, y * gainDroite);
        }

        return tampon;
    }
}

TEST (Classification, ParLeSon)
{
    constexpr double fs = 48000.0;
    // Seeded true so the expectations below show that deciding by sound clears it.
    bool parNom = true;

    // Stereo pink noise: energy everywhere, a mix.
    EXPECT_EQ (classerMatiere ("Audio 1", signaux::bruitRose (2, signaux::echantillons (3.0, fs), 0.5, 61), fs, parNom),
               Matiere::bus);
    EXPECT_FALSE (parNom);

    // A voice-like spectrum: a voice when it moves and sits in the centre.
    const auto voix = voixSynthetique (1, fs, true);
    const auto profil = analyserSon (voix, fs);
    ASSERT_TRUE (profil.valide);
    // The 6 dB spread from the 100 ms dips, above the 4 dB a voice needs.
    EXPECT_NEAR (mesurerDynamique (voix, fs), 6.0, 0.1);
    EXPECT_EQ (classerParSon (profil, 6.0), Matiere::voix) << ::testing::PrintToString (profil.bandes);

    parNom = true;
    // An empty name matches no keyword, so the same signal is judged by sound.
    EXPECT_EQ (classerMatiere ("", voix, fs, parNom), Matiere::voix);
    EXPECT_FALSE (parNom);

    // Without dips the spread is near 0, under the 4 dB limit.
    EXPECT_EQ (classerMatiere ("", voixSynthetique (1, fs, false), fs, parNom), Matiere::instrument);  // steady
    EXPECT_EQ (classerMatiere ("", voixSynthetique (2, fs, true, 1.0f), fs, parNom), Matiere::voix);   // centred
    // The inverted right channel moves the energy into the side signal, failing the side-over-mid
    // limit for a voice.
    EXPECT_EQ (classerMatiere ("", voixSynthetique (2, fs, true, -1.0f), fs, parNom), Matiere::instrument); // wide
    // The same decision holds at 44.1 kHz, where the 20 ms window is 882 samples.
    EXPECT_EQ (classerMatiere ("", voixSynthetique (1, 44100.0, true), 44100.0, parNom), Matiere::voix);

    // Unmeasurable input: no channel, or no usable rate.
    EXPECT_EQ (classerMatiere ("", juce::AudioBuffer<float> (0, 96000), fs, parNom), Matiere::instrument);
    EXPECT_EQ (classerMatiere ("", voix, std::numeric_limits<double>::infinity(), parNom), Matiere::instrument);
    // None of these cases matched a name, so the flag ends false.
    EXPECT_FALSE (parNom);
}
