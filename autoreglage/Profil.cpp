/*
 * Turns the running sums a Sonde has gathered into a Profil. Sonde::resultat gates the block
 * energies through sonieIntegree, derives the loudness range with centile, converts the peak and
 * the channel sums, and passes the averaged spectra to mesurerBandes, which sums bins through
 * energieBande. The integrated loudness is computed before the peak-to-loudness gap and the
 * validity flag, because both depend on it.
 */
#include "autoreglage/Profil.h"
#include "autoreglage/Sonde.h"

#include <algorithm>
#include <cmath>

namespace corvane::autoreglage
{
    double sonieBloc (double energie)
    {
        // The 1e-20 floor makes a silent block about −200.7 LUFS instead of −∞. An energy of 1.0
        // gives −0.691 LUFS.
        return 10.0 * std::log10 (std::max (energie, 1.0e-20)) - 0.691;
    }

    SonieFiltree sonieIntegree (const std::vector<double>& blocs, double ecartRelatif)
    {
        SonieFiltree resultat;
        constexpr double porteAbsolue = -70.0; // LUFS

        std::vector<std::int32_t> absolus;
        double somme = 0.0;

        for (size_t i = 0; i < blocs.size(); ++i)
        {
            // Only blocks strictly above −70 LUFS survive. Their indices stay in ascending order,
            // and their energies are summed for the mean.
            if (sonieBloc (blocs[i]) > porteAbsolue)
            {
                absolus.push_back ((std::int32_t) i);
                somme += blocs[i];
            }
        }

        // When no block passes, the result keeps −∞ loudness and an empty list.
        if (absolus.empty())
            return resultat;

        // The relative gate sits below the loudness of the mean energy, not the mean loudness.
        const double sonieAbsolue = sonieBloc (somme / (double) absolus.size());
        // For example, blocks at −20 and −40 LUFS have a mean energy near −23 LUFS. With −10 the
        // gate sits at −33, only the −20 block stays, and the result is −20 LUFS.
        const double porteRelative = sonieAbsolue + ecartRelatif;

        double sommeRetenus = 0.0;

        for (auto i : absolus)
        {
            if (sonieBloc (blocs[(size_t) i]) > porteRelative)
            {
                resultat.retenus.push_back (i);
                sommeRetenus += blocs[(size_t) i];
            }
        }

        // When the relative gate drops every block, the absolute gate's loudness and block list
        // are used instead. With a negative ecartRelatif this cannot happen, because the loudest
        // block is never quieter than the mean energy.
        if (resultat.retenus.empty())
        {
            resultat.sonie = sonieAbsolue;
            resultat.retenus = std::move (absolus);
        }
        else
        {
            resultat.sonie = sonieBloc (sommeRetenus / (double) resultat.retenus.size());
        }

        return resultat;
    }

    double centile (std::vector<double> valeurs, double p)
    {
        if (valeurs.empty())
            return Profil::pasUnNombre;

        // The vector is taken by value, so sorting leaves the caller's copy untouched. For
        // example, five values with p = 0.95 give x = 3.8: the fourth value plus 0.8 of the step
        // to the fifth.
        std::sort (valeurs.begin(), valeurs.end());
        const double x = (double) (valeurs.size() - 1) * p;
        const auto bas = (size_t) std::floor (x);
        const auto haut = (size_t) std::ceil (x);

        if (bas == haut)
            return valeurs[bas];

        return valeurs[bas] + (valeurs[haut] - valeurs[bas]) * (x - (double) bas);
    }

    double energieBande (const std::vector<double>& spectre, int N, double fa, double f1, double f2)
    {
        // Edges round to the nearest bin: with N = 4096 at 48000 Hz, 20 … 60 Hz covers bins 2 … 5.
        // When the first bin lies beyond the last, the sum is 0.
        const auto premier = std::max ((long) std::floor (N * f1 / fa + 0.5), 1L);
        const auto dernier = std::min ({ (long) std::floor (N * f2 / fa + 0.5), (long) (N / 2 - 1),
                                         (long) spectre.size() - 1 });
        double somme = 0.0;

        for (auto i = premier; i <= dernier; ++i)
            somme += spectre[(size_t) i];

        return somme;
    }

