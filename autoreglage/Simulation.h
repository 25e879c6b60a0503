#pragma once

#include "processeur/Moteur.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>

namespace corvane::autoreglage
{
    /** Gain reduction that the compressor would have applied to a captured buffer: a private
        engine run offline in 64-sample blocks, measured over the loud 300 ms windows only. */
    struct Simulation
    {
        double reductionMax = 0.0;     // dB, mean over the retained windows of each one's largest reduction
        double reductionMoyenne = 0.0; // dB, mean reduction over the blocks of the retained windows
        std::int32_t fenetres = 0;     // retained windows; 0: nothing loud enough was heard

        /** Running totals of one 300 ms window during a run. */
        struct Fenetre
        {
            double reductionMax = 0.0;
            double sommeReductions = 0.0;
            double energie = 0.0;
            std::int32_t blocs = 0;
            std::int64_t echantillons = 0;
        };
    };

    /** Runs a fresh engine with `reglages` over the first one or two channels of `audio` (never
        modified) and measures its reduction. All zero for empty audio or a rate outside the
        engine's accepted range. */
    Simulation simuler (const juce::AudioBuffer<float>& audio, double frequence, const Moteur::Reglages& reglages);

    /** Finds where g (monotonic over [bas, haut]) meets `cible`: the two ends first, then twelve
        halvings; the middle of the last bracket, rounded to a multiple of `pas` when pas > 0. */
    double dichotomie (double bas, double haut, double cible, const std::function<double (double)>& g, double pas);

    /** `reductionMax` of a simulation at a threshold, written into the shared settings record. */
    struct reductionAuSeuil
    {
        Moteur::Reglages* reglages;
        const juce::AudioBuffer<float>* audio;
        const double* frequence;

        double operator() (double seuilDb) const;
    };

    /** The same, with the results at the ends of the threshold range (-40 and 0 dB) taken from
        the caller's cache instead of simulated again. */
    struct evaluerSeuil
    {
        const double* reductionA40;
        const double* reductionA0;
        const reductionAuSeuil* reduction;

        double operator() (double seuilDb) const;
    };
}
