/*
 * Draws the VU meter and the tube of the faceplate, and gives the rest of the editor the needle
 * angle and the tube's repaint area. Both drawing methods read the `aiguille` and `lueur` values
 * that the editor's meter steps leave, plus the VU switch, so each paint shows the last step.
 * `angleAiguille` places both the printed marks and the needle, so the two always agree.
 * `zoneRepeinteLampe` uses the same glow centre and radius as `dessinerLampe`, so repainting that
 * area covers the whole glow.
 */
#include "editeur/VuMetre.h"
#include "editeur/Dessin.h"
#include "editeur/Inverseur.h"
#include "editeur/VeltoEditor.h"

#include <cmath>

namespace
{
    const juce::Colour encre { 0xff292524 };
    const juce::Colour rougeVu { 0xffb91c1c };

    /** The printed scale, left to right: the values that get a mark. */
    constexpr float graduations[] = { -20.0f, -10.0f, -7.0f, -5.0f, -3.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f };

    // Major marks get a longer, thicker tick and a label: -20, -10, -5, 0 and +3. The values
    // compared are the table's own literals, so exact equality matches them.
    bool estMajeure (float v)
    {
        return v <= -20.0f || v == -10.0f || v == -5.0f || v == 0.0f || v >= 3.0f;
    }

    juce::String etiquetteGraduation (float v)
    {
        // Every scale value is whole, so the int cast loses nothing. Only positive values get a
        // '+': 3 gives "+3", while 0 gives "0".
        const auto chiffres = juce::String (static_cast<int> (v));
        return v > 0.0f ? "+" + chiffres : chiffres;
    }

    /** Radius of the tube's glow: it fades to nothing there. */
    constexpr float rayonLueur = 40.0f;

    /** The glow's centre in the tube window: across its middle, a little below the middle of the
        glass (the bottom 20 px of the window are left to the caption). */
    juce::Point<float> centreLueur (juce::Rectangle<float> t)
    {
        // A window 20 px tall or less has no glass height, and the centre then sits 4 px below its
        // top.
        const float hauteurVerre = juce::jmax (t.getHeight() - 20.0f, 0.0f);
        return { t.getX() + 0.5f * t.getWidth(), t.getY() + 0.5f * hauteurVerre + 4.0f };
    }

    /** The unit vector at an angle from 12 o'clock, clockwise, in screen coordinates. */
    juce::Point<float> direction (float angle)
    {
        // An angle of 0 gives (0, -1), straight up, because screen y grows downward; a positive
        // angle turns to the right.
        return { std::sin (angle), -std::cos (angle) };
    }
}

float angleAiguille (float vu)
{
    // Worked values: -20 gives 0 * 1.56 / 23 - 0.78 = -0.78, +3 gives 23 * 1.56 / 23 - 0.78 =
    // +0.78, and 0 gives 31.2 / 23 - 0.78, about 0.577 rad. Out-of-range values are clamped first.
    return (juce::jlimit (-20.0f, 3.0f, vu) + 20.0f) * 1.56f / 23.0f - 0.78f;
}

juce::Rectangle<int> zoneRepeinteLampe (juce::Rectangle<int> zoneLampe)
{
    const auto centre = centreLueur (zoneLampe.toFloat());
    const juce::Rectangle<float> disque (centre.x - rayonLueur, centre.y - rayonLueur, 2.0f * rayonLueur, 2.0f * rayonLueur);
    // The smallest integer container rounds outward, so a glow centre at a fractional position is
    // still fully covered.
    return zoneLampe.getUnion (disque.getSmallestIntegerContainer());
}

