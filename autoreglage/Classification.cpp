/*
 * Sorts captured audio into voice, bus or instrument. The host's track name is tried first: it is
 * lower-cased in ASCII and matched byte by byte against keyword lists in a fixed order, and the
 * first list that matches wins. Only an empty name, or one in which no list matches, falls back to
 * the sound: `mesurerDynamique` gives the spread of the short-term level, and `classerParSon`
 * weighs it together with the spectral profile from `analyserSon`. `classerMatiere` ties the two
 * paths together and reports through `parNom` which one decided.
 */
#include "autoreglage/Classification.h"
#include "autoreglage/Sonde.h"
#include "processeur/Moteur.h"

#include <algorithm>
#include <cmath>

namespace corvane::autoreglage
{
    namespace
    {
        // Only ASCII letters count, so each byte of a multi-byte UTF-8 character counts as a word
        // boundary.
        bool estLettreAscii (unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

        // Words that make a name of any category but a voice a bus or a mix.
        constexpr MotsCles motsBus { "mix", "master", "mastr", "2bus", "2-bus", "stereo out", "st out" };
    }

    std::string minusculesAscii (std::string texte)
    {
        for (auto& c : texte)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');

        return texte;
    }

    bool contientUnDe (const std::string& nom, MotsCles motsCles)
    {
        return std::any_of (motsCles.begin(), motsCles.end(),
                            [&] (const char* mot) { return nom.find (mot) != std::string::npos; });
    }

    bool commenceParUnDe (const std::string& nom, MotsCles motsCles)
    {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        return std::any_of (motsCles.begin(), motsCles.end(),
                            [&] (const char* mot) { return nom.rfind (mot, 0) == 0; });
    }

    bool commenceMot (const std::string& nom)
    {
        // A name shorter than the keyword cannot hold it.
        if (nom.size() < 3)
            return false;

        // Every occurrence is tried, not just the first: "prim rim" fails at 1 (after 'p') and
        // succeeds at 5 (after a space), while "trim" never succeeds.
        for (auto position = nom.find ("rim"); position != std::string::npos; position = nom.find ("rim", position + 1))
            if (position == 0 || ! estLettreAscii ((unsigned char) nom[position - 1]))
                return true;

        return false;
    }

    bool estBus (const std::string& nom)
    {
        // Any slash, or "aux" or "sum" anywhere in a longer word, is enough to make a bus.
        return contientUnDe (nom, { "st out", "stereo out", "master", "/", "bus", "aux", "somme", "sum", "stack", "group" })
            || commenceParUnDe (nom, { "out ", "out1", "output", "grp", "fx bus" });
    }

    // The order decides overlaps: "Kick Bus" is a bus because the bus test comes first, "Sub Bass"
    // is a sub, and "Back Vocals" is a backing vocal because "back" is tested before "voc".
    CategoriePiste categoriePiste (const std::string& nomBrut)
    {
        const auto nom = minusculesAscii (nomBrut);

        if (estBus (nom))
            return CategoriePiste::bus;

        if (contientUnDe (nom, { "kick", "kck", "kic" }) || commenceParUnDe (nom, { "bd" }))
            return CategoriePiste::kick;

        if (contientUnDe (nom, { "snare", "snr", "clap", "clp", "snap" }) || commenceMot (nom)
            || commenceParUnDe (nom, { "sn" }))
            return CategoriePiste::caisseClaire;

        if (contientUnDe (nom, { "kit", "drum", "drm", "batterie", "loop", "break" }))
            return CategoriePiste::batterie;

        if (contientUnDe (nom, { "hh", "h-h", "hat", "cym", "ride", "crash", "shak", "shk", "tamb", "perc", "conga",
                                 "bongo", "toms" }))
            return CategoriePiste::percussions;

        if (contientUnDe (nom, { "sub", "808" }))
            return CategoriePiste::sub;

        if (contientUnDe (nom, { "bass", "bss" }))
            return CategoriePiste::basse;

        // "chœur" with œ as its UTF-8 bytes C5 93.
        if (contientUnDe (nom, { "choir", "choeur", "ch\xc5\x93ur", "bvox", "bgv", "back", "adlib", "ad lib", "harmo" }))
            return CategoriePiste::choeurs;

        if (contientUnDe (nom, { "vox", "voc", "voix", "vocal", "chant", "rap" }))
            return CategoriePiste::voix;

        if (contientUnDe (nom, { "fx", "riser", "sweep", "impact", "noise", "uplift", "downlift", "whoosh", "atmo", "amb" }))
            return CategoriePiste::effets;

        if (contientUnDe (nom, { "pad", "string", "str", "violin", "viol", "cello", "chord", "piano", "pno", "keys",
                                 "organ", "orgue", "harp", "glsp", "glock", "bell", "orch", "rhodes" }))
            return CategoriePiste::accords;

        if (contientUnDe (nom, { "lead", "trmpt", "trump", "trp", "sax", "flute", "flsolo", "solo", "gtr", "guit",
                                 "pluck", "brass", "brs", "horn", "tbn", "trombone", "melo", "arp" }))
            return CategoriePiste::instrumentSolo;

        // Only this value sends `classerMatiere` on to the sound analysis.
        return CategoriePiste::autre;
    }

