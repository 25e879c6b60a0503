/*
 * The header button for auto-adjust reads the processor's reglageAuto atomics without a lock and
 * turns its state and listening progress into a label, a lamp and a progress bar. rafraichir is
 * the entry point: it calls lire, then libelle, then lire again, and stores the result in texte,
 * etatAffiche and progressionAffichee, which paint draws from. It repaints only when something
 * visible changed or the lamp must animate. A release inside the pill calls reglageAuto.cliquer
 * with the processor's parameters, refreshes, and then calls surClic.
 */
#include "editeur/BoutonAuto.h"

#include "editeur/Dessin.h"
#include "editeur/Textes.h"
#include "processeur/VeltoProcessor.h"

#include <cmath>

namespace
{
    using Etat = corvane::autoreglage::Auto::Etat;

    // The snapshot fields hold the raw enum value, so each state is compared as an int32.
    constexpr std::int32_t valeur (Etat e) { return static_cast<std::int32_t> (e); }

    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    // The length of the listening window that libelle counts down; for example, progress 0.5 gives
    // ceil(0.5 × 6) = 3 seconds.
    constexpr double dureeEcouteSecondes = 6.0;

    // Progress changes smaller than this do not show and cause no repaint.
    constexpr float pasProgression = 0.004f;

    const juce::Colour couleurLampe { 0xffffa53au };
}

VeltoEditor::BoutonAuto::BoutonAuto (VeltoProcessor& p)
    : processeur (&p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (texteAide (Aide::autoreglage));
    rafraichir();
}

VeltoEditor::BoutonAuto::~BoutonAuto() = default;

juce::String VeltoEditor::BoutonAuto::libelle (std::int32_t etat, float progression, std::int32_t position)
{
    if (etat == valeur (Etat::ecoute))
    {
        // Seconds of the buffer still to fill, rounded up.
        const auto secondes = static_cast<int> (std::ceil ((1.0 - static_cast<double> (progression)) * dureeEcouteSecondes));
        // Progress 0.9 gives ceil(0.6) = 1 second, but progress 1 or more gives 0 and shows the
        // computing label while the state is still listening.
        if (secondes <= 0)
            return utf8 ("CALCUL\xe2\x80\xa6");
        // A position of zero means no sample has been captured yet, so the label asks for playback
        // instead of counting down.
        if (position == 0)
            return utf8 ("LANCE LA LECTURE\xe2\x80\xa6");
        return utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 ") + juce::String (secondes) + " s";
    }
    if (etat == valeur (Etat::calcul))
        return utf8 ("CALCUL\xe2\x80\xa6");
    if (etat == valeur (Etat::applique))
        return "ANNULER L'AUTO";
    return "AUTO";
}

void VeltoEditor::BoutonAuto::lire (std::int32_t& etat, float& progression, std::int32_t& position) const
{
    const auto& reglage = processeur->reglageAuto;
    etat = valeur (reglage.etat.load());
    position = reglage.position.load();
    const auto longueur = reglage.longueurEcoute.load();
    // A zero length guards the division; position 120 of length 480 gives 0.25.
    progression = longueur > 0 ? static_cast<float> (position) / static_cast<float> (longueur) : 0.0f;
}

bool VeltoEditor::BoutonAuto::rafraichir()
{
    std::int32_t etat = 0, position = 0;
    float progression = 0.0f;

    lire (etat, progression, position);
    const auto nouveauTexte = libelle (etat, progression, position);

    // The state and progress kept are those of a second reading.
    lire (etat, progression, position);

    // Listening and computing always count as a change, so paint runs on every refresh and the
    // lamp's breathing advances.
    const bool change = nouveauTexte != texte || etat != etatAffiche
                        || std::abs (progression - progressionAffichee) > pasProgression
                        || etat == valeur (Etat::ecoute) || etat == valeur (Etat::calcul);

    // These are stored even without a repaint, so small progress steps are measured from the last
    // reading, not from the last repaint.
    texte = nouveauTexte;
    etatAffiche = etat;
    progressionAffichee = progression;

    if (change)
        repaint();
    return change;
}

void VeltoEditor::BoutonAuto::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void VeltoEditor::BoutonAuto::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

void VeltoEditor::BoutonAuto::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the control is a change of mind.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    // Refreshing here shows the new state at once, without waiting for another rafraichir call.
    processeur->reglageAuto.cliquer (processeur->parametres);
    rafraichir();
    if (surClic)
        surClic();
}

void VeltoEditor::BoutonAuto::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (0.5f);

    // Pill, lighter while the pointer is over it.
    const auto haut = survol ? bleuFacade.brighter (0.12f) : bleuFacade;
    g.setGradientFill (juce::ColourGradient (haut, 0.0f, 0.5f, juce::Colour (0xff1c4c97u), 0.0f, b.getBottom(), false));
    g.fillRoundedRectangle (b, 5.0f);

    // A one-pixel highlight along the top edge.
    const float finReflet = b.getRight() - 4.0f;
    // The highlight is skipped when the button is 9 px wide or narrower, because b.getRight() - 4
    // must exceed 4.5.
    if (4.5f < finReflet)
    {
        g.setColour (blanc.withAlpha (static_cast<juce::uint8> (0x52)));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (4.5f, 1.0f, finReflet, 2.0f));
    }

    g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x8c)));
    g.drawRoundedRectangle (b, 5.0f, 1.0f);

    // Lamp: lit while a result is applied, breathing between 0.45 and 1 while listening or
    // computing (a period of 2 pi / 6 seconds).
    float luminosite = 0.0f;
    if (etatAffiche == valeur (Etat::applique))
    {
        luminosite = 1.0f;
    }
    else if (etatAffiche == valeur (Etat::ecoute) || etatAffiche == valeur (Etat::calcul))
    {
        const double t = juce::Time::getMillisecondCounterHiRes();
        const auto q = static_cast<float> (0.5 + 0.5 * std::sin (t / 1000.0 * 6.0));
        luminosite = 0.45f + 0.55f * q;
    }
    // The lamp's rim is 2 × 5 + 4 = 14 px wide, so it spans x 10.5 to 24.5, clear of the label
    // that starts at 32.5.
    dessinerVoyant (g, { 17.5f, b.getCentreY() }, 5.0f, couleurLampe, luminosite);

    // Label, right of the lamp; halves round to even, as toNearestInt does.
    g.setColour (etatAffiche == valeur (Etat::echec) ? ambre.brighter (0.4f) : couleurTexte);
    g.setFont (policeTitre (11.5f));
    // The label stays on one line and may be squeezed to 80% width before it is cut.
    g.drawFittedText (texte, b.withLeft (32.5f).withTrimmedRight (8.0f).toNearestInt(), juce::Justification::centred, 1, 0.8f);

    // Progress of the listening.
    if (etatAffiche == valeur (Etat::ecoute))
    {
        // For a pill 121 px wide, b is 120 wide and the track is 78 px; progress 0.5 then fills 39
        // px.
        const float largeurPiste = b.getWidth() - 42.0f;
        const juce::Rectangle<float> piste (32.5f, b.getBottom() - 5.0f, largeurPiste, 2.5f);
        g.setColour (noir.withAlpha (static_cast<juce::uint8> (0x59)));
        g.fillRoundedRectangle (piste, 1.2f);
        g.setColour (couleurLampe);
        // Clamping keeps the fill inside the track when progress goes past 1.
        g.fillRoundedRectangle (piste.withWidth (juce::jmax (largeurPiste * juce::jlimit (0.0f, 1.0f, progressionAffichee), 0.0f)), 1.2f);
    }
}
