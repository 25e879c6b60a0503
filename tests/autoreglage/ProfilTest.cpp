#include "autoreglage/Profil.h"
#include "autoreglage/Sonde.h"
#include "commun/JuceGtest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::autoreglage;

namespace
{
    /** The energy of a block whose loudness is `lufs`. */
    double energie (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }

    double moyenneEnLufs (std::initializer_list<double> sonies)
    {
        double somme = 0.0;

        for (double l : sonies)
            somme += energie (l);

        return 10.0 * std::log10 (somme / (double) sonies.size()) - 0.691;
    }
}

TEST (Profil, ValeursInitiales)
{
    const Profil p;
    EXPECT_FALSE (p.valide);
    EXPECT_EQ (p.sonieIntegree, -INFINITY);
    EXPECT_EQ (p.crete, -INFINITY);
    EXPECT_TRUE (std::isnan (p.plageSonie));
    EXPECT_TRUE (std::isnan (p.ecartCreteSonie));
    EXPECT_EQ (p.correlation, 1.0);
    EXPECT_EQ (p.coteGraves, -40.0);
}

struct CasPortes
{
    const char* nom;
    std::vector<double> sonies;      // LUFS of each block
    double ecart;
    double attendue;                 // LUFS
    std::vector<std::int32_t> retenus;
};

class ProfilPortes : public ::testing::TestWithParam<CasPortes> {};

TEST_P (ProfilPortes, SonieEtBlocsRetenus)
{
    const auto& cas = GetParam();
    std::vector<double> blocs;

    for (double l : cas.sonies)
        blocs.push_back (energie (l));

    const auto resultat = sonieIntegree (blocs, cas.ecart);

    if (std::isinf (cas.attendue))
    {
        EXPECT_EQ (resultat.sonie, cas.attendue);
    }
    else
    {
        EXPECT_NEAR (resultat.sonie, cas.attendue, 1.0e-9);
    }

    EXPECT_EQ (resultat.retenus, cas.retenus);
}

std::string nomPortes (const ::testing::TestParamInfo<CasPortes>& cas) { return cas.param.nom; }

INSTANTIATE_TEST_SUITE_P (
    Blocs, ProfilPortes,
    ::testing::Values (
        CasPortes { "aucunBloc", {}, -10.0, -INFINITY, {} },
        CasPortes { "toutSousMoins70", { -80.0, -75.0 }, -10.0, -INFINITY, {} },
        // −70 exactly fails the strict absolute gate.
        CasPortes { "moins70Exclu", { -70.0, -20.0 }, -10.0, -20.0, { 1 } },
        // The relative gate sits 10 LU under the mean energy of −20 and −40 (≈ −22.99).
        CasPortes { "porteRelative", { -20.0, -40.0, -20.0 }, -10.0, -20.0, { 0, 2 } },
        // 20 LU under the mean energy of −20, −50 and −30 (≈ −24.4).
        CasPortes { "porteRelative20", { -20.0, -50.0, -30.0 }, -20.0, moyenneEnLufs ({ -20.0, -30.0 }), { 0, 2 } },
        CasPortes { "energiesMoyennees", { -20.0, -26.0 }, -10.0, moyenneEnLufs ({ -20.0, -26.0 }), { 0, 1 } },
        CasPortes { "unSeul", { -30.0 }, -10.0, -30.0, { 0 } }),
    nomPortes);

TEST (Profil, PorteRelativeVideRendLaPremiere)
{
    // With a positive offset nothing can pass the relative gate: the first gate's result stands.
    const std::vector<double> blocs { energie (-20.0), energie (-20.0), energie (-90.0) };
    const auto resultat = sonieIntegree (blocs, 1.0);
    EXPECT_NEAR (resultat.sonie, -20.0, 1.0e-9);
    EXPECT_EQ (resultat.retenus, (std::vector<std::int32_t> { 0, 1 }));
}

TEST (Profil, Centile)
{
    EXPECT_TRUE (std::isnan (centile ({}, 0.5)));
    EXPECT_EQ (centile ({ 7.0 }, 0.95), 7.0);
    // Sorted: 1 2 3 4 5; x = 4·0.1 = 0.4 → 1.4; x = 4·0.95 = 3.8 → 4.8; x = 4·0.5 = 2 → 3.
    EXPECT_NEAR (centile ({ 5.0, 1.0, 4.0, 2.0, 3.0 }, 0.1), 1.4, 1.0e-12);
    EXPECT_NEAR (centile ({ 5.0, 1.0, 4.0, 2.0, 3.0 }, 0.95), 4.8, 1.0e-12);
    EXPECT_EQ (centile ({ 5.0, 1.0, 4.0, 2.0, 3.0 }, 0.5), 3.0);
    EXPECT_EQ (centile ({ 5.0, 1.0 }, 1.0), 5.0);
}

struct CasBande
{
    int N;
    double fa, f1, f2;
    int premier, dernier;   // expected bins, both included; dernier < premier: empty
};

class ProfilEnergieBande : public ::testing::TestWithParam<CasBande> {};

