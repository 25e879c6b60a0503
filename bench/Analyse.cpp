#include "autoreglage/Sonde.h"

#include <benchmark/benchmark.h>

#include <random>

// The sound analysis of what auto-adjust hears (6 s of stereo) at the usual host rates. The
// "tempsReel" counter is the real-time factor: seconds of audio analysed per second of wall time.
namespace
{
    constexpr double secondes = 6.0;

    juce::AudioBuffer<float> bruit (double frequence)
    {
        const int n = (int) (secondes * frequence);
        juce::AudioBuffer<float> tampon (2, n);
        std::mt19937 generateur (1);
        std::uniform_real_distribution<float> loi (-0.5f, 0.5f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                tampon.setSample (c, i, loi (generateur));

        return tampon;
    }

    void analyse (benchmark::State& etat)
    {
        const auto frequence = (double) etat.range (0);
        const auto tampon = bruit (frequence);

        for (auto _ : etat)
        {
            auto profil = corvane::autoreglage::analyserSon (tampon, frequence);
            benchmark::DoNotOptimize (profil);
        }

        etat.counters["tempsReel"] = benchmark::Counter (secondes * (double) etat.iterations(), benchmark::Counter::kIsRate);
    }
}

BENCHMARK (analyse)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
