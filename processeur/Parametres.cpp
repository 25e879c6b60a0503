/*
 * Builds the plug-in's parameter layout: float parameters made through two range helpers (linear,
 * or skewed so that a chosen value sits mid-travel), plus choice and boolean parameters. It also
 * formats the ratio and sidechain-filter values as text. Each ID carries version hint 1, and the
 * defaults match those of Moteur::Reglages.
 */
#include "processeur/VeltoProcessor.h"

#include <cmath>

namespace
{
    std::unique_ptr<juce::AudioParameterFloat> parametreReel (const char* id, const char* nom,
                                                              juce::NormalisableRange<float> plage,
                                                              float defaut, juce::AudioParameterFloatAttributes attributs = {})
    {
        // Every float parameter gets version hint 1 in its ParameterID.
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, nom, plage, defaut, attributs);
    }

    juce::NormalisableRange<float> plageLineaire (float debut, float fin, float pas)
    {
        // A skew of 1 with no symmetric skew gives an evenly spread linear range.
        return { debut, fin, pas, 1.0f, false };
    }
}

juce::NormalisableRange<float> VeltoProcessor::plageAvecCentre (float debut, float fin, float pas, float centre)
{
    // Single precision throughout, as the skew factors of the parameter table were computed.
    const float fraction = (centre - debut) / (fin - debut);
    // JUCE maps a value to the proportion ((v - start) / (end - start))^skew. Solving for the
    // centre reaching 0.5 gives this skew. For ratio 2..10 centred on 4: fraction 0.25, skew ln
    // 0.5 / ln 0.25 = 0.5, and 0.25^0.5 = 0.5. The centre must lie strictly between debut and fin.
    const float asymetrie = std::log (0.5f) / std::log (fraction);
    return { debut, fin, pas, asymetrie, false };
}

juce::String VeltoProcessor::texteRatio (float valeur, int)
{
    // One decimal place, so 4 reads "4.0:1".
    return juce::String (valeur, 1) + ":1";
}

juce::String VeltoProcessor::texteFiltre (float valeur, int)
{
    // A value that is not a finite number (a host's NaN, an infinity) is no frequency: "Off",
    // rather than an undefined conversion to an integer.
    if (! std::isfinite (valeur) || valeur <= 20.5f)
        return "Off";
    // The cast truncates, so 80.7 reads "80 Hz".
    return juce::String (static_cast<int> (valeur)) + " Hz";
}

juce::AudioProcessorValueTreeState::ParameterLayout VeltoProcessor::creerParametres()
{
    using Attributs = juce::AudioParameterFloatAttributes;

    juce::AudioProcessorValueTreeState::ParameterLayout disposition;

    disposition.add (parametreReel ("seuil", "Threshold", plageLineaire (-40.0f, 0.0f, 0.1f), -20.0f,
                                    Attributs().withLabel ("dB")));
    disposition.add (parametreReel ("ratio", "Ratio", plageAvecCentre (2.0f, 10.0f, 0.1f, 4.0f), 4.0f,
                                    Attributs().withStringFromValueFunction (texteRatio)));
    disposition.add (parametreReel ("attaque", "Attack", plageAvecCentre (0.5f, 300.0f, 0.1f, 12.0f), 10.0f,
                                    Attributs().withLabel ("ms")));
    disposition.add (parametreReel ("relache", "Release", plageAvecCentre (0.05f, 10.0f, 0.01f, 0.7f), 0.5f,
                                    Attributs().withLabel ("s")));
    disposition.add (parametreReel ("gain", "Gain", plageLineaire (0.0f, 30.0f, 0.1f), 0.0f,
                                    Attributs().withLabel ("dB")));
    // The choice indices 0, 1, 2 follow Moteur::Mode's values; default 1 is manuel.
    disposition.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Fixed", "Manual", "Fixed-Manual" }, 1));
    disposition.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "compression", 1 }, "Comp", true));
    disposition.add (parametreReel ("mix", "Mix", plageLineaire (0.0f, 100.0f, 1.0f), 100.0f,
                                    Attributs().withLabel ("%")));
    // The default of 20 is at or below 20.5, so the filter starts off and reads "Off".
    disposition.add (parametreReel ("filtre", "SC Filter", plageAvecCentre (20.0f, 300.0f, 1.0f, 80.0f), 20.0f,
                                    Attributs().withStringFromValueFunction (texteFiltre)));
    disposition.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "externe", 1 }, "SC Ext", false));
    disposition.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "vu", 1 }, "VU", juce::StringArray { "GR", "Output" }, 0));

    return disposition;
}
