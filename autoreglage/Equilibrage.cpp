/*
 * Estimates, in power terms, how a set of measured tracks sums when the selected tracks take a
 * common gain offset. The free functions turn a profile into an unweighted power and estimate the
 * peak of a sum from per-track peaks and levels. Equilibrage combines them: gainPiste gives each
 * selected track its clamped gain, and niveauMix and creteMix sum the tracks. The two test
 * factories wrap copies of the balance in predicates of the offset.
 */
#include "autoreglage/Equilibrage.h"

#include <algorithm>
#include <cmath>

namespace corvane::autoreglage
{
    double niveauCorrige (const Profil& profil)
    {
        // A track without finite loudness gets −200 dB, which estimerCreteMix skips because it
        // lies below −150.
        if (! std::isfinite (profil.sonieIntegree))
            return -200.0;

        // The mean square of the K-weighted signal.
        const double niveauK = profil.sonieIntegree + 0.691;

        if (! profil.spectreValide)
            return niveauK;

        // The K-weighting's gain in each of the six bands, dB.
        constexpr double gainsK[6] = { -4.0, -0.5, 0.0, 0.5, 3.5, 4.0 };
        // Summing each band's share times its K gain gives the mean gain the weighting applied,
        // and dividing it out leaves the unweighted power. For example, all energy in 2000 … 6000
        // Hz (share 0 dB, the other bands at the −40 floor) sums to about 2.24, so about 3.5 dB
        // comes off.
        double gainMoyen = 0.0;

        for (size_t i = 0; i < 6; ++i)
            gainMoyen += std::pow (10.0, (profil.bandes[i] + gainsK[i]) / 10.0);

        return niveauK - 10.0 * std::log10 (std::max (gainMoyen, 1.0e-30));
    }

    double estimerCreteMix (const std::vector<double>& cretes, const std::vector<double>& niveaux)
    {
        // Vectors of unequal length are cut to the shorter one.
        const size_t n = std::min (cretes.size(), niveaux.size());
        double puissance = 0.0, facteursCrete = 0.0;
        double plusHaute = -200.0;

        for (size_t i = 0; i < n; ++i)
        {
            const double crete = cretes[i], niveau = niveaux[i];

            if (! std::isfinite (crete) || ! std::isfinite (niveau) || niveau < -150.0)
                continue;

            // Each track is weighted by its linear power, so the crest factor of a loud track
            // dominates. For example, two tracks at −18 dB with peaks at −6 give a −15 dB sum and
            // a 12 + 2 = 14 dB margin, so −1 dBFS, which beats the −5 floor.
            const double poids = std::pow (10.0, niveau / 10.0);
            puissance += poids;
            facteursCrete += std::max (crete - niveau, 0.0) * poids;
            plusHaute = std::max (plusHaute, crete);
        }

        if (puissance == 0.0)
            return -200.0;

        const double marge = std::clamp (facteursCrete / puissance + 2.0, 6.0, 24.0);
        return std::max (plusHaute + 1.0, 10.0 * std::log10 (std::max (puissance, 1.0e-20)) + marge);
    }

    //==============================================================================================
    void Equilibrage::selectionner (int i, bool selectionnee)
    {
        if (i < 0)
            return;

        // Track 37, for instance, lands in word 1, bit 5. The resize pads new words with 0, so
        // tracks never set read as unselected.
        const auto mot = (size_t) i / 32;
        const auto bit = std::uint32_t (1) << ((unsigned) i % 32);

        if (selection.size() <= mot)
            selection.resize (mot + 1, 0);

        selection[mot] = selectionnee ? (selection[mot] | bit) : (selection[mot] & ~bit);
    }

    bool Equilibrage::estSelectionnee (int i) const
    {
        const auto mot = (size_t) i / 32;
        return i >= 0 && mot < selection.size() && ((selection[mot] >> ((unsigned) i % 32)) & 1u) != 0;
    }

    double Equilibrage::decalage (int i) const
    {
        return i >= 0 && (size_t) i < decalages.size() ? decalages[(size_t) i] : 0.0;
    }

    double Equilibrage::niveau (int i) const
    {
        return i >= 0 && (size_t) i < niveaux.size() ? niveaux[(size_t) i] : 0.0;
    }

    double Equilibrage::limiteGain (int i) const
    {
        constexpr double sansLimite = 1000.0;
        const auto& piste = pistes[(size_t) i];

        // The ceiling minus the track's peak is the gain that puts that peak on the ceiling: a
        // ceiling of −1 dBFS and a peak of −7 give 6 dB.
        if (plafondActif && piste.categorie != CategoriePiste::kick && std::isfinite (piste.profil.crete))
            return plafond - piste.profil.crete;

        return sansLimite;
    }

    double Equilibrage::gainPiste (int i, double x) const
    {
        const auto& piste = pistes[(size_t) i];
        // The ceiling caps the gain first and the track's own range is applied after it, so
        // gainMin can lift the gain past the ceiling's limit.
        const double m = std::min (limiteGain (i), x + decalage (i));

        // The upper bound wins when the range is inverted.
        if (m > piste.gainMax)
            return piste.gainMax;

        if (m < piste.gainMin)
            return piste.gainMin;

        return m;
    }

    double Equilibrage::niveauMix (double x) const
    {
        double somme = 0.0;

        for (int i = 0; i < (int) pistes.size(); ++i)
        {
            const auto& piste = pistes[(size_t) i];

            // A selected track counts at its base level plus its gain, whatever its category. Only
            // unselected tracks are filtered by bus, validity and finite loudness.
            if (estSelectionnee (i))
                somme += std::pow (10.0, (gainPiste (i, x) + niveau (i)) / 10.0);
            else if (piste.categorie != CategoriePiste::bus && piste.profil.valide && std::isfinite (piste.profil.sonieIntegree))
                somme += std::pow (10.0, piste.profil.sonieIntegree / 10.0);
        }

        return 10.0 * std::log10 (std::max (somme, 1.0e-30)) + ecart;
    }

    double Equilibrage::creteMix (double x) const
    {
        std::vector<double> cretes, niveauxPistes;

        for (int i = 0; i < (int) pistes.size(); ++i)
        {
            const auto& piste = pistes[(size_t) i];

            // Unlike in niveauMix, bus tracks and tracks without a valid profile or finite peak
            // are left out here even when selected.
            if (piste.categorie == CategoriePiste::bus || ! piste.profil.valide || ! std::isfinite (piste.profil.crete))
                continue;

            const bool choisie = estSelectionnee (i);
            const double gain = choisie ? gainPiste (i, x) : 0.0;
            cretes.push_back (piste.profil.crete + gain);
            // Peak and level move by the same gain, so each track keeps its crest factor.
            niveauxPistes.push_back ((choisie ? niveau (i) : niveauCorrige (piste.profil)) + gain);
        }

        return estimerCreteMix (cretes, niveauxPistes);
    }

    std::function<bool (double)> Equilibrage::testPlafond() const
    {
        return [copie = *this] (double x) { return copie.plafond > copie.creteMix (x); };
    }

    std::function<bool (double)> Equilibrage::testCible (double cible, double decalageCible) const
    {
        // niveauMix never falls as x rises, because every gainPiste is nondecreasing in x. The
        // test is therefore true below some offset and false above it.
        return [copie = *this, cible, decalageCible] (double x) { return cible > copie.niveauMix (x) + decalageCible; };
    }
}
