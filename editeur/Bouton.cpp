/*
 * Draws a rotary knob: a JUCE slider bound to a plugin parameter handles the input, and the knob
 * paints the whole dial itself. The slider is sized and centred on the dial by resized and takes
 * drags and clicks, but its shared look-and-feel draws nothing. Each value change triggers a
 * repaint, and paint reads the slider's value back. Sizes come from one of two layouts chosen by
 * the large flag. Every angle (ticks, marks and pointer) goes through the slider's own
 * value-to-proportion mapping, so on a skewed range the marks sit where the pointer will land.
 */
#include "editeur/Bouton.h"

#include "editeur/Dessin.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The dial sweeps 270 degrees: from -135 (start of the range) to +135 (its end).
    constexpr float balayage = 4.712388f;
    // -0.75 pi is the start angle, so a value at mid-proportion maps to 0.5 × 4.712388 − 2.356194
    // = 0.
    constexpr float debutBalayage = -2.356194f;

    // The slider's own rotary parameters, 1.25 pi to 2.75 pi; nothing draws them, they only keep
    // its idea of the dial the same as the painting's.
    constexpr float angleDebutCurseur = 3.9269915f;
    // The span 8.6393795 − 3.9269915 equals balayage, and 3.9269915 − 2π equals debutBalayage, so
    // both describe the same dial one full turn apart.
    constexpr float angleFinCurseur = 8.6393795f;

    // Opacity of the whole knob, slider included, while it is disabled.
    constexpr float alphaInactif = 0.38f;
    constexpr int graduations = 10;             // 11 ticks, one every 27 degrees
    constexpr float ecartGraduationMarque = 0.12f; // a mark this close hides a tick

    /** Sizes and places of a large or small dial. */
    struct Gabarit
    {
        float centreY, rayon, rayonEchelle;
        int coteCurseur, glissementComplet;
        float hauteurEtiquette, hauteurMarque;
        int stries;
        float epaisseurOmbreIndex, epaisseurIndex;
        float hauteurValeur, decalageValeur;
    };

    // Large layout: radius 33 with the scale at 44, an 88 px slider square, the full range over a
    // 260 px drag and 60 ridges; the small layout scales these down.
    constexpr Gabarit gabaritGrand { 81.0f, 33.0f, 44.0f, 88, 260, 12.5f, 11.0f, 60, 3.4f, 3.0f, 11.5f, 57.0f };
    constexpr Gabarit gabaritPetit { 65.0f, 22.0f, 30.0f, 60, 200, 11.0f, 9.5f, 40, 2.6f, 2.2f, 10.5f, 41.0f };

    const Gabarit& gabarit (bool grand) { return grand ? gabaritGrand : gabaritPetit; }

    // Draws a radial stroke along angle, from radius de to radius a around the centre.
    void trait (juce::Graphics& g, juce::Point<float> centre, float angle, float de, float a, float epaisseur)
    {
        g.drawLine ({ pointPolaire (centre, angle, de), pointPolaire (centre, angle, a) }, epaisseur);
    }
}

// Empty, so the slider stays interactive but invisible; Bouton::paint draws the dial in its place.
void SansDessin::drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) {}

SansDessin& sansDessin()
{
    // Built on first use and shared by every knob.
    static SansDessin lookAndFeel;
    return lookAndFeel;
}

//==================================================================================================

VeltoEditor::Bouton::Bouton (juce::AudioProcessorValueTreeState& parametres, const juce::String& parameterId,
                             const char* etiquetteTexte, std::vector<Repere> reperesDonnes, bool grandBouton,
                             std::function<juce::String (double)> formateurValeur)
    : etiquette (juce::String::fromUTF8 (etiquetteTexte)),
      reperes (std::move (reperesDonnes)),
      grand (grandBouton),
      formateur (std::move (formateurValeur))
{
    curseur.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    curseur.setRotaryParameters (angleDebutCurseur, angleFinCurseur, true);
    curseur.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // Alt+double-click returns to the parameter's default, converted from its normalised 0..1 form
    // to the slider's range; an id with no parameter gets no reset.
    if (auto* parametre = parametres.getParameter (parameterId))
        curseur.setDoubleClickReturnValue (true, parametre->convertFrom0to1 (parametre->getDefaultValue()),
                                           juce::ModifierKeys::altModifier);

    curseur.setLookAndFeel (&sansDessin());
    // Pixels of vertical drag for the full range: 260 on the large knob, 200 on the small one.
    curseur.setMouseDragSensitivity (gabarit (grand).glissementComplet);
    // The slider draws nothing, so each value change has to repaint the knob for the pointer to
    // move.
    curseur.onValueChange = [this] { repaint(); };
    addAndMakeVisible (curseur);

    // From here the slider's range and value follow the parameter, and angle depends on that
    // range.
    attache = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parametres, parameterId, curseur);

    // The slider takes every click; around it the knob lets clicks through to what lies below.
    setInterceptsMouseClicks (false, true);
}

