#include "editeur/Dessin.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float crenageTitre = 0.14f;

    // Height at which the fonts are probed; any size would do.
    constexpr float hauteurEssai = 12.0f;

    /** The font stands for an installed typeface with glyphs. A typeface JUCE could not find
        has no name, and its text is measured and drawn with JUCE's fallback typeface (itself the
        default sans-serif) or not at all. */
    bool aDesGlyphes (const juce::Font& font)
    {
        const auto face = font.getTypefacePtr();
        return face != nullptr && face->getName().isNotEmpty() && font.getStringWidthFloat ("M") > 0.0f;
    }

    bool estMonospace (const juce::Font& font)
    {
        const float i = font.getStringWidthFloat ("i");
        return i > 0.0f && i == font.getStringWidthFloat ("W");
    }

    /** JUCE's own test for a sans-serif family, by its name. */
    bool nomSansSerif (const juce::String& famille)
    {
        for (auto* mot : { "Sans", "Verdana", "Arial", "Ubuntu" })
            if (famille.containsIgnoreCase (mot))
                return true;
        return false;
    }

    /** Every sign the editor writes: digits, Latin letters and the others of its French texts
        that a family may lack (e acute, minus sign, arrow, ellipsis). */
    const juce::String& signesEditeur()
    {
        static const juce::String signes = juce::String::fromUTF8 (
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
            "\xc3\xa9\xe2\x88\x92\xe2\x86\x92\xe2\x80\xa6");
        return signes;
    }

    /** The family draws every sign the editor writes with a glyph of its own. A typeface draws a
        character it lacks with its "missing" glyph, empty or a box, at an ordinary width: a symbol
        family such as the URW base fonts' D050000L has no letter or digit at all, yet measures
        like any other. */
    bool dessineLesSignes (const juce::String& famille)
    {
        const auto face = juce::Font (famille, hauteurEssai, juce::Font::plain).getTypefacePtr();
        if (face == nullptr || face->getName() != famille)
            return false;

        // U+FFFF is not a character: no family maps it, so it shows the missing glyph.
        juce::Path manquant;
        face->getOutlineForGlyph (0xffff, manquant);

        for (auto signe = signesEditeur().getCharPointer(); ! signe.isEmpty();)
        {
            juce::Path glyphe;
            if (! face->getOutlineForGlyph (static_cast<int> (signe.getAndAdvance()), glyphe) || glyphe.isEmpty()
                || glyphe == manquant)
                return false;
        }
        return true;
    }

    /** Where fonts live on a Linux system, whatever fontconfig says: the system's, the local
        administrator's and the user's folders. */
    juce::Array<juce::File> dossiersPolicesStandard()
    {
        const auto maison = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        auto donneesUtilisateur = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}).trim();

        juce::Array<juce::File> dossiers { juce::File ("/usr/share/fonts"), juce::File ("/usr/local/share/fonts"),
                                           donneesUtilisateur.startsWithChar ('/')
                                               ? juce::File (donneesUtilisateur).getChildFile ("fonts")
                                               : maison.getChildFile (".local/share/fonts"),
                                           maison.getChildFile (".fonts") };
        dossiers.removeIf ([] (const juce::File& d) { return ! d.isDirectory(); });
        return dossiers;
    }

    PolicesInstallees resoudrePolices()
    {
        PolicesInstallees resultat { {}, juce::Font::getDefaultMonospacedFontName(), false };

        // The first call scans the folders JUCE knows of.
        auto familles = juce::Font::findAllTypefaceNames();

        if (! std::any_of (familles.begin(), familles.end(), nomSansSerif))
        {
            for (const auto& dossier : dossiersPolicesStandard())
                juce::Typeface::scanFolderForFonts (dossier);

            familles = juce::Font::findAllTypefaceNames();
            resultat.dossiersAjoutes = true;

            // Typefaces looked up before the scan were cached without glyphs.
            juce::Typeface::clearTypefaceCache();
        }

        // JUCE chooses the families behind its default names once, the first time any text is
        // measured or drawn. When that happened before any font was known, name installed
        // families instead.
        if (! aDesGlyphes (juce::Font (hauteurEssai)))
        {
            const auto famille = familleDeSecours (familles, false);
            if (famille.isNotEmpty())
                juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (famille);
        }

        if (! aDesGlyphes (juce::Font (resultat.chiffres, hauteurEssai, juce::Font::plain)))
        {
            const auto famille = familleDeSecours (familles, true);
            if (famille.isNotEmpty())
                resultat.chiffres = famille;
        }

        if (auto face = juce::Font (hauteurEssai).getTypefacePtr())
            resultat.sans = face->getName();

        return resultat;
    }
}

