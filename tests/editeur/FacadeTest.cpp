// The faceplate at the editor's fixed size: brushed rows, edges, side strips, screws and engraved
// lines on the fills the painting makes and on its pixels; the same bytes on every paint.
#include "Fenetre.h"
#include "editeur/Dessin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace fenetre;

namespace
{
    class Facade : public AvecEditeur
    {
    protected:
        std::vector<peinture::Remplissage> releverFacade()
        {
            return peinture::relever (980, 520, [this] (juce::Graphics& g) { editeur->dessinerFacade (g); });
        }

        static const peinture::Remplissage* trouver (const std::vector<peinture::Remplissage>& fills,
                                                     juce::Rectangle<float> zone, juce::uint32 couleur)
        {
            for (const auto& f : fills)
                if (! f.degrade() && f.couleur() == couleur && peinture::memeZone (zone, f.zone, 0.01f))
                    return &f;
            return nullptr;
        }
    };
}

TEST_F (Facade, RangeesBrossees)
{
    const auto fills = releverFacade();

    // One-pixel white rows across the plate's whole width.
    std::vector<const peinture::Remplissage*> rangees;
    for (const auto& f : fills)
        if (! f.degrade() && (f.couleur() & 0x00ffffffu) == 0x00ffffffu && f.zone.getHeight() == 1.0f
            && f.zone.getX() == 16.0f && f.zone.getWidth() == 948.0f)
            rangees.push_back (&f);

    ASSERT_EQ (rangees.size(), 245u);
    for (size_t k = 0; k < rangees.size(); ++k)
    {
        // Rows fall alternately one and two pixels apart: 57, 58, 60, 61, 63, ...
        EXPECT_EQ (rangees[k]->zone.getY(), static_cast<float> (57 + (3 * k) / 2)) << k;
        const auto alpha = rangees[k]->couleur() >> 24;
        EXPECT_GE (alpha, 3u) << k;
        EXPECT_LE (alpha, 10u) << k;
    }
    EXPECT_EQ (rangees.back()->zone.getY(), 423.0f);

    // The same sequence of strengths on every paint, from the fixed seed.
    const juce::uint32 premieres[] = { 3, 4, 9, 7, 6, 3, 7, 8 };
    for (size_t k = 0; k < std::size (premieres); ++k)
        EXPECT_EQ (rangees[k]->couleur() >> 24, premieres[k]) << k;
}

TEST_F (Facade, BordsBandesVisEtLignesGravees)
{
    const auto fills = releverFacade();

    struct Cas
    {
        const char* nom;
        juce::Rectangle<float> zone;
        juce::uint32 couleur;
    };
    const Cas cas[] = {
        { "top light", { 20, 57, 940, 1 }, 0x4cffffff },
        { "bottom shadow", { 20, 423, 940, 1 }, 0x73000000 },
        { "left strip", { 16, 57, 30, 366 }, 0xbf173f80 },
        { "right strip", { 934, 57, 30, 366 }, 0xbf173f80 },
        { "left separator", { 46, 58, 1, 364 }, 0x59000000 },
        { "right separator", { 934, 58, 1, 364 }, 0x59000000 },
        { "dark horizontal", { 296, 268, 624, 1 }, 0x47000000 },
        { "dark vertical", { 544, 284, 1, 126 }, 0x47000000 },
        { "light horizontal", { 296, 269, 624, 1 }, 0x29ffffff },
        { "light vertical", { 545, 284, 1, 126 }, 0x29ffffff },
    };
    for (const auto& c : cas)
        EXPECT_NE (trouver (fills, c.zone, c.couleur), nullptr) << c.nom;

    // Four screws, each in its dark slot, its head lit from the upper left, its slot slanting.
    for (const auto centre : { juce::Point<float> (31, 90), { 31, 390 }, { 949, 90 }, { 949, 390 } })
    {
        SCOPED_TRACE (centre.toString());
        EXPECT_NE (trouver (fills, { centre.x - 6, centre.y - 11, 12, 22 }, 0xff0b1426), nullptr);

        const auto tete = std::find_if (fills.begin(), fills.end(), [centre] (const peinture::Remplissage& f)
        {
            return f.degrade() && peinture::memeZone ({ centre.x - 6.5f, centre.y - 6.5f, 13, 13 }, f.zone, 0.01f);
        });
        ASSERT_NE (tete, fills.end());
        EXPECT_EQ (tete->couleurDegrade (0), 0xffe7e5e4u);
        EXPECT_EQ (tete->couleurDegrade (1), 0xff57534eu);
        EXPECT_LT (tete->type.gradient->point1.x, tete->type.gradient->point2.x);
        EXPECT_LT (tete->type.gradient->point1.y, tete->type.gradient->point2.y);

        // From (cx - 4.55, cy - 1.625) to (cx + 4.55, cy + 1.625), 1.82 thick.
        const auto fente = std::find_if (tete, fills.end(), [] (const peinture::Remplissage& f) { return f.couleur() == 0xcc292524u; });
        ASSERT_NE (fente, fills.end());
        EXPECT_NEAR (fente->zone.getCentreX(), centre.x, 0.01f);
        EXPECT_NEAR (fente->zone.getCentreY(), centre.y, 0.01f);
        EXPECT_GT (fente->zone.getWidth(), 9.1f);
        EXPECT_LT (fente->zone.getWidth(), 9.1f + 1.82f);
        EXPECT_GT (fente->zone.getHeight(), 3.25f);
        EXPECT_LT (fente->zone.getHeight(), 3.25f + 1.82f);
    }
}

