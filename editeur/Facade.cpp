#include "editeur/Bouton.h"
#include "editeur/Dessin.h"
#include "editeur/VeltoEditor.h"

namespace
{
    /** One screw head: a domed head lit from the upper left, with its slot slanting down to the
        right. */
    void dessinerVis (juce::Graphics& g, juce::Point<float> c, float r)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe7e5e4), c.x - r, c.y - r,
                                                 juce::Colour (0xff57534e), c.x + r, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

        g.setColour (juce::Colour (0xcc292524));
        g.drawLine (c.x - 0.7f * r, c.y - 0.25f * r, c.x + 0.7f * r, c.y + 0.25f * r, juce::jmax (0.28f * r, 1.0f));
    }
}

void VeltoEditor::dessinerFacade (juce::Graphics& g)
{
    const auto f = zoneFacade.toFloat();
    const float droiteF = f.getRight(), basF = f.getBottom();
    const auto interieur = juce::Rectangle<int> (zoneFacade.getX() + 30, zoneFacade.getY(),
                                                 juce::jmax (zoneFacade.getWidth() - 60, 0),
                                                 juce::jmax (zoneFacade.getHeight(), 0)).toFloat();

    // The plate: blue, darkening downward.
    g.setGradientFill (juce::ColourGradient (bleuFacade, 0.0f, f.getY(), juce::Colour (0xff1c4c97), 0.0f, basF, false));
    g.fillRoundedRectangle (f, 5.0f);

    {
        const juce::Graphics::ScopedSaveState etat (g);
        g.reduceClipRegion (zoneFacade);

        // Brushed metal: faint white rows of random strength. A fresh generator with a fixed seed
        // gives the same texture on every repaint, so repainting a small area never shows a seam.
        juce::Random alea (7);
        for (float t = f.getY() + 1.0f; t < basF; t += 1.5f)
        {
            const float alpha = alea.nextFloat() * 0.028f + 0.012f;
            g.setColour (blanc.withAlpha (alpha));
            g.drawHorizontalLine (static_cast<int> (t), f.getX(), droiteF);
        }

        // Sheen over the upper part.
        const float milieu = f.getX() + 0.5f * f.getWidth();
        g.setGradientFill (juce::ColourGradient (blanc.withAlpha (0.1f), milieu, f.getY(),
                                                 blanc.withAlpha (0.0f), milieu, f.getY() + 0.45f * f.getHeight(), false));
        g.fillRect (f);
    }

    // Lit top edge, shadowed bottom edge. (Here and below, a line whose end does not lie beyond
    // its start draws nothing.)
    g.setColour (blanc.withAlpha (0.3f));
    g.drawHorizontalLine (static_cast<int> (f.getY()) + 1, f.getX() + 4.0f, droiteF - 4.0f);
    g.setColour (noir.withAlpha (0.45f));
    g.drawHorizontalLine (static_cast<int> (basF) - 1, f.getX() + 4.0f, droiteF - 4.0f);

    // Dark side strips, each with a shadow line on its inner edge and two screws in slots.
    for (const bool gauche : { true, false })
    {
        const float x0 = gauche ? f.getX() : droiteF - 30.0f;

        g.setColour (bleuNuit.withAlpha (0.75f));
        g.fillRect (juce::Rectangle<float> (x0, f.getY() + 1.0f, 30.0f, juce::jmax (f.getHeight() - 2.0f, 0.0f)));

        g.setColour (noir.withAlpha (0.35f));
        g.drawVerticalLine (static_cast<int> (gauche ? x0 + 30.0f : x0), f.getY() + 2.0f, basF - 2.0f);

        for (const float cy : { f.getY() + 34.0f, basF - 34.0f })
        {
            const float cx = x0 + 15.0f;
            g.setColour (juce::Colour (0xff0b1426));
            g.fillRoundedRectangle (cx - 6.0f, cy - 11.0f, 12.0f, 22.0f, 6.0f);
            dessinerVis (g, { cx, cy }, 6.5f);
        }
    }

    const auto marque = [&g] (const char* texte, juce::Colour couleur, float hauteur, juce::Rectangle<float> zone)
    {
        g.setColour (couleur);
        g.setFont (policeTitre (hauteur));
        g.drawText (texte, zone, juce::Justification::centredLeft, true);
    };
    marque ("VELTO", couleurTexte, 15.0f, { interieur.getX() + 24.0f, interieur.getY() + 12.0f, 200.0f, 20.0f });
    marque ("OPTICAL TUBE COMPRESSOR", couleurTexteTerne, 9.0f, { interieur.getX() + 92.0f, interieur.getY() + 13.0f, 200.0f, 20.0f });
    marque ("CORVANE", couleurTexteTerne, 9.0f, { interieur.getX() + 24.0f, interieur.getBottom() - 30.0f, 200.0f, 16.0f });

    // Engraved lines between the row of large knobs and the lower controls, and between the mode
    // controls and the MIX and SC FILTER knobs: a dark line with a light one just below or right.
    const float yHorizontale = f.getY() + 212.0f;
    const int rangee = static_cast<int> (yHorizontale);
    const float debutH = static_cast<float> (boutonSeuil->getX()) + 8.0f;
    const float finH = interieur.getRight() - 14.0f;
    const int colonne = static_cast<int> (static_cast<float> (boutonMix->getX()) - 8.0f);
    const float debutV = yHorizontale + 16.0f;
    const float finV = interieur.getBottom() - 14.0f;

    const auto graver = [&] (juce::Colour couleur, int decalage)
    {
        g.setColour (couleur);
        g.drawHorizontalLine (rangee + decalage, debutH, finH);
        g.drawVerticalLine (colonne + decalage, debutV, finV);
    };
    graver (noir.withAlpha (0.28f), 0);
    graver (blanc.withAlpha (0.16f), 1);

    dessinerVuMetre (g, zoneVu.toFloat());
    dessinerLampe (g, zoneLampe.toFloat());
}
