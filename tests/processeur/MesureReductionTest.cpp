#include "commun/SignauxMoteur.h"
#include "processeur/Moteur.h"

#include <gtest/gtest.h>

namespace
{
    struct CasMesure
    {
        const char* nom;
        int canaux;
        Moteur::Mode mode;
        float filtre;
    };

    class MesureReduction : public ::testing::TestWithParam<CasMesure> {};
}

// The measuring path must give exactly the reduction that processing gives, call after call, while
// settings move: it is what the offline threshold search reads in place of processing.
TEST_P (MesureReduction, IdentiqueAuTraitementAppelParAppel)
{
    const auto c = GetParam();
    constexpr double fs = 48000.0;
    constexpr int taille = 64;

    const auto source = essai::concatener ({ essai::sinus (0.8, 150.0, fs, 20000), essai::bruit (0.3, 20000, 11),
                                             essai::silence (9000), essai::sinus (0.05, 3000.0, fs, 15000),
                                             essai::bruit (1.5, 12000, 12) });
    essai::Signal gauche { source, essai::concatener ({ essai::silence (3), source }) };
    gauche.resize (static_cast<size_t> (c.canaux));
    for (auto& canal : gauche)
        canal.resize (source.size());

    Moteur traite, mesure;
    traite.preparer (fs, taille, c.canaux);
    mesure.preparer (fs, taille, c.canaux);

    Moteur::Reglages r;
    r.mode = c.mode;
    r.filtre = c.filtre;
    r.relache = 0.3f;

    const int total = essai::longueur (gauche);
    int appel = 0;
    float plusForte = 0.0f;
    for (int debut = 0; debut + taille <= total; debut += taille, ++appel)
    {
        // Settings that move during the run: threshold, ratio, attack, compression off and on.
        r.seuil = -30.0f + static_cast<float> ((appel / 40) % 5) * 6.0f;
        r.ratio = (appel / 70) % 2 == 0 ? 4.0f : 12.0f;
        r.attaque = (appel / 90) % 2 == 0 ? 10.0f : 0.5f;
        r.compression = (appel / 300) % 4 != 3;
        r.gain = 6.0f;  // no part in the reduction
        r.mix = 50.0f;

        float* entreeTraitee[2] = { nullptr, nullptr };
        const float* entreeMesuree[2] = { nullptr, nullptr };
        essai::Signal copie;
        for (int k = 0; k < c.canaux; ++k)
        {
            copie.emplace_back (gauche[static_cast<size_t> (k)].begin() + debut,
                                gauche[static_cast<size_t> (k)].begin() + debut + taille);
            entreeMesuree[k] = gauche[static_cast<size_t> (k)].data() + debut;
        }
        for (int k = 0; k < c.canaux; ++k)
            entreeTraitee[k] = copie[static_cast<size_t> (k)].data();

        traite.traiter (entreeTraitee, c.canaux, taille, r, nullptr, 0);
        mesure.mesurerReduction (entreeMesuree, c.canaux, taille, r);
        ASSERT_EQ (mesure.reduction.load(), traite.reduction.load()) << "call " << appel;
        plusForte = std::max (plusForte, traite.reduction.load());
    }

    // The run did compress, hard: the comparison covered the whole range of the gain computer.
    EXPECT_GT (plusForte, 10.0f);
}

INSTANTIATE_TEST_SUITE_P (Moteur, MesureReduction, ::testing::Values (
    CasMesure { "stereo manual", 2, Moteur::Mode::manuel, 20.0f },
    CasMesure { "stereo fixed, filter 120 Hz", 2, Moteur::Mode::fixe, 120.0f },
    CasMesure { "mono fixed-manual", 1, Moteur::Mode::fixeManuel, 20.0f },
    CasMesure { "mono manual, filter 300 Hz", 1, Moteur::Mode::manuel, 300.0f }));