void VeltoEditor::dessinerVuMetre (juce::Graphics& g, juce::Rectangle<float> v)
{
    const float x = v.getX(), y = v.getY(), w = v.getWidth(), h = v.getHeight();
    const float cx = x + 0.5f * w;
    const float bas = y + h;

    // Bezel, lit from above.
    const juce::Rectangle<float> lunette (x - 7.0f, y - 7.0f, juce::jmax (w + 14.0f, 0.0f), juce::jmax (h + 14.0f, 0.0f));
    g.setColour (juce::Colour (0xff0c0a09));
    g.fillRoundedRectangle (lunette, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb2e7e5e4), x, y - 7.0f, encre, x, bas + 7.0f, false));
    g.drawRoundedRectangle (lunette, 8.0f, 1.4f);

    // Warm paper face, lightest a little above its middle.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffff3d6), cx, y + 0.35f * h,
                                             juce::Colour (0xffd9b26b), cx + 0.6f * w, bas, true));
    g.fillRoundedRectangle (v, 4.0f);

    // The pivot sits below the face, so that only the upper part of the needle shows.
    const juce::Point<float> pivot (cx, bas + 0.22f * h);
    // With the pivot at 1.22 h below the top, the arc peaks 0.38 h below the top at 0 rad. At
    // ±0.78 rad it reaches about 0.62 h below the top, so the whole arc stays on the face.
    const float rayon = 0.84f * h;
    const float angleZero = angleAiguille (0.0f);

    juce::Path arcNormal, arcRouge;
    // Arc angles run from 12 o'clock, clockwise, which is the same convention as `angleAiguille`.
    // The ink arc spans -20 to 0 and the red arc spans 0 to +3.
    arcNormal.addCentredArc (pivot.x, pivot.y, rayon, rayon, 0.0f, angleAiguille (-20.0f), angleZero, true);
    arcRouge.addCentredArc (pivot.x, pivot.y, rayon, rayon, 0.0f, angleZero, angleAiguille (3.0f), true);
    g.setColour (encre);
    g.strokePath (arcNormal, juce::PathStrokeType (1.2f));
    g.setColour (rougeVu);
    // The red zone is 5% of the face height thick, never less than 2.5 px.
    g.strokePath (arcRouge, juce::PathStrokeType (juce::jmax (0.05f * h, 2.5f)));

    const juce::Font policeGraduations (juce::jmax (0.1f * h, 8.0f), juce::Font::bold);
    for (const auto valeur : graduations)
    {
        const auto d = direction (angleAiguille (valeur));
        const bool majeure = estMajeure (valeur);

        g.setColour (valeur > 0.0f ? rougeVu : encre);
        // Ticks run outward from the arc (0.84 h) to 0.91 h, or to 0.95 h for major marks. Labels
        // sit inside the arc at 0.73 h.
        g.drawLine ({ pivot + d * rayon, pivot + d * ((majeure ? 0.95f : 0.91f) * h) }, majeure ? 1.4f : 1.0f);

        if (majeure)
        {
            const auto centre = pivot + d * (0.73f * h);
            g.setFont (policeGraduations);
            g.drawText (etiquetteGraduation (valeur), juce::Rectangle<float> (centre.x - 14.0f, centre.y - 6.0f, 28.0f, 12.0f),
                        juce::Justification::centred, true);
        }
    }

    g.setColour (encre);
    g.setFont (juce::Font (juce::jmax (0.15f * h, 9.0f), juce::Font::bold));
    g.drawText ("VU", juce::Rectangle<float> (x, bas - 0.42f * h, w, 0.2f * h), juce::Justification::centred, true);

    // While the VU switch does not exist yet, the caption defaults to GAIN REDUCTION.
    const bool reduction = inverseurVu == nullptr || inverseurVu->allume;
    g.setFont (policeTitre (juce::jmax (0.07f * h, 7.0f)));
    g.drawText (reduction ? "GAIN REDUCTION" : "OUTPUT", juce::Rectangle<float> (x, bas - 0.22f * h, w, 0.14f * h),
                juce::Justification::centred, true);

    {
        // The needle shows over the face only; its foot, near the pivot, stays hidden.
        const juce::Graphics::ScopedSaveState etat (g);
        // The clip is the face rounded to whole pixels. The needle starts at the pivot below the
        // face, and at 0.97 h long its tip stops 0.25 h below the top when it points straight up.
        g.reduceClipRegion (static_cast<int> (std::lround (x)), static_cast<int> (std::lround (y)),
                            static_cast<int> (std::lround (w)), static_cast<int> (std::lround (h)));

        const auto d = direction (angleAiguille (aiguille));
        const float longueur = 0.97f * h;
        const juce::Point<float> decalageOmbre (2.0f, 2.0f);

        // The shadow goes down first so the needle covers it. Only the last part, from 0.86 h to
        // the tip, is red.
        g.setColour (noir.withAlpha (0.15f));
        g.drawLine ({ pivot + decalageOmbre, pivot + decalageOmbre + d * longueur }, 1.8f);
        g.setColour (juce::Colour (0xff1c1917));
        g.drawLine ({ pivot, pivot + d * longueur }, 1.6f);
        g.setColour (rougeVu);
        g.drawLine ({ pivot + d * (0.86f * h), pivot + d * longueur }, 1.8f);
    }

    // Glass reflection over the top of the face, its lower edge slanting up to the right.
    juce::Path reflet;
    // The reflection is painted last so it lies over the needle and the marks.
    reflet.startNewSubPath (x, y);
    reflet.lineTo (x + w, y);
    reflet.lineTo (x + w, y + 0.22f * h);
    reflet.quadraticTo (cx, y + 0.5f * h, x, y + 0.3f * h);
    reflet.closeSubPath();
    g.setGradientFill (juce::ColourGradient (blanc.withAlpha (0.38f), x, y, blanc.withAlpha (0.0f), x, y + 0.5f * h, false));
    g.fillPath (reflet);
}

