#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What every painting of the editor shares: the palette, the three fonts, polar placement on a
// dial, the round indicator lamp and the logo. Free functions without state, for the message
// thread only (they are called from paint).
//
// Drawing conventions: float coordinates in the painted component's pixels, y downward; angles in
// radians from 12 o'clock, clockwise (as juce::Path::addCentredArc); shadows and highlights are
// `noir` or `blanc` with a replaced alpha.

//==================================================================================================
// Palette. JUCE 7's Colour has no constexpr constructor, so these are built when the module
// loads; they depend on no other static object.

inline const juce::Colour couleurFond { 0xff0a0a0au }; // background of the whole editor
inline const juce::Colour bleuFacade { 0xff3170c8u };  // faceplate top, auto button base
inline const juce::Colour ambre { 0xfff59e0bu };       // auto-adjust failure texts
inline const juce::Colour blanc { 0xffffffffu };       // base of every highlight and sheen
inline const juce::Colour noir { 0xff000000u };        // base of every shadow and engraving
inline const juce::Colour bleuNuit { 0xff173f80u };    // the faceplate's side strips

// The two text colours that recur on the faceplate: labels and captions, and their dimmed form.
inline const juce::Colour couleurTexte { 0xfff1f5fbu };
inline const juce::Colour couleurTexteTerne { 0xbff1f5fbu };

//==================================================================================================
// Fonts. The first call of any of them makes sure the default sans-serif and monospaced names
// stand for typefaces that are really installed (see assurerPolices).

/** Captions, mark labels, switch labels and button texts: the default sans-serif, bold, with an
    extra kerning of 0.14. */
juce::Font policeTitre (float hauteur);

/** Digits of the knobs' values: the default monospaced typeface with the given style flags. */
juce::Font policeChiffres (float hauteur, int styles);

/** Header texts and the status line: the default sans-serif with the given style flags. */
juce::Font police (float hauteur, int styles);

/** Width of a single line of text set in a font, as the glyphs advance. */
float largeurTexte (const juce::Font& font, const juce::String& texte);

/** What the editor's texts are drawn with. */
struct PolicesInstallees
{
    juce::String sans;       // family behind the default sans-serif name
    juce::String chiffres;   // family behind the default monospaced name
    bool dossiersAjoutes;    // the standard font folders had to be scanned by us
};

/** Makes the default sans-serif and monospaced font names draw with installed typefaces, once per
    process, and says which.

    JUCE on Linux finds typefaces by scanning the folders of JUCE_FONT_PATH, else those named in
    fontconfig's fonts.conf; when that yields nothing it draws no text at all, silently. A host
    sets no such variable and a minimal system may have no fonts.conf, so when JUCE's own scan
    finds no usable family the standard font folders are scanned here. When the framework's
    default names still resolve to nothing (they are fixed the first time any text is measured),
    an installed family is set as the default sans-serif of the default look-and-feel, and the
    monospaced font is asked for by its family name. */
const PolicesInstallees& assurerPolices();

/** The installed family that stands in for a default name that resolves to nothing: among
    `familles`, the first that draws every sign the editor writes (digits, Latin letters, "é",
    "−", "→", "…") with a glyph of its own and is of the kind asked for, monospaced (same width
    for "i" and "W") or sans-serif by its name. DejaVu, Liberation and Noto come first when they
    are among them. Empty when no family fits. */
juce::String familleDeSecours (const juce::StringArray& familles, bool monospace);

//==================================================================================================

/** The point at `angle` (radians from 12 o'clock, clockwise) and `rayon` from `centre`. */
juce::Point<float> pointPolaire (juce::Point<float> centre, float angle, float rayon);

/** A round indicator lamp: a dark rim, a halo when lit (above 0.05), a domed body blending from
    the lamp's dim colour to its full colour with the brightness, and a highlight. Brightnesses
    outside 0..1 draw as the nearest end would for each alpha they set. */
void dessinerVoyant (juce::Graphics& g, juce::Point<float> centre, float rayon, juce::Colour couleur,
                     float luminosite);

//==================================================================================================
// Logo: a tube icon followed by the wordmark.

/** The logo's outlines, parsed once from SVG path data and never changed: copy before
    transforming. */
struct CheminsLogo
{
    juce::Path icone;  // design box 100 x 100; the icon lies within x 14..86, y 10..90
    juce::Path marque; // "Velto", filling x 39..3424, y -816..165; its baseline is y = 0
};

/** The one CheminsLogo of the process, built on the first call. */
const CheminsLogo& cheminsLogo();

/** Fills the icon, placed by `placement`, with its blue gradient at the given opacity. */
void dessinerIcone (juce::Graphics& g, const juce::AffineTransform& placement, float opacite);

/** Draws the icon and the wordmark from `origine` (the logo's left edge, at its vertical centre)
    for a size `taille` (the icon is 1.5 x taille high); returns the area covered. */
juce::Rectangle<float> dessinerLogo (juce::Graphics& g, juce::Point<float> origine, float taille,
                                     juce::Colour couleur, float opacite);

/** Scale of the icon's design units for a logo size. */
float echelleIcone (float taille);

/** Width of the whole logo for a size. */
float largeurLogo (float taille);
