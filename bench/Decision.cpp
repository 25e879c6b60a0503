// The whole auto-adjust decision on 6 s of stereo audio, the time the user waits on the spinning
// button: the cheapest case (both ends of the threshold range decide: 3 simulations) and the worst
// (the full search: 15 simulations), at 44.1, 48 and 96 kHz.

#include "autoreglage/Decision.h"
#include "autoreglage/Simulation.h"
#include "tests/commun/Programmes.h"

#include <benchmark/benchmark.h>

using namespace corvane::autoreglage;

namespace
{
    /** How many engine runs the decision makes on this audio for a voice (target 4 dB, 3:1),
        found from the two end simulations, independently of the decision itself. */
    int simulationsAttendues (const juce::AudioBuffer<float>& audio, double fs)
    {
        Moteur::Reglages r;
        r.ratio = 3.0f;
        r.relache = 0.4f;
        r.filtre = 80.0f;
        r.seuil = -40.0f;
        const auto a40 = simuler (audio, fs, r).reductionMax;
        r.seuil = 0.0f;
        const auto a0 = simuler (audio, fs, r).reductionMax;
        return (4.0 >= a40 || a0 >= 4.0) ? 3 : 15;
    }

    void decision (benchmark::State& etat, bool pireCas)
    {
        const auto fs = static_cast<double> (etat.range (0));
        // A voice-like program makes the search run in full; a steady +12 dBFS tone reaches the
        // target at the highest threshold already.
        const auto audio = pireCas ? programmes::voix (2, fs, 6.0, 0.5) : programmes::sinus (2, fs, 6.0, 1000.0, 4.0);

        for (auto _ : etat)
            benchmark::DoNotOptimize (calculerReglages (audio, fs, "Lead Vox"));

        etat.counters["simulations"] = simulationsAttendues (audio, fs);
        etat.counters["tempsReel"] = benchmark::Counter (6.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    void BM_DecisionMeilleurCas (benchmark::State& etat) { decision (etat, false); }
    void BM_DecisionPireCas (benchmark::State& etat) { decision (etat, true); }
}

BENCHMARK (BM_DecisionMeilleurCas)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecisionPireCas)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
