// The VU meter and the tube window, on the fills they make and the pixels they leave.
#include "Fenetre.h"
#include "editeur/Dessin.h"
#include "editeur/VuMetre.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fenetre;

namespace
{
    class VuMetre : public AvecEditeur
    {
    protected:
        /** The meter alone, at the editor's fixed size, into an opaque image. */
        juce::Image peindreVu()
        {
            juce::Image image (juce::Image::ARGB, 980, 520, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.fillAll (couleurFond);
            editeur->dessinerVuMetre (g, editeur->zoneVu.toFloat());
            return image;
        }

        /** The point at `distance` from the pivot (170, 261.04) along the angle of `vu`. */
        static juce::Point<float> surLAxe (float vu, float distance)
        {
            const float a = angleAiguille (vu);
            return { 170.0f + std::sin (a) * distance, 261.04f - std::cos (a) * distance };
        }
    };

    /** The needle's red tip over the warm face: red far above green. */
    bool rouge (juce::Colour c) { return c.getRed() > c.getGreen() + 60; }

    /** The paper face: bright and yellowish, nothing drawn on it. */
    bool cadran (juce::Colour c) { return c.getGreen() > 170 && c.getRed() > c.getBlue(); }
}

TEST (AngleAiguille, Echelle)
{
    struct Cas { float vu, angle; };
    const Cas cas[] = {
        { -20.0f, -0.78f }, { -10.0f, -0.1017391f }, { -7.0f, 0.1017391f }, { -5.0f, 0.2373913f },
        { -3.0f, 0.3730435f }, { -2.0f, 0.4408696f }, { -1.0f, 0.5086957f }, { 0.0f, 0.5765217f },
        { 1.0f, 0.6443478f }, { 2.0f, 0.7121739f }, { 3.0f, 0.78f },
        // Beyond the printed span the needle rests on its ends.
        { -24.0f, -0.78f }, { 6.0f, 0.78f }, { -1000.0f, -0.78f },
    };
    for (const auto& c : cas)
        EXPECT_NEAR (angleAiguille (c.vu), c.angle, 2e-7f) << c.vu;
}

TEST_F (VuMetre, BoutDeLAiguille)
{
    struct Cas
    {
        float aiguille;
        float vuAffiche; // where the needle points
        juce::Point<float> bout;
    };
    const Cas cas[] = {
        { 0.0f, 0.0f, { 239.8f, 153.7f } },
        { -20.0f, -20.0f, { 80.0f, 170.0f } },
        { -24.0f, -20.0f, { 80.0f, 170.0f } }, // the timer allows -24: drawn on the left end
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.aiguille);
        editeur->aiguille = c.aiguille;
        const auto image = peindreVu();

        // The needle is 0.97 h long from the pivot.
        const auto bout = surLAxe (c.vuAffiche, 0.97f * 132.0f);
        EXPECT_NEAR (bout.x, c.bout.x, 0.06f);
        EXPECT_NEAR (bout.y, c.bout.y, 0.06f);

        // The red tip fills the last 0.11 h up to the end, and nothing is drawn beyond it.
        for (const float d : { 115.0f, 120.0f, 125.0f })
        {
            const auto p = surLAxe (c.vuAffiche, d);
            EXPECT_TRUE (rouge (image.getPixelAt ((int) p.x, (int) p.y))) << d;
        }
        const auto apres = surLAxe (c.vuAffiche, 131.0f);
        EXPECT_TRUE (cadran (image.getPixelAt ((int) apres.x, (int) apres.y)));
    }

    // Beyond either end of the scale the needle lies exactly where the end puts it.
    editeur->aiguille = -20.0f;
    const auto gauche = peindreVu();
    editeur->aiguille = -24.0f;
    EXPECT_TRUE (peinture::memesOctets (gauche, peindreVu()));
    editeur->aiguille = 3.0f;
    const auto droite = peindreVu();
    editeur->aiguille = 6.0f;
    EXPECT_TRUE (peinture::memesOctets (droite, peindreVu()));
    EXPECT_FALSE (peinture::memesOctets (gauche, droite));
}

