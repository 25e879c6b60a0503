// Drawing primitives: fonts that really draw, polar placement, the indicator lamp and the logo.
#include "Peinture.h"
#include "editeur/Dessin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>

using namespace peinture;

namespace
{
    /** The folders JUCE_FONT_PATH names hold no font file at all. */
    bool cheminPolicesVide()
    {
        const auto chemin = juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {});
        if (chemin.isEmpty())
            return false;
        juce::StringArray dossiers;
        dossiers.addTokens (chemin, ";,", "");
        for (const auto& d : dossiers)
            if (juce::File (d).findChildFiles (juce::File::findFiles, true, "*.ttf;*.otf;*.pfb;*.pcf").size() > 0)
                return false;
        return true;
    }

    /** One line of text in a font, painted white on a transparent image. */
    juce::Image ecrire (const juce::Font& font, const juce::String& texte)
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (blanc);
        g.setFont (font);
        g.drawText (texte, juce::Rectangle<float> (0.0f, 0.0f, 200.0f, 30.0f), juce::Justification::centredLeft, false);
        return image;
    }

    void verifierQueLesPolicesDessinent (const juce::String& suffixe)
    {
        const struct { const char* nom; juce::Font font; const char* texte; } cas[] = {
            { "titre", policeTitre (12.5f), "THRESHOLD" },
            { "chiffres", policeChiffres (11.5f, juce::Font::bold), "-20,0 dB" },
            { "texte", police (12.0f, juce::Font::plain), "le compresseur optique" },
        };

        juce::Image planche (juce::Image::ARGB, 200, 90, true, juce::SoftwareImageType());
        juce::Graphics g (planche);
        int y = 0;
        for (const auto& c : cas)
        {
            const auto image = ecrire (c.font, c.texte);
            // Glyphs, not a blank: a few dozen pixels at least for a short caption.
            EXPECT_GT (pixelsPeints (image, image.getBounds(), 64), 40) << c.nom;
            g.drawImageAt (image, 0, y);
            y += 30;
        }
        juce::Image fond (juce::Image::ARGB, 200, 90, false, juce::SoftwareImageType());
        juce::Graphics gf (fond);
        gf.fillAll (bleuFacade);
        gf.drawImageAt (planche, 0, 0);
        ecrirePng (fond.rescaled (600, 270), "polices" + suffixe);
    }
}

//==================================================================================================

TEST (Polices, LesTroisPolicesDessinentDesGlyphes)
{
    const auto& polices = assurerPolices();
    EXPECT_TRUE (polices.sans.isNotEmpty());

    // JUCE found nothing by itself: the standard font folders were scanned.
    if (cheminPolicesVide())
    {
        EXPECT_TRUE (polices.dossiersAjoutes);
    }

    verifierQueLesPolicesDessinent (cheminPolicesVide() ? "_sans_chemin_juce" : "");
}

