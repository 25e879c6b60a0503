/*
 * Turns plain parameter values into display texts with a decimal comma and gives the help texts
 * and the status line. Each value text uses nombreVirgule or entier and adds a unit; texteAide
 * maps each Aide enumerator to a fixed text; texteEtat builds the status line from the reduction,
 * the latency and the sidechain state. None of these keeps any state between calls.
 */
#include "editeur/Textes.h"
#include "editeur/VeltoEditor.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace
{
    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    /** Nearest whole number, halves away from zero, written without separators. */
    juce::String entier (double valeur)
    {
        // llround sends halves away from zero: 12.5 gives "13" and -0.5 gives "-1".
        return juce::String (static_cast<juce::int64> (std::llround (valeur)));
    }

    // The engine switches its sidechain filter on only above this frequency.
    constexpr double filtreCoupeHz = 20.5;
}

juce::String nombreVirgule (double valeur, int decimales)
{
    // What juce::String (double, decimals) writes, which is ordinary fixed notation in the classic
    // locale, without its limit on length and also for no decimals.
    std::ostringstream flux;
    // The classic locale always writes a point and never groups digits, so the single
    // replaceCharacter below gives the comma text whatever the user's locale is.
    flux.imbue (std::locale::classic());
    flux.setf (std::ios_base::fixed, std::ios_base::floatfield);
    // A negative count of decimals is treated as zero.
    flux.precision (std::max (decimales, 0));
    flux << valeur;
    // Example: 1234.567 with 2 decimals is written "1234.57" and returned as "1234,57".
    return juce::String (flux.str()).replaceCharacter ('.', ',');
}

juce::String afficherSeuil (double valeur) { return nombreVirgule (valeur, 1) + " dB"; }

juce::String afficherRatio (double valeur) { return nombreVirgule (valeur, 1) + ":1"; }

juce::String afficherAttaque (double valeur)
{
    // The choice goes by the value, not by the rounded text: 9.96 gives "10,0 ms", while 13.4
    // gives "13 ms".
    return (valeur < 10.0 ? nombreVirgule (valeur, 1) : entier (valeur)) + " ms";
}

juce::String afficherRelache (double valeur)
{
    // The switch to one decimal happens at 1: 0.5 gives "0,50 s" and 2.0 gives "2,0 s".
    return nombreVirgule (valeur, valeur < 1.0 ? 2 : 1) + " s";
}

juce::String afficherGain (double valeur) { return "+" + nombreVirgule (valeur, 1) + " dB"; }

// Whole percent with halves away from zero: 49.5 gives "50 %".
juce::String afficherMix (double valeur) { return entier (valeur) + " %"; }

juce::String afficherFiltre (double valeur)
{
    // The threshold value itself still shows "off": 20.5 gives "off" and 20.6 rounds to "21 Hz".
    return valeur <= filtreCoupeHz ? juce::String ("off") : entier (valeur) + " Hz";
}

juce::String texteAide (Aide widget)
{
    // Each enumerator returns from its case; only a value outside the enumeration reaches the
    // empty return after the switch.
    switch (widget)
    {
        case Aide::seuil:
            return utf8 ("Threshold : le niveau \xc3\xa0 partir duquel la cellule optique commence \xc3\xa0 comprimer. "
                         "Plus bas = plus de compression.");
        case Aide::ratio:
            return utf8 ("Ratio : la force de la compression au-dessus du seuil (de 2:1, doux, \xc3\xa0 10:1, presque "
                         "un limiteur).");
        case Aide::attaque:
            // The literal is split after a hex escape because a following letter that is a hex
            // digit would otherwise be read as part of that escape.
            return utf8 ("Attack : la vitesse \xc3\xa0 laquelle il r\xc3\xa9" "agit (modes Manual et Fixed-Manual).");
        case Aide::relache:
            return utf8 ("Release : la vitesse \xc3\xa0 laquelle il rel\xc3\xa2" "che (modes Manual et Fixed-Manual).");
        case Aide::gain:
            return utf8 ("Gain : le volume rendu par la lampe, de 0 \xc3\xa0 +30 dB. Pouss\xc3\xa9" "e, la lampe chauffe "
                         "et colore le son.");
        case Aide::mix:
            return utf8 ("Mix : le son d'origine m\xc3\xaal\xc3\xa9 au son compress\xc3\xa9 (compression parall\xc3\xa8le). "
                         "100 % = tout compress\xc3\xa9.");
        case Aide::filtre:
            return utf8 ("SC Filter : coupe le grave de ce que le compresseur \xc3\xa9" "coute, pour que le kick ou la "
                         "basse ne fassent pas tout comprimer. Le son, lui, garde son grave.");
        case Aide::mode:
            return utf8 ("Fixed : les temps d'une vraie cellule optique (rel\xc3\xa2" "chement en deux temps, qui "
                         "s'adapte \xc3\xa0 la musique). Manual : tes r\xc3\xa9glages Attack et Release. Fixed-Manual : "
                         "les deux \xc3\xa0 la fois.");
        case Aide::compression:
            return utf8 ("Comp : la compression en marche (IN) ou coup\xc3\xa9" "e (OUT). Coup\xc3\xa9" "e, la lampe et "
                         "le Gain restent : tu entends ce que fait la compression seule.");
        case Aide::externe:
            return utf8 ("SC Ext : le compresseur \xc3\xa9" "coute l'entr\xc3\xa9" "e sidechain externe (une autre piste, "
                         "branch\xc3\xa9" "e dans ton logiciel) au lieu de son propre son. Le voyant s'allume quand une "
                         "entr\xc3\xa9" "e est branch\xc3\xa9" "e.");
        case Aide::vu:
            return utf8 ("Ce que montre le VU-m\xc3\xa8tre : GR = la r\xc3\xa9" "duction de gain, OUT = le niveau de "
                         "sortie (0 VU = \xe2\x88\x92" "18 dBFS).");
        case Aide::autoreglage:
            return utf8 ("Auto : lance la lecture et clique. Il \xc3\xa9" "coute ta piste 6 secondes, puis r\xc3\xa8gle "
                         "les boutons d'apr\xc3\xa8s le son. Clique encore pour revenir aux r\xc3\xa9glages d'avant.");
    }
    // An Aide value not covered by a case, such as one cast from an integer, gets an empty text.
    return {};
}

juce::String VeltoEditor::texteEtat (float reductionDb, int latenceEchantillons, double frequenceHz,
                                     bool externeHaut, bool sidechainBranche)
{
    // Before the host prepares the processor there is no rate to convert the latency with.
    const double latenceMs = frequenceHz > 0.0 ? latenceEchantillons * 1000.0 / frequenceHz : 1.0;

    auto texte = utf8 ("R\xc3\xa9" "duction de gain : ") + nombreVirgule (reductionDb, 1)
                 + utf8 (" dB \xc2\xb7 retard de ") + nombreVirgule (latenceMs, 1)
                 + utf8 (" ms, compens\xc3\xa9 par ton logiciel");

    // The sidechain part is added only when the external position is up, and its wording then
    // depends on whether the host has connected an input.
    if (externeHaut)
        texte += sidechainBranche ? utf8 (" \xc2\xb7 sidechain externe branch\xc3\xa9")
                                  : utf8 (" \xc2\xb7 aucune entr\xc3\xa9" "e sidechain branch\xc3\xa9" "e : il "
                                          "\xc3\xa9" "coute son propre son");
    return texte;
}