juce::String familleDeSecours (const juce::StringArray& familles, bool monospace)
{
    // The families of the common Linux font packages, which draw all the editor's signs well.
    const auto connues = monospace ? juce::StringArray { "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono" }
                                   : juce::StringArray { "DejaVu Sans", "Liberation Sans", "Noto Sans" };
    juce::StringArray ordre;
    for (const auto& famille : connues)
        if (familles.contains (famille))
            ordre.add (famille);
    for (const auto& famille : familles)
        ordre.addIfNotAlreadyThere (famille);

    for (const auto& famille : ordre)
    {
        const bool genre = monospace ? estMonospace (juce::Font (famille, hauteurEssai, juce::Font::plain))
                                     : nomSansSerif (famille) && ! famille.containsIgnoreCase ("Mono");
        if (genre && dessineLesSignes (famille))
            return famille;
    }
    return {};
}

const PolicesInstallees& assurerPolices()
{
    static const PolicesInstallees polices = resoudrePolices();
    return polices;
}

juce::Font policeTitre (float hauteur)
{
    assurerPolices();
    // The default sans-serif named explicitly: JUCE 7 asserts on an empty typeface name.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), hauteur, juce::Font::bold)
        .withExtraKerningFactor (crenageTitre);
}

juce::Font policeChiffres (float hauteur, int styles)
{
    return juce::Font (assurerPolices().chiffres, hauteur, styles);
}

juce::Font police (float hauteur, int styles)
{
    assurerPolices();
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), hauteur, styles);
}

float largeurTexte (const juce::Font& font, const juce::String& texte)
{
    return font.getStringWidthFloat (texte);
}

//==================================================================================================

juce::Point<float> pointPolaire (juce::Point<float> centre, float angle, float rayon)
{
    return { centre.x + std::sin (angle) * rayon, centre.y - std::cos (angle) * rayon };
}

void dessinerVoyant (juce::Graphics& g, juce::Point<float> centre, float rayon, juce::Colour couleur,
                     float luminosite)
{
    // An alpha beyond 0..1 is invalid for JUCE; clamped, it gives the byte JUCE gives the nearest
    // valid alpha, so brightnesses inside the range draw exactly as before.
    const auto alpha = [] (float a) { return juce::jlimit (0.0f, 1.0f, a); };
    const float n = std::isnan (luminosite) ? 0.0f : luminosite;
    const float r = rayon;

    const auto eteinte = couleur.withMultipliedBrightness (0.35f).withMultipliedSaturation (0.7f);
    const auto corps = eteinte.interpolatedWith (couleur, n);

    const auto disque = [] (float largeur, float hauteur, juce::Point<float> milieu)
    {
        return juce::Rectangle<float> (largeur, hauteur).withCentre (milieu);
    };

    // Rim.
    g.setColour (juce::Colour (0xff0c0a09u));
    g.fillEllipse (disque (2.0f * r + 4.0f, 2.0f * r + 4.0f, centre));

    // Halo, in the lamp's own colour, only once it is visibly lit.
    if (n > 0.05f)
    {
        g.setGradientFill (juce::ColourGradient (couleur.withAlpha (alpha (n * 0.45f)), centre,
                                                 couleur.withAlpha (0.0f), { centre.x + 3.2f * r, centre.y }, true));
        g.fillEllipse (disque (6.4f * r, 6.4f * r, centre));
    }

    // Domed body, lit from the upper left.
    g.setGradientFill (juce::ColourGradient (corps.brighter (0.6f), centre.x - 0.4f * r, centre.y - 0.5f * r,
                                             corps.darker (0.4f), centre.x + r, centre.y + r, true));
    g.fillEllipse (disque (2.0f * r, 2.0f * r, centre));

    // Highlight.
    g.setColour (blanc.withAlpha (alpha (0.35f + 0.3f * n)));
    g.fillEllipse (disque (0.7f * r, 0.45f * r, { centre.x - 0.3f * r, centre.y - 0.42f * r }));
}