VeltoEditor::Bouton::~Bouton()
{
    // Undoes the look-and-feel set in the constructor.
    curseur.setLookAndFeel (nullptr);
}

void VeltoEditor::Bouton::setTooltip (const juce::String& texte)
{
    // Set on both, because the slider covers the dial while the knob around it passes clicks
    // through, so hovering over either shows the same text.
    juce::SettableTooltipClient::setTooltip (texte);
    curseur.setTooltip (texte);
}

void VeltoEditor::Bouton::activer (bool actifVoulu)
{
    // Asking for the current state changes nothing.
    if (actifVoulu == actif)
        return;

    actif = actifVoulu;
    curseur.setEnabled (actif);
    setAlpha (actif ? 1.0f : alphaInactif);
}

float VeltoEditor::Bouton::angle (double valeur)
{
    // Proportion 0 gives −135° and 1 gives +135°; a skewed slider range skews the angle the same
    // way.
    return static_cast<float> (curseur.valueToProportionOfLength (valeur)) * balayage + debutBalayage;
}

void VeltoEditor::Bouton::resized()
{
    const auto& m = gabarit (grand);
    const float cx = static_cast<float> (getWidth()) * 0.5f;
    const float demiCote = static_cast<float> (m.coteCurseur) * 0.5f;

    // Rounded halves to even, as JUCE's roundToInt does.
    curseur.setBounds (juce::roundToInt (cx - demiCote), juce::roundToInt (m.centreY - demiCote),
                       m.coteCurseur, m.coteCurseur);
}

