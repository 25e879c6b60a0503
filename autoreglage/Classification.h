#pragma once

#include "autoreglage/Profil.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace corvane::autoreglage
{
    /** What a track name says the track holds. */
    enum class CategoriePiste : std::int32_t
    {
        kick = 0,           // kick drum
        caisseClaire = 1,   // snare, clap, rim
        percussions = 2,    // hi-hat, cymbals, shakers, hand percussion, toms
        basse = 3,          // bass
        sub = 4,            // sub and 808
        voix = 5,           // lead vocal
        choeurs = 6,        // backing vocals, choir
        instrumentSolo = 7, // lead and solo instruments, guitars, brass, winds
        accords = 8,        // pads, strings, keyboards, bells
        effets = 9,         // effects, risers, ambiences
        batterie = 10,      // whole drum kit, loops
        autre = 11,         // no keyword found
        bus = 12            // bus, group, master, outputs
    };

    /** The material class that auto-adjust sets its controls for. */
    enum class Matiere : std::int32_t
    {
        voix = 0,
        bus = 1,
        instrument = 2
    };

    using MotsCles = std::initializer_list<const char*>;

    /** Category of a track name given in UTF-8, by keyword lists tried in a fixed order. Matching is
        on bytes, after lower-casing the ASCII letters only: a keyword matches inside longer words. */
    CategoriePiste categoriePiste (const std::string& nom);

    /** 'A' … 'Z' turned into 'a' … 'z'; every other byte unchanged. */
    std::string minusculesAscii (std::string texte);

    /** The bus test on a lower-case name. */
    bool estBus (const std::string& nom);

    /** True when the name contains one of the keywords. */
    bool contientUnDe (const std::string& nom, MotsCles motsCles);

    /** True when the name begins with one of the keywords. */
    bool commenceParUnDe (const std::string& nom, MotsCles motsCles);

    /** True when "rim" occurs at the start of a word (the name's start, or after a byte that is not
        an ASCII letter). */
    bool commenceMot (const std::string& nom);

    /** True when the text contains one of the words, ignoring case; an empty word is contained. */
    bool contientUnMot (const juce::String& texte, MotsCles mots);

    /** Spread of the short-term level of a buffer, dB: the population standard deviation of the
        levels of its consecutive 20 ms windows (at least 16 samples), every channel together,
        counting only windows within 40 dB of the loudest. 0 with fewer than two such windows, with
        no channel, or with a positive rate outside the engine's accepted range or one that is not
        finite. */
    double mesurerDynamique (const juce::AudioBuffer<float>& tampon, double frequence);

    /** The class that the sound alone gives, from the buffer's profile and its level spread (dB):
        a broadband spectrum is a bus; a voice-like spectrum with a centred image and a level
        spread of at least 4 dB is a voice; anything else, or an unusable profile, an instrument. */
    Matiere classerParSon (const Profil& profil, double dynamique);

    /** The material class of a captured buffer: from the host's track name when it says
        something, otherwise from the sound. `parNom` tells which of the two decided. */
    Matiere classerMatiere (const juce::String& piste, const juce::AudioBuffer<float>& tampon, double frequence,
                            bool& parNom);
}
