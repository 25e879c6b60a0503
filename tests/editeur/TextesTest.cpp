// Value texts, help texts and the status line, byte for byte.
#include "commun/JuceGtest.h"
#include "editeur/Textes.h"
#include "editeur/VeltoEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // Decodes a UTF-8 literal, so accented expected texts compare as characters and not as the
    // platform's narrow encoding.
    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    // One formatter case: the name only labels failures; f is the formatter under test, applied to
    // valeur, and its result must equal attendu.
    struct CasValeur
    {
        const char* formateur;
        std::function<juce::String (double)> f;
        double valeur;
        const char* attendu;
    };
}

TEST (Textes, NombreAVirgule)
{
    struct Cas { double valeur; int decimales; const char* attendu; };
    const Cas cas[] = {
        { 3.14159, 1, "3,1" },
        { -20.0, 1, "-20,0" },
        { 0.05, 2, "0,05" },
        { -0.01, 1, "-0,0" },            // the sign stays when the value rounds to zero
        { 123456789.25, 2, "123456789,25" }, // no thousands separator
        { 2.5, 0, "2" },                 // no decimals: no comma either
        { 1e20, 1, "100000000000000000000,0" },
    };
    // The decimal separator is always a comma, and the number of decimals is fixed by the second
    // argument.
    for (const auto& c : cas)
        EXPECT_EQ (nombreVirgule (c.valeur, c.decimales), juce::String (c.attendu)) << c.valeur << " / " << c.decimales;

    // Wherever JUCE's own text of a number with decimals is exact, the same digits, ties included.
    for (const double v : { 0.125, -2.675, 1.005, 0.05, 99.95, -0.04 })
        for (const int d : { 1, 2 })
            EXPECT_EQ (nombreVirgule (v, d), juce::String (v, d).replaceCharacter ('.', ',')) << v << " / " << d;
}

TEST (Textes, ValeursDesSeptBoutons)
{
    // These cases pin the changes of precision. Attack drops its decimal from 10 ms, so 9.9 gives
    // "9,9 ms" but 10.5 gives "11 ms". Release uses two decimals below 1 s and one from 1 s, so
    // 0.5 gives "0,50 s" and 1.0 gives "1,0 s". The filter reads "off" up to 20.5 and shows whole
    // hertz from 21. Mix rounds halves up, so 2.5 gives "3 %".
    const CasValeur cas[] = {
        { "seuil", afficherSeuil, -20.0, "-20,0 dB" },
        { "seuil", afficherSeuil, 0.0, "0,0 dB" },
        { "seuil", afficherSeuil, -40.0, "-40,0 dB" },
        { "ratio", afficherRatio, 4.0, "4,0:1" },
        { "ratio", afficherRatio, 10.0, "10,0:1" },
        { "attaque", afficherAttaque, 0.5, "0,5 ms" },
        { "attaque", afficherAttaque, 9.9, "9,9 ms" },
        { "attaque", afficherAttaque, 10.0, "10 ms" },
        { "attaque", afficherAttaque, 10.5, "11 ms" },  // halves away from zero, not to even
        { "attaque", afficherAttaque, 12.5, "13 ms" },
        { "attaque", afficherAttaque, 300.0, "300 ms" },
        { "relache", afficherRelache, 0.05, "0,05 s" },
        { "relache", afficherRelache, 0.5, "0,50 s" },
        { "relache", afficherRelache, 0.99, "0,99 s" },
        { "relache", afficherRelache, 1.0, "1,0 s" },
        { "relache", afficherRelache, 10.0, "10,0 s" },
        { "gain", afficherGain, 0.0, "+0,0 dB" },
        { "gain", afficherGain, 12.5, "+12,5 dB" },
        { "gain", afficherGain, 30.0, "+30,0 dB" },
        { "mix", afficherMix, 0.0, "0 %" },
        { "mix", afficherMix, 0.5, "1 %" },
        { "mix", afficherMix, 2.5, "3 %" },
        { "mix", afficherMix, 100.0, "100 %" },
        { "filtre", afficherFiltre, 20.0, "off" },
        { "filtre", afficherFiltre, 20.5, "off" },
        { "filtre", afficherFiltre, 21.0, "21 Hz" },
        { "filtre", afficherFiltre, 80.0, "80 Hz" },
        { "filtre", afficherFiltre, 80.5, "81 Hz" },
        { "filtre", afficherFiltre, 80.6, "81 Hz" },    // the host's text truncates: 80 Hz
        { "filtre", afficherFiltre, 300.0, "300 Hz" },
    };
    // The failure message names the formatter and its input, since several cases share each
    // formatter.
    for (const auto& c : cas)
        EXPECT_EQ (c.f (c.valeur), juce::String (c.attendu)) << c.formateur << " " << c.valeur;
}