TEST (Polices, StylesDesTroisPolices)
{
    const auto titre = policeTitre (11.0f);
    const auto chiffres = policeChiffres (11.0f, juce::Font::bold);
    const auto texte = police (12.0f, juce::Font::plain);

    EXPECT_TRUE (titre.isBold());
    EXPECT_TRUE (chiffres.isBold());
    EXPECT_FALSE (texte.isBold());
    EXPECT_FLOAT_EQ (titre.getExtraKerningFactor(), 0.14f);
    EXPECT_FLOAT_EQ (chiffres.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (texte.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (titre.getHeight(), 11.0f);

    // Only the digits are monospaced.
    EXPECT_FLOAT_EQ (chiffres.getStringWidthFloat ("i"), chiffres.getStringWidthFloat ("W"));
    EXPECT_LT (titre.getStringWidthFloat ("i"), titre.getStringWidthFloat ("W"));
    EXPECT_GT (chiffres.getStringWidthFloat ("i"), 0.0f);
}

// The family that stands in when a default name resolves to nothing, chosen among lists of
// installed families. D050000L (the URW base fonts' dingbats) and Standard Symbols PS have no
// letters, and D050000L sets "i" and "W" at one width. A case runs only where all its families
// are installed.
TEST (Polices, FamilleDeSecours)
{
    const struct { bool monospace; juce::StringArray familles; const char* attendue; } cas[] = {
        { true, { "D050000L", "DejaVu Sans Mono" }, "DejaVu Sans Mono" },
        { true, { "D050000L", "Standard Symbols PS", "Nimbus Mono PS" }, "Nimbus Mono PS" },
        { true, { "D050000L", "Standard Symbols PS" }, "" },
        { true, { "Nimbus Mono PS", "DejaVu Sans Mono" }, "DejaVu Sans Mono" },   // the well-known first
        { true, { "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono" }, "DejaVu Sans Mono" },
        { false, { "D050000L", "DejaVu Sans Mono", "Nimbus Sans", "DejaVu Sans" }, "DejaVu Sans" },
        { false, { "DejaVu Sans Mono", "Nimbus Sans" }, "Nimbus Sans" },
        { false, { "DejaVu Serif", "DejaVu Sans Mono" }, "" },
        { true, {}, "" },
    };

    const auto installees = juce::Font::findAllTypefaceNames();
    int essayes = 0;
    for (const auto& c : cas)
    {
        if (! std::all_of (c.familles.begin(), c.familles.end(), [&] (const auto& f) { return installees.contains (f); }))
            continue;
        ++essayes;
        EXPECT_EQ (familleDeSecours (c.familles, c.monospace), juce::String (c.attendue))
            << c.familles.joinIntoString (", ") << (c.monospace ? " (monospaced)" : " (sans-serif)");
    }
    if (essayes < (int) std::size (cas))
        std::cout << "FamilleDeSecours: " << essayes << " of " << std::size (cas) << " cases have their families installed\n";
}

// Text measured with no font known, before the editor makes its first font: JUCE has then settled
// its default names on nothing. Run on its own in a process where JUCE finds no font by itself.
TEST (PolicesTardives, TexteMesureAvantLesPolicesDeLEditeur)
{
    const float largeurAvant = juce::Font (12.0f).getStringWidthFloat ("M");
    if (cheminPolicesVide())
    {
        EXPECT_EQ (largeurAvant, 0.0f) << "the premise: JUCE alone finds no font here";
    }

    verifierQueLesPolicesDessinent (cheminPolicesVide() ? "_tardives" : "");

    // The digits still come from a monospaced face.
    const auto chiffres = policeChiffres (11.0f, juce::Font::bold);
    EXPECT_FLOAT_EQ (chiffres.getStringWidthFloat ("i"), chiffres.getStringWidthFloat ("W"));
}

//==================================================================================================

TEST (Dessin, PointPolaire)
{
    const juce::Point<float> c { 10.0f, 20.0f };
    const float pi = juce::MathConstants<float>::pi;
    const struct { float angle; juce::Point<float> attendu; } cas[] = {
        { 0.0f, { 10.0f, 15.0f } },        // straight above
        { pi / 2.0f, { 15.0f, 20.0f } },   // to the right: angles grow clockwise
        { pi, { 10.0f, 25.0f } },
        { -pi / 2.0f, { 5.0f, 20.0f } },
    };
    for (const auto& k : cas)
    {
        const auto p = pointPolaire (c, k.angle, 5.0f);
        EXPECT_NEAR (p.x, k.attendu.x, 1e-5f) << k.angle;
        EXPECT_NEAR (p.y, k.attendu.y, 1e-5f) << k.angle;
    }
}

//==================================================================================================

namespace
{
    constexpr juce::uint32 rougeVoyant = 0xffff4d2e;
    const juce::Point<float> centreVoyant { 20.5f, 20.5f };
    constexpr float rayonVoyant = 6.0f;

    std::vector<Remplissage> releverVoyant (float luminosite)
    {
        return relever (41, 41, [luminosite] (juce::Graphics& g)
        {
            dessinerVoyant (g, centreVoyant, rayonVoyant, juce::Colour (rougeVoyant), luminosite);
        });
    }

    juce::Image peindreVoyant (float luminosite)
    {
        juce::Image image (juce::Image::ARGB, 41, 41, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        dessinerVoyant (g, centreVoyant, rayonVoyant, juce::Colour (rougeVoyant), luminosite);
        return image;
    }
}

// The fills of the lamp, in order: rim, halo (only when lit above 0.05), body, highlight.
TEST (Voyant, CouleursDesQuatreRemplissages)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float luminosite;
        int alphaHalo;                     // -1: no halo
        juce::uint32 corpsHaut, corpsBas;  // body gradient, upper left and lower right
        juce::uint32 reflet;
    } cas[] = {
        { 0.0f, -1, 0xff977c77, 0xff3f201b, 0x59ffffff },
        { 1.0f, 0x73, 0xffff8f7c, 0xffb63720, 0xa6ffffff },
        { 0.05f, -1, 0, 0, 0 },
        { 0.0501f, 6, 0, 0, 0 },
        { 2.0f, 0xe6, 0xffff8f7c, 0xffb63720, 0xf2ffffff },
        { 3.0f, 0xff, 0xffff8f7c, 0xffb63720, 0xffffffff },  // alphas stop at 255
        { -1.0f, -1, 0xff977c77, 0xff3f201b, 0x0dffffff },
        { -2.0f, -1, 0xff977c77, 0xff3f201b, 0x00ffffff },   // floored at 0
        { nan, -1, 0xff977c77, 0xff3f201b, 0x59ffffff },     // no brightness: off
    };

    const float r = rayonVoyant;
    const auto c = centreVoyant;
    for (const auto& k : cas)
    {
        SCOPED_TRACE (k.luminosite);
        const auto fills = releverVoyant (k.luminosite);
        const bool halo = k.alphaHalo >= 0;
        ASSERT_EQ (fills.size(), halo ? 4u : 3u);

        EXPECT_EQ (fills[0].couleur(), 0xff0c0a09u);
        EXPECT_TRUE (memeZone (juce::Rectangle<float> (2 * r + 4, 2 * r + 4).withCentre (c), fills[0].zone));

        if (halo)
        {
            const auto& h = fills[1];
            ASSERT_TRUE (h.degrade());
            EXPECT_TRUE (h.type.gradient->isRadial);
            EXPECT_EQ (h.couleurDegrade (0), (juce::uint32) k.alphaHalo << 24 | 0xff4d2e);
            EXPECT_EQ (h.couleurDegrade (1), 0x00ff4d2eu);
            EXPECT_EQ (h.type.gradient->point1, c);
            EXPECT_EQ (h.type.gradient->point2, juce::Point<float> (c.x + 3.2f * r, c.y));
            EXPECT_TRUE (memeZone (juce::Rectangle<float> (6.4f * r, 6.4f * r).withCentre (c), h.zone));
        }

        const auto& corps = fills[halo ? 2 : 1];
        ASSERT_TRUE (corps.degrade());
        EXPECT_TRUE (corps.type.gradient->isRadial);
        if (k.corpsHaut != 0)
        {
            EXPECT_EQ (corps.couleurDegrade (0), k.corpsHaut);
            EXPECT_EQ (corps.couleurDegrade (1), k.corpsBas);
            EXPECT_EQ (fills.back().couleur(), k.reflet);
        }
        EXPECT_EQ (corps.type.gradient->point1, juce::Point<float> (c.x - 0.4f * r, c.y - 0.5f * r));
        EXPECT_EQ (corps.type.gradient->point2, juce::Point<float> (c.x + r, c.y + r));
        EXPECT_TRUE (memeZone (juce::Rectangle<float> (2 * r, 2 * r).withCentre (c), corps.zone));
        EXPECT_TRUE (memeZone (juce::Rectangle<float> (0.7f * r, 0.45f * r).withCentre ({ c.x - 0.3f * r, c.y - 0.42f * r }),
                               fills.back().zone));
    }
}

TEST (Voyant, PixelsDuBordEtDuHalo)
{
    const auto eteint = peindreVoyant (0.0f);
    const auto allume = peindreVoyant (1.0f);
    EXPECT_TRUE (memesOctets (eteint, peindreVoyant (0.0f)));
    EXPECT_TRUE (memesOctets (allume, peindreVoyant (1.0f)));

    // A pixel whose whole area lies in the rim's ring, 7 px under the centre.
    EXPECT_EQ (argb (eteint, 20.5f, 27.5f), 0xff0c0a09u);

    // Twice the radius out: nothing when off; the halo, fading, when lit.
    EXPECT_EQ (argb (eteint, 20.5f, 32.5f), 0u);
    const auto halo = juce::Colour (argb (allume, 20.5f, 32.5f));
    EXPECT_NEAR (halo.getAlpha(), 0x73 * (1.0 - 12.0 / 19.2), 3.0);
    EXPECT_TRUE (procheDe (0xff4d2e, halo.getARGB() & 0xffffff, 6));

    // The halo starts just above 0.05.
    EXPECT_EQ (pixelsPeints (peindreVoyant (0.05f), { 0, 0, 41, 12 }), 0);
    EXPECT_GT (pixelsPeints (peindreVoyant (0.0501f), { 0, 0, 41, 12 }), 0);

    juce::Image planche (juce::Image::ARGB, 123, 41, false, juce::SoftwareImageType());
    {
        juce::Graphics g (planche);
        g.fillAll (bleuFacade);
        g.drawImageAt (eteint, 0, 0);
        g.drawImageAt (peindreVoyant (0.5f), 41, 0);
        g.drawImageAt (allume, 82, 0);
    }
    ecrirePng (planche.rescaled (123 * 4, 41 * 4, juce::Graphics::lowResamplingQuality), "voyants_x4");
}

//==================================================================================================

TEST (Logo, LaMarqueRemplitSaBoiteEtLIconeLaSienne)
{
    const auto marque = cheminsLogo().marque.getBounds();
    EXPECT_NEAR (marque.getX(), 39.0f, 0.01f);
    EXPECT_NEAR (marque.getRight(), 3424.0f, 0.01f);
    EXPECT_NEAR (marque.getY(), -816.0f, 0.01f);
    EXPECT_NEAR (marque.getBottom(), 165.0f, 0.01f);

    const auto icone = cheminsLogo().icone.getBounds();
    EXPECT_TRUE (juce::Rectangle<float> (14.0f, 10.0f, 72.0f, 80.0f).expanded (0.01f).contains (icone)) << icone.toString();

    // Parsed once: the same object every time.
    EXPECT_EQ (&cheminsLogo(), &cheminsLogo());
}

TEST (Logo, PlaceDansLEnTete)
{
    juce::Rectangle<float> zone;
    const auto fills = relever (140, 60, [&zone] (juce::Graphics& g)
    {
        zone = dessinerLogo (g, { 16.0f, 30.0f }, 15.0f, blanc, 1.0f);
    });

    EXPECT_FLOAT_EQ (zone.getX(), 16.0f);
    EXPECT_FLOAT_EQ (zone.getY(), 18.75f);
    EXPECT_FLOAT_EQ (zone.getWidth(), 98.54375f);
    EXPECT_FLOAT_EQ (zone.getHeight(), 22.5f);
    EXPECT_FLOAT_EQ (largeurLogo (15.0f), 98.54375f);
    EXPECT_FLOAT_EQ (echelleIcone (15.0f), 0.28125f);

    ASSERT_EQ (fills.size(), 2u);
    const auto& icone = fills[0];
    ASSERT_TRUE (icone.degrade());
    EXPECT_EQ (icone.couleurDegrade (0), 0xff60a5fau);
    EXPECT_EQ (icone.couleurDegrade (1), 0xff1d4ed8u);
    EXPECT_NEAR (icone.zone.getX(), 18.671875f, 1e-3f);
    EXPECT_NEAR (icone.zone.getRight(), 38.921875f, 1e-3f);
    // The gradient runs from the icon's lower left corner to its upper right one.
    EXPECT_EQ (icone.type.gradient->point1, icone.zone.getBottomLeft());
    EXPECT_EQ (icone.type.gradient->point2, icone.zone.getTopRight());

    const auto& marque = fills[1];
    EXPECT_EQ (marque.couleur(), 0xffffffffu);
    EXPECT_NEAR (marque.zone.getX(), 46.84375f, 1e-3f);
    EXPECT_NEAR (marque.zone.getRight(), 114.54375f, 1e-3f);
    EXPECT_NEAR (marque.zone.getY(), 21.18f, 1e-3f);
    EXPECT_NEAR (marque.zone.getBottom(), 40.8f, 1e-3f);
}

TEST (Logo, Opacite)
{
    const auto fills = relever (140, 60, [] (juce::Graphics& g) { dessinerLogo (g, { 16.0f, 30.0f }, 15.0f, blanc, 0.5f); });
    ASSERT_EQ (fills.size(), 2u);
    EXPECT_NEAR (fills[0].type.getOpacity(), 0.5f, 1.0f / 255.0f);
    EXPECT_EQ (fills[1].couleur(), 0x80ffffffu);

    // At opacity 0 nothing shows, and the area returned is the same.
    juce::Image image (juce::Image::ARGB, 140, 60, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto zone = dessinerLogo (g, { 16.0f, 30.0f }, 15.0f, blanc, 0.0f);
    EXPECT_EQ (pixelsPeints (image, image.getBounds()), 0);
    EXPECT_FLOAT_EQ (zone.getWidth(), 98.54375f);
}

TEST (Logo, Image)
{
    // The header's logo as painted, and large enough to judge the letterforms.
    const auto peindreLogo = [] (float echelle)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (130 * echelle), juce::roundToInt (60 * echelle), false,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (couleurFond);
        g.addTransform (juce::AffineTransform::scale (echelle));
        dessinerLogo (g, { 16.0f, 30.0f }, 15.0f, blanc, 1.0f);
        return image;
    };

    const auto image = peindreLogo (1.0f);
    EXPECT_TRUE (memesOctets (image, peindreLogo (1.0f)));
    // The wordmark's letters are there, white, inside its box, and nothing white outside it.
    int blancsDedans = 0, blancsDehors = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 40; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                ++(juce::Rectangle<int> (46, 21, 70, 21).contains (x, y) ? blancsDedans : blancsDehors);
    EXPECT_GT (blancsDedans, 150);
    EXPECT_EQ (blancsDehors, 0);
    ecrirePng (image, "logo");
    ecrirePng (peindreLogo (8.0f), "logo_x8");
}
