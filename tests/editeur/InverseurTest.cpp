// The toggle switches, clicked as a user clicks them, and their drawing.
#include "Peinture.h"
#include "editeur/Dessin.h"
#include "editeur/Inverseur.h"

#include <gtest/gtest.h>

#include <memory>

using namespace peinture;
using Inverseur = VeltoEditor::Inverseur;

namespace
{
    /** The editor's three switches. */
    struct Modele
    {
        // Parameter id, looked up through `parametre`, which throws if the processor has no such
        // parameter.
        const char* id;
        const char* titre;
        const char* haut;
        const char* bas;
        // Plain value at which the switch is lit and its lever up: 1 for COMP and SC EXT but 0 for
        // METER, so METER is lit when its parameter is 0.
        float valeurActive;
    };

    const Modele comp { "compression", "COMP", "IN", "OUT", 1.0f };
    const Modele externe { "externe", "SC EXT", "EXT", "INT", 1.0f };
    const Modele vu { "vu", "METER", "GR", "OUT", 0.0f };

    // Each switch is built alone on the fixture's processor, with no editor around it.
    class InverseurEssai : public AvecProcesseur
    {
    protected:
        std::unique_ptr<Inverseur> creer (const Modele& m)
        {
            auto i = std::make_unique<Inverseur> (parametre (m.id), m.titre, m.haut, m.bas, m.valeurActive);
            i->setBounds (0, 0, 80, 138); // the editor's size
            i->setVisible (true);
            return i;
        }

        // Horizontal centre of the 80-pixel-wide switch.
        static constexpr float cx = 40.0f;
    };
}

TEST_F (InverseurEssai, UnClicDemandeLAutreValeur)
{
    // Per case: the starting plain value, whether the switch must then be lit, and the value one
    // click must request.
    const struct { const Modele* m; float depart; bool allume; float apresClic; } cas[] = {
        { &comp, 1.0f, true, 0.0f },
        { &comp, 0.0f, false, 1.0f },
        { &externe, 0.0f, false, 1.0f },
        { &externe, 1.0f, true, 0.0f },
        { &vu, 0.0f, true, 1.0f },    // METER is up on "GR", which is 0
        { &vu, 1.0f, false, 0.0f },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (juce::String (c.m->id) + " from " + juce::String (c.depart));
        // Set before `creer` so the new switch shows the starting value from the start.
        regler (c.m->id, c.depart);
        auto i = creer (*c.m);
        EXPECT_EQ (i->allume, c.allume);

        // Attached just before the click, so the counts cover that click only: one begin, one end,
        // and no value change outside the gesture.
        Gestes gestes (parametre (c.m->id));
        Souris (*i).cliquer ({ cx, 64.0f });
        EXPECT_FLOAT_EQ (valeur (c.m->id), c.apresClic);
        EXPECT_EQ (i->allume, ! c.allume);
        EXPECT_EQ (gestes.debuts, 1);
        EXPECT_EQ (gestes.fins, 1);
        EXPECT_EQ (gestes.changementsHorsGeste, 0);

        // Anywhere on the switch, the caption included.
        Souris (*i).cliquer ({ 2.0f, 130.0f });
        // A second click anywhere on the switch brings the value back to where it started.
        EXPECT_FLOAT_EQ (valeur (c.m->id), c.depart);
    }
}

TEST_F (InverseurEssai, RelacherHorsDeLInverseurNeChangeRien)
{
    auto i = creer (comp);
    Gestes gestes (parametre ("compression"));
    Souris souris (*i);
    souris.appuyer ({ cx, 64.0f });
    souris.relacher ({ 80.0f, 64.0f });   // just past the right edge
    souris.appuyer ({ cx, 64.0f });
    // One pixel above the top edge.
    souris.relacher ({ cx, -1.0f });
    EXPECT_FLOAT_EQ (valeur ("compression"), 1.0f);
    EXPECT_TRUE (i->allume);
    // A press released outside the switch starts no gesture at all.
    EXPECT_EQ (gestes.debuts, 0);
}

TEST_F (InverseurEssai, PositionDuLevierSelonLaValeur)
{
    auto i = creer (comp);
    // These cases expect the switch lit only while the value is strictly within 0.5 of the active
    // value 1: 0.51 and 1.49 are lit, 0.5 and 1.5 are not.
    const struct { float valeur; bool allume; } cas[] = { { 0.5f, false }, { 0.51f, true }, { 1.49f, true }, { 1.5f, false } };
    for (const auto& c : cas)
    {
        i->recevoirValeur (c.valeur);
        EXPECT_EQ (i->allume, c.allume) << c.valeur;
    }
}

TEST_F (InverseurEssai, LevierEtVoyantPeints)
{
    auto i = creer (comp);
    // The lamp lambda below captures this by reference, so changing it between paints changes the
    // lamp without rebuilding the switch.
    float luminosite = 1.0f;

    // Up: the ball at y 40 and nothing at y 88; down, the other way round.
    const auto haut = peindre (*i);
    EXPECT_EQ (juce::Colour (argb (haut, cx, 40.0f)).getAlpha(), 255);
    EXPECT_EQ (argb (haut, cx, 88.0f), 0u);
    regler ("compression", 0.0f);
    const auto bas = peindre (*i);
    EXPECT_EQ (argb (bas, cx, 40.0f), 0u);
    EXPECT_EQ (juce::Colour (argb (bas, cx, 88.0f)).getAlpha(), 255);
    // Two paints of an unchanged switch must give identical bytes.
    EXPECT_TRUE (memesOctets (bas, peindre (*i)));

    // No lamp: nothing above the upper label. With one, the lamp, and the rest where it was.
    EXPECT_EQ (pixelsPeints (bas, { 0, 0, 80, 18 }), 0);
    i->voyant = [&luminosite] { return luminosite; };
    luminosite = 0.0f;
    const auto eteint = peindre (*i);
    // Even switched off, the lamp paints more than 20 nearly opaque pixels in the top 18 rows.
    EXPECT_GT (pixelsPeints (eteint, { 0, 0, 80, 18 }, 200), 20);
    // Everything from row 18 down is byte for byte as it was without a lamp.
    EXPECT_TRUE (memesOctets (eteint.getClippedImage ({ 0, 18, 80, 120 }).createCopy(), bas.getClippedImage ({ 0, 18, 80, 120 }).createCopy()));

    // Lit: its halo shows around it.
    luminosite = 1.0f;
    const auto allume = peindre (*i);
    // A point 12 pixels right of the lamp's column: empty while off, partly covered by the halo
    // while lit.
    EXPECT_EQ (argb (eteint, cx + 12.0f, 9.0f), 0u);
    EXPECT_GT (juce::Colour (argb (allume, cx + 12.0f, 9.0f)).getAlpha(), 0);

    // The editor's three switches, up and down, for a look.
    for (const auto* m : { &comp, &externe, &vu })
        for (const float v : { 0.0f, 1.0f })
        {
            regler (m->id, v);
            auto modele = creer (*m);
            // METER gets no lamp; the other two light theirs while the switch is lit.
            if (m != &vu)
                modele->voyant = [&modele] { return modele->allume ? 1.0f : 0.0f; };
            if (m == &externe)
                modele->couleurVoyant = juce::Colour (0xff34d399u);
            // Painted three times larger on the panel colour, into files such as
            // inverseur_comp_0_x3.png.
            ecrirePng (peindreSurFond (*modele, bleuFacade, 3.0f), juce::String ("inverseur_") + m->id + "_" + juce::String ((int) v) + "_x3");
        }
}
