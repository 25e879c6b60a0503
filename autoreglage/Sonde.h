#pragma once

#include "autoreglage/Profil.h"
#include "autoreglage/Reechantillonneur.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace corvane::autoreglage
{
    /** Sound analyser: one pass over a captured buffer that gathers everything the sound profile
        needs.

        The signal is first brought to a rate of the 48 kHz family (12, 24, 48, 96 or 192 kHz) when
        the ratio allows, so that the K-weighting and the band edges are those they were designed
        for. Then, per sample: BS.1770 K-weighting into a ring from which the energies of
        overlapping 400 ms and 3 s blocks are taken, a Catmull-Rom interpolated peak, whole-input
        mid/side/left/right energy sums, and Hann-windowed, half-overlapped power spectra of mid and
        side summed over all frames.

        Cycle: construct, `preparer` once, `ajouter` (or `traiter`) for the signal, `resultat`. Lives
        for one analysis, on one thread. Allocation happens in `preparer`, in the growth of the
        block lists and in the resampled vectors; the per-sample work allocates nothing.
    */
    class Sonde
    {
    public:
        /** One K-weighting stage, direct form I. Default: identity. */
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0;
            double a1 = 0.0, a2 = 0.0;
            double x1 = 0.0, x2 = 0.0;
            double y1 = 0.0, y2 = 0.0;

            double traiter (double x) noexcept
            {
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                return y;
            }

            void effacer() noexcept { x1 = x2 = y1 = y2 = 0.0; }
        };

        Sonde() = default;

        /** Plans the analysis for an input rate (0 or below means 48000 Hz) and a channel count:
            analysis rate and resampling, K-weighting, block and FFT geometry, tables; then resets.
            A rate outside the engine's accepted range (`Moteur::frequenceAcceptee`) leaves the
            analyser unusable: it then ignores every feed and reports an invalid profile. */
        void preparer (double frequenceEntree, int nbCanaux);

        /** Clears every running state; keeps the plan. */
        void reinitialiser();

        /** Feeds n samples at the input rate: resamples when planned, then measures. `droite` may
            be null (the left channel stands for both). */
        void ajouter (const float* gauche, const float* droite, int n);

        /** Measures n samples already at `frequenceAnalyse`. `droite` may be null. */
        void traiter (const float* gauche, const float* droite, int n);

        /** Energy of the last n K-weighted samples: the per-channel mean squares, summed. */
        double moyenneCarree (int n) const;

        /** Windows the last N samples of a ring (oldest first), transforms them and adds their power
            per bin to `spectre`. */
        void analyserTrame (const std::vector<float>& anneau, std::vector<double>& spectre);

        /** In-place forward FFT of N values (kernel e^(−2πi·kn/N), no scaling). */
        void fft (std::vector<double>& reel, std::vector<double>& imaginaire) const;

        /** The sound profile of everything fed since the reset. */
        Profil resultat() const;

        /** The spectral fields of a profile from summed mid and side spectra and their frame count. */
        void mesurerBandes (Profil& profil, const std::vector<double>& milieu, const std::vector<double>& cote,
                            double nbTrames) const;

        /** The K-weighting stages (pre-filter shelf and RLB high-pass) computed for a rate. */
        static void calculerPonderationK (double fa, Biquad& plateau, Biquad& passeHaut);

        /** The stages published in ITU-R BS.1770 for 48 kHz. */
        static void ponderationK48k (Biquad& plateau, Biquad& passeHaut);

        //==========================================================================================
        double frequence = 48000.0;                        // input rate, Hz
        bool reechantillonne = false;                      // the input is resampled before measuring
        std::array<Reechantillonneur, 2> reechantillonneurs;
        std::array<std::vector<float>, 2> tamponsReech;    // resampled channels of the current feed
        std::vector<double> cosinus, sinus;                // FFT twiddles, `tailleFft` entries each
        double frequenceAnalyse = 48000.0;                 // rate of the measured signal, Hz
        std::int32_t canaux = 2;                           // channels measured, 1 or 2
        std::array<Biquad, 4> filtresK;                    // shelf 0, shelf 1, high-pass 0, high-pass 1
        std::int32_t bloc400 = 0, pas400 = 0;              // samples
        std::int32_t bloc3s = 0, pas3s = 0;                // samples
        std::array<std::vector<float>, 2> anneauxK;        // K-weighted samples, up to `bloc3s` each
        std::int32_t positionK = 0;                        // next write index of both K rings
        std::vector<double> blocs400;                      // energy of each 400 ms block, in time order
        std::vector<double> blocs3s;                       // energy of each 3 s block, in time order
        float historiques[2][4] {};                        // last four inputs per channel, oldest first
        double crete = 0.0;                                // largest sample or interpolated point, linear
        double sommeMilieu = 0.0, sommeCote = 0.0, sommeLR = 0.0, sommeL = 0.0, sommeR = 0.0;
        std::int32_t tailleFft = 4096;                     // N
        std::int32_t pasFft = 2048;                        // N / 2
        std::vector<float> fenetre;                        // symmetric Hann, N values
        std::vector<float> anneauMilieu, anneauCote;       // last N mid and side samples
        std::int32_t positionFft = 0;                      // next write index of both rings
        std::vector<double> re, im;                        // FFT work buffer
        std::vector<double> spectreMilieu, spectreCote;    // power per bin, N / 2 bins, summed over frames
        std::int32_t trames = 0;                           // FFT frames analysed
        std::int64_t echantillons = 0;                     // samples measured since the reset
        bool mesurable = false;                            // `preparer` found a rate it can measure at
    };

    /** The whole analysis of a buffer at its rate: channels 0 and 1 (others are ignored). A buffer
        without channels or a rate that is not finite gives an invalid profile. */
    Profil analyserSon (const juce::AudioBuffer<float>& tampon, double frequence);
}