TEST_F (VuMetre, GraduationsLonguesEtCourtes)
{
    // Between the scale arc (0.84 h) and the end of a short mark (0.91 h) every mark is drawn;
    // beyond a short mark's end only the long ones reach (to 0.95 h). Marks above 0 are red.
    editeur->aiguille = -30.0f; // the needle out of the way, on the left end, under the -20 mark
    const auto image = peindreVu();
    struct Cas
    {
        float vu;
        bool longue;
    };
    const Cas cas[] = { { -10, true }, { -7, false }, { -5, true }, { -3, false }, { -2, false }, { -1, false },
                        { 0, true }, { 1, false }, { 2, false }, { 3, true } };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.vu);
        const auto dedans = surLAxe (c.vu, 117.0f);
        const auto pixel = image.getPixelAt ((int) std::floor (dedans.x), (int) std::floor (dedans.y));
        EXPECT_FALSE (cadran (pixel));
        EXPECT_EQ (rouge (pixel), c.vu > 0.0f);

        const auto auDela = surLAxe (c.vu, 123.5f);
        EXPECT_EQ (cadran (image.getPixelAt ((int) std::floor (auDela.x), (int) std::floor (auDela.y))), ! c.longue);
    }
}

TEST_F (VuMetre, LegendeSelonLeCommutateur)
{
    regler ("vu", 0.0f);
    const auto reduction = peindreVu();
    regler ("vu", 1.0f);
    const auto sortie = peindreVu();

    // Only the caption changes, inside its own rectangle (70, 202.96, 200, 18.48).
    int differents = 0;
    for (int y = 0; y < 520; ++y)
        for (int x = 0; x < 980; ++x)
            if (reduction.getPixelAt (x, y) != sortie.getPixelAt (x, y))
            {
                ++differents;
                EXPECT_TRUE (juce::Rectangle<int> (70, 202, 200, 20).contains (x, y)) << x << ", " << y;
            }
    EXPECT_GT (differents, 50);
}

TEST_F (VuMetre, Cadran)
{
    editeur->aiguille = 0.0f;
    const auto fills = peinture::relever (980, 520, [this] (juce::Graphics& g) { editeur->dessinerVuMetre (g, editeur->zoneVu.toFloat()); });
    ASSERT_GE (fills.size(), 4u);

    // The bezel (V grown by 7), its outline lit from above, then the face.
    EXPECT_TRUE (peinture::memeZone ({ 63.0f, 93.0f, 214.0f, 146.0f }, fills[0].zone, 0.01f));
    EXPECT_EQ (fills[0].couleur(), 0xff0c0a09u);
    ASSERT_TRUE (fills[1].degrade());
    EXPECT_EQ (fills[1].couleurDegrade (0), 0xb2e7e5e4u);
    EXPECT_EQ (fills[1].couleurDegrade (1), 0xff292524u);
    EXPECT_TRUE (peinture::memeZone ({ 70.0f, 100.0f, 200.0f, 132.0f }, fills[2].zone, 0.01f));
    ASSERT_TRUE (fills[2].degrade());
    EXPECT_TRUE (fills[2].type.gradient->isRadial);
    EXPECT_EQ (fills[2].couleurDegrade (0), 0xfffff3d6u);
    EXPECT_EQ (fills[2].couleurDegrade (1), 0xffd9b26bu);

    // The red end of the arc, from 0 VU to +3: 6.6 px thick around the radius of 110.88 from
    // (170, 261.04).
    const auto& arcRouge = fills[4];
    EXPECT_EQ (arcRouge.couleur(), 0xffb91c1cu);
    const float exterieur = 110.88f + 3.3f;
    EXPECT_NEAR (arcRouge.zone.getY(), 261.04f - std::cos (0.5765217f) * exterieur, 0.05f);
    EXPECT_NEAR (arcRouge.zone.getRight(), 170.0f + std::sin (0.78f) * exterieur, 0.05f);

    // The glass reflection is the last fill: white, fading out half-way down the face.
    const auto& reflet = fills.back();
    ASSERT_TRUE (reflet.degrade());
    EXPECT_EQ (reflet.couleurDegrade (0), 0x61ffffffu);
    EXPECT_EQ (reflet.couleurDegrade (1) >> 24, 0u);
    // From the face's top down to the curve's control point, half-way down.
    EXPECT_TRUE (peinture::memeZone ({ 70.0f, 100.0f, 200.0f, 66.0f }, reflet.zone, 0.01f));
}

