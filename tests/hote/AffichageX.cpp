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
    using Racine = unsigned long (*) (void* affichage);
    using Traduction = int (*) (void* affichage, unsigned long depuis, unsigned long vers, int x, int y,
                                int* xVers, int* yVers, unsigned long* enfant);
    using Arbre = int (*) (void* affichage, unsigned long fenetre, unsigned long* racine, unsigned long* parent,
                           unsigned long** enfants, unsigned int* nombre);
    using Liberation = int (*) (void* donnees);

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

bool fenetreDansAuPoint (unsigned long parent, int x, int y)
{
    auto* ouvrir = x11<OuvertureAffichage> ("XOpenDisplay");
    auto* fermer = x11<Fermeture> ("XCloseDisplay");
    auto* racineDe = x11<Racine> ("XDefaultRootWindow");
    auto* traduire = x11<Traduction> ("XTranslateCoordinates");
    auto* arbre = x11<Arbre> ("XQueryTree");
    auto* liberer = x11<Liberation> ("XFree");
    if (ouvrir == nullptr || fermer == nullptr || racineDe == nullptr || traduire == nullptr || arbre == nullptr
        || liberer == nullptr)
        return false;

    auto* affichage = ouvrir (nullptr);
    if (affichage == nullptr)
        return false;

    // From the root down, the mapped child under the point at each level: the last one is the
    // deepest window shown there.
    const auto racine = racineDe (affichage);
    auto fenetre = racine;
    for (;;)
    {
        int xLocal = 0, yLocal = 0;
        unsigned long enfant = 0;
        if (traduire (affichage, racine, fenetre, x, y, &xLocal, &yLocal, &enfant) == 0 || enfant == 0)
            break;
        fenetre = enfant;
    }

    // Then up from it to the root, looking for `parent` among its ancestors.
    bool dedans = false;
    for (auto f = fenetre; f != racine && f != 0 && ! dedans;)
    {
        unsigned long r = 0, p = 0, * enfants = nullptr;
        unsigned int nombre = 0;
        if (arbre (affichage, f, &r, &p, &enfants, &nombre) == 0)
            break;
        if (enfants != nullptr)
            liberer (enfants);
        dedans = p == parent;
        f = p;
    }

    fermer (affichage);
    return dedans;
}
