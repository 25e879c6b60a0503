#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::autoreglage
{
    /** What the sound analyser reports about a buffer: loudness after ITU-R BS.1770 (gated
        integrated, last short-term and momentary, a loudness range by EBU Tech 3342's percentile
        rule), the interpolated peak, the stereo picture and the spectral balance of the mid signal.

        Missing data shows in the values rather than in an error: −∞ loudness, NaN range, flags
        left false. Levels are in dB (LUFS, dBFS, LU).
    */
    struct Profil
    {
        static constexpr double moinsInfini = -std::numeric_limits<double>::infinity();
        static constexpr double pasUnNombre = std::numeric_limits<double>::quiet_NaN();

        /** The six analysis bands, Hz: 20 … 60, 60 … 150, 150 … 400, 400 … 2000, 2000 … 6000,
            6000 … 14000. */
        static constexpr std::array<std::array<double, 2>, 6> limitesBandes { { { 20.0, 60.0 },
                                                                                 { 60.0, 150.0 },
                                                                                 { 150.0, 400.0 },
                                                                                 { 400.0, 2000.0 },
                                                                                 { 2000.0, 6000.0 },
                                                                                 { 6000.0, 14000.0 } } };

        Profil() = default;

        bool valide = false;                       // a 400 ms block was measured and the loudness is finite
        double duree = 0.0;                        // s, samples measured / analysis rate
        bool stereo = false;                       // two channels with side energy ≥ 1e-7 × mid energy
        double sonieIntegree = moinsInfini;        // LUFS, gated integrated loudness
        double sonieCourtTerme = moinsInfini;      // LUFS, the last 3 s block
        double sonieMomentanee = moinsInfini;      // LUFS, the last 400 ms block
        double crete = moinsInfini;                // dBFS, interpolated peak
        double ecartCreteSonie = pasUnNombre;      // dB, crete − sonieIntegree
        double plageSonie = pasUnNombre;           // LU, loudness range of the 3 s blocks
        double coteSurMilieu = moinsInfini;        // dB, side energy relative to mid energy
        double correlation = 1.0;                  // left/right, −1 … 1
        bool spectreValide = false;                // the six mid bands hold energy
        std::array<double, 6> bandes {};           // dB, share of each band in the bands' mid energy, floor −40
        bool spectreNonVide = false;               // the whole mid + side spectrum holds energy
        double coteGraves = -40.0;                 // dB, side/mid energy from 20 to 150 Hz
        double part200a500 = 0.0;                  // dB, share of 200 … 500 Hz in the whole spectrum
        double part2000a5000 = 0.0;                // dB, share of 2000 … 5000 Hz in the whole spectrum
        bool spectreCoteValide = false;            // side bands were measured
        std::array<double, 6> coteBandes {};       // dB, side/mid energy per band, floor −60
    };

    /** Result of the two-stage gating: the loudness and the indices of the blocks kept. */
    struct SonieFiltree
    {
        double sonie = Profil::moinsInfini;        // LUFS
        std::vector<std::int32_t> retenus;         // ascending
    };

    /** Loudness of one block energy (a mean square summed over channels), LUFS. */
    double sonieBloc (double energie);

    /** BS.1770 gating of block energies: an absolute gate at −70 LUFS, then a relative gate
        `ecartRelatif` below the loudness of what passed the first (−10 for the integrated loudness,
        −20 for the loudness range's selection). Both gates are strict. */
    SonieFiltree sonieIntegree (const std::vector<double>& blocs, double ecartRelatif);

    /** Percentile p (0 … 1) with linear interpolation between the sorted values; NaN when empty. */
    double centile (std::vector<double> valeurs, double p);

    /** Sum of the bins of a power spectrum (N / 2 bins at the rate fa) from f1 to f2, both edge
        bins included; bin 0 and bin N / 2 are never counted. */
    double energieBande (const std::vector<double>& spectre, int N, double fa, double f1, double f2);
}
