#include "editeur/Dessin.h"

namespace
{
    // The tube icon, in a design box of 100 x 100: a bulb outline 7 units thick (its inner
    // contour runs the other way round, so it stays empty), an electrode bar inside it, a base
    // bar with half-round ends and three pins under it.
    const char* const donneesIcone =
        "M18 70 L18 42 A32 32 0 0 1 82 42 L82 70 ZM25 70 L75 70 L75 42 A25 25 0 0 0 25 42 ZM44 32 L56 32 A4 4 0 0 1 60 36 "
        "L60 60 A4 4 0 0 1 56 64 L44 64 A4 4 0 0 1 40 60 L40 36 A4 4 0 0 1 44 32 ZM18.5 72.5 L81.5 72.5 A4.5 4.5 0 0 1 86 77 "
        "A4.5 4.5 0 0 1 81.5 81.5 L18.5 81.5 A4.5 4.5 0 0 1 14 77 A4.5 4.5 0 0 1 18.5 72.5 ZM29 81.5 L36 81.5 L36 86.5 "
        "A3.5 3.5 0 0 1 29 86.5 ZM46.5 81.5 L53.5 81.5 L53.5 86.5 A3.5 3.5 0 0 1 46.5 86.5 ZM64 81.5 L71 81.5 L71 86.5 "
        "A3.5 3.5 0 0 1 64 86.5 Z";

    // The wordmark "Velto", baseline at y = 0: capital height 740, the l's ascender 816, x-height
    // 540 with round letters overshooting by 12; an underline from the V's point to the end of
    // the o, 105 to 165 under the baseline. Curves are cubic so that every extreme is an end
    // point and the outlines fill x 39..3424, y -816..165 exactly. Every contour runs clockwise
    // on screen and every counter the other way, so both fill rules draw the same.
    const char* const donneesMarque =
        "M39 -740L189 -740L499 -144L809 -740L959 -740L574 0L424 0Z"
        "M1751.4 -210L1236.3 -210C1266.5 -143.8 1343.3 -100 1429 -100C1483.6 -100 1536 -117.9 1574.7 -149.8L1662.3 -70.6C1600.5 -17.7 1516.5 12 1429 12C1246.7 12 1099 -114.3 1099 -270C1099 -425.7 1246.7 -552 1429 -552C1611.3 -552 1759 -425.7 1759 -270C1759 -249.8 1756.5 -229.7 1751.4 -210Z"
        "M1631.8 -300C1614.2 -381 1528.7 -440 1429 -440C1329.3 -440 1243.8 -381 1226.2 -300Z"
        "M1899 -816L2023 -816L2023 0L1899 0Z"
        "M2301 -700L2425 -700L2425 -540L2573 -540L2573 -450L2425 -450L2425 -200C2425 -158 2459 -124 2501 -124L2573 -124L2573 0L2501 0C2390.5 0 2301 -89.5 2301 -200L2301 -450L2153 -450L2153 -540L2301 -540Z"
        "M3063.5 -552C3262.6 -552 3424 -425.7 3424 -270C3424 -114.3 3262.6 12 3063.5 12C2864.4 12 2703 -114.3 2703 -270C2703 -425.7 2864.4 -552 3063.5 -552Z"
        "M3063.5 -434C2936.2 -434 2833 -360.6 2833 -270C2833 -179.4 2936.2 -106 3063.5 -106C3190.8 -106 3294 -179.4 3294 -270C3294 -360.6 3190.8 -434 3063.5 -434Z"
        "M499 105L3424 105L3424 165L499 165Z";

    constexpr float hauteurIcone = 80.0f;   // design units the icon spans vertically
    constexpr float largeurIcone = 91.0f;   // design units the icon takes before the wordmark
    constexpr float milieuIcone = 50.0f;    // design y put on the origin's line
    constexpr float bordIcone = 4.5f;       // design x put on the origin
    constexpr float uniteMarque = 750.0f;   // wordmark units per logo size
    constexpr float bordMarque = 39.0f;
    constexpr float largeurMarque = 3385.0f;
    constexpr float hautMarque = 816.0f;
    constexpr float basMarque = 165.0f;
}

const CheminsLogo& cheminsLogo()
{
    static const CheminsLogo chemins { juce::Drawable::parseSVGPath (donneesIcone),
                                       juce::Drawable::parseSVGPath (donneesMarque) };
    return chemins;
}

float echelleIcone (float taille)
{
    return taille * 1.5f / hauteurIcone;
}

float largeurLogo (float taille)
{
    return echelleIcone (taille) * largeurIcone + taille * 0.35f + taille / uniteMarque * largeurMarque;
}

void dessinerIcone (juce::Graphics& g, const juce::AffineTransform& placement, float opacite)
{
    auto icone = cheminsLogo().icone;
    icone.applyTransform (placement);

    const auto b = icone.getBounds();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff60a5fau), b.getX(), b.getBottom(),
                                             juce::Colour (0xff1d4ed8u), b.getRight(), b.getY(), false));
    g.setOpacity (opacite);
    g.fillPath (icone);
}

juce::Rectangle<float> dessinerLogo (juce::Graphics& g, juce::Point<float> origine, float taille,
                                     juce::Colour couleur, float opacite)
{
    const float e = echelleIcone (taille);
    const float f = taille / uniteMarque;

    // The icon's design point (4.5, 50) lands on the origin.
    dessinerIcone (g, juce::AffineTransform::translation (-bordIcone, -milieuIcone)
                          .scaled (e)
                          .translated (origine.x, origine.y),
                   opacite);

    // The wordmark starts 0.35 x taille after the icon, its baseline 0.5 x taille under the origin.
    const float debutMarque = origine.x + largeurIcone * e + 0.35f * taille;
    auto marque = cheminsLogo().marque;
    marque.applyTransform (juce::AffineTransform::translation (-bordMarque, 0.0f)
                               .scaled (f)
                               .translated (debutMarque, origine.y + 0.5f * taille));
    g.setColour (couleur.withMultipliedAlpha (opacite));
    g.fillPath (marque);

    const float haut = juce::jmin (origine.y + 0.5f * taille - hautMarque * f, origine.y - 0.75f * taille);
    const float bas = juce::jmax (origine.y + 0.5f * taille + basMarque * f, origine.y + 0.75f * taille);
    return { origine.x, haut, 0.35f * taille + largeurIcone * e + largeurMarque * f, bas - haut };
}
