#include "commun/SignauxMoteur.h"
#include "processeur/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    struct CasPreparation
    {
        double frequence;
        int tailleMax;
        int nbCanaux;
        double frequenceAttendue;
        int canauxAttendus;
        int tailleBlocAttendue;
    };

    class Preparation : public ::testing::TestWithParam<CasPreparation> {};
}

TEST_P (Preparation, LimitesEtLatence)
{
    const auto c = GetParam();
    Moteur moteur;
    moteur.preparer (c.frequence, c.tailleMax, c.nbCanaux);

    EXPECT_EQ (moteur.frequence, c.frequenceAttendue);
    EXPECT_EQ (moteur.canaux, c.canauxAttendus);
    EXPECT_EQ (moteur.tailleBloc, c.tailleBlocAttendue);
    // The oversampler's filters are designed in normalised frequency: the same latency at every
    // rate and block size (118 taps up, 78 down, made whole).
    EXPECT_EQ (moteur.latence.load(), 49);
}

INSTANTIATE_TEST_SUITE_P (Moteur, Preparation, ::testing::Values (
    CasPreparation { 44100.0, 16, 0, 44100.0, 1, 32 },
    CasPreparation { 48000.0, 512, 6, 48000.0, 2, 512 },
    CasPreparation { 96000.0, 2048, 1, 96000.0, 1, 2048 },
    CasPreparation { 192000.0, 32, 2, 192000.0, 2, 32 },
    CasPreparation { 22050.0, -5, -3, 22050.0, 1, 32 },
    // The accepted rates run from 1 kHz to 1 MHz.
    CasPreparation { 1000.0, 512, 2, 1000.0, 2, 512 },
    CasPreparation { 1.0e6, 512, 2, 1.0e6, 2, 512 },
    // Rates that no host uses are taken as 48 kHz, so no coefficient turns into NaN.
    CasPreparation { 999.9, 512, 2, 48000.0, 2, 512 },
    CasPreparation { 1.0e6 + 1.0, 512, 2, 48000.0, 2, 512 },
    CasPreparation { 1.0e-40, 512, 2, 48000.0, 2, 512 },
    CasPreparation { 5.0e8, 512, 2, 48000.0, 2, 512 },
    CasPreparation { 0.0, 512, 2, 48000.0, 2, 512 },
    CasPreparation { -44100.0, 512, 2, 48000.0, 2, 512 },
    CasPreparation { std::numeric_limits<double>::quiet_NaN(), 512, 2, 48000.0, 2, 512 },
    CasPreparation { std::numeric_limits<double>::infinity(), 512, 2, 48000.0, 2, 512 }));

TEST (Moteur, MetresDUnMoteurNeuf)
{
    Moteur moteur;
    EXPECT_EQ (moteur.niveauEntree.load(), -100.0f);
    EXPECT_EQ (moteur.niveauSortie.load(), -100.0f);
    EXPECT_EQ (moteur.reduction.load(), 0.0f);
    EXPECT_EQ (moteur.lampe.load(), 0.0f);
    EXPECT_FALSE (moteur.sidechainBranche.load());

    // Preparing leaves the meters as they are.
    moteur.preparer (48000.0, 512, 2);
    EXPECT_EQ (moteur.niveauEntree.load(), -100.0f);
    EXPECT_EQ (moteur.latence.load(), 49);
}

TEST (Moteur, PreparerDeuxFoisDonneLaMemeLatence)
{
    Moteur moteur;
    moteur.preparer (48000.0, 512, 2);
    const auto premiere = moteur.latence.load();
    moteur.preparer (48000.0, 512, 2);
    EXPECT_EQ (moteur.latence.load(), premiere);
    moteur.preparer (44100.0, 64, 1);
    EXPECT_EQ (moteur.latence.load(), premiere);
}

TEST (Moteur, UneFrequenceImpossibleNeDonnePasDeNaN)
{
    // Prepared with a rate that cannot be one, the engine runs as at 48 kHz: the same audio, every
    // sample finite, on a signal loud enough to move every state.
    const auto entree = essai::concatener ({ essai::sinus (0.9, 997.0, 48000.0, 4000), essai::bruit (0.5, 3000, 7) });

    Moteur reference;
    reference.preparer (48000.0, 512, 2);
    essai::Signal attendu { entree, entree };
    essai::traiter (reference, attendu, {});

    for (const double frequence : { 0.0, -1.0, 1.0e-40, 999.0, 5.0e8, 1.0e300, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
    {
        Moteur moteur;
        moteur.preparer (frequence, 512, 2);
        essai::Signal sortie { entree, entree };
        essai::traiter (moteur, sortie, {});

        for (const auto& canal : sortie)
            for (const auto v : canal)
                ASSERT_TRUE (std::isfinite (v)) << frequence;
        EXPECT_EQ (sortie, attendu) << frequence;
        EXPECT_TRUE (std::isfinite (moteur.niveauSortie.load())) << frequence;
        EXPECT_TRUE (std::isfinite (moteur.reduction.load())) << frequence;
    }
}
