#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <random>

/** Program material for the auto-adjust tests and benchmarks. */
namespace programmes
{
    constexpr double pi = 3.14159265358979323846;

    /** A voice-like phrase: harmonics of a pitch gliding between 150 and 250 Hz, amplitudes
        1/sqrt(n) up to 12 kHz (the body between 150 Hz and 2 kHz, a presence above, nothing below
        the pitch); syllables of 120 ms with 80 ms 12 dB down between them; phrase levels stepping
        through 0, -4, -8 and -2 dB every 0.75 s. The same in every channel (a centred image).
        `crete` scales the loudest syllables' peaks (linear). */
    inline juce::AudioBuffer<float> voix (int canaux, double fs, double secondes, double crete)
    {
        const int n = static_cast<int> (std::lround (secondes * fs));
        juce::AudioBuffer<float> tampon (canaux, n);
        const double niveauxPhrases[] = { 0.0, -4.0, -8.0, -2.0 };

        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs;
            const double hauteur = 200.0 + 50.0 * std::sin (2.0 * pi * 0.4 * t);
            phase += 2.0 * pi * hauteur / fs;

            double x = 0.0;
            for (int h = 1; h * hauteur < 12000.0; ++h)
                x += std::sin (h * phase + 0.7 * h) / std::sqrt (static_cast<double> (h));

            const bool creux = std::fmod (t, 0.2) >= 0.12;
            const double phrase = niveauxPhrases[static_cast<int> (t / 0.75) % 4];
            const double gain = std::pow (10.0, (phrase + (creux ? -12.0 : 0.0)) / 20.0);
            const auto y = static_cast<float> (crete * 0.17 * x * gain);

            for (int c = 0; c < canaux; ++c)
                tampon.setSample (c, i, y);
        }
        return tampon;
    }

    /** A steady sine in every channel. */
    inline juce::AudioBuffer<float> sinus (int canaux, double fs, double secondes, double f, double amplitude)
    {
        const int n = static_cast<int> (std::lround (secondes * fs));
        juce::AudioBuffer<float> tampon (canaux, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < canaux; ++c)
                tampon.setSample (c, i, static_cast<float> (amplitude * std::sin (2.0 * pi * f * i / fs)));
        return tampon;
    }

    /** Independent white noise in each channel, uniform in [-amplitude, amplitude]. */
    inline juce::AudioBuffer<float> bruit (int canaux, double fs, double secondes, double amplitude, std::uint32_t graine)
    {
        const int n = static_cast<int> (std::lround (secondes * fs));
        std::mt19937 generateur (graine);
        std::uniform_real_distribution<float> loi (static_cast<float> (-amplitude), static_cast<float> (amplitude));
        juce::AudioBuffer<float> tampon (canaux, n);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < n; ++i)
                tampon.setSample (c, i, loi (generateur));
        return tampon;
    }
}
