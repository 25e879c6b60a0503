#pragma once

#include <cstdint>
#include <vector>

namespace corvane::autoreglage
{
    /** Converts one channel from its own sample rate by the rational factor haut/bas (L/M), with a
        Kaiser-windowed sinc split into L polyphase branches of 64 taps each.

        Output k sits at input time M·k / L and combines the 64 inputs around it (t − 31 … t + 32,
        inputs before the first one count as zeros), so it is produced only once input t + 32 has
        arrived. There is no flush: a pass yields slightly fewer than (inputs) × L / M outputs.

        Cycle: construct, `preparer` once (the only allocation of the filter), then `traiter` with
        the whole channel; `reinitialiser` starts a new stream with the same design.
    */
    class Reechantillonneur
    {
    public:
        Reechantillonneur() = default;

        /** Designs the filter for the factors L (interpolation) and M (decimation), both at least 1
            and at most 1024 once reduced, then resets the stream. */
        void preparer (int haut, int bas);

        /** Empties the input ring and the counters; keeps the design. */
        void reinitialiser();

        /** Feeds n inputs and appends to `sortie` every output they complete. */
        void traiter (const float* entree, int n, std::vector<float>& sortie);

        std::int32_t haut = 1;                 // interpolation factor L
        std::int32_t bas = 1;                  // decimation factor M
        std::int32_t prises = 64;              // taps per polyphase branch
        std::vector<float> coefficients;       // L rows of `prises` taps, each row in reversed order
        std::vector<float> historique;         // the last 64 inputs, stored twice (128 entries)
        std::int32_t ecriture = 0;             // next write index of the ring, 0 … 63
        std::int64_t entrees = 0;              // inputs received since the reset
        std::int64_t sorties = 0;              // outputs produced since the reset
    };

    /** Modified Bessel function of the first kind, order 0, for x ≥ 0 (power series). */
    double besselI0 (double x);
}
