// The mode selector, clicked as a user clicks it, and its drawing.
#include "Peinture.h"
#include "editeur/Dessin.h"
#include "editeur/Selecteur.h"

#include <gtest/gtest.h>

#include <memory>

using namespace peinture;
using Selecteur = VeltoEditor::Selecteur;

namespace
{
    // Fixture with a processor whose parameters the tests set with regler and read with valeur, as
    // a host would; each test builds its own selector with creer.
    class SelecteurEssai : public AvecProcesseur
    {
    protected:
        // Counts the selector's change callback; creer already brings it to 1, because the
        // selector reports once while it is being built.
        int changements = 0;

        // Builds the selector on the "mode" parameter at the editor's size and makes it visible so
        // the mouse helpers can click it. The caller owns the result, so a new one can be built
        // after each regler.
        std::unique_ptr<Selecteur> creer()
        {
            auto s = std::make_unique<Selecteur> (parametre ("mode"), [this] { ++changements; });
            s->setBounds (0, 0, 128, 138); // the editor's size
            s->setVisible (true);
            return s;
        }

        // Centre of the knob in the selector's own coordinates; every click case and the indicator
        // check measure from this point.
        static constexpr float cx = 64.0f;
        static constexpr float cy = 74.0f;
    };
}

TEST_F (SelecteurEssai, SuitLeParametreEtPrevientAChaqueMiseAJour)
{
    auto s = creer();
    EXPECT_EQ (s->position, 1);       // "Manual", the default
    EXPECT_EQ (changements, 1);       // reported once while being built

    regler ("mode", 0.0f);            // as host automation would
    EXPECT_EQ (s->position, 0);
    EXPECT_EQ (changements, 2);

    // Halves away from zero; out-of-range values held at the ends.
    const struct { float valeur; int position; } cas[] = { { 1.5f, 2 }, { 0.5f, 1 }, { 0.49f, 0 }, { -1.0f, 0 }, { 3.0f, 2 } };
    // Each value is pushed straight to the selector. 1.5 rounds up to 2 and 0.5 to 1, while 0.49
    // falls to 0; -1 is held at 0 and 3 at 2.
    for (const auto& c : cas)
    {
        s->recevoirValeur (c.valeur);
        EXPECT_EQ (s->position, c.position) << c.valeur;
    }
}

TEST_F (SelecteurEssai, ReglesDuClic)
{
    const float pi = juce::MathConstants<float>::pi;
    const struct
    {
        const char* cas;
        float depart;
        juce::Point<float> clic;
        float attendu;
    } cas[] = {
        { "on the knob: next", 1, { cx, cy }, 2 },
        { "FIX-MAN on the knob: FIXED", 2, { cx + 5, cy - 5 }, 0 },
        { "FIXED on the knob: MANUAL", 0, { cx, cy + 10 }, 1 },
        { "exactly 20 px: still the knob", 2, { cx + 20, cy }, 0 },
        { "20.01 px: nearest, the current one, nothing sent", 2, { cx + 20.01f, cy }, 2 },
        { "20.01 px to the left: FIXED", 2, { cx - 20.01f, cy }, 0 },
        { "on the FIXED label", 1, pointPolaire ({ cx, cy }, -52.0f * pi / 180.0f, 44.0f), 0 },
        { "on the MANUAL label", 0, { cx, cy - 44 }, 1 },
        { "straight below, 6 o'clock: FIX-MAN", 0, { cx, cy + 30 }, 2 },
        { "below, a hair to the left: FIXED", 2, { cx - 0.5f, cy + 30 }, 0 },
        { "below, a hair to the right: FIX-MAN", 0, { cx + 0.5f, cy + 30 }, 2 },
        { "between FIXED and MANUAL, a tie: the lower", 1, pointPolaire ({ cx, cy }, -26.0f * pi / 180.0f, 30.0f), 0 },
    };

    // The parameter is set before the selector is built, so the selector starts at c.depart;
    // Gestes then counts only the gestures the click itself opens and closes on "mode".
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.cas);
        regler ("mode", c.depart);
        auto s = creer();
        Gestes gestes (parametre ("mode"));

        Souris (*s).cliquer (c.clic);

        EXPECT_FLOAT_EQ (valeur ("mode"), c.attendu);
        EXPECT_EQ (s->position, (int) c.attendu);
        // A click that lands on the current position sends nothing, so it must open no gesture; a
        // click that moves the position opens exactly one and closes it.
        const int gestesAttendus = c.attendu != c.depart ? 1 : 0;
        EXPECT_EQ (gestes.debuts, gestesAttendus);
        EXPECT_EQ (gestes.fins, gestesAttendus);
        // Every value change must happen inside a gesture, so the host can record it as one
        // automation edit.
        EXPECT_EQ (gestes.changementsHorsGeste, 0);
    }
}

TEST_F (SelecteurEssai, RelacherHorsDuSelecteurNeChangeRien)
{
    auto s = creer();
    Gestes gestes (parametre ("mode"));
    Souris souris (*s);
    souris.appuyer ({ cx, cy });
    // A press on the knob is released 2 px below the selector's 138 px height, and the second one
    // 1 px left of it; neither release may count as a click.
    souris.relacher ({ cx, 140.0f });   // below the selector's 138 px
    souris.appuyer ({ cx, cy });
    souris.relacher ({ -1.0f, cy });
    EXPECT_FLOAT_EQ (valeur ("mode"), 1.0f);
    EXPECT_EQ (gestes.debuts, 0);
}

TEST_F (SelecteurEssai, LIndicateurMontreLaPosition)
{
    const float pi = juce::MathConstants<float>::pi;
    auto s = creer();
    for (int position = 0; position < 3; ++position)
    {
        SCOPED_TRACE (position);
        regler ("mode", (float) position);
        const auto image = peindre (*s);
        // Painting twice must give identical bytes, so the pixel checks below do not depend on
        // some state left by an earlier paint.
        EXPECT_TRUE (memesOctets (image, peindre (*s)));

        // The white indicator 14 px out along the position's angle, and not along the others'.
        for (int autre = 0; autre < 3; ++autre)
        {
            // Position k sits at (k·52 − 52) degrees: −52° for 0, 0° for 1 and +52° for 2. This
            // matches the label cases above, FIXED at −52° and MANUAL straight up at cy − 44.
            const auto p = pointPolaire ({ cx, cy }, (float) (autre * 52 - 52) * pi / 180.0f, 14.0f);
            EXPECT_EQ (procheDe (0xfff8fafc, argb (image, p.x, p.y), 2), autre == position) << autre;
        }

        // The three labels and the caption are drawn.
        EXPECT_GT (pixelsPeints (image, { 0, 122, 128, 16 }, 64), 20);
        // Writes one enlarged picture per position on the façade colour, for a person to look at;
        // nothing is asserted on it.
        ecrirePng (peindreSurFond (*s, bleuFacade, 3.0f), "selecteur_" + juce::String (position) + "_x3");
    }
    ecrirePng (peindreSurFond (*s, bleuFacade), "selecteur");
}