void VeltoEditor::Bouton::paint (juce::Graphics& g)
{
    const auto& m = gabarit (grand);
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const juce::Point<float> c { w * 0.5f, m.centreY };
    const float r = m.rayon;
    const float R = m.rayonEchelle;

    // Caption.
    g.setColour (couleurTexte);
    g.setFont (policeTitre (m.hauteurEtiquette));
    // The caption band at the top is at most 16 px tall.
    g.drawText (etiquette, juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmin (h, 16.0f)), juce::Justification::centred, true);

    // Scale ticks, except where a mark stands.
    g.setColour (couleurTexteTerne);
    for (int i = 0; i <= graduations; ++i)
    {
        // Tick i sits at i × 27° − 135°, so tick 5 is at angle 0.
        const float a = static_cast<float> (i) * balayage / static_cast<float> (graduations) + debutBalayage;
        const bool cachee = std::any_of (reperes.begin(), reperes.end(), [this, a] (const Repere& rep)
        {
            // A tick within 0.12 rad (about 7°) of a mark is dropped, so the mark's longer stroke
            // stands alone.
            return std::abs (a - angle (rep.valeur)) < ecartGraduationMarque;
        });
        if (! cachee)
            trait (g, c, a, R - 2.0f, R + 3.0f, 1.2f);
    }

    // Labelled marks, each label pushed out along its angle by half its own size so that wide
    // labels on the sides keep clear of the scale.
    const auto fontMarque = police (m.hauteurMarque, juce::Font::bold);
    g.setFont (fontMarque);
    for (const auto& rep : reperes)
    {
        const float a = angle (rep.valeur);
        g.setColour (couleurTexte);
        trait (g, c, a, R - 2.0f, R + 4.5f, 1.6f);

        const auto texte = juce::String::fromUTF8 (rep.texte);
        const float largeur = largeurTexte (fontMarque, texte);
        const float hauteur = fontMarque.getHeight();
        // On the large dial, a label at angle 0 is centred 51 px plus half its height out; at ±90°
        // it is 51 px plus half its width.
        const float distance = R + 7.0f + std::abs (std::sin (a)) * largeur / 2.0f + std::abs (std::cos (a)) * hauteur / 2.0f;
        const auto boite = juce::Rectangle<float> (largeur + 4.0f, hauteur + 2.0f).withCentre (pointPolaire (c, a, distance));
        g.drawText (texte, boite, juce::Justification::centred, false);
    }

    // Shadow under the body.
    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x73)));
    // For r = 33 the shadow is 70.95 px across and sits 5.28 px lower than the body.
    g.fillEllipse (juce::Rectangle<float> (2.15f * r, 2.15f * r).withCentre ({ c.x, c.y + 0.16f * r }));

    // Body.
    const auto corps = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3d42u), c.x - r, c.y - r,
                                             juce::Colour (0xff060607u), c.x + r, c.y + r, false));
    g.fillEllipse (corps);

    // Ridges around the edge, alternately brighter and fainter.
    const int stries = m.stries;
    const auto strieClaire = blanc.withAlpha (0.13f);
    const auto strieSombre = blanc.withAlpha (0.04f);
    for (int k = 0; k < stries; ++k)
    {
        g.setColour (k % 2 == 0 ? strieClaire : strieSombre);
        // The large dial has 60 ridges, 6° apart, running from 0.84 r to 0.985 r; the even ones
        // are the brighter.
        trait (g, c, static_cast<float> (k) * 6.2831855f / static_cast<float> (stries), 0.84f * r, 0.985f * r, 1.0f);
    }

    // Cap: its dark outline, the domed top lit from the upper left, and a soft highlight.
    const float capuchon = 0.78f * r;
    // The cap radius is 0.78 r, which is 25.74 px on the large dial.
    const auto disqueCapuchon = juce::Rectangle<float> (2.0f * capuchon, 2.0f * capuchon).withCentre (c);
    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0xb2)));
    g.drawEllipse (disqueCapuchon, 1.2f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4b4f56u), c.x - 0.35f * capuchon, c.y - 0.45f * capuchon,
                                             juce::Colour (0xff121316u), c.x + 0.6f * capuchon, c.y + 0.7f * capuchon, true));
    g.fillEllipse (disqueCapuchon);
    g.setColour (blanc.withAlpha (static_cast<juce::uint8> (0x1a)));
    g.fillEllipse (juce::Rectangle<float> (0.9f * capuchon, 0.5f * capuchon).withCentre ({ c.x - 0.3f * capuchon, c.y - 0.45f * capuchon }));

    // Pointer at the current value, over its shadow.
    const double valeur = curseur.getValue();
    const float aValeur = angle (valeur);
    // The pointer runs from 0.22 r to 0.93 r, clear of the centre and the ridges; its shadow is
    // the same line shifted 0.8 px right and down.
    const juce::Line<float> index { pointPolaire (c, aValeur, 0.22f * r), pointPolaire (c, aValeur, 0.93f * r) };
    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x80)));
    g.drawLine ({ index.getStart() + juce::Point<float> (0.8f, 0.8f), index.getEnd() + juce::Point<float> (0.8f, 0.8f) },
                m.epaisseurOmbreIndex);
    g.setColour (juce::Colour (0xfff8fafcu));
    g.drawLine (index, m.epaisseurIndex);

    // Value text under the dial.
    g.setColour (couleurTexteTerne);
    g.setFont (policeChiffres (m.hauteurValeur, juce::Font::bold));
    // Large: 0.71 × 57 + 81 + 7 = 128.47 px from the top; small: 0.71 × 41 + 65 + 7 = 101.11 px.
    const float hautValeur = 0.71f * m.decalageValeur + c.y + 14.0f - 7.0f;
    // Without a formatter the value row stays blank.
    g.drawText (formateur ? formateur (valeur) : juce::String(), juce::Rectangle<float> (0.0f, hautValeur, w, 14.0f),
                juce::Justification::centred, true);
}