    //==============================================================================================
    Profil Sonde::resultat() const
    {
        Profil profil;

        if (! mesurable)
            return profil;

        const double fa = frequenceAnalyse;
        profil.duree = fa > 0.0 ? (double) echantillons / fa : 0.0;

        // Stereo picture. A side far below the mid (identical channels up to rounding) is mono.
        const double rapport = sommeCote / std::max (sommeMilieu, 1.0e-20);

        // Otherwise stereo stays false and coteSurMilieu keeps −∞.
        if (canaux == 2 && rapport >= 1.0e-7)
        {
            profil.stereo = true;
            profil.coteSurMilieu = 10.0 * std::log10 (std::max (rapport, 1.0e-20));
        }

        // The correlation is the left/right cross-sum normalised by both channel energies. A
        // single channel reports 1.
        profil.correlation = canaux == 1 ? 1.0 : sommeLR / std::sqrt (std::max (sommeL * sommeR, 1.0e-20));

        // Loudness: integrated over the 400 ms blocks, range over the 3 s blocks.
        profil.sonieIntegree = sonieIntegree (blocs400, -10.0).sonie;

        const auto selection = sonieIntegree (blocs3s, -20.0);
        std::vector<double> sonies;

        for (auto i : selection.retenus)
            sonies.push_back (sonieBloc (blocs3s[(size_t) i]));

        // With fewer than five kept 3 s blocks, the range stays NaN.
        if (sonies.size() >= 5)
            profil.plageSonie = centile (sonies, 0.95) - centile (sonies, 0.1);

        if (! blocs3s.empty())
            profil.sonieCourtTerme = sonieBloc (blocs3s.back());

        if (! blocs400.empty())
            profil.sonieMomentanee = sonieBloc (blocs400.back());

        // A peak of 0 is floored to −400 dBFS rather than −∞.
        profil.crete = 20.0 * std::log10 (std::max (crete, 1.0e-20));
        profil.ecartCreteSonie = profil.crete - profil.sonieIntegree;

        // Without any FFT frame, the band values keep their defaults and every spectral flag stays
        // false.
        if (trames > 0)
            mesurerBandes (profil, spectreMilieu, spectreCote, (double) trames);

        profil.valide = ! blocs400.empty() && std::isfinite (profil.sonieIntegree);
        return profil;
    }

    void Sonde::mesurerBandes (Profil& profil, const std::vector<double>& milieu, const std::vector<double>& cote,
                               double nbTrames) const
    {
        const int N = tailleFft;
        const double fa = frequenceAnalyse;
        const auto bins = (size_t) (N / 2);
        const bool deuxCanaux = canaux == 2;

        // Average power per frame.
        std::vector<double> M (bins, 0.0), S (bins, 0.0);

        // Bins that the stored spectra lack stay 0.
        for (size_t i = 0; i < bins && i < milieu.size(); ++i)
            M[i] = milieu[i] / nbTrames;

        for (size_t i = 0; i < bins && i < cote.size(); ++i)
            S[i] = cote[i] / nbTrames;

        const auto bande = [&] (const std::vector<double>& spectre, double f1, double f2)
        {
            return energieBande (spectre, N, fa, f1, f2);
        };

        std::array<double, 6> energies {};
        double totalBandes = 0.0;

        for (size_t i = 0; i < 6; ++i)
        {
            energies[i] = bande (M, Profil::limitesBandes[i][0], Profil::limitesBandes[i][1]);
            totalBandes += energies[i];
        }

        // Each share is relative to the six bands' total, not the whole spectrum. Bands with no
        // energy sit at the −40 dB floor.
        for (size_t i = 0; i < 6; ++i)
            profil.bandes[i] = totalBandes > 0.0
                                   ? std::max (10.0 * std::log10 (std::max (energies[i] / totalBandes, 1.0e-20)), -40.0)
                                   : -40.0;

        profil.spectreValide = totalBandes > 0.0;

        double total = 0.0;

        // The total spans every bin, including bin 0 and the bins outside the six bands, and adds
        // the side spectrum when there are two channels.
        for (size_t i = 0; i < bins; ++i)
            total += M[i] + (deuxCanaux ? S[i] : 0.0);

        if (deuxCanaux)
        {
            // The mid energy is floored at 1e-20 before the division, so silent lows give a finite
            // ratio.
            profil.coteGraves = 10.0 * std::log10 (std::max (bande (S, 20.0, 150.0) / std::max (bande (M, 20.0, 150.0), 1.0e-20),
                                                             1.0e-20));

            for (size_t i = 0; i < 6; ++i)
            {
                const double f1 = Profil::limitesBandes[i][0], f2 = Profil::limitesBandes[i][1];
                const double r = bande (S, f1, f2) / std::max (bande (M, f1, f2), 1.0e-30);
                profil.coteBandes[i] = std::max (10.0 * std::log10 (std::max (r, 1.0e-20)), -60.0);
            }

            // Side validity follows the total of the mid bands, not the side's own energy.
            profil.spectreCoteValide = totalBandes > 0.0;
        }
        else
        {
            // A single channel reports −40 dB here and leaves coteBandes and spectreCoteValide at
            // their defaults.
            profil.coteGraves = -40.0;
        }

        // Shares of the whole spectrum; 0 / 0 (an empty spectrum) stays NaN, as spectreNonVide says.
        const auto part = [&] (double f1, double f2)
        {
            const double e = bande (M, f1, f2) + (deuxCanaux ? bande (S, f1, f2) : 0.0);
            const double r = e / total;
            return 10.0 * std::log10 (std::isnan (r) ? r : std::max (r, 1.0e-20));
        };

        // These shares include the side energy, unlike the band shares above.
        profil.part200a500 = part (200.0, 500.0);
        profil.part2000a5000 = part (2000.0, 5000.0);
        profil.spectreNonVide = total > 0.0;
    }
}
