#include "autoreglage/Reechantillonneur.h"

#include <cmath>

namespace corvane::autoreglage
{
    double besselI0 (double x)
    {
        // Σ ((x/2)^k / k!)², each term from the previous one; 79 terms are far more than the
        // Kaiser window's β ever needs.
        double terme = 1.0;
        double somme = 1.0;

        for (int k = 1; k <= 79; ++k)
        {
            const double facteur = x / (2.0 * k);
            terme *= facteur * facteur;
            somme += terme;

            if (terme < 1.0e-14 * somme)
                break;
        }

        return somme;
    }

    void Reechantillonneur::preparer (int hautVoulu, int basVoulu)
    {
        haut = hautVoulu;
        bas = basVoulu;
        prises = 64;

        constexpr double pi = 3.14159265358979323846;
        constexpr double beta = 7.85726; // Kaiser window: about 80 dB of stop-band rejection
        const int moitie = prises / 2;

        // Cut-off in cycles per input sample: the lower of the two Nyquist frequencies.
        const double coupure = 0.5 * std::fmin (1.0, (double) haut / (double) bas);

        // Prototype low-pass, sampled L times per input sample.
        const int longueur = prises * haut + 1;
        std::vector<double> prototype ((size_t) longueur);
        const double centre = (double) (moitie * haut);
        const double besselBeta = besselI0 (beta);

        for (int i = 0; i < longueur; ++i)
        {
            const double u = (i - centre) / haut;
            const double sinc = std::abs (u) < 1.0e-12 ? 2.0 * coupure
                                                       : std::sin (2.0 * pi * coupure * u) / (pi * u);
            const double w = (i - centre) / centre;
            const double kaiser = std::abs (w) <= 1.0 ? besselI0 (beta * std::sqrt (1.0 - w * w)) / besselBeta
                                                      : 0.0;
            prototype[(size_t) i] = kaiser * sinc;
        }

        // Polyphase split. Each branch is normalised to unit gain at 0 Hz, so that a constant input
        // comes out unchanged whatever the fractional position, and stored in reversed order so
        // that tap j multiplies the j-th oldest input of the ring.
        coefficients.assign ((size_t) (haut * prises), 0.0f);

        for (int p = 0; p < haut; ++p)
        {
            double somme = 0.0;

            for (int j = 0; j < prises; ++j)
                somme += prototype[(size_t) (p + haut * (prises - 1 - j))];

            for (int j = 0; j < prises; ++j)
                coefficients[(size_t) (p * prises + j)] = (float) (prototype[(size_t) (p + haut * (prises - 1 - j))] / somme);
        }

        reinitialiser();
    }

    void Reechantillonneur::reinitialiser()
    {
        historique.assign ((size_t) (2 * prises), 0.0f);
        ecriture = 0;
        entrees = 0;
        sorties = 0;
    }

    void Reechantillonneur::traiter (const float* entree, int n, std::vector<float>& sortie)
    {
        if (entree == nullptr || n < 1 || coefficients.empty())
            return;

        const int moitie = prises / 2;
        const std::int64_t L = haut;
        const std::int64_t M = bas;

        for (int i = 0; i < n; ++i)
        {
            // The ring is written twice, so the last 64 inputs are always contiguous from `ecriture`.
            historique[(size_t) ecriture] = entree[i];
            historique[(size_t) (ecriture + prises)] = entree[i];
            ecriture = (ecriture + 1) % prises;
            const std::int64_t indice = entrees++;

            // Every output whose right half of the filter has now arrived.
            for (;;)
            {
                const std::int64_t position = M * sorties;
                const std::int64_t t = position / L;

                if (t + moitie > indice)
                    break;

                const float* x = historique.data() + ecriture;
                const float* h = coefficients.data() + (size_t) ((position - L * t) * prises);

                // Four running sums in double, so that the additions do not wait on each other.
                double sommes[4] = {};

                for (int j = 0; j < prises; j += 4)
                    for (int v = 0; v < 4; ++v)
                        sommes[v] += (double) x[j + v] * (double) h[j + v];

                sortie.push_back ((float) ((sommes[0] + sommes[1]) + (sommes[2] + sommes[3])));
                ++sorties;
            }
        }
    }
}
