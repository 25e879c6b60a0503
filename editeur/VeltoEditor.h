#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class VeltoProcessor;

/** The plug-in's window: seven knobs, the mode selector, three switches, the VU meter, the tube,
    the status line and the auto-adjust button on a fixed 980 x 520 faceplate. It only shows and
    drives state that lives in the processor, which keeps running while no editor exists. */
class VeltoEditor : public juce::AudioProcessorEditor,
                    public juce::Timer
{
public:
    explicit VeltoEditor (VeltoProcessor& processeur);
    ~VeltoEditor() override;

    // The widgets, each defined in its own header of this folder.
    class Bouton;     // rotary knob over an invisible slider
    class Selecteur;  // three-position mode selector
    class Inverseur;  // two-position toggle switch, optionally with a lamp
    class BoutonAuto; // the auto-adjust button of the header

    /** The status line under the faceplate: gain reduction, latency and, with SC EXT up, the
        sidechain state. */
    static juce::String texteEtat (float reductionDb, int latenceEchantillons, double frequenceHz,
                                   bool externeHaut, bool sidechainBranche);
};