void VeltoEditor::dessinerLampe (juce::Graphics& g, juce::Rectangle<float> t)
{
    const float x = t.getX(), y = t.getY(), w = t.getWidth(), h = t.getHeight();
    const float hauteurVerre = juce::jmax (h - 20.0f, 0.0f);
    const auto centre = centreLueur (t);

    // A cold tube still glows at a quarter.
    const float force = lueur * 0.75f + 0.25f;

    const juce::Rectangle<float> verre (x, y, w, hauteurVerre);
    g.setColour (juce::Colour (0xff0b1020));
    g.fillRoundedRectangle (verre, 8.0f);
    g.setGradientFill (juce::ColourGradient (blanc.withAlpha (0.25f), x, y, noir.withAlpha (0.5f), x, y + hauteurVerre, false));
    g.drawRoundedRectangle (verre, 8.0f, 1.5f);

    const juce::Colour orange (0xffff8a2a);
    g.setGradientFill (juce::ColourGradient (orange.withAlpha (force * 0.55f), centre.x, centre.y,
                                             orange.withAlpha (0.0f), centre.x, centre.y + rayonLueur, true));
    // The radial gradient fades to nothing at `rayonLueur`, which is the disc that
    // `zoneRepeinteLampe` adds to the window.
    g.fillEllipse (centre.x - rayonLueur, centre.y - rayonLueur, 2.0f * rayonLueur, 2.0f * rayonLueur);

    // Glass envelope: rounded shoulders at the top, straight down to the base.
    const float gauche = centre.x - 17.0f, droite = centre.x + 17.0f;
    const float haut = y + 10.0f, basEnveloppe = y + hauteurVerre - 12.0f;
    // The shoulder is half of the glass height above 22 px, capped at 16: a glass 60 px tall gives
    // 19, which the cap brings down to 16.
    const float epaule = juce::jmin ((hauteurVerre - 22.0f) / 2.0f, 16.0f);

    juce::Path enveloppe;
    enveloppe.startNewSubPath (gauche, haut + epaule);
    enveloppe.cubicTo (gauche, haut + 0.45f * epaule, gauche + 7.2f, haut, gauche + 16.0f, haut);
    enveloppe.lineTo (droite - 16.0f, haut);
    enveloppe.cubicTo (droite - 7.2f, haut, droite, haut + 0.45f * epaule, droite, haut + epaule);
    enveloppe.lineTo (droite, basEnveloppe);
    enveloppe.lineTo (gauche, basEnveloppe);
    enveloppe.closeSubPath();
    g.setColour (blanc.withAlpha (0.1f));
    g.fillPath (enveloppe);
    g.setColour (blanc.withAlpha (0.35f));
    g.strokePath (enveloppe, juce::PathStrokeType (1.2f));

    const juce::Rectangle<float> electrode (centre.x - 8.0f, centre.y - 17.0f, 16.0f, 34.0f);
    g.setColour (juce::Colour (0xff3f3f46));
    g.fillRect (electrode);
    g.setColour (juce::Colour (0xff71717a));
    g.drawRect (electrode, 1.0f);

    // The filament's outer line never drops below 35% opacity, so it still shows when the glow is
    // at its weakest.
    g.setColour (juce::Colour (0xffffb15a).withAlpha (force * 0.65f + 0.35f));
    g.drawLine (centre.x, centre.y - 13.0f, centre.x, centre.y + 13.0f, 2.2f);
    g.setColour (juce::Colour (0xfffff1c2).withAlpha (force * 0.5f));
    g.drawLine (centre.x, centre.y - 9.0f, centre.x, centre.y + 9.0f, 1.0f);

    g.setColour (juce::Colour (0xff1f2937));
    g.fillRoundedRectangle (centre.x - 20.0f, basEnveloppe - 1.0f, 40.0f, 8.0f, 2.0f);

    // The caption takes at most the bottom 16 px, inside the 20 px that `centreLueur` leaves below
    // the glass.
    const float hauteurLegende = juce::jmin (h, 16.0f);
    g.setColour (couleurTexte);
    g.setFont (policeTitre (11.0f));
    g.drawText ("TUBE", juce::Rectangle<float> (x, y + h - hauteurLegende, w, hauteurLegende), juce::Justification::centred, true);
}
