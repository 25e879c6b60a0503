#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Bus layouts for the processor tests. */
namespace essai
{
    inline juce::AudioChannelSet ensemble (int nbCanaux)
    {
        return nbCanaux == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (nbCanaux);
    }

    /** Main input and output with `principal` channels, sidechain with `sidechain` (0: disabled). */
    inline juce::AudioProcessor::BusesLayout disposition (int principal, int sidechain)
    {
        juce::AudioProcessor::BusesLayout d;
        d.inputBuses.add (ensemble (principal));
        d.inputBuses.add (ensemble (sidechain));
        d.outputBuses.add (ensemble (principal));
        return d;
    }
}
