#pragma once

// What a host test needs of the X server itself, beyond JUCE: surviving harmless protocol errors,
// and a pointer that a user could have moved.

/** A host that is not a standalone JUCE application gets no X error handler from JUCE, so Xlib's
    default one ends the process on the first protocol error, however harmless (under a bare X
    server without a window manager, a property change on an atom nobody created is one). Installs
    a handler that counts the errors and lets the process go on, as a DAW's own toolkit does. */
void tolererErreursX();

/** How many X errors the handler has seen so far. */
int erreursXRecues();

/** Moves the pointer to a point of the screen and clicks the left button there, through the X
    server's test extension: the window under the pointer gets the events a real click gives.
    Returns false when the extension or the display is missing. */
bool cliquerALEcran (int x, int y);

/** True when the window that the X server shows at the screen point (x, y), the one a click there
    goes to, is a window inside `parent` (below it, not `parent` itself). */
bool fenetreDansAuPoint (unsigned long parent, int x, int y);
