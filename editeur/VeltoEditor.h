#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VeltoProcessor;

/** The plug-in's window: seven knobs, the mode selector, three switches, the VU meter, the tube,
    the status line and the auto-adjust button on a fixed 980 x 520 faceplate. It only shows and
    drives state that lives in the processor, which keeps running while no editor exists.

    Everything here runs on the message thread. A 33 ms timer moves the needle and the tube glow
    toward the engine's meters, follows the auto-adjust message and repaints only the small areas
    that change; it starts last in the constructor and stops first in the destructor, so no tick
    ever sees a half-built editor. */
class VeltoEditor : public juce::AudioProcessorEditor,
                    public juce::Timer
{
public:
    explicit VeltoEditor (VeltoProcessor& processeur);
    ~VeltoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The widgets, each defined in its own header of this folder.
    class Bouton;     // rotary knob over an invisible slider
    class Selecteur;  // three-position mode selector
    class Inverseur;  // two-position toggle switch, optionally with a lamp
    class BoutonAuto; // the auto-adjust button of the header

    /** The status line under the faceplate: gain reduction, latency and, with SC EXT up, the
        sidechain state. */
    static juce::String texteEtat (float reductionDb, int latenceEchantillons, double frequenceHz,
                                   bool externeHaut, bool sidechainBranche);

    /** One step of the meter ballistics: the needle follows its target with a 0.3 s time
        constant, the glow the tube drive with 0.4 s; a step never counts more than 0.2 s. */
    void animerMesures();

    /** Attack and Release take the mouse only in the modes that use them. */
    void activerTempsManuels();

    /** Width of the header's subtitle as the header draws it; the auto-adjust message starts
        after it. */
    static float largeurSousTitre();

    /** The faceplate with everything on it that is not a child component, the VU meter and the
        tube included. */
    void dessinerFacade (juce::Graphics& g);
    void dessinerVuMetre (juce::Graphics& g, juce::Rectangle<float> zone);
    void dessinerLampe (juce::Graphics& g, juce::Rectangle<float> zone);

    //==============================================================================================
    VeltoProcessor& processeur;

    std::unique_ptr<Bouton> boutonSeuil, boutonRatio, boutonAttaque, boutonRelache, boutonGain, boutonMix, boutonFiltre;
    std::unique_ptr<Selecteur> selecteurMode;
    std::unique_ptr<Inverseur> inverseurComp, inverseurExterne, inverseurVu;
    std::unique_ptr<BoutonAuto> boutonAuto;

    juce::String texteAuto;           // the last auto-adjust message copied from the processor
    juce::TooltipWindow infobulles;

    double dernierInstantMs = 0.0;    // time of the last meter step
    float aiguille = 0.0f;            // displayed needle value, VU dB
    float lueur = 0.0f;               // displayed tube glow, 0..1

    juce::Rectangle<int> zoneEntete, zoneFacade, zoneVu, zoneLampe, zoneEtat, zoneTexteAuto;

protected:
    /** The clock of the meter steps (ms of Time::getMillisecondCounterHiRes). */
    virtual double maintenantMs() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoEditor)
};
