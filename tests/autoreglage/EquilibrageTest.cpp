#include "autoreglage/Equilibrage.h"
#include "autoreglage/Sonde.h"
#include "commun/JuceGtest.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::autoreglage;

namespace
{
    Profil profilMesure (double sonie, double crete, bool valide = true)
    {
        Profil p;
        p.valide = valide;
        p.sonieIntegree = sonie;
        p.crete = crete;
        return p;
    }

    PisteMix piste (double sonie, double crete, CategoriePiste categorie = CategoriePiste::autre,
                    double gainMin = -30.0, double gainMax = 30.0)
    {
        PisteMix p;
        p.profil = profilMesure (sonie, crete);
        p.categorie = categorie;
        p.gainMin = gainMin;
        p.gainMax = gainMax;
        return p;
    }

    double somme (std::initializer_list<double> niveaux)
    {
        double s = 0.0;

        for (double l : niveaux)
            s += std::pow (10.0, l / 10.0);

        return 10.0 * std::log10 (s);
    }
}

TEST (Equilibrage, NiveauCorrige)
{
    EXPECT_EQ (niveauCorrige (profilMesure (-INFINITY, 0.0)), -200.0);
    EXPECT_EQ (niveauCorrige (profilMesure (NAN, 0.0)), -200.0);

    // Without a spectrum, the mean square of the K-weighted signal.
    EXPECT_NEAR (niveauCorrige (profilMesure (-20.0, 0.0)), -20.0 + 0.691, 1.0e-12);

    // All in band 3 (K gain +0.5 dB): the level is 0.5 dB under the K-weighted one, give or take
    // the −40 dB floors of the other bands.
    auto p = profilMesure (-20.0, 0.0);
    p.spectreValide = true;
    p.bandes = { -40, -40, -40, 0, -40, -40 };
    const double gain = std::pow (10.0, 0.05) + std::pow (10.0, -4.4) + std::pow (10.0, -4.05) + std::pow (10.0, -4.0)
                      + std::pow (10.0, -3.65) + std::pow (10.0, -3.6);
    EXPECT_NEAR (niveauCorrige (p), -20.0 + 0.691 - 10.0 * std::log10 (gain), 1.0e-12);
    EXPECT_NEAR (niveauCorrige (p), -20.0 + 0.691 - 0.5, 0.01);
}

TEST (Equilibrage, NiveauCorrigeRetrouveLaPuissanceDuSignal)
{
    // Signals measured through the real analyser: their K-weighted loudness, corrected by the band
    // weights, comes back close to their plain mean square. (Energy under 20 Hz, which the bands
    // do not see, would be missed: the signals have none.)
    constexpr double fs = 48000.0;
    const int n = signaux::echantillons (6.0, fs);
    auto sinusDesBandes = signaux::sinus (2, n, fs, 40.0, 0.1);

    for (double f : { 100.0, 250.0, 1000.0, 4000.0, 10000.0 })
    {
        const auto s = signaux::sinus (2, n, fs, f, 0.1, f / 1000.0);

        for (int c = 0; c < 2; ++c)
            sinusDesBandes.addFrom (c, 0, s, c, 0, n);
    }

    for (int genre : { 1, 2 })
    {
        const auto tampon = genre == 1 ? signaux::bruitBlanc (2, n, 0.3, 71) : sinusDesBandes;
        double carres = 0.0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tampon.getNumSamples(); ++i)
                carres += (double) tampon.getSample (c, i) * tampon.getSample (c, i);

        const double puissance = 10.0 * std::log10 (carres / tampon.getNumSamples()); // channels summed, as BS.1770
        // The weights are the K gains of the bands as wholes; white noise, with most of its power
        // at the top, is the roughest case.
        EXPECT_NEAR (niveauCorrige (analyserSon (tampon, fs)), puissance, genre == 1 ? 0.5 : 0.1) << genre;
    }
}

TEST (Equilibrage, EstimerCreteMix)
{
    // max(−6 + 1, −18 + clamp(12 + 2, 6, 24)).
    EXPECT_NEAR (estimerCreteMix ({ -6.0 }, { -18.0 }), -4.0, 1.0e-12);

    // The loudest single peak plus 1 dB when it stands above the power estimate.
    EXPECT_NEAR (estimerCreteMix ({ 0.0 }, { -60.0 }), 1.0, 1.0e-12);

    // Crest allowance held within 6 … 24 dB.
    EXPECT_NEAR (estimerCreteMix ({ -19.0 }, { -20.0 }), -20.0 + 6.0, 1.0e-12);
    EXPECT_NEAR (estimerCreteMix ({ 10.0 }, { -40.0 }), 11.0, 1.0e-12);

    // Ten tracks with a crest factor of 23 dB: 10 dB of power sum plus the 24 dB ceiling of the
    // allowance, above the loudest peak plus 1 dB (−29).
    const std::vector<double> cretes (10, -30.0), niveaux (10, -53.0);
    EXPECT_NEAR (estimerCreteMix (cretes, niveaux), -53.0 + 10.0 + 24.0, 1.0e-12);

    // Two equal tracks: their power sum plus their crest factor and 2 dB.
    EXPECT_NEAR (estimerCreteMix ({ -10.0, -10.0 }, { -20.0, -20.0 }), somme ({ -20.0, -20.0 }) + 12.0, 1.0e-12);

    // Pairs that cannot be used are skipped; the longer list's surplus is ignored.
    EXPECT_NEAR (estimerCreteMix ({ -6.0, NAN, -3.0, 0.0 }, { -18.0, -10.0, -160.0 }), -4.0, 1.0e-12);
    EXPECT_EQ (estimerCreteMix ({ -6.0, -3.0 }, { -151.0, -200.0 }), -200.0);
    EXPECT_EQ (estimerCreteMix ({}, {}), -200.0);
}

