#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace corvane::autoreglage
{
    /** The auto-adjust object of one plug-in instance.

        It listens to the playing track: while `ecoute` is on, the audio thread appends every
        audible block of the dry main input to `tamponEcoute`, up to 6 seconds, back to back
        (silent stretches leave no gap). The buffer is sized on the thread that prepares the
        processor, under `verrou`; the audio thread fills it without a lock and publishes
        `position` after the samples it covers.
    */
    class Auto : public juce::Timer
    {
    public:
        Auto() = default;
        ~Auto() override = default;

        void timerCallback() override {}

        /** Sizes the listening buffer for a sample rate and the main input's channel count
            (limited to 1..2). A change of rate (beyond 0.5 Hz), of length or of channel count
            cancels a running capture; a rate that cannot be one (not finite, 0 or below) gives
            an empty buffer. Takes `verrou`; never called on the audio thread. */
        void preparerEcoute (double frequenceHz, int nbCanauxEntree);

        /** Appends one block of the dry input while listening, when its peak reaches 0.001.
            Audio thread: no lock, no allocation. */
        void capturer (const juce::AudioBuffer<float>& bloc) noexcept;

        //==========================================================================================
        std::mutex verrou;                         // held while the listening buffer is resized
        juce::AudioBuffer<float> tamponEcoute;     // 1 or 2 channels, 6 s of audio
        double frequence = 0.0;                    // Hz; the rate `tamponEcoute` was sized for
        std::atomic<std::int32_t> position { 0 };  // samples captured in each channel
        std::atomic<bool> ecoute { false };        // capture on

    private:
        JUCE_DECLARE_NON_COPYABLE (Auto)
    };
}
