#include "autoreglage/Auto.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::autoreglage
{
    namespace
    {
        constexpr double dureeEcouteSecondes = 6.0;

        // -60 dBFS: quieter blocks are not worth analysing and are skipped.
        constexpr float seuilAudible = 0.001f;
    }

    void Auto::preparerEcoute (double frequenceHz, int nbCanauxEntree)
    {
        const std::lock_guard<std::mutex> garde (verrou);

        const int canaux = std::clamp (nbCanauxEntree, 1, 2);

        // A rate that cannot be one leaves a buffer of no samples, which no listening can start
        // with, rather than a length computed from NaN or a negative number.
        const auto longueurVoulue = std::ceil (frequenceHz * dureeEcouteSecondes);
        const bool frequenceValide = std::isfinite (frequenceHz) && frequenceHz > 0.0
                                     && longueurVoulue <= static_cast<double> (std::numeric_limits<int>::max());
        const double f = frequenceValide ? frequenceHz : 0.0;
        const int longueur = frequenceValide ? static_cast<int> (longueurVoulue) : 0;

        const bool memeTaille = canaux == tamponEcoute.getNumChannels() && longueur == tamponEcoute.getNumSamples();

        if (std::abs (f - frequence) <= 0.5 && memeTaille)
            return;

        ecoute.store (false);

        if (! memeTaille)
            tamponEcoute.setSize (canaux, longueur, false, false, false);

        frequence = f;
        position.store (0);
    }

    void Auto::capturer (const juce::AudioBuffer<float>& bloc) noexcept
    {
        if (! ecoute.load())
            return;

        const int n = bloc.getNumSamples();
        const int debut = position.load();
        const int libre = tamponEcoute.getNumSamples() - debut;
        const int canauxBloc = bloc.getNumChannels();

        if (n <= 0 || libre <= 0 || canauxBloc <= 0)
            return;

        float crete = 0.0f;
        for (int c = 0; c < canauxBloc; ++c)
            crete = std::max (crete, bloc.getMagnitude (c, 0, n));

        if (crete < seuilAudible)
            return;

        const int k = std::min (n, libre);
        for (int j = 0; j < tamponEcoute.getNumChannels(); ++j)
            tamponEcoute.copyFrom (j, debut, bloc, std::min (j, canauxBloc - 1), 0, k);

        // Published after the samples it covers: a reader that sees it may read all of them.
        const int fin = debut + k;
        position.store (fin);

        if (fin >= tamponEcoute.getNumSamples())
            ecoute.store (false);
    }
}
