#pragma once

#include "editeur/VeltoEditor.h"

#include <functional>

/** A toggle switch for a two-valued parameter: a lever on a hexagonal nut, a label above and
    below, a caption, and optionally a lamp on top. The lever is up while the parameter holds
    `valeurActive`. A click asks for the other value; the lever follows when the parameter reports
    it. */
class VeltoEditor::Inverseur : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    /** Texts are UTF-8; null gives an empty text. Sets `allume` from the parameter before
        returning. */
    Inverseur (juce::RangedAudioParameter& parametre, const char* titre, const char* texteHaut,
               const char* texteBas, float valeurActive);
    ~Inverseur() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** From the attachment: the parameter's plain value, on the message thread. */
    void recevoirValeur (float valeur);

    bool allume = true;                          // the lever is up
    std::function<float()> voyant;               // lamp brightness 0..1; empty: no lamp
    juce::Colour couleurVoyant { 0xffff4d2eu };
    juce::String titre;
    juce::String texteHaut;
    juce::String texteBas;
    float valeurActive;                          // plain value of the upper position
    juce::ParameterAttachment attache;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Inverseur)
};
