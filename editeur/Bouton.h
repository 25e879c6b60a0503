#pragma once

#include "editeur/VeltoEditor.h"

#include <functional>
#include <memory>
#include <vector>

/** The look-and-feel of the knobs' sliders: it draws no rotary slider at all, since the knob
    paints the whole dial itself. */
class SansDessin : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float angleDebut, float angleFin, juce::Slider&) override;
};

/** The one SansDessin of the module, built on first use: a look-and-feel built while the module's
    statics are initialised could read JUCE's colour tables before they exist. It lives until the
    module is unloaded; every knob detaches from it first thing in its destructor. */
SansDessin& sansDessin();

/** A rotary knob bound to one parameter. The knob paints the dial (caption, scale with labelled
    marks, body, cap, pointer and value text); an invisible slider over the dial takes the mouse,
    is attached to the parameter, and has the knob repainted whenever its value changes. A vertical
    drag over the full-range distance sweeps the whole range; a double-click, or a click with Alt,
    returns to the default. */
class VeltoEditor::Bouton : public juce::Component,
                            public juce::SettableTooltipClient
{
public:
    /** One labelled mark of the scale: a plain value of the parameter and its label (null draws
        an empty label). */
    struct Repere
    {
        double valeur;
        const char* texte;
    };

    Bouton (juce::AudioProcessorValueTreeState& parametres, const juce::String& parameterId,
            const char* etiquette, std::vector<Repere> reperes, bool grand,
            std::function<juce::String (double)> formateur);
    ~Bouton() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The help text goes to the slider too: it is the component under the pointer, the one the
        tooltip window asks. */
    void setTooltip (const juce::String& texte) override;

    /** Enables or disables the knob: a disabled knob is drawn at alpha 0.38 and ignores the mouse. */
    void activer (bool actifVoulu);

    /** Angle of a plain value on the dial: -135 degrees at the start of the range, +135 at its end. */
    float angle (double valeur);

    juce::Slider curseur;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attache;
    juce::String etiquette;
    std::vector<Repere> reperes;
    bool grand;
    bool actif = true;
    std::function<juce::String (double)> formateur;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bouton)
};
