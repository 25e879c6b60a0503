#include "ErreursX.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace
{
    // Xlib's own types, seen through pointers only: the handler takes a Display* and an XErrorEvent*.
    using GestionnaireErreurs = int (*) (void* affichage, void* evenement);
    using PoseGestionnaire = GestionnaireErreurs (*) (GestionnaireErreurs);

    std::atomic<int> nbErreurs { 0 };

    int compterErreur (void*, void*)
    {
        ++nbErreurs;
        return 0;
    }
}

void tolererErreursX()
{
    // The same libX11 that both JUCE copies in this process load, so one handler serves both.
    static juce::DynamicLibrary x11;
    if (x11.getNativeHandle() == nullptr && ! x11.open ("libX11.so.6"))
        return;

    if (auto* poser = reinterpret_cast<PoseGestionnaire> (x11.getFunction ("XSetErrorHandler")))
        poser (compterErreur);
}

int erreursXRecues()
{
    return nbErreurs.load();
}
