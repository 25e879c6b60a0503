// Cost of painting the editor's widgets, each into an image at 1x, as a repaint of the widget
// alone would: one large knob, the mode selector, a switch with its lamp lit, the auto button.

#include "editeur/Bouton.h"
#include "editeur/BoutonAuto.h"
#include "editeur/Inverseur.h"
#include "editeur/Selecteur.h"
#include "editeur/Textes.h"
#include "processeur/VeltoProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    /** JUCE's GUI and one processor for every benchmark: widgets attach to its parameters. */
    struct Contexte
    {
        juce::ScopedJuceInitialiser_GUI juce;
        VeltoProcessor processeur;
    };

    Contexte& contexte()
    {
        static Contexte c;
        return c;
    }

    void peindre (benchmark::State& etat, juce::Component& widget, int largeur, int hauteur)
    {
        widget.setBounds (0, 0, largeur, hauteur);
        juce::Image image (juce::Image::ARGB, largeur, hauteur, true, juce::SoftwareImageType());

        for (auto _ : etat)
        {
            image.clear (image.getBounds());
            juce::Graphics g (image);
            widget.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelData());
        }
    }

    void BM_BoutonGrand (benchmark::State& etat)
    {
        VeltoEditor::Bouton bouton (contexte().processeur.parametres, "seuil", "THRESHOLD",
                                    { { -40, "-40" }, { -30, "-30" }, { -20, "-20" }, { -10, "-10" }, { 0, "0" } },
                                    true, afficherSeuil);
        peindre (etat, bouton, 151, 162);
    }

    void BM_Selecteur (benchmark::State& etat)
    {
        VeltoEditor::Selecteur selecteur (*contexte().processeur.parametres.getParameter ("mode"), {});
        peindre (etat, selecteur, 128, 138);
    }

    void BM_InverseurAvecVoyant (benchmark::State& etat)
    {
        VeltoEditor::Inverseur inverseur (*contexte().processeur.parametres.getParameter ("compression"),
                                          "COMP", "IN", "OUT", 1.0f);
        inverseur.voyant = [] { return 1.0f; };
        peindre (etat, inverseur, 80, 138);
    }

    void BM_BoutonAuto (benchmark::State& etat)
    {
        VeltoEditor::BoutonAuto bouton (contexte().processeur);
        peindre (etat, bouton, 196, 30);
    }
}

BENCHMARK (BM_BoutonGrand)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Selecteur)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_InverseurAvecVoyant)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BoutonAuto)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
