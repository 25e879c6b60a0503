// The audio thread must never allocate. This executable replaces the global allocation functions
// (which is why it is an executable of its own) and counts every allocation made by the thread
// under test while a counting window is open.

#include "commun/Dispositions.h"
#include "commun/SignauxMoteur.h"
#include "processeur/VeltoProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
    // Only the thread under test counts: background threads of the plug-in allocate as they wish.
    thread_local bool compterIci = false;
    std::atomic<long> nbAllocations { 0 };

    void noter() noexcept
    {
        if (compterIci)
            nbAllocations.fetch_add (1);
    }
}

// Under AddressSanitizer, malloc belongs to the sanitizer: only the C++ allocation functions are
// replaced, and they allocate through it. Elsewhere malloc and its family are counted too, since
// JUCE's own buffers (HeapBlock) allocate with malloc rather than new.
#if defined (__SANITIZE_ADDRESS__)
namespace
{
    void* allouer (std::size_t taille) noexcept { noter(); return std::malloc (taille == 0 ? 1 : taille); }
    void* allouerAligne (std::size_t taille, std::size_t alignement) noexcept
    {
        noter();
        void* p = nullptr;
        return posix_memalign (&p, alignement, taille == 0 ? alignement : taille) == 0 ? p : nullptr;
    }
}
#else
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t taille) noexcept { noter(); return __libc_malloc (taille); }
    void* calloc (std::size_t nombre, std::size_t taille) noexcept { noter(); return __libc_calloc (nombre, taille); }
    void* realloc (void* p, std::size_t taille) noexcept { noter(); return __libc_realloc (p, taille); }
}

namespace
{
    void* allouer (std::size_t taille) noexcept { noter(); return __libc_malloc (taille == 0 ? 1 : taille); }
    void* allouerAligne (std::size_t taille, std::size_t alignement) noexcept
    {
        noter();
        return __libc_memalign (alignement, taille == 0 ? alignement : taille);
    }
}
#endif

void* operator new (std::size_t taille)
{
    if (auto* p = allouer (taille))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t taille)
{
    if (auto* p = allouer (taille))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t taille, std::align_val_t alignement)
{
    if (auto* p = allouerAligne (taille, static_cast<std::size_t> (alignement)))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t taille, std::align_val_t alignement)
{
    return operator new (taille, alignement);
}

void* operator new (std::size_t taille, const std::nothrow_t&) noexcept { return allouer (taille); }
void* operator new[] (std::size_t taille, const std::nothrow_t&) noexcept { return allouer (taille); }
void* operator new (std::size_t taille, std::align_val_t a, const std::nothrow_t&) noexcept { return allouerAligne (taille, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t taille, std::align_val_t a, const std::nothrow_t&) noexcept { return allouerAligne (taille, static_cast<std::size_t> (a)); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==================================================================================================

namespace
{
    /** Counts the allocations of this thread while it lives. */
    struct Comptage
    {
        Comptage() { nbAllocations.store (0); compterIci = true; }
        ~Comptage() { compterIci = false; }
        long total() const { return nbAllocations.load(); }
    };

    constexpr double fs = 48000.0;

    void regler (VeltoProcessor& p, const char* id, float valeurPlate)
    {
        auto* parametre = p.parametres.getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeurPlate));
    }

    /** Host buffers of every size the test plays, made before counting starts. */
    std::vector<juce::AudioBuffer<float>> tampons (int nbCanaux)
    {
        std::vector<juce::AudioBuffer<float>> liste;
        std::uint32_t graine = 1;
        for (const int n : { 512, 1, 0, 7, 2048, 513, 64 })
        {
            juce::AudioBuffer<float> b (nbCanaux, n);
            for (int c = 0; c < nbCanaux; ++c)
            {
                const auto signal = essai::bruit (0.8, n, graine++);
                if (n > 0)
                    b.copyFrom (c, 0, signal.data(), n);
            }
            liste.push_back (std::move (b));
        }

        // Samples that are not numbers take the engine's and the capture's own paths.
        liste[0].setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        liste[4].setSample (nbCanaux - 1, 5, std::numeric_limits<float>::infinity());
        return liste;
    }

}

namespace
{
    // Keeps the compiler from eliding the allocations of the check below.
    void* volatile puits = nullptr;
}