TEST_F (Facade, PixelsDeLaFacade)
{
    const auto image = peinture::peindre (*editeur);

    // Above each screw head its slot shows, an opaque colour over the strip.
    for (const auto centre : { juce::Point<int> (31, 90), { 31, 390 }, { 949, 90 }, { 949, 390 } })
    {
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y - 9).getARGB(), 0xff0b1426u) << centre.toString();
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y + 8).getARGB(), 0xff0b1426u) << centre.toString();
        // The head's upper left is lit, its lower right in shade.
        const auto clair = image.getPixelAt (centre.x - 3, centre.y - 4);
        const auto sombre = image.getPixelAt (centre.x + 3, centre.y + 4);
        EXPECT_GT (clair.getBrightness(), sombre.getBrightness() + 0.2f) << centre.toString();
    }

    // The engraved lines: darker on their row and column, lighter on the next ones, than the
    // plate just around them.
    const auto luminosite = [&image] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };
    EXPECT_LT (luminosite (700, 268), luminosite (700, 266));
    EXPECT_GT (luminosite (700, 269), luminosite (700, 271));
    EXPECT_LT (luminosite (544, 400), luminosite (542, 400));
    EXPECT_GT (luminosite (545, 400), luminosite (547, 400));

    // Outside the plate, the window's own background.
    EXPECT_EQ (image.getPixelAt (8, 200).getARGB(), couleurFond.getARGB());
    EXPECT_EQ (image.getPixelAt (970, 430).getARGB(), couleurFond.getARGB());
}

TEST_F (Facade, DeuxPeinturesIdentiques)
{
    processeur.moteur.reduction.store (5.0f);
    for (int i = 0; i < 10; ++i)
        pas (0.2);

    const auto premiere = peinture::peindre (*editeur);
    const auto seconde = peinture::peindre (*editeur);
    EXPECT_TRUE (peinture::memesOctets (premiere, seconde));

    // Another editor on another processor in the same state paints the same bytes.
    VeltoProcessor autre;
    autre.prepareToPlay (fs, tailleBloc);
    autre.moteur.reduction.store (5.0f);
    EditeurEssai second (autre);
    second.aiguille = editeur->aiguille;
    second.lueur = editeur->lueur;
    EXPECT_TRUE (peinture::memesOctets (premiere, peinture::peindre (second)));

    // A repaint of the meter's area alone gives the pixels of the whole paint there. (JUCE fills
    // a path that runs beyond the clip with 253/255 coverage in the clip's last column, so that
    // column may be off by up to 2 levels, unseen.)
    const auto zone = editeur->zoneVu.expanded (8);
    juce::Image partielle (juce::Image::ARGB, 980, 520, true, juce::SoftwareImageType());
    {
        juce::Graphics g (partielle);
        g.reduceClipRegion (zone);
        editeur->paintEntireComponent (g, false);
    }
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        for (int x = zone.getX(); x < zone.getRight(); ++x)
        {
            const auto attendu = premiere.getPixelAt (x, y).getARGB();
            const auto obtenu = partielle.getPixelAt (x, y).getARGB();
            if (x < zone.getRight() - 1)
                ASSERT_EQ (obtenu, attendu) << x << ", " << y;
            else
                ASSERT_TRUE (peinture::procheDe (attendu, obtenu, 2)) << x << ", " << y;
        }
}
