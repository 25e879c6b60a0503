#pragma once

#include "reseau/Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::reseau
{
    /** Wires the member to the processor's parameter tree and starts its thread at low priority:
        stores the host's description, installs `listeParametres`, `reglerNormalise` and
        `reglerBrut` (each captures the tree, which outlives the member). Called once, by the
        processor's constructor. */
    void brancherMembre (Membre& membre, juce::AudioProcessorValueTreeState& parametres);

    /** The parameter record of one parameter: "id", "nom" (40 characters at most), "valeur"
        (normalised), "brut" (plain, snapped to a legal value), "texte" (with the label unless the
        text already ends with it) and "pas". */
    juce::var enregistrementParametre (const juce::RangedAudioParameter& parametre);

    /** One record per ranged parameter of the processor, in the processor's order. */
    juce::var listeDesParametres (const juce::AudioProcessor& processeur);
}
