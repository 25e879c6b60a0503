// Cost of the editor's painting on the message thread: one full paint of the 980 x 520 window,
// and what one 33 ms meter tick asks to repaint (the VU meter with its bezel, the tube with its
// glow, the status line and the SC EXT switch, each with the faceplate under it), painted as a
// window paints a pending region: once, clipped to those areas.
#include "editeur/VeltoEditor.h"
#include "editeur/Inverseur.h"
#include "editeur/VuMetre.h"
#include "processeur/VeltoProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    /** A prepared processor with gain reduction on its meters, and its editor. */
    struct Fenetre
    {
        Fenetre()
        {
            processeur.prepareToPlay (48000.0, 512);
            processeur.moteur.reduction.store (6.0f);
            processeur.moteur.lampe.store (0.6f);
            editeur = std::make_unique<VeltoEditor> (processeur);
            editeur->stopTimer();
            editeur->aiguille = -6.0f;
            editeur->lueur = 0.6f;
        }

        VeltoProcessor processeur;
        std::unique_ptr<VeltoEditor> editeur;
        juce::Image image { juce::Image::ARGB, 980, 520, true, juce::SoftwareImageType() };
    };

    void peintureComplete (benchmark::State& etat)
    {
        Fenetre f;
        for (auto _ : etat)
        {
            juce::Graphics g (f.image);
            f.editeur->paintEntireComponent (g, false);
            benchmark::ClobberMemory();
        }
    }

    void zonesDUnTop (benchmark::State& etat)
    {
        Fenetre f;
        auto& e = *f.editeur;
        juce::RectangleList<int> zones;
        zones.add (e.zoneVu.expanded (8));
        zones.add (zoneRepeinteLampe (e.zoneLampe));
        zones.add (e.zoneEtat);
        zones.add (e.inverseurExterne->getBounds());

        for (auto _ : etat)
        {
            juce::Graphics g (f.image);
            g.reduceClipRegion (zones);
            e.paintEntireComponent (g, false);
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (peintureComplete)->Unit (benchmark::kMillisecond);
BENCHMARK (zonesDUnTop)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Components, fonts and timers need JUCE's message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
