#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The built Velto.vst3, loaded through JUCE's VST3 hosting as a DAW loads it. Fails the current
    test (and returns null) when the module cannot be found or instantiated. */
std::unique_ptr<juce::AudioPluginInstance> chargerVelto (double frequence = 48000.0, int tailleBloc = 512);

/** Deadline, in ms, for what only needs the plug-in's threads, the host's message loop or the X
    server to run: far beyond what it takes, since a machine with every core busy can keep any of
    them waiting for seconds. A test that passes never waits it out. */
constexpr int delaiLarge = 15000;

/** The description the VST3 format reads from the module's factory. */
std::unique_ptr<juce::PluginDescription> decrireVelto();
