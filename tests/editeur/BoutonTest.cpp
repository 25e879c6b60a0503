// The knob, driven with the mouse as a user drives it, and its drawing.
#include "Peinture.h"
#include "editeur/Bouton.h"
#include "editeur/Dessin.h"
#include "editeur/Textes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace peinture;
using Bouton = VeltoEditor::Bouton;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    /** A knob of the editor's, at the size the editor gives it. */
    struct Modele
    {
        const char* id;
        const char* legende;
        std::vector<Bouton::Repere> reperes;
        bool grand;
        juce::String (*formateur) (double);
    };

    const Modele seuil { "seuil", "THRESHOLD", { { -40, "-40" }, { -30, "-30" }, { -20, "-20" }, { -10, "-10" }, { 0, "0" } }, true, afficherSeuil };
    const Modele ratio { "ratio", "RATIO", { { 2, "2" }, { 3, "3" }, { 4, "4" }, { 6, "6" }, { 10, "10" } }, true, afficherRatio };
    const Modele attaque { "attaque", "ATTACK", { { 0.5, ".5" }, { 3, "3" }, { 12, "12" }, { 60, "60" }, { 300, "300" } }, true, afficherAttaque };
    const Modele relache { "relache", "RELEASE", { { 0.05, ".05" }, { 0.2, ".2" }, { 0.7, ".7" }, { 3, "3" }, { 10, "10" } }, true, afficherRelache };
    const Modele gain { "gain", "GAIN", { { 0, "0" }, { 10, "10" }, { 20, "20" }, { 30, "30" } }, true, afficherGain };
    const Modele mix { "mix", "MIX", { { 0, "0" }, { 50, "50" }, { 100, "100" } }, false, afficherMix };
    const Modele filtre { "filtre", "SC FILTER", { { 20, "OFF" }, { 60, "60" }, { 120, "120" }, { 300, "300" } }, false, afficherFiltre };

    class BoutonEssai : public AvecProcesseur
    {
    protected:
        std::unique_ptr<Bouton> creer (const Modele& m)
        {
            auto b = std::make_unique<Bouton> (processeur.parametres, m.id, m.legende, m.reperes, m.grand, m.formateur);
            // The editor's sizes: 151 x 162 for the large knobs, 110 x 128 for the small ones.
            b->setBounds (0, 0, m.grand ? 151 : 110, m.grand ? 162 : 128);
            b->setVisible (true);
            return b;
        }

        /** The dial's centre in the knob's coordinates. */
        static juce::Point<float> centre (const Bouton& b)
        {
            return { (float) b.getWidth() * 0.5f, b.grand ? 81.0f : 65.0f };
        }

        /** A vertical drag from the dial's centre, `pixels` upward (negative: downward). */
        static void tirerVersLeHaut (Bouton& b, float pixels)
        {
            Souris souris (b);
            souris.tirer (centre (b), centre (b) - juce::Point<float> (0.0f, pixels));
        }
    };
}

//==================================================================================================
// Mouse

TEST_F (BoutonEssai, GlisserVersLeHautMonteLeParametreEnUnSeulGeste)
{
    auto b = creer (seuil);
    Gestes gestes (parametre ("seuil"));

    // 52 px of the 260 px that sweep the whole range: a fifth of -40..0 dB, from -20 to -12.
    tirerVersLeHaut (*b, 52.0f);

    EXPECT_NEAR (valeur ("seuil"), -12.0f, 0.051f);
    EXPECT_EQ (gestes.debuts, 1);
    EXPECT_EQ (gestes.fins, 1);
    EXPECT_GT (gestes.changements, 0);
    EXPECT_EQ (gestes.changementsHorsGeste, 0) << "every change of the drag belongs to its gesture";

    tirerVersLeHaut (*b, -104.0f);
    EXPECT_NEAR (valeur ("seuil"), -28.0f, 0.051f);
}

TEST_F (BoutonEssai, LaDistanceDeGlissementCouvreToutLIntervalle)
{
    const struct { const Modele* modele; float pixels; } cas[] = {
        { &seuil, 260.0f },
        { &ratio, 260.0f },
        { &mix, 200.0f },
        { &filtre, 200.0f },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.modele->id);
        auto b = creer (*c.modele);
        auto& p = parametre (c.modele->id);
        const auto plage = p.getNormalisableRange();

        p.setValueNotifyingHost (0.0f);
        tirerVersLeHaut (*b, c.pixels);
        EXPECT_FLOAT_EQ (valeur (c.modele->id), plage.end);

        tirerVersLeHaut (*b, -c.pixels);
        EXPECT_FLOAT_EQ (valeur (c.modele->id), plage.start);

        // Half the distance: the normalised middle, where a skewed range puts its centre value.
        tirerVersLeHaut (*b, c.pixels / 2.0f);
        EXPECT_NEAR (p.getValue(), 0.5f, 0.01f);
    }

    // Ratio's middle is 4:1.
    auto b = creer (ratio);
    parametre ("ratio").setValueNotifyingHost (0.0f);
    tirerVersLeHaut (*b, 130.0f);
    EXPECT_NEAR (valeur ("ratio"), 4.0f, 0.051f);
}

