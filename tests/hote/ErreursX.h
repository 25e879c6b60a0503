#pragma once

/** A host that is not a standalone JUCE application gets no X error handler from JUCE, so Xlib's
    default one ends the process on the first protocol error, however harmless (under a bare X
    server without a window manager, a property request on an atom nobody created is one). Installs
    a handler that counts the errors and lets the process go on, as a DAW's own toolkit does. */
void tolererErreursX();

/** How many X errors the handler has seen so far. */
int erreursXRecues();
