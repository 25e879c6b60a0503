#pragma once

#include <juce_graphics/juce_graphics.h>

/** The VU meter's needle angle for a value in VU decibels: radians from 12 o'clock, clockwise,
    linear from -0.78 at -20 VU to +0.78 at +3 VU; values outside that span rest on its ends. */
float angleAiguille (float vu);

/** What the tube drawn in the window `zoneLampe` can change from one paint to the next: the window
    itself and the disc of the glow, which is 80 px wide and so overhangs the window (58 px at the
    fixed size) by 11 px on each side. */
juce::Rectangle<int> zoneRepeinteLampe (juce::Rectangle<int> zoneLampe);