TEST_F (BoutonEssai, DoubleClicEtAltClicRemettentLeDefaut)
{
    auto b = creer (seuil);
    const auto defaut = parametre ("seuil").convertFrom0to1 (parametre ("seuil").getDefaultValue());
    ASSERT_FLOAT_EQ (defaut, -20.0f);

    regler ("seuil", -5.0f);
    {
        Gestes gestes (parametre ("seuil"));
        Souris (*b).doubleCliquer (centre (*b));
        EXPECT_FLOAT_EQ (valeur ("seuil"), defaut);
        EXPECT_EQ (gestes.debuts, gestes.fins);
        EXPECT_EQ (gestes.changementsHorsGeste, 0);
    }

    regler ("seuil", -5.0f);
    {
        Gestes gestes (parametre ("seuil"));
        Souris (*b).cliquer (centre (*b), juce::ModifierKeys::altModifier);
        EXPECT_FLOAT_EQ (valeur ("seuil"), defaut);
        EXPECT_EQ (gestes.debuts, 1);
        EXPECT_EQ (gestes.fins, 1);
        EXPECT_EQ (gestes.changementsHorsGeste, 0);
    }

    // A plain click changes nothing.
    regler ("seuil", -5.0f);
    Souris (*b).cliquer (centre (*b));
    EXPECT_FLOAT_EQ (valeur ("seuil"), -5.0f);
}

TEST_F (BoutonEssai, UnBoutonInactifIgnoreLaSouris)
{
    auto b = creer (attaque);
    regler ("attaque", 30.0f);
    b->activer (false);
    EXPECT_FALSE (b->actif);
    Gestes gestes (parametre ("attaque"));

    tirerVersLeHaut (*b, 100.0f);
    Souris (*b).doubleCliquer (centre (*b));
    Souris (*b).cliquer (centre (*b), juce::ModifierKeys::altModifier);

    EXPECT_FLOAT_EQ (valeur ("attaque"), 30.0f);
    EXPECT_EQ (gestes.debuts, 0);

    // Enabled again, it follows the mouse.
    b->activer (true);
    tirerVersLeHaut (*b, 100.0f);
    EXPECT_GT (valeur ("attaque"), 30.0f);
}

TEST_F (BoutonEssai, HorsDuCarreDuCurseurLaSourisPasseAuTravers)
{
    auto b = creer (seuil);
    // The caption above the slider's square: nothing of the knob takes the click.
    EXPECT_EQ (b->getComponentAt (juce::Point<float> (75.0f, 8.0f)), nullptr);
    EXPECT_EQ (b->getComponentAt (centre (*b)), &b->curseur);
    EXPECT_EQ (b->curseur.getBounds(), juce::Rectangle<int> (32, 37, 88, 88)); // 31.5 rounds to even

    auto petit = creer (mix);
    EXPECT_EQ (petit->curseur.getBounds(), juce::Rectangle<int> (25, 35, 60, 60));
}

TEST_F (BoutonEssai, LAideArriveAuComposantSousLePointeur)
{
    auto b = creer (seuil);
    b->setTooltip (texteAide (Aide::seuil));

    // JUCE's tooltip window asks the component under the mouse, which is the slider.
    auto* sous = b->getComponentAt (centre (*b));
    ASSERT_NE (sous, nullptr);
    auto* client = dynamic_cast<juce::TooltipClient*> (sous);
    ASSERT_NE (client, nullptr);
    EXPECT_EQ (client->getTooltip(), texteAide (Aide::seuil));
    EXPECT_EQ (b->getTooltip(), texteAide (Aide::seuil));
}

TEST_F (BoutonEssai, LeBoutonSuitLeParametre)
{
    auto b = creer (gain);
    regler ("gain", 12.5f);
    EXPECT_DOUBLE_EQ (b->curseur.getValue(), 12.5);
}

//==================================================================================================
// Drawing

namespace
{
    constexpr juce::uint32 couleurIndex = 0xfff8fafc;
}

