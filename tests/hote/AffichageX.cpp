#include "AffichageX.h"

#include <juce_core/juce_core.h>

#include <atomic>

#include <dlfcn.h>

namespace
{
    // Xlib's own types are seen through pointers only: a Display*, an XErrorEvent*.
    using GestionnaireErreurs = int (*) (void* affichage, void* evenement);
    using PoseGestionnaire = GestionnaireErreurs (*) (GestionnaireErreurs);
    using OuvertureAffichage = void* (*) (const char* nom);
    using Fermeture = int (*) (void* affichage);
    using Synchronisation = int (*) (void* affichage, int rejeter);
    using Mouvement = int (*) (void* affichage, int ecran, int x, int y, unsigned long delai);
    using Bouton = int (*) (void* affichage, unsigned int bouton, int appuye, unsigned long delai);

    std::atomic<int> nbErreurs { 0 };

    int compterErreur (void*, void*)
    {
        ++nbErreurs;
        return 0;
    }

    /** A function of one of the X client libraries. The libraries stay loaded until the process
        ends (JUCE's DynamicLibrary would unload them at exit, and the bookkeeping they keep in
        their own statics would then look like a leak). libX11 is the one that both JUCE copies
        of this process load, so one error handler serves both. */
    void* fonctionX (const char* bibliotheque, const char* nom)
    {
        auto* poignee = dlopen (bibliotheque, RTLD_NOW | RTLD_NODELETE);
        return poignee != nullptr ? dlsym (poignee, nom) : nullptr;
    }

    template <typename Fonction>
    Fonction x11 (const char* nom) { return reinterpret_cast<Fonction> (fonctionX ("libX11.so.6", nom)); }

    template <typename Fonction>
    Fonction xtest (const char* nom) { return reinterpret_cast<Fonction> (fonctionX ("libXtst.so.6", nom)); }
}

void tolererErreursX()
{
    if (auto* poser = x11<PoseGestionnaire> ("XSetErrorHandler"))
        poser (compterErreur);
}

int erreursXRecues()
{
    return nbErreurs.load();
}

bool cliquerALEcran (int x, int y)
{
    auto* ouvrir = x11<OuvertureAffichage> ("XOpenDisplay");
    auto* fermer = x11<Fermeture> ("XCloseDisplay");
    auto* synchroniser = x11<Synchronisation> ("XSync");
    auto* bouger = xtest<Mouvement> ("XTestFakeMotionEvent");
    auto* appuyer = xtest<Bouton> ("XTestFakeButtonEvent");
    if (ouvrir == nullptr || fermer == nullptr || synchroniser == nullptr || bouger == nullptr || appuyer == nullptr)
        return false;

    // A connection of its own, as another program driving the pointer would have.
    auto* affichage = ouvrir (nullptr);
    if (affichage == nullptr)
        return false;

    // The pointer arrives first, so that the window under it sees it enter, then the click.
    bouger (affichage, -1, x, y, 0);
    synchroniser (affichage, 0);
    juce::Thread::sleep (50);
    appuyer (affichage, 1, 1, 0);
    appuyer (affichage, 1, 0, 20);
    synchroniser (affichage, 0);
    fermer (affichage);
    return true;
}
