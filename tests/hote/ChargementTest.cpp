/*
 * Loads the module through chargerVelto and checks its reported name.
 */
#include "Velto.h"

#include <gtest/gtest.h>

TEST (Hote, ChargeLeModule)
{
    auto instance = chargerVelto();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), juce::String ("Velto"));
}
