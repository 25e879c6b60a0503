#pragma once

#include "editeur/VeltoEditor.h"

#include <cstdint>
#include <functional>

/** The pill-shaped button of the header that drives auto-adjust. It shows a snapshot of the
    processor's Auto, taken by rafraichir: a label ("AUTO", the seconds still to hear, "CALCUL…",
    "ANNULER L'AUTO"), a lamp that breathes while listening or computing and stays lit while a
    result is applied, and a progress bar while listening. A click hands over to Auto::cliquer. */
class VeltoEditor::BoutonAuto : public juce::Component,
                                public juce::SettableTooltipClient
{
public:
    explicit BoutonAuto (VeltoProcessor& processeur);
    ~BoutonAuto() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Takes a new snapshot of the auto-adjust and repaints the button when its label, state or
        progress changed, and always while listening or computing (the lamp breathes). Returns
        whether it repainted. */
    bool rafraichir();

    /** The label for a state, a listening progress and the samples captured so far. */
    static juce::String libelle (std::int32_t etat, float progression, std::int32_t position);

    std::function<void()> surClic;        // after every click
    VeltoProcessor* processeur;
    juce::String texte;                   // the label shown
    std::int32_t etatAffiche = 0;         // Auto::Etat at the last refresh
    float progressionAffichee = 0.0f;     // listening progress at the last refresh
    bool survol = false;

private:
    /** Auto's state and listening progress, read without a lock. */
    void lire (std::int32_t& etat, float& progression, std::int32_t& position) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoutonAuto)
};
