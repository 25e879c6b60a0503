#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE is started on the main thread, which thereby becomes the message thread: tests that need
// message-thread callbacks pump it with MessageManager::runDispatchLoopUntil.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
