#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class VeltoProcessor;

namespace corvane::autoreglage
{
    /** One parameter value: a parameter id and a plain value in the parameter's own units. */
    struct Reglage
    {
        juce::String id;
        float valeur = 0.0f;
    };

    /** Outcome of one analysis: the values to apply in order and their explanation, or an error. */
    struct Resultat
    {
        std::vector<Reglage> reglages;  // empty on error
        juce::String message;           // shown once the values are applied; empty on error
        juce::String erreur;            // empty on success; otherwise the failure text
    };

    /** The failure text when nothing loud enough was heard (UTF-8). */
    inline constexpr const char* texteRienEntendu =
        "je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, puis clique sur Auto";

    /** The settings auto-adjust proposes for a captured buffer and the host's track name: the
        material class (by name, else by sound), a threshold found by running the compressor
        offline so that it reaches the class's target reduction, and the make-up gain that the
        mean reduction calls for, with a one-line French explanation. */
    Resultat calculerReglages (const juce::AudioBuffer<float>& audio, double frequence, const juce::String& piste);

    /** The analysis a processor installs in its auto-adjust: the host's track name, copied from the
        network member under the member's lock (held for the copy only), then `calculerReglages`.
        Runs on the auto-adjust worker. */
    Resultat analyseAuto (VeltoProcessor& processeur, const juce::AudioBuffer<float>& audio, double frequence);

    /** A level for the explanation: to the nearest half decibel, with a decimal comma, the minus
        sign U+2212 and, when asked, a plus sign; e.g. "−23,5 dB", "0 dB", "+2 dB". */
    juce::String texteDb (double niveauDb, bool signe);
}
