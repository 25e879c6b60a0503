#pragma once

#include "editeur/VeltoEditor.h"

#include <cstdint>
#include <functional>

/** The three-position rotary switch of the timing mode: "FIXED", "MANUAL" and "FIX-MAN" around a
    small pointer knob, captioned "MODE". A click on the knob steps to the next position (wrapping
    from the last to the first); a click elsewhere jumps to the nearest position. The selector
    shows what the parameter holds: a click only asks for a change, and the pointer moves when the
    parameter reports its new value. */
class VeltoEditor::Selecteur : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    /** Reports the parameter's value once before returning, so `surChangement` runs once here. */
    Selecteur (juce::RangedAudioParameter& parametre, std::function<void()> surChangement);
    ~Selecteur() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** From the attachment: the parameter's plain value, on the message thread. */
    void recevoirValeur (float valeur);

    /** The position a click at `point` asks for, which may be the current one. */
    int positionVisee (juce::Point<float> point) const;

    std::int32_t position = 1;               // displayed position, 0..2
    std::function<void()> surChangement;     // after every update from the parameter; may be empty
    juce::ParameterAttachment attache;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selecteur)
};
