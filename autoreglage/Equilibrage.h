#pragma once

#include "autoreglage/Classification.h"
#include "autoreglage/Profil.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace corvane::autoreglage
{
    /** One track of a multi-track level balance. */
    struct PisteMix
    {
        Profil profil;                                  // its sound profile
        CategoriePiste categorie = CategoriePiste::autre; // `bus` never counts in a sum; `kick` ignores the ceiling
        double gainMin = -1000.0;                       // dB, the lowest gain the track may take
        double gainMax = 1000.0;                        // dB, the highest
    };

    /** Unweighted power of a track, dB: its integrated loudness with the K-weighting's gain in
        each band taken out according to its band shares; −200 when the loudness is not finite. */
    double niveauCorrige (const Profil& profil);

    /** Peak of a sum of tracks, dBFS, from their peaks and levels (dB, pairwise): the power sum
        plus the power-weighted mean crest factor and 2 dB (held within 6 … 24 dB), never less than
        1 dB above the loudest single peak. Pairs with a value that is not finite or a level below
        −150 dB are skipped; with none left, −200. */
    double estimerCreteMix (const std::vector<double>& cretes, const std::vector<double>& niveaux);

    /** Level balance of several measured tracks under a common gain offset x (dB).

        The selected tracks take the gain x + their offset, held under the ceiling (when it is on)
        and within their own range; the others keep their measured level. `niveauMix` and
        `creteMix` estimate the sum; the tests tell whether an offset keeps it under the ceiling or
        a target, for whatever search the caller runs. A per-track value missing from `decalages`
        or `niveaux` counts as 0, and a track beyond `selection` is not selected.
    */
    class Equilibrage
    {
    public:
        std::vector<PisteMix> pistes;
        std::vector<std::uint32_t> selection;   // bit i % 32 of word i / 32: track i is being set
        std::vector<double> decalages;          // dB, per track, added to the common offset
        std::vector<double> niveaux;            // dB, per track, base level of a selected track
        double plafond = 0.0;                   // dBFS
        bool plafondActif = false;
        double ecart = 0.0;                     // dB, added to the summed level

        /** Marks track i as selected or not, growing `selection` as needed. */
        void selectionner (int i, bool selectionnee);
        bool estSelectionnee (int i) const;

        /** Highest gain the ceiling leaves track i (dB); 1000 when nothing limits it. */
        double limiteGain (int i) const;

        /** The gain of track i for the common offset x, dB. */
        double gainPiste (int i, double x) const;

        /** Level of the sum of the tracks for the common offset x, dB. */
        double niveauMix (double x) const;

        /** Estimated peak of the sum of the tracks for the common offset x, dBFS. */
        double creteMix (double x) const;

        /** plafond > creteMix (x), strictly. The test holds a copy of this balance. */
        std::function<bool (double)> testPlafond() const;

        /** cible > niveauMix (x) + decalageCible, strictly. The test holds a copy of this balance. */
        std::function<bool (double)> testCible (double cible, double decalageCible) const;

    private:
        double decalage (int i) const;
        double niveau (int i) const;
    };
}
