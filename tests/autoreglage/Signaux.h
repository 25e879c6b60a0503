/*
 * Builds repeatable test signals as JUCE buffers and measures them with libebur128 as an
 * independent loudness reference. Each generator fills a new buffer of the requested channels and
 * length; the noise generators take a seed, so the same arguments always give the same samples.
 * mesurerReference interleaves a buffer, hands it to libebur128 in one call, then reads integrated
 * loudness, loudness range and momentary loudness from the same state.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

// Test signals and the independent loudness reference (libebur128) for the analysis tests.
namespace signaux
{
    constexpr double pi = 3.14159265358979323846;

    // Rounds to the nearest sample count, halves away from zero: 6.0 s at 44100 Hz gives 264600.
    inline int echantillons (double secondes, double frequence) { return (int) std::lround (secondes * frequence); }

    /** A sine in every channel (the same in each). */
    inline juce::AudioBuffer<float> sinus (int canaux, int n, double frequence, double f, double amplitude,
                                           double phase = 0.0)
    {
        juce::AudioBuffer<float> tampon (canaux, n);

        for (int i = 0; i < n; ++i)
        {
            // The phase is computed in double from the sample index, so long buffers do not
            // accumulate drift, and is only narrowed to float when stored.
            const auto x = (float) (amplitude * std::sin (2.0 * pi * f * i / frequence + phase));

            for (int c = 0; c < canaux; ++c)
                tampon.setSample (c, i, x);
        }

        return tampon;
    }

    /** Uniform white noise in [−amplitude, amplitude), independent in each channel. */
    inline juce::AudioBuffer<float> bruitBlanc (int canaux, int n, double amplitude, std::uint32_t graine)
    {
        std::mt19937 generateur (graine);
        std::uniform_real_distribution<double> loi (-amplitude, amplitude);
        juce::AudioBuffer<float> tampon (canaux, n);

        // Channels are filled one after another from a single generator, so channel 1 continues
        // the sequence where channel 0 stopped: changing n changes every channel after the first,
        // even with the same seed.
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < n; ++i)
                tampon.setSample (c, i, (float) loi (generateur));

        return tampon;
    }

    /** Pink noise (−3 dB per octave, Kellet's filter over white noise), independent per channel. */
    inline juce::AudioBuffer<float> bruitRose (int canaux, int n, double amplitude, std::uint32_t graine)
    {
        std::mt19937 generateur (graine);
        std::uniform_real_distribution<double> loi (-1.0, 1.0);
        juce::AudioBuffer<float> tampon (canaux, n);

        for (int c = 0; c < canaux; ++c)
        {
            // The filter state restarts at zero for each channel, so no channel inherits another's
            // history.
            double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

            for (int i = 0; i < n; ++i)
            {
                const double w = loi (generateur);
                b0 = 0.99886 * b0 + w * 0.0555179;
                b1 = 0.99332 * b1 + w * 0.0750759;
                b2 = 0.96900 * b2 + w * 0.1538520;
                b3 = 0.86650 * b3 + w * 0.3104856;
                b4 = 0.55000 * b4 + w * 0.5329522;
                b5 = -0.7616 * b5 - w * 0.0168980;
                const double rose = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
                // b6 is updated after the sum, so each output uses the previous white sample's
                // contribution, a one-sample delay.
                b6 = w * 0.115926;
                tampon.setSample (c, i, (float) (amplitude * rose * 0.11));
            }
        }

        return tampon;
    }

    /** Channels joined end to end in time. */
    inline juce::AudioBuffer<float> joindre (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Channel count comes from a alone; b is read with the same channel indices.
        juce::AudioBuffer<float> tampon (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());

        for (int c = 0; c < a.getNumChannels(); ++c)
        {
            tampon.copyFrom (c, 0, a, c, 0, a.getNumSamples());
            tampon.copyFrom (c, a.getNumSamples(), b, c, 0, b.getNumSamples());
        }

        return tampon;
    }

    /** What libebur128 measures of a buffer (left, right for two channels; one channel alone). */
    struct MesureReference
    {
        double integree = 0.0;
        double plage = 0.0;
        double momentanee = 0.0;
    };

    inline MesureReference mesurerReference (const juce::AudioBuffer<float>& tampon, unsigned long frequence)
    {
        const auto canaux = (unsigned int) tampon.getNumChannels();
        // ebur128_destroy takes the address of the state pointer, so the deleter passes its own
        // local copy.
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> etat (
            ebur128_init (canaux, frequence, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M),
            [] (ebur128_state* e) { ebur128_destroy (&e); });

        // Frames are interleaved as libebur128 expects: in stereo, frame 3 occupies entries 6
        // (left) and 7 (right).
        std::vector<float> entrelace ((size_t) tampon.getNumSamples() * canaux);

        for (int i = 0; i < tampon.getNumSamples(); ++i)
            for (unsigned int c = 0; c < canaux; ++c)
                entrelace[(size_t) i * canaux + c] = tampon.getSample ((int) c, i);

        ebur128_add_frames_float (etat.get(), entrelace.data(), (size_t) tampon.getNumSamples());

        MesureReference mesure;
        ebur128_loudness_global (etat.get(), &mesure.integree);
        ebur128_loudness_range (etat.get(), &mesure.plage);
        ebur128_loudness_momentary (etat.get(), &mesure.momentanee);
        return mesure;
    }
}