TEST_P (ProfilEnergieBande, CasesDeLaBande)
{
    const auto cas = GetParam();

    // A spectrum of ones gives the bin count, one of 1, 2, 4 … the set of bins itself.
    std::vector<double> uns ((size_t) cas.N / 2, 1.0), puissances ((size_t) cas.N / 2, 0.0);

    for (int i = cas.premier; i <= cas.dernier; ++i)
        EXPECT_LT (i, cas.N / 2);

    const int compte = std::max (cas.dernier - cas.premier + 1, 0);
    EXPECT_EQ (energieBande (uns, cas.N, cas.fa, cas.f1, cas.f2), (double) compte);

    // Index sum identifies the range once the count is known.
    for (size_t i = 0; i < puissances.size(); ++i)
        puissances[i] = (double) i;

    const double sommeIndices = compte > 0 ? (cas.premier + cas.dernier) * compte / 2.0 : 0.0;
    EXPECT_EQ (energieBande (puissances, cas.N, cas.fa, cas.f1, cas.f2), sommeIndices);
}

INSTANTIATE_TEST_SUITE_P (
    Bandes, ProfilEnergieBande,
    ::testing::Values (CasBande { 4096, 48000, 20, 60, 2, 5 }, CasBande { 4096, 48000, 60, 150, 5, 13 },
                       CasBande { 4096, 48000, 150, 400, 13, 34 }, CasBande { 4096, 48000, 400, 2000, 34, 171 },
                       CasBande { 4096, 48000, 2000, 6000, 171, 512 }, CasBande { 4096, 48000, 6000, 14000, 512, 1195 },
                       CasBande { 4096, 48000, 20, 150, 2, 13 }, CasBande { 4096, 48000, 200, 500, 17, 43 },
                       CasBande { 4096, 48000, 2000, 5000, 171, 427 },
                       CasBande { 4096, 48000, 0, 5, 1, 0 },              // bin 0 never counts
                       CasBande { 1024, 12000, 6000, 14000, 512, 511 },   // above the spectrum: empty
                       CasBande { 2048, 24000, 6000, 14000, 512, 1023 })); // cut at the last bin

TEST (Profil, BandesDUnSpectreNul)
{
    Sonde sonde;
    sonde.preparer (48000.0, 2);
    Profil p;
    const std::vector<double> zeros (2048, 0.0);
    sonde.mesurerBandes (p, zeros, zeros, 10.0);

    EXPECT_FALSE (p.spectreValide);
    EXPECT_FALSE (p.spectreNonVide);
    EXPECT_FALSE (p.spectreCoteValide);

    for (double b : p.bandes)
        EXPECT_EQ (b, -40.0);

    for (double b : p.coteBandes)
        EXPECT_EQ (b, -60.0);

    EXPECT_EQ (p.coteGraves, -200.0);
    EXPECT_TRUE (std::isnan (p.part200a500));
    EXPECT_TRUE (std::isnan (p.part2000a5000));
}

TEST (Profil, BandesDUnSpectreConnu)
{
    // Mid: 1 in every bin of band 3 (bins 34 … 171, 138 bins) and 0.01 in every bin of band 0
    // (bins 2 … 5); side: a tenth of the mid everywhere. Summed over 4 frames.
    Sonde sonde;
    sonde.preparer (48000.0, 2);
    std::vector<double> milieu (2048, 0.0), cote (2048, 0.0);

    for (int i = 34; i <= 171; ++i)
        milieu[(size_t) i] = 4.0;

    for (int i = 2; i <= 5; ++i)
        milieu[(size_t) i] = 0.04;

    for (size_t i = 0; i < milieu.size(); ++i)
        cote[i] = milieu[i] / 10.0;

    Profil p;
    sonde.mesurerBandes (p, milieu, cote, 4.0);

    // Edge bins count in both neighbours: band 2 also holds bin 34, band 4 bin 171, band 1 bin 5,
    // so the six bands sum to 138 + 1 + 1 + 0.04 + 0.01.
    const double totalBandes = 140.05;
    EXPECT_NEAR (p.bandes[3], 10.0 * std::log10 (138.0 / totalBandes), 1.0e-9);
    EXPECT_NEAR (p.bandes[2], 10.0 * std::log10 (1.0 / totalBandes), 1.0e-9);
    EXPECT_NEAR (p.bandes[4], 10.0 * std::log10 (1.0 / totalBandes), 1.0e-9);
    EXPECT_NEAR (p.bandes[0], 10.0 * std::log10 (0.04 / totalBandes), 1.0e-9);
    EXPECT_EQ (p.bandes[1], -40.0); // 0.01 / 140 is −41 dB, under the floor
    EXPECT_EQ (p.bandes[5], -40.0);
    EXPECT_TRUE (p.spectreValide);

    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (p.coteBandes[i], -10.0, 1.0e-9) << i;

    EXPECT_EQ (p.coteBandes[5], -60.0);
    EXPECT_NEAR (p.coteGraves, -10.0, 1.0e-9);

    // Whole spectrum (mid + side), every bin once: 1.1 × (138 + 0.04); 200 … 500 Hz is bins
    // 17 … 43 (10 of band 3's bins), 2000 … 5000 Hz is 171 … 427 (bin 171 only).
    const double total = 138.0 + 0.04;
    EXPECT_NEAR (p.part200a500, 10.0 * std::log10 (10.0 / total), 1.0e-9);
    EXPECT_NEAR (p.part2000a5000, 10.0 * std::log10 (1.0 / total), 1.0e-9);
}
