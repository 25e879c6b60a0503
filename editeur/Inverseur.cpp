/*
 * Draws a two-position toggle bound to one parameter through a ParameterAttachment. The
 * attachment's callback calls recevoirValeur, which sets allume and repaints. paint draws the
 * labels, the caption, the nut and the lever, plus the lamp when voyant is set. mouseUp sends the
 * other value as one complete gesture, and the lever moves only when that value comes back through
 * recevoirValeur.
 */
#include "editeur/Inverseur.h"

#include "editeur/Dessin.h"

#include <cmath>

namespace
{
    // The lever pivots at this height, so its tip is at 40 when up and 88 when down.
    constexpr float centreEcrouY = 64.0f;
    constexpr float longueurLevier = 24.0f;
}

VeltoEditor::Inverseur::Inverseur (juce::RangedAudioParameter& parametre, const char* titreTexte,
                                   const char* haut, const char* bas, float active)
    : titre (juce::String::fromUTF8 (titreTexte)),
      texteHaut (juce::String::fromUTF8 (haut)),
      texteBas (juce::String::fromUTF8 (bas)),
      valeurActive (active),
      attache (parametre, [this] (float valeur) { recevoirValeur (valeur); }, nullptr)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // This runs recevoirValeur at once, so allume matches the parameter before the constructor
    // returns; valeurActive is already set because it is declared before attache.
    attache.sendInitialUpdate();
}

VeltoEditor::Inverseur::~Inverseur() = default;

void VeltoEditor::Inverseur::recevoirValeur (float valeur)
{
    // Any value within 0.5 of valeurActive counts as up: with valeurActive 1, the value 1 lights
    // and 0 does not, since the difference is 1.
    allume = std::abs (valeur - valeurActive) < 0.5f;
    repaint();
}

void VeltoEditor::Inverseur::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the control is a change of mind.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    // The other value is taken as 1 - valeurActive, which gives 0 and 1 for these two-valued
    // parameters: with the lever up and valeurActive 1, this sends 0. allume is left for the
    // callback to change.
    attache.setValueAsCompleteGesture (allume ? 1.0f - valeurActive : valeurActive);
}

void VeltoEditor::Inverseur::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float cx = w * 0.5f;

    // voyant is called on every paint, so the lamp shows its brightness as it is at paint time.
    if (voyant)
        dessinerVoyant (g, { cx, 9.0f }, 6.0f, couleurVoyant, voyant());

    // The label of the current position is the bright one.
    g.setFont (policeTitre (9.5f));
    g.setColour (allume ? couleurTexte : couleurTexteTerne);
    // The upper label sits at y 19, above the nut, and the lower one at y 97, below the lever's
    // lowest tip.
    g.drawText (texteHaut, juce::Rectangle<float> (0.0f, 19.0f, w, 12.0f), juce::Justification::centred, true);
    g.setColour (allume ? couleurTexteTerne : couleurTexte);
    g.drawText (texteBas, juce::Rectangle<float> (0.0f, 97.0f, w, 12.0f), juce::Justification::centred, true);

    g.setColour (couleurTexte);
    g.setFont (policeTitre (11.0f));
    g.drawText (titre, getLocalBounds().toFloat().removeFromBottom (16.0f), juce::Justification::centred, true);

    // Hexagonal nut, a vertex straight up.
    const juce::Point<float> centreEcrou { cx, centreEcrouY };
    juce::Path ecrou;
    ecrou.startNewSubPath (pointPolaire (centreEcrou, 0.0f, 12.0f));
    // 1.0471976 radians is 60 degrees, so k = 1..5 adds the other five vertices at radius 12.
    for (int k = 1; k < 6; ++k)
        ecrou.lineTo (pointPolaire (centreEcrou, static_cast<float> (k) * 1.0471976f, 12.0f));
    ecrou.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffeef0f3u), cx - 10.0f, 54.0f,
                                             juce::Colour (0xff5b6068u), cx + 10.0f, 74.0f, false));
    g.fillPath (ecrou);
    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x80)));
    g.strokePath (ecrou, juce::PathStrokeType (1.0f));

    // Lever, widening toward its tip, over its shadow.
    const float boutY = allume ? centreEcrouY - longueurLevier : centreEcrouY + longueurLevier;
    juce::Path levier;
    levier.startNewSubPath (cx - 3.0f, centreEcrouY);
    levier.lineTo (cx - 4.5f, boutY);
    levier.lineTo (cx + 4.5f, boutY);
    levier.lineTo (cx + 3.0f, centreEcrouY);
    levier.closeSubPath();
    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x66)));
    // The shadow is the same outline moved 1.5 right and 2.5 down, and it is filled first so the
    // lever covers it.
    g.fillPath (levier, juce::AffineTransform::translation (1.5f, 2.5f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff8fafcu), cx - 4.0f, 0.0f,
                                             juce::Colour (0xff6b7280u), cx + 5.0f, 0.0f, false));
    g.fillPath (levier);

    // Ball at the tip.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffffffu), cx - 3.0f, boutY - 3.0f,
                                             juce::Colour (0xff7c8490u), cx + 4.0f, boutY + 4.0f, false));
    // An 11 px ball centred on the tip covers the lever's 9 px wide end.
    g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre ({ cx, boutY }));
}
