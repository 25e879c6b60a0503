#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST (Hote, ChargeLeModule)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VELTO_VST3_CHEMIN);
    ASSERT_EQ (types.size(), 1);

    juce::String erreur;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    EXPECT_EQ (instance->getName(), juce::String ("Velto"));
}
