#include "commun/PortsEssai.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE is started on the main thread, which thereby becomes the message thread: tests that need
// message-thread callbacks pump it with MessageManager::runDispatchLoopUntil. The network ports are
// chosen before anything can read them.
int main (int argc, char** argv)
{
    essai::reserverPortsEssai();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
