#pragma once

#include <juce_core/juce_core.h>

// The words the editor shows besides the widgets' fixed captions: the value texts under the
// knobs, written with a decimal comma (the host's parameter texts use a point), and the French
// help texts of the widgets. The status line is VeltoEditor::texteEtat.

/** `valeur` in fixed notation with `decimales` digits after a decimal comma, in the classic
    locale, "-" before a negative value (also when it rounds to zero): 3.14159, 1 gives "3,1". */
juce::String nombreVirgule (double valeur, int decimales);

// Value texts of the seven knobs, from the parameter's plain value.
juce::String afficherSeuil (double valeur);   // "-20,0 dB"
juce::String afficherRatio (double valeur);   // "4,0:1"
juce::String afficherAttaque (double valeur); // "9,9 ms" under 10, then whole: "13 ms"
juce::String afficherRelache (double valeur); // "0,50 s" under 1, then "1,0 s"
juce::String afficherGain (double valeur);    // "+12,5 dB", always signed
juce::String afficherMix (double valeur);     // "100 %"
juce::String afficherFiltre (double valeur);  // "off" up to 20.5 Hz, then "80 Hz"

/** The widgets that carry a help text. */
enum class Aide
{
    seuil,
    ratio,
    attaque,
    relache,
    gain,
    mix,
    filtre,
    mode,
    compression,
    externe,
    vu,
    autoreglage
};

/** The help text (tooltip) of a widget. */
juce::String texteAide (Aide widget);
