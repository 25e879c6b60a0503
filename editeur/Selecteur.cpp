/*
 * Draws a three-position rotary switch bound to one parameter through a ParameterAttachment.
 * Parameter reports reach recevoirValeur, which rounds the value into position, repaints and runs
 * surChangement. mouseUp asks positionVisee which position the release point means, then sends it
 * as a complete gesture only when it differs; position itself changes only when the parameter
 * reports back. paint places ticks, labels, knob and pointer from the same angles anglePosition
 * gives.
 */
#include "editeur/Selecteur.h"

#include "editeur/Dessin.h"

#include <cmath>

namespace
{
    constexpr int nombrePositions = 3;
    constexpr float centreY = 74.0f;
    constexpr float rayonBouton = 15.0f;

    // A click this close to the centre is on the knob: it steps instead of aiming.
    constexpr float rayonPas = 20.0f;

    // The labels are indexed by position, so their order fixes which label goes with each
    // parameter value 0..2.
    const char* const libelles[nombrePositions] = { "FIXED", "MANUAL", "FIX-MAN" };

    /** Angle of a position: -52, 0 and +52 degrees from 12 o'clock. */
    float anglePosition (int i)
    {
        // i = 0, 1 and 2 give -52, 0 and 52, and 0.017453292 converts those degrees to radians.
        return static_cast<float> (i * 52 - 52) * 0.017453292f;
    }
}

VeltoEditor::Selecteur::Selecteur (juce::RangedAudioParameter& parametre, std::function<void()> rappel)
    : surChangement (std::move (rappel)),
      attache (parametre, [this] (float valeur) { recevoirValeur (valeur); }, nullptr)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // surChangement is declared before attache, so it is already set when this first report calls
    // it.
    attache.sendInitialUpdate();
}

VeltoEditor::Selecteur::~Selecteur() = default;

void VeltoEditor::Selecteur::recevoirValeur (float valeur)
{
    // Halves away from zero, as lroundf does.
    position = static_cast<std::int32_t> (juce::jlimit (0L, static_cast<long> (nombrePositions - 1), std::lroundf (valeur)));
    repaint();
    // This runs on every report, even when position did not change.
    if (surChangement)
        surChangement();
}

int VeltoEditor::Selecteur::positionVisee (juce::Point<float> point) const
{
    const float dx = point.x - static_cast<float> (getWidth()) * 0.5f;
    const float dy = point.y - centreY;

    // Within 20 px of the centre the click steps forward: position 2 gives (2 + 1) % 3 = 0.
    if (std::hypot (dx, dy) <= rayonPas)
        return (position + 1) % nombrePositions;

    // The nearest position to the click's direction; a tie goes to the lower position.
    const float angle = std::atan2 (dx, -dy);
    int plusProche = 0;
    for (int i = 1; i < nombrePositions; ++i)
        if (std::abs (angle - anglePosition (i)) < std::abs (angle - anglePosition (plusProche)))
            plusProche = i;
    return plusProche;
}

void VeltoEditor::Selecteur::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the control is a change of mind.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    const int visee = positionVisee (e.position);
    // A click on the current position sends nothing, so it adds no gesture to the host.
    if (visee != position)
        attache.setValueAsCompleteGesture (static_cast<float> (visee));
}

void VeltoEditor::Selecteur::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const juce::Point<float> c { w * 0.5f, centreY };

    // Ticks and labels, the current position's bright.
    g.setFont (policeTitre (9.5f));
    for (int i = 0; i < nombrePositions; ++i)
    {
        const float a = anglePosition (i);
        const bool courante = i == position;
        g.setColour (courante ? couleurTexte : couleurTexteTerne);
        // Ticks run from radius 27 to 33; each label's 64 x 12 box is centred at radius 44 along
        // the same angle.
        g.drawLine ({ pointPolaire (c, a, 27.0f), pointPolaire (c, a, 33.0f) }, courante ? 1.8f : 1.2f);
        g.drawText (libelles[i],
                    juce::Rectangle<float> (c.x + std::sin (a) * 44.0f - 32.0f, centreY - std::cos (a) * 44.0f - 6.0f, 64.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    g.setColour (couleurTexte);
    g.setFont (policeTitre (11.0f));
    g.drawText ("MODE", getLocalBounds().toFloat().removeFromBottom (16.0f), juce::Justification::centred, true);

    // The knob: a disc and a pointer blade, one outline.
    juce::Path lame;
    // The blade is built pointing straight up around the origin, then rotated to the position's
    // angle and moved to the knob centre.
    lame.startNewSubPath (-8.0f, 4.0f);
    lame.lineTo (-3.5f, -24.0f);
    lame.quadraticTo (0.0f, -27.0f, 3.5f, -24.0f);
    lame.lineTo (8.0f, 4.0f);
    lame.closeSubPath();
    lame.applyTransform (juce::AffineTransform::rotation (anglePosition (position)).translated (c.x, c.y));

    juce::Path forme;
    // Disc and blade share one path, so the shadow, the gradient fill and the outline each cover
    // both at once.
    forme.addEllipse (juce::Rectangle<float> (2.0f * rayonBouton, 2.0f * rayonBouton).withCentre (c));
    forme.addPath (lame);

    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x73)));
    g.fillPath (forme, juce::AffineTransform::translation (0.0f, 3.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3d42u), c.x - 15.0f, 54.0f,
                                             juce::Colour (0xff070708u), c.x + 15.0f, 89.0f, false));
    g.fillPath (forme);

    g.setColour (blanc.withAlpha (static_cast<juce::uint8> (0x1f)));
    g.strokePath (forme, juce::PathStrokeType (1.0f));

    const float a = anglePosition (position);
    g.setColour (juce::Colour (0xfff8fafcu));
    // The pointer line runs from radius 6 to 22, along the blade, on top of the fill.
    g.drawLine ({ pointPolaire (c, a, 6.0f), pointPolaire (c, a, 22.0f) }, 2.4f);
}