TEST (Equilibrage, LimiteEtGainDesPistes)
{
    Equilibrage e;
    e.pistes = { piste (-20, -6), piste (-20, -6, CategoriePiste::kick), piste (-20, -INFINITY),
                 piste (-20, -6, CategoriePiste::autre, 5.0, -5.0) };
    e.decalages = { 1.0, 2.0, 3.0, 0.0 };
    e.plafond = -1.0;

    // Ceiling off: nothing limits.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (e.limiteGain (i), 1000.0) << i;

    e.plafondActif = true;
    EXPECT_EQ (e.limiteGain (0), 5.0);      // −1 − (−6)
    EXPECT_EQ (e.limiteGain (1), 1000.0);   // a kick ignores the ceiling
    EXPECT_EQ (e.limiteGain (2), 1000.0);   // no finite peak

    EXPECT_EQ (e.gainPiste (0, 2.0), 3.0);  // x + offset under the limit
    EXPECT_EQ (e.gainPiste (0, 10.0), 5.0); // held by the ceiling
    EXPECT_EQ (e.gainPiste (0, 50.0), 5.0);
    EXPECT_EQ (e.gainPiste (0, -40.0), -30.0); // held by gainMin
    EXPECT_EQ (e.gainPiste (1, 40.0), 30.0);   // held by gainMax

    // An inverted range: the maximum wins whenever the gain exceeds it.
    EXPECT_EQ (e.gainPiste (3, 0.0), -5.0);
    EXPECT_EQ (e.gainPiste (3, 100.0), -5.0);

    // A missing offset counts as 0.
    e.decalages.resize (1);
    EXPECT_EQ (e.gainPiste (2, 4.0), 4.0);
}

TEST (Equilibrage, NiveauEtCreteDuMix)
{
    Equilibrage e;
    e.pistes = { piste (-20, -8), piste (-23, -10), piste (-10, -1, CategoriePiste::bus), piste (-15, -3) };
    e.pistes[3].profil.valide = false;
    e.niveaux = { -18.0, -21.0 };
    e.ecart = 0.5;

    // Nothing selected: the measured loudness of every track that counts (not the bus, not the
    // invalid one).
    EXPECT_NEAR (e.niveauMix (0.0), somme ({ -20.0, -23.0 }) + 0.5, 1.0e-12);

    // Track 0 selected: its base level plus its gain.
    e.selectionner (0, true);
    EXPECT_TRUE (e.estSelectionnee (0));
    EXPECT_FALSE (e.estSelectionnee (1));
    EXPECT_FALSE (e.estSelectionnee (40));
    EXPECT_NEAR (e.niveauMix (-3.0), somme ({ -18.0 - 3.0, -23.0 }) + 0.5, 1.0e-12);

    // A selected track counts even when it is a bus (only unselected ones are filtered).
    e.selectionner (2, true);
    e.niveaux = { -18.0, -21.0, -12.0 };
    EXPECT_NEAR (e.niveauMix (-3.0), somme ({ -21.0, -23.0, -15.0 }) + 0.5, 1.0e-12);
    e.selectionner (2, false);

    // Peak: the selected track with its gain and base level, the other with its corrected level.
    EXPECT_NEAR (e.creteMix (-3.0),
                 estimerCreteMix ({ -8.0 - 3.0, -10.0 }, { -18.0 - 3.0, niveauCorrige (e.pistes[1].profil) }), 1.0e-12);

    // Tests: strict comparisons on copies of the balance.
    const auto sousPlafond = [&] { e.plafond = e.creteMix (-3.0); return e.testPlafond(); }();
    EXPECT_FALSE (sousPlafond (-3.0));
    EXPECT_TRUE (sousPlafond (-3.5));

    const double niveau = e.niveauMix (-3.0);
    const auto sousCible = e.testCible (niveau + 1.0, 1.0);
    EXPECT_FALSE (sousCible (-3.0));
    EXPECT_TRUE (sousCible (-3.1));

    // Tracks selected beyond the first 32-bit word.
    Equilibrage grand;
    grand.pistes.assign (40, piste (-30, -20));
    grand.selectionner (35, true);
    EXPECT_EQ (grand.selection.size(), 2u);
    EXPECT_TRUE (grand.estSelectionnee (35));
    EXPECT_EQ (grand.selection[1], 1u << 3);
}
