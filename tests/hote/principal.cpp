#include "commun/PortsEssai.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The loaded module reads the network's base port from the environment: it is chosen first.
int main (int argc, char** argv)
{
    essai::reserverPortsEssai();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
