#pragma once

/** The VU meter's needle angle for a value in VU decibels: radians from 12 o'clock, clockwise,
    linear from -0.78 at -20 VU to +0.78 at +3 VU; values outside that span rest on its ends. */
float angleAiguille (float vu);
