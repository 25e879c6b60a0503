/*
 * Loads the built VST3 module through JUCE's VST3 hosting: the type read from the module's factory
 * becomes an instance at the given rate and block size, and the current test fails when either
 * step fails.
 */
#include "Velto.h"

#include <gtest/gtest.h>

std::unique_ptr<juce::PluginDescription> decrireVelto()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VELTO_VST3_CHEMIN);
    // With more than one type the test fails, but the first type is still returned.
    EXPECT_EQ (types.size(), 1) << "module: " << VELTO_VST3_CHEMIN;
    if (types.isEmpty())
        return {};
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> chargerVelto (double frequence, int tailleBloc)
{
    const auto description = decrireVelto();
    if (description == nullptr)
        return {};

    juce::VST3PluginFormat format;
    juce::String erreur;
    auto instance = format.createInstanceFromDescription (*description, frequence, tailleBloc, erreur);
    EXPECT_NE (instance, nullptr) << erreur;
    return instance;
}