TEST (Textes, AidesDesDouzeWidgets)
{
    struct Cas { Aide widget; const char* attendu; };
    const Cas cas[] = {
        { Aide::seuil, "Threshold : le niveau à partir duquel la cellule optique commence à comprimer. Plus bas = plus de compression." },
        { Aide::ratio, "Ratio : la force de la compression au-dessus du seuil (de 2:1, doux, à 10:1, presque un limiteur)." },
        { Aide::attaque, "Attack : la vitesse à laquelle il réagit (modes Manual et Fixed-Manual)." },
        { Aide::relache, "Release : la vitesse à laquelle il relâche (modes Manual et Fixed-Manual)." },
        { Aide::gain, "Gain : le volume rendu par la lampe, de 0 à +30 dB. Poussée, la lampe chauffe et colore le son." },
        { Aide::mix, "Mix : le son d'origine mêlé au son compressé (compression parallèle). 100 % = tout compressé." },
        { Aide::filtre, "SC Filter : coupe le grave de ce que le compresseur écoute, pour que le kick ou la basse ne fassent pas tout comprimer. Le son, lui, garde son grave." },
        { Aide::mode, "Fixed : les temps d'une vraie cellule optique (relâchement en deux temps, qui s'adapte à la musique). Manual : tes réglages Attack et Release. Fixed-Manual : les deux à la fois." },
        { Aide::compression, "Comp : la compression en marche (IN) ou coupée (OUT). Coupée, la lampe et le Gain restent : tu entends ce que fait la compression seule." },
        { Aide::externe, "SC Ext : le compresseur écoute l'entrée sidechain externe (une autre piste, branchée dans ton logiciel) au lieu de son propre son. Le voyant s'allume quand une entrée est branchée." },
        { Aide::vu, "Ce que montre le VU-mètre : GR = la réduction de gain, OUT = le niveau de sortie (0 VU = \u221218 dBFS)." },
        { Aide::autoreglage, "Auto : lance la lecture et clique. Il écoute ta piste 6 secondes, puis règle les boutons d'après le son. Clique encore pour revenir aux réglages d'avant." },
    };
    for (const auto& c : cas)
    {
        // The help text is looked up by widget; the same function feeds the tooltips checked in
        // the editor tests.
        const auto texte = texteAide (c.widget);
        // Compares the decoded text. The check below then compares raw bytes, which would also
        // catch a different encoding of the same characters, such as the minus sign in the meter's
        // help.
        EXPECT_EQ (texte, utf8 (c.attendu));
        // Byte for byte: the same UTF-8 as the source text.
        EXPECT_STREQ (texte.toRawUTF8(), c.attendu);
    }
}

TEST (Textes, LigneDEtat)
{
    const auto debut = utf8 ("Réduction de gain : 3,2 dB · retard de 0,5 ms, compensé par ton logiciel");
    // The third and fourth arguments are compared as switch and connection. The suffix appears
    // only when the third is true, and the fourth chooses which suffix, so the first two calls
    // read the same. The 24 at 48000 gives 24 / 48000 = 0.5 ms.
    EXPECT_EQ (VeltoEditor::texteEtat (3.2f, 24, 48000.0, false, false), debut);
    EXPECT_EQ (VeltoEditor::texteEtat (3.2f, 24, 48000.0, false, true), debut);
    EXPECT_EQ (VeltoEditor::texteEtat (3.2f, 24, 48000.0, true, true), debut + utf8 (" · sidechain externe branché"));
    EXPECT_EQ (VeltoEditor::texteEtat (3.2f, 24, 48000.0, true, false),
               debut + utf8 (" · aucune entrée sidechain branchée : il écoute son propre son"));

    // Before the host prepares the processor there is no rate: the latency reads 1,0 ms.
    EXPECT_EQ (VeltoEditor::texteEtat (0.0f, 49, 0.0, false, false),
               utf8 ("Réduction de gain : 0,0 dB · retard de 1,0 ms, compensé par ton logiciel"));
    // 49 at 44100 gives 49 / 44100 ≈ 1.11 ms, shown with one decimal as "1,1"; the reduction of
    // 12.3 dB keeps its single decimal.
    EXPECT_EQ (VeltoEditor::texteEtat (12.3f, 49, 44100.0, false, false),
               utf8 ("Réduction de gain : 12,3 dB · retard de 1,1 ms, compensé par ton logiciel"));
}
