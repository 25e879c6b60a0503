#include "Velto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    constexpr int tailleBloc = 512;

    juce::AudioProcessorParameter* parametreNomme (juce::AudioPluginInstance& instance, const juce::String& nom)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == nom)
                return p;
        ADD_FAILURE() << "no parameter " << nom;
        return nullptr;
    }

    enum class Passage { traite, contourne };

    /** Streams `nbBlocs` stereo blocks holding one impulse at `position` (counted from the start of
        the stream) and returns the left output. */
    std::vector<float> reponse (juce::AudioPluginInstance& instance, Passage passage, int position, int nbBlocs)
    {
        std::vector<float> sortie;
        juce::MidiBuffer midi;
        for (int k = 0; k < nbBlocs; ++k)
        {
            juce::AudioBuffer<float> b (2, tailleBloc);
            b.clear();
            const int local = position - k * tailleBloc;
            if (local >= 0 && local < tailleBloc)
            {
                b.setSample (0, local, 0.5f);
                b.setSample (1, local, 0.5f);
            }

            if (passage == Passage::traite)
                instance.processBlock (b, midi);
            else
                instance.processBlockBypassed (b, midi);

            sortie.insert (sortie.end(), b.getReadPointer (0), b.getReadPointer (0) + tailleBloc);
        }
        return sortie;
    }

    int indiceDuMaximum (const std::vector<float>& x)
    {
        int meilleur = 0;
        for (int i = 1; i < static_cast<int> (x.size()); ++i)
            if (std::abs (x[static_cast<size_t> (i)]) > std::abs (x[static_cast<size_t> (meilleur)]))
                meilleur = i;
        return meilleur;
    }

    struct CasLatence
    {
        const char* nom;
        float mixNormalise; // 1 = 100 %, 0 = 0 %
        Passage passage;
    };

    class Latence : public ::testing::TestWithParam<CasLatence> {};
}

TEST_P (Latence, LImpulsionSortAvecLaLatenceAnnoncee)
{
    const auto c = GetParam();
    auto instance = chargerVelto (fs, tailleBloc);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (fs, tailleBloc);

    // The module announces its latency with a restart request that reaches the host through the
    // message loop, as in a real host.
    const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiLarge;
    while (instance->getLatencySamples() == 0 && juce::Time::getMillisecondCounterHiRes() < limite)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    const int latence = instance->getLatencySamples();
    EXPECT_EQ (latence, 49);

    auto* mix = parametreNomme (*instance, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValue (c.mixNormalise);

    // Half a second of silence lets every smoothing settle; the impulse then lands near the end of
    // a block, so that its echo crosses into the next one.
    const int position = 48 * tailleBloc + 500;
    const auto sortie = reponse (*instance, c.passage, position, 52);

    EXPECT_EQ (indiceDuMaximum (sortie), position + latence);
    EXPECT_GT (std::abs (sortie[static_cast<size_t> (position + latence)]), 0.4f);
    for (int i = 0; i < position + latence - 60; ++i)
        ASSERT_EQ (sortie[static_cast<size_t> (i)], 0.0f) << i; // nothing comes out early

    // The dry path alone gives the impulse back unchanged; the tube stage does not.
    const auto echo = sortie[static_cast<size_t> (position + latence)];
    if (c.passage == Passage::traite)
    {
        if (c.mixNormalise == 0.0f)
        {
            EXPECT_EQ (echo, 0.5f);
        }
        else
        {
            EXPECT_NE (echo, 0.5f);
        }
    }

    if (c.passage == Passage::contourne)
    {
        // Bypassed: the input itself, only delayed.
        for (size_t i = 0; i < sortie.size(); ++i)
            ASSERT_EQ (sortie[i], i == static_cast<size_t> (position + latence) ? 0.5f : 0.0f) << i;
    }

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Hote, Latence, ::testing::Values (
    CasLatence { "mix100", 1.0f, Passage::traite },
    CasLatence { "mix0", 0.0f, Passage::traite },
    CasLatence { "contourne", 1.0f, Passage::contourne }),
    [] (const auto& cas) { return std::string (cas.param.nom); });
