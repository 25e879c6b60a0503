#pragma once

#include "autoreglage/Decision.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::autoreglage
{
    /** The auto-adjust of one plug-in instance.

        A click starts a listening: while `ecoute` is on, the audio thread appends every audible
        block of the dry main input to `tamponEcoute`, up to 6 seconds, back to back (silent
        stretches leave no gap). When the buffer is full or 25 seconds have passed, the captured
        audio is copied and analysed on a worker thread; the result is applied to the parameters,
        one change gesture each, and explained in `message`. A click on an applied result puts
        back the values it replaced.

        The listening buffer is sized on the thread that prepares the processor, under `verrou`;
        the audio thread fills it without a lock and publishes `position` after the samples it
        covers. Everything else but the worker runs on the message thread.
    */
    class Auto : public juce::Timer
    {
    public:
        enum class Etat : std::int32_t
        {
            repos = 0,    // idle
            ecoute = 1,   // listening
            calcul = 2,   // worker running
            applique = 3, // result applied, undo possible
            echec = 4     // stopped with a failure message
        };

        Auto() = default;

        /** Stops the timer and waits for a running analysis. */
        ~Auto() override;

        /** Sizes the listening buffer for a sample rate and the main input's channel count
            (limited to 1..2). A change of rate (beyond 0.5 Hz), of length or of channel count
            cancels a running capture; a rate outside the engine's accepted range gives an empty
            buffer. Takes `verrou`; never called on the audio thread. */
        void preparerEcoute (double frequenceHz, int nbCanauxEntree);

        /** Appends one block of the dry input while listening, when its peak reaches 0.001; a
            sample that is not a finite number, or that lies beyond the engine's ceiling
            (`Moteur::plafondEchantillon`), is taken as 0. Audio thread: no lock, no
            allocation. */
        void capturer (const juce::AudioBuffer<float>& bloc) noexcept;

        /** The auto button was clicked: start listening, stop it, or restore the replaced
            values, depending on the state. */
        void cliquer (juce::AudioProcessorValueTreeState& arbre);

        /** Every 100 ms while listening or analysing: ends the listening, collects the result. */
        void timerCallback() override;

        /** Sets each listed parameter to its value, clamped and snapped, in its own gesture. */
        void appliquer (const std::vector<Reglage>& reglages);

        /** Stops with "Auto : " + the text + ".". */
        void echouer (const juce::String& texte);

        /** Replaces the status text under `verrou`. */
        void definirMessage (const juce::String& texte);

        /** Worker thread: runs the analysis on `tamponCalcul` and hands its outcome over. */
        void calculer (double frequenceHz);

        /** A copy of the status text, taken under `verrou`. */
        juce::String copierMessage();

        //==========================================================================================
        /** The analysis run on the worker thread; empty means auto-adjust is not ready. */
        std::function<Resultat (const juce::AudioBuffer<float>&, double)> analyse;
        std::mutex verrou;                         // guards `message` and the listening buffer's size
        juce::AudioBuffer<float> tamponEcoute;     // 1 or 2 channels, 6 s of audio
        juce::AudioBuffer<float> tamponCalcul;     // what the worker analyses
        double frequence = 0.0;                    // Hz; the rate `tamponEcoute` was sized for
        double debutMs = 0.0;                      // when the listening started
        std::atomic<std::int32_t> position { 0 };  // samples captured in each channel
        /** The length of `tamponEcoute`, published after each resize, for readers that do not
            take `verrou` (the auto button's progress on the message thread). */
        std::atomic<std::int32_t> longueurEcoute { 0 };
        std::atomic<bool> ecoute { false };        // capture on
        std::atomic<bool> calculFini { false };    // `resultat` holds the worker's outcome
        std::atomic<Etat> etat { Etat::repos };
        juce::AudioProcessorValueTreeState* parametres = nullptr;
        std::thread fil;
        Resultat resultat;
        std::vector<Reglage> reglagesAvant;        // the values the applied result replaced
        juce::String message;

    protected:
        /** The clock of the 25 s limit (ms of Time::getMillisecondCounterHiRes). */
        virtual double maintenantMs() const;

        /** Starts the worker for an analysis at the given rate. May throw std::system_error. */
        virtual void demarrerFil (double frequenceHz);

    private:
        void terminerEcoute();
        void recevoirResultat();
        void rejoindreFil();

        JUCE_DECLARE_NON_COPYABLE (Auto)
    };
}