//==================================================================================================
// Tube

TEST_F (VuMetre, LampeSelonLaLueur)
{
    struct Cas
    {
        float lueur;
        juce::uint32 halo, filament, filamentInterieur;
    };
    const Cas cas[] = {
        { 0.0f, 0x23ff8a2a, 0x83ffb15a, 0x20fff1c2 },
        { 0.5f, 0x58ff8a2a, 0xc1ffb15a, 0x50fff1c2 },
        { 1.0f, 0x8cff8a2a, 0xffffb15a, 0x80fff1c2 },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.lueur);
        editeur->lueur = c.lueur;
        const auto fills = peinture::relever (980, 520, [this] (juce::Graphics& g) { editeur->dessinerLampe (g, editeur->zoneLampe.toFloat()); });

        const auto trouver = [&fills] (juce::Rectangle<float> zone) -> const peinture::Remplissage*
        {
            for (const auto& f : fills)
                if (peinture::memeZone (zone, f.zone, 0.02f))
                    return &f;
            return nullptr;
        };

        // Glass, glow around (893, 337), envelope, electrode, both filament lines, base.
        const auto* verre = trouver ({ 864, 280, 58, 106 });
        ASSERT_NE (verre, nullptr);
        EXPECT_EQ (verre->couleur(), 0xff0b1020u);

        const auto* halo = trouver ({ 853, 297, 80, 80 });
        ASSERT_NE (halo, nullptr);
        ASSERT_TRUE (halo->degrade());
        EXPECT_TRUE (halo->type.gradient->isRadial);
        EXPECT_EQ (halo->couleurDegrade (0), c.halo);
        EXPECT_EQ (halo->couleurDegrade (1), 0x00ff8a2au);
        EXPECT_EQ (halo->type.gradient->point2.getDistanceFrom (halo->type.gradient->point1), 40.0f);

        const auto* enveloppe = trouver ({ 876, 290, 34, 84 });
        ASSERT_NE (enveloppe, nullptr);
        EXPECT_EQ (enveloppe->couleur(), 0x1affffffu);

        const auto* electrode = trouver ({ 885, 320, 16, 34 });
        ASSERT_NE (electrode, nullptr);
        EXPECT_EQ (electrode->couleur(), 0xff3f3f46u);

        const auto* filament = trouver ({ 891.9f, 324, 2.2f, 26 });
        ASSERT_NE (filament, nullptr);
        EXPECT_EQ (filament->couleur(), c.filament);
        const auto* interieur = trouver ({ 892.5f, 328, 1, 18 });
        ASSERT_NE (interieur, nullptr);
        EXPECT_EQ (interieur->couleur(), c.filamentInterieur);

        const auto* culot = trouver ({ 873, 373, 40, 8 });
        ASSERT_NE (culot, nullptr);
        EXPECT_EQ (culot->couleur(), 0xff1f2937u);
    }
}

TEST_F (VuMetre, VerreDeLaLampeSurLesPixels)
{
    // Inside the glass, out of the glow's reach (more than 40 px from its centre) and left of the
    // envelope: the glass colour itself.
    editeur->lueur = 1.0f;
    const auto image = peinture::peindre (*editeur);
    EXPECT_EQ (image.getPixelAt (868, 290).getARGB(), 0xff0b1020u);
    EXPECT_EQ (image.getPixelAt (869, 376).getARGB(), 0xff0b1020u);

    // The glow brightens the glass between the envelope's edge and the electrode.
    editeur->lueur = 0.0f;
    const auto froide = peinture::peindre (*editeur);
    EXPECT_GT (image.getPixelAt (881, 337).getRed(), froide.getPixelAt (881, 337).getRed() + 20);
}
