#pragma once

#include "processeur/Moteur.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

/** Test signals and a small driver that runs a `Moteur` over whole signals in chosen call sizes. */
namespace essai
{
    using Canal = std::vector<float>;
    using Signal = std::vector<Canal>; // one vector per channel

    inline Canal sinus (double amplitude, double frequenceHz, double fs, int n, double phase = 0.0)
    {
        Canal c (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            c[static_cast<size_t> (i)] = static_cast<float> (
                amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequenceHz * i / fs + phase));
        return c;
    }

    /** Uniform white noise in [-amplitude, amplitude], fixed seed. */
    inline Canal bruit (double amplitude, int n, std::uint32_t graine)
    {
        std::mt19937 generateur (graine);
        std::uniform_real_distribution<double> loi (-amplitude, amplitude);
        Canal c (static_cast<size_t> (n));
        for (auto& v : c)
            v = static_cast<float> (loi (generateur));
        return c;
    }

    inline Canal silence (int n) { return Canal (static_cast<size_t> (n), 0.0f); }

    inline Canal concatener (std::initializer_list<Canal> morceaux)
    {
        Canal c;
        for (const auto& m : morceaux)
            c.insert (c.end(), m.begin(), m.end());
        return c;
    }

    inline int longueur (const Signal& s) { return s.empty() ? 0 : static_cast<int> (s.front().size()); }

    /** Called after each engine call with the index of the call's first sample and its length. */
    struct SansSuivi
    {
        void operator() (int, int) const {}
    };

    /** Runs the engine over the whole signal in place, cutting it into calls whose lengths repeat
        `decoupage` (a single 0 means one call for everything). `sidechain`, when not empty, is cut
        the same way. */
    template <typename Suivi = SansSuivi>
    void traiter (Moteur& moteur, Signal& signal, const Moteur::Reglages& reglages,
                  const std::vector<int>& decoupage = { 0 }, const Signal* sidechain = nullptr,
                  Suivi suivi = {})
    {
        const int total = longueur (signal);
        const int nbCanaux = static_cast<int> (signal.size());
        const int nbSidechain = sidechain != nullptr ? static_cast<int> (sidechain->size()) : 0;

        int debut = 0;
        size_t k = 0;
        do
        {
            const int pas = decoupage[k++ % decoupage.size()];
            const int n = pas <= 0 ? total - debut : std::min (pas, total - debut);

            float* canaux[2] = { nullptr, nullptr };
            for (int c = 0; c < nbCanaux; ++c)
                canaux[c] = signal[static_cast<size_t> (c)].data() + debut;

            const float* canauxSidechain[2] = { nullptr, nullptr };
            for (int c = 0; c < nbSidechain; ++c)
                canauxSidechain[c] = (*sidechain)[static_cast<size_t> (c)].data() + debut;

            moteur.traiter (canaux, nbCanaux, n, reglages, nbSidechain > 0 ? canauxSidechain : nullptr, nbSidechain);
            suivi (debut, n);
            debut += n;
        }
        while (debut < total);
    }

    /** The reference dry path: x delayed by `retard` samples (zeros before), then the one-pole DC
        blocker y = v - x1 + r y1 with r = exp (-2 pi 8 / fs), in double. */
    inline Canal secRetardeSansContinu (const Canal& x, int retard, double fs)
    {
        const double r = std::exp (-2.0 * juce::MathConstants<double>::pi * 8.0 / fs);
        double x1 = 0.0, y1 = 0.0;
        Canal y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double v = i >= static_cast<size_t> (retard) ? x[i - static_cast<size_t> (retard)] : 0.0;
            const double sortie = v - x1 + r * y1;
            x1 = v;
            y1 = sortie;
            y[i] = static_cast<float> (sortie);
        }
        return y;
    }
}