TEST_F (BoutonEssai, LIndexMontreLaValeur)
{
    auto b = creer (seuil);
    const auto c = centre (*b);
    const float r = 33.0f;

    // -20 dB is the middle of the range: the pointer points straight up.
    const auto milieu = peindre (*b);
    EXPECT_TRUE (procheDe (couleurIndex, argb (milieu, c.x, c.y - 0.6f * r)));

    // -40 dB, the start: 135 degrees to the left of 12 o'clock, down to the lower left.
    regler ("seuil", -40.0f);
    const auto debut = peindre (*b);
    const auto bas = pointPolaire (c, -0.75f * pi, 0.6f * r);
    EXPECT_TRUE (procheDe (couleurIndex, argb (debut, bas.x, bas.y)));
    EXPECT_FALSE (procheDe (couleurIndex, argb (debut, c.x, c.y - 0.6f * r), 40));
    EXPECT_FALSE (procheDe (couleurIndex, argb (milieu, bas.x, bas.y), 40));

    // 0 dB, the end: to the lower right.
    regler ("seuil", 0.0f);
    const auto fin = pointPolaire (c, 0.75f * pi, 0.6f * r);
    EXPECT_TRUE (procheDe (couleurIndex, argb (peindre (*b), fin.x, fin.y)));
}

TEST_F (BoutonEssai, UnBoutonInactifEstPeintAAlpha038)
{
    auto b = creer (relache);
    const auto actif = peindre (*b);
    b->activer (false);
    const auto inactif = peindre (*b);

    // The body, the value text and the caption all at 0.38 of their alpha.
    const auto c = centre (*b);
    const int alphaCorps = juce::Colour (argb (actif, c.x + 12.0f, c.y + 12.0f)).getAlpha();
    ASSERT_EQ (alphaCorps, 255);
    EXPECT_NEAR (juce::Colour (argb (inactif, c.x + 12.0f, c.y + 12.0f)).getAlpha(), 0.38 * 255, 1.5);

    int plusOpaque = 0;
    for (int y = 0; y < actif.getHeight(); ++y)
        for (int x = 0; x < actif.getWidth(); ++x)
            if (inactif.getPixelAt (x, y).getAlpha() > 0.39f * (float) actif.getPixelAt (x, y).getAlpha() + 1.0f)
                ++plusOpaque;
    EXPECT_EQ (plusOpaque, 0);

    // activer with the state it already has changes nothing.
    b->activer (false);
    EXPECT_TRUE (memesOctets (inactif, peindre (*b)));
    ecrirePng (peindreSurFond (*b, bleuFacade, 3.0f), "bouton_release_inactif_x3");
}

TEST_F (BoutonEssai, UnRepereCacheLaGraduationProche)
{
    // Tick 1 of the scale stands at -108 degrees. A mark 0.1 rad away hides it, one 0.13 rad away
    // does not; a mark without a label still draws its line.
    const float angleGraduation = 1.0f * 4.712388f / 10.0f - 2.356194f;
    const struct { float ecart; bool graduationVisible; } cas[] = { { 0.10f, false }, { 0.13f, true } };

    for (const auto& k : cas)
    {
        SCOPED_TRACE (k.ecart);
        // Gain is linear over 0..30 dB: the value at an angle follows directly.
        const double valeurRepere = ((angleGraduation + k.ecart) + 2.356194) / 4.712388 * 30.0;
        const Modele m { "gain", "GAIN", { { valeurRepere, nullptr } }, true, afficherGain };
        auto b = creer (m);
        const auto image = peindre (*b);
        const auto c = centre (*b);

        const auto graduation = pointPolaire (c, angleGraduation, 44.5f).toInt();
        EXPECT_EQ (pixelsPeints (image, juce::Rectangle<int> (3, 3).withCentre (graduation), 20) > 0, k.graduationVisible);

        const auto repere = pointPolaire (c, angleGraduation + k.ecart, 44.5f).toInt();
        EXPECT_GT (pixelsPeints (image, juce::Rectangle<int> (3, 3).withCentre (repere), 100), 0);
    }
}

TEST_F (BoutonEssai, LesSeptBoutonsPeintsDeuxFoisALIdentique)
{
    for (const auto* m : { &seuil, &ratio, &attaque, &relache, &gain, &mix, &filtre })
    {
        SCOPED_TRACE (m->id);
        auto b = creer (*m);
        const auto image = peindre (*b);
        EXPECT_TRUE (memesOctets (image, peindre (*b)));

        // Caption and value text really drawn: glyphs in their bands.
        EXPECT_GT (pixelsPeints (image, { 0, 0, b->getWidth(), 16 }, 64), 20);
        const int hautValeur = m->grand ? 128 : 101;
        EXPECT_GT (pixelsPeints (image, { 0, hautValeur, b->getWidth(), 15 }, 64), 20);

        ecrirePng (peindreSurFond (*b, bleuFacade), juce::String ("bouton_") + m->id);
        ecrirePng (peindreSurFond (*b, bleuFacade, 3.0f), juce::String ("bouton_") + m->id + "_x3");
    }
}