    bool contientUnMot (const juce::String& texte, MotsCles mots)
    {
        // Each keyword is converted from UTF-8 on every call, so a non-ASCII word such as the œ
        // spelling is compared as characters rather than as bytes.
        return std::any_of (mots.begin(), mots.end(), [&] (const char* mot)
                            { return *mot == 0 || texte.indexOfIgnoreCase (juce::String::fromUTF8 (mot)) >= 0; });
    }

    //==============================================================================================
    double mesurerDynamique (const juce::AudioBuffer<float>& tampon, double frequence)
    {
        const int canaux = tampon.getNumChannels();

        // A rate of 0 or below takes the shortest window; any other rate outside the engine's
        // accepted range cannot be measured.
        if (canaux < 1 || ! std::isfinite (frequence) || (frequence > 0.0 && ! Moteur::frequenceAcceptee (frequence)))
            return 0.0;

        // 20 ms windows of at least 16 samples (a rate of 0 or below gives the minimum). A buffer
        // shorter than one window has no spread; testing that first keeps lround in range.
        const double fenetreVoulue = 0.02 * frequence;
        const long longueur = tampon.getNumSamples();

        if (fenetreVoulue >= (double) longueur + 0.5)
            return 0.0;

        // At 48000 Hz the window is 960 samples, so a 6 s buffer of 288000 samples gives 300
        // windows. A rate of 0 gives a window of 16 samples.
        const long w = fenetreVoulue > 16.0 ? std::lround (fenetreVoulue) : 16L;

        if (longueur < w)
            return 0.0;

        std::vector<double> niveaux;
        niveaux.reserve ((size_t) (longueur / w));

        // A partial window at the end is dropped: 1000 samples with w = 960 give one window and
        // leave 40 samples out.
        for (long debut = 0; debut + w <= longueur; debut += w)
        {
            double energie = 0.0;

            for (int c = 0; c < canaux; ++c)
            {
                const float* x = tampon.getReadPointer (c) + debut;

                for (long i = 0; i < w; ++i)
                    energie += (double) x[i] * (double) x[i];
            }

            // The mean square per sample is taken over all the channels together. The 1e-20 floor
            // keeps the log finite, so pure silence reads as -200 dB.
            niveaux.push_back (10.0 * std::log10 (energie / (double) (w * canaux) + 1.0e-20));
        }

        // The list is never empty here, because `longueur >= w` leaves room for at least one
        // window.
        const double plusFort = *std::max_element (niveaux.begin(), niveaux.end());
        double somme = 0.0, sommeCarres = 0.0;
        int retenus = 0;

        for (auto niveau : niveaux)
        {
            // The test is strict, so a window exactly 40 dB down is left out. Silent windows drop
            // out whenever any window is audible.
            if (niveau > plusFort - 40.0)
            {
                somme += niveau;
                sommeCarres += niveau * niveau;
                ++retenus;
            }
        }

        if (retenus < 2)
            return 0.0;

        const double moyenne = somme / retenus;
        // The variance is computed as E[x²] − mean², clamped at 0 against rounding. For example,
        // levels -10 and -20 give a mean of -15 and an E[x²] of 250, so the result is √(250 − 225)
        // = 5 dB.
        return std::sqrt (std::max (sommeCarres / retenus - moyenne * moyenne, 0.0));
    }

    Matiere classerParSon (const Profil& profil, double dynamique)
    {
        if (! (profil.valide && profil.spectreValide))
            return Matiere::instrument;

        const auto& b = profil.bandes;

        // Energy in every band from the lows to the top octave: a whole mix. b2 is not tested.
        if (b[0] > -16.0 && b[1] > -14.0 && b[3] > -20.0 && b[4] > -26.0 && b[5] > -32.0)
            return Matiere::bus;

        // A voice: little below 150 Hz, the body of the energy in 150 … 2000 Hz, some presence.
        const bool voixSpectre = b[0] < -20.0 && b[1] < -10.0
                              && std::max (b[2], b[3]) >= std::max ({ b[0], b[1], b[4], b[5] }) - 1.0
                              && (b[5] > -26.0 || b[4] > -14.0);
        // A mono signal counts as centred. A stereo one needs its side at least 12 dB below its
        // mid.
        const bool centre = ! profil.stereo || profil.coteSurMilieu < -12.0;

        return voixSpectre && centre && dynamique >= 4.0 ? Matiere::voix : Matiere::instrument;
    }

    Matiere classerMatiere (const juce::String& piste, const juce::AudioBuffer<float>& tampon, double frequence,
                            bool& parNom)
    {
        // Set before the name is tried, and cleared only when the name decides nothing.
        parNom = true;
        // Trimming makes a name of spaces alone count as empty.
        const auto nom = piste.trim();

        if (nom.isNotEmpty())
        {
            const auto categorie = categoriePiste (nom.toStdString());

            // A voice stays a voice even when its name holds a bus word ("Vocal Mix").
            if (categorie == CategoriePiste::voix || categorie == CategoriePiste::choeurs)
                return Matiere::voix;

            // Extra bus words are checked without regard to case after the categories are known,
            // so "Drum Mix", which the category tests call a kit, ends up as a bus.
            if (categorie == CategoriePiste::bus || contientUnMot (nom, motsBus))
                return Matiere::bus;

            // A name in any other recognised category means an instrument, whatever the sound
            // says.
            if (categorie != CategoriePiste::autre)
                return Matiere::instrument;
        }

        parNom = false;
        const auto profil = analyserSon (tampon, frequence);
        return classerParSon (profil, mesurerDynamique (tampon, frequence));
    }
}