TEST (Allocations, LeCompteurLesVoit)
{
    {
        Comptage comptage;
        auto* entier = new int (3);
        puits = entier;
        delete entier;
        EXPECT_EQ (comptage.total(), 1);
    }
   #if ! defined (__SANITIZE_ADDRESS__)
    {
        Comptage comptage;
        juce::HeapBlock<float> bloc (100);
        puits = bloc.get();
        EXPECT_EQ (comptage.total(), 1);
    }
   #endif
}

namespace
{
    // Channel counts of the main bus and of the sidechain (0: disabled).
    class AllocationsBloc : public ::testing::TestWithParam<std::pair<int, int>> {};
}

TEST_P (AllocationsBloc, ProcessBlockEtContournementNAllouentRien)
{
    const auto [principal, sidechain] = GetParam();
    VeltoProcessor p;
    ASSERT_TRUE (p.setBusesLayout (essai::disposition (principal, sidechain)));
    p.prepareToPlay (fs, 512);

    auto blocs = tampons (principal + sidechain);
    juce::MidiBuffer midi;

    // Every path of the block: listening on, external detection, filter, each mode; then a new
    // filter frequency (new coefficients) and compression off.
    p.reglageAuto.position.store (0);
    p.reglageAuto.ecoute.store (true);
    regler (p, "externe", 1.0f);
    regler (p, "filtre", 150.0f);

    for (const float mode : { 0.0f, 1.0f, 2.0f })
    {
        regler (p, "mode", mode);
        Comptage comptage;
        for (auto& b : blocs)
            p.processBlock (b, midi);
        EXPECT_EQ (comptage.total(), 0) << "mode " << mode;
    }

    regler (p, "filtre", 90.0f);
    regler (p, "compression", 0.0f);
    {
        Comptage comptage;
        for (auto& b : blocs)
            p.processBlock (b, midi);
        EXPECT_EQ (comptage.total(), 0);
    }
    EXPECT_GT (p.reglageAuto.position.load(), 0); // the capture did run

    {
        // Into the bypass (the glide out of the processed sound, about 0.3 s, then the bypass
        // proper, where the processing goes on unheard) and out of it again.
        Comptage comptage;
        for (int k = 0; k < 8; ++k)
            for (auto& b : blocs)
                p.processBlockBypassed (b, midi);
        for (auto& b : blocs)
            p.processBlock (b, midi);
        EXPECT_EQ (comptage.total(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Processeur, AllocationsBloc, ::testing::Values (
    std::make_pair (2, 0), std::make_pair (1, 0), std::make_pair (2, 1), std::make_pair (2, 2),
    std::make_pair (1, 2)));

TEST (Allocations, AvantLaPreparation)
{
    // A host that calls the audio block before preparing gets its audio back untouched, and
    // nothing is allocated to do so.
    VeltoProcessor p;
    auto blocs = tampons (2);
    juce::MidiBuffer midi;
    p.reglageAuto.ecoute.store (true);

    Comptage comptage;
    for (auto& b : blocs)
    {
        p.processBlock (b, midi);
        p.processBlockBypassed (b, midi);
    }
    EXPECT_EQ (comptage.total(), 0);
}

TEST (Allocations, MoteurSeul)
{
    // As the offline simulation runs it: 64-sample calls; and calls longer than prepared.
    Moteur moteur;
    moteur.preparer (fs, 64, 2);
    auto gauche = essai::bruit (0.9, 5000, 1), droite = essai::bruit (0.9, 5000, 2);
    float* canaux[2] = { gauche.data(), droite.data() };
    Moteur::Reglages r;
    r.mode = Moteur::Mode::fixeManuel;
    r.filtre = 200.0f;

    Comptage comptage;
    for (int debut = 0; debut + 64 <= 5000; debut += 64)
    {
        float* morceau[2] = { canaux[0] + debut, canaux[1] + debut };
        moteur.traiter (morceau, 2, 64, r, nullptr, 0);
    }
    moteur.traiter (canaux, 2, 5000, r, nullptr, 0);
    // Into the bypass: the glide out of the processed sound (about 0.3 s), then the bypass proper.
    for (int k = 0; k < 4; ++k)
        moteur.contourner (canaux, 2, 5000, r, nullptr, 0);
    EXPECT_EQ (comptage.total(), 0);
}
