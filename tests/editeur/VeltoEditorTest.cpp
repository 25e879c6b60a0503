// The editor window: its widgets and their wiring, the fixed layout, the meter steps on the
// test's clock, the header and what one timer tick repaints.
#include "Fenetre.h"
#include "editeur/Dessin.h"
#include "editeur/Textes.h"
#include "commun/Programmes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace fenetre;

namespace
{
    using Etat = corvane::autoreglage::Auto::Etat;

    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    class Editeur : public AvecEditeur {};

    /** Sum over a zone of how far each pixel went from the background toward the text colour
        (0 untouched, 1 fully inked): the amount of ink a text left there. */
    double encre (const juce::Image& image, juce::Rectangle<int> zone, juce::Colour fond, juce::Colour texte)
    {
        double total = 0.0;
        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto canal = [] (juce::Colour k) { return static_cast<double> (k.getGreen()); };
                total += juce::jlimit (0.0, 1.0, (canal (c) - canal (fond)) / (canal (texte) - canal (fond)));
            }
        return total;
    }

    /** The columns of a zone where something was painted over the background. */
    juce::Range<int> colonnesPeintes (const juce::Image& image, juce::Rectangle<int> zone, juce::Colour fond)
    {
        int premiere = zone.getRight(), derniere = zone.getX() - 1;
        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                if (image.getPixelAt (x, y) != fond)
                {
                    premiere = juce::jmin (premiere, x);
                    derniere = juce::jmax (derniere, x);
                }
        return { premiere, derniere + 1 };
    }

    /** The rows likewise. */
    juce::Range<int> rangeesPeintes (const juce::Image& image, juce::Rectangle<int> zone, juce::Colour fond)
    {
        int premiere = zone.getBottom(), derniere = zone.getY() - 1;
        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                if (image.getPixelAt (x, y) != fond)
                {
                    premiere = juce::jmin (premiere, y);
                    derniere = juce::jmax (derniere, y);
                }
        return { premiere, derniere + 1 };
    }
}

//==================================================================================================
// Construction and layout

TEST_F (Editeur, BornesALaTailleFixe)
{
    auto& e = *editeur;
    EXPECT_EQ (e.getWidth(), 980);
    EXPECT_EQ (e.getHeight(), 520);
    EXPECT_FALSE (e.isResizable());

    // The auto-adjust message starts 18 px after the subtitle's end, measured here on its own.
    juce::GlyphArrangement glyphes;
    glyphes.addLineOfText (police (12.0f, juce::Font::plain), utf8 ("le compresseur optique \xc3\xa0 lampe"), 0.0f, 0.0f);
    const float largeur = glyphes.getBoundingBox (0, -1, true).getWidth();
    ASSERT_GT (largeur, 100.0f) << "no font drew the subtitle";
    const int x0 = 16 + static_cast<int> (std::ceil (largeur + 114.54375f));

    struct Cas
    {
        const char* nom;
        juce::Rectangle<int> obtenu, attendu;
    };
    const Cas cas[] = {
        { "zoneEntete", e.zoneEntete, { 16, 12, 948, 36 } },
        { "zoneFacade", e.zoneFacade, { 16, 56, 948, 368 } },
        { "zoneEtat", e.zoneEtat, { 22, 432, 936, 20 } },
        { "boutonAuto", e.boutonAuto->getBounds(), { 768, 15, 196, 30 } },
        { "zoneTexteAuto", e.zoneTexteAuto, { x0 + 18, 12, juce::jmax (736 - x0, 0), 36 } },
        { "zoneVu", e.zoneVu, { 70, 100, 200, 132 } },
        { "inverseurVu", e.inverseurVu->getBounds(), { 130, 252, 80, 138 } },
        { "boutonSeuil", e.boutonSeuil->getBounds(), { 288, 82, 151, 162 } },
        { "boutonRatio", e.boutonRatio->getBounds(), { 411, 82, 151, 162 } },
        { "boutonAttaque", e.boutonAttaque->getBounds(), { 534, 82, 151, 162 } },
        { "boutonRelache", e.boutonRelache->getBounds(), { 657, 82, 151, 162 } },
        { "boutonGain", e.boutonGain->getBounds(), { 780, 82, 151, 162 } },
        { "selecteurMode", e.selecteurMode->getBounds(), { 308, 276, 128, 138 } },
        { "inverseurComp", e.inverseurComp->getBounds(), { 448, 276, 80, 138 } },
        { "boutonMix", e.boutonMix->getBounds(), { 552, 286, 110, 128 } },
        { "boutonFiltre", e.boutonFiltre->getBounds(), { 664, 286, 110, 128 } },
        { "inverseurExterne", e.inverseurExterne->getBounds(), { 776, 276, 80, 138 } },
        { "zoneLampe", e.zoneLampe, { 864, 280, 58, 126 } },
    };
    for (const auto& c : cas)
        EXPECT_EQ (c.obtenu, c.attendu) << c.nom << ": " << c.obtenu.toString() << " instead of " << c.attendu.toString();

    // With the subtitle's default font the message has room before the button.
    EXPECT_GT (e.zoneTexteAuto.getWidth(), 200);
}

TEST_F (Editeur, SeptBoutonsSurLeursParametres)
{
    using Repere = VeltoEditor::Bouton::Repere;
    struct Cas
    {
        VeltoEditor::Bouton* bouton;
        const char* id;
        const char* legende;
        bool grand;
        std::vector<Repere> reperes;
        std::function<juce::String (double)> texte;
        float valeur; // a plain value away from the default, set by the host
        Aide aide;
    };
    auto& e = *editeur;
    const Cas cas[] = {
        { e.boutonSeuil.get(), "seuil", "THRESHOLD", true,
          { { -40, "-40" }, { -30, "-30" }, { -20, "-20" }, { -10, "-10" }, { 0, "0" } }, afficherSeuil, -31.5f, Aide::seuil },
        { e.boutonRatio.get(), "ratio", "RATIO", true,
          { { 2, "2" }, { 3, "3" }, { 4, "4" }, { 6, "6" }, { 10, "10" } }, afficherRatio, 7.0f, Aide::ratio },
        { e.boutonAttaque.get(), "attaque", "ATTACK", true,
          { { 0.5, ".5" }, { 3, "3" }, { 12, "12" }, { 60, "60" }, { 300, "300" } }, afficherAttaque, 40.0f, Aide::attaque },
        { e.boutonRelache.get(), "relache", "RELEASE", true,
          { { 0.05, ".05" }, { 0.2, ".2" }, { 0.7, ".7" }, { 3, "3" }, { 10, "10" } }, afficherRelache, 2.0f, Aide::relache },
        { e.boutonGain.get(), "gain", "GAIN", true,
          { { 0, "0" }, { 10, "10" }, { 20, "20" }, { 30, "30" } }, afficherGain, 12.5f, Aide::gain },
        { e.boutonMix.get(), "mix", "MIX", false,
          { { 0, "0" }, { 50, "50" }, { 100, "100" } }, afficherMix, 40.0f, Aide::mix },
        { e.boutonFiltre.get(), "filtre", "SC FILTER", false,
          { { 20, "OFF" }, { 60, "60" }, { 120, "120" }, { 300, "300" } }, afficherFiltre, 150.0f, Aide::filtre },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.id);
        ASSERT_NE (c.bouton, nullptr);
        EXPECT_EQ (c.bouton->getParentComponent(), &e);
        EXPECT_TRUE (c.bouton->isVisible());
        EXPECT_EQ (c.bouton->etiquette, juce::String (c.legende));
        EXPECT_EQ (c.bouton->grand, c.grand);
        ASSERT_EQ (c.bouton->reperes.size(), c.reperes.size());
        for (size_t i = 0; i < c.reperes.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (c.bouton->reperes[i].valeur, c.reperes[i].valeur) << i;
            EXPECT_STREQ (c.bouton->reperes[i].texte, c.reperes[i].texte) << i;
        }
        EXPECT_EQ (c.bouton->getTooltip(), texteAide (c.aide));

        // Bound to its own parameter, and showing its own value text.
        regler (c.id, c.valeur);
        EXPECT_NEAR (c.bouton->curseur.getValue(), valeur (c.id), 1e-4);
        EXPECT_NEAR (valeur (c.id), c.valeur, 0.01f);
        EXPECT_EQ (c.bouton->formateur (valeur (c.id)), c.texte (valeur (c.id)));
    }
}

TEST_F (Editeur, SelecteurInverseursEtBoutonAuto)
{
    auto& e = *editeur;
    struct Cas
    {
        VeltoEditor::Inverseur* inverseur;
        const char* id;
        const char* titre;
        const char* haut;
        const char* bas;
        float valeurActive;
        bool voyant;
        juce::uint32 couleurVoyant;
        Aide aide;
    };
    const Cas cas[] = {
        { e.inverseurComp.get(), "compression", "COMP", "IN", "OUT", 1.0f, true, 0xffff4d2e, Aide::compression },
        { e.inverseurExterne.get(), "externe", "SC EXT", "EXT", "INT", 1.0f, true, 0xff34d399, Aide::externe },
        { e.inverseurVu.get(), "vu", "METER", "GR", "OUT", 0.0f, false, 0xffff4d2e, Aide::vu },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.id);
        ASSERT_NE (c.inverseur, nullptr);
        EXPECT_EQ (c.inverseur->getParentComponent(), &e);
        EXPECT_TRUE (c.inverseur->isVisible());
        EXPECT_EQ (c.inverseur->titre, juce::String (c.titre));
        EXPECT_EQ (c.inverseur->texteHaut, juce::String (c.haut));
        EXPECT_EQ (c.inverseur->texteBas, juce::String (c.bas));
        EXPECT_EQ (c.inverseur->valeurActive, c.valeurActive);
        EXPECT_EQ (static_cast<bool> (c.inverseur->voyant), c.voyant);
        EXPECT_EQ (c.inverseur->couleurVoyant.getARGB(), c.couleurVoyant);
        EXPECT_EQ (c.inverseur->getTooltip(), texteAide (c.aide));

        // Bound to its own parameter: the other value puts the lever the other way.
        const bool avant = c.inverseur->allume;
        regler (c.id, valeur (c.id) > 0.5f ? 0.0f : 1.0f);
        EXPECT_NE (c.inverseur->allume, avant);
    }

    EXPECT_EQ (e.selecteurMode->getParentComponent(), &e);
    EXPECT_EQ (e.selecteurMode->getTooltip(), texteAide (Aide::mode));
    regler ("mode", 2.0f);
    EXPECT_EQ (e.selecteurMode->position, 2);

    EXPECT_EQ (e.boutonAuto->getParentComponent(), &e);
    EXPECT_EQ (e.boutonAuto->processeur, &processeur);
    EXPECT_TRUE (static_cast<bool> (e.boutonAuto->surClic));

    // Twelve widgets and the tooltip window, nothing else.
    EXPECT_EQ (e.getNumChildComponents(), 13);
    EXPECT_EQ (e.infobulles.getParentComponent(), &e);
}

TEST_F (Editeur, AttaqueEtRelacheSuiventLeMode)
{
    struct Cas
    {
        float mode;
        bool manuels;
    };
    const Cas cas[] = { { 0.0f, false }, { 1.0f, true }, { 2.0f, true } };

    // As found when the editor opens.
    for (const auto& c : cas)
    {
        regler ("mode", c.mode);
        auto& e = ouvrir();
        EXPECT_EQ (e.boutonAttaque->actif, c.manuels) << c.mode;
        EXPECT_EQ (e.boutonRelache->actif, c.manuels) << c.mode;
        EXPECT_EQ (e.boutonAttaque->curseur.isEnabled(), c.manuels) << c.mode;
        EXPECT_TRUE (e.boutonSeuil->actif);
    }

    // At once when the host automates the mode, and when the user turns the selector.
    for (const auto& c : cas)
    {
        regler ("mode", c.mode);
        EXPECT_EQ (editeur->boutonAttaque->actif, c.manuels) << c.mode;
        EXPECT_EQ (editeur->boutonRelache->actif, c.manuels) << c.mode;
    }
    peinture::Souris souris (*editeur);
    const auto centreSelecteur = editeur->selecteurMode->getBounds().toFloat().getPosition() + juce::Point<float> (64.0f, 74.0f);
    souris.cliquer (centreSelecteur); // 2 -> 0
    EXPECT_EQ (valeur ("mode"), 0.0f);
    EXPECT_FALSE (editeur->boutonAttaque->actif);
    souris.cliquer (centreSelecteur); // 0 -> 1
    EXPECT_TRUE (editeur->boutonAttaque->actif);
}

TEST_F (Editeur, VoyantsDeCompEtDeSidechain)
{
    struct Cas
    {
        float externe;
        bool branche;
        float voyant;
    };
    const Cas cas[] = { { 0.0f, false, 0.0f }, { 0.0f, true, 0.0f }, { 1.0f, false, 0.0f }, { 1.0f, true, 1.0f } };
    for (const auto& c : cas)
    {
        regler ("externe", c.externe);
        processeur.moteur.sidechainBranche.store (c.branche);
        EXPECT_EQ (editeur->inverseurExterne->voyant(), c.voyant) << c.externe << " " << c.branche;
    }

    regler ("compression", 1.0f);
    EXPECT_EQ (editeur->inverseurComp->voyant(), 1.0f);
    regler ("compression", 0.0f);
    EXPECT_EQ (editeur->inverseurComp->voyant(), 0.0f);
}

//==================================================================================================
// Meter steps

TEST_F (Editeur, CiblesDeLAiguille)
{
    // Enough steps of 0.2 s for the needle to settle on its target ((1/3)^60 of the way is left).
    struct Cas
    {
        const char* nom;
        float vu;        // parameter "vu": 0 GR, 1 Output
        float reduction; // engine meters
        float sortie;
        float cible;
    };
    const Cas cas[] = {
        { "GR at rest", 0.0f, 0.0f, -10.0f, 0.0f },
        { "GR 6 dB", 0.0f, 6.0f, -10.0f, -6.0f },
        { "GR 30 dB held at -24", 0.0f, 30.0f, -10.0f, -24.0f },
        { "OUT -18 dBFS is 0 VU", 1.0f, 6.0f, -18.0f, 0.0f },
        { "OUT silence held at -24", 1.0f, 0.0f, -100.0f, -24.0f },
        { "OUT 0 dBFS held at +6", 1.0f, 0.0f, 0.0f, 6.0f },
        { "OUT -21 dBFS", 1.0f, 0.0f, -21.0f, -3.0f },
    };
    for (const auto& c : cas)
    {
        regler ("vu", c.vu);
        processeur.moteur.reduction.store (c.reduction);
        processeur.moteur.niveauSortie.store (c.sortie);
        for (int i = 0; i < 60; ++i)
            pas (0.2);
        EXPECT_NEAR (editeur->aiguille, c.cible, 1e-4f) << c.nom;
    }
}

TEST_F (Editeur, SuiveursDeLAiguilleEtDeLaLueur)
{
    struct Cas
    {
        const char* nom;
        double dt;
        float partAiguille; // share of the distance covered in one step
        float partLueur;
    };
    const Cas cas[] = {
        { "one tick", 0.033, 0.11f, 0.0825f },
        { "0.2 s", 0.2, 2.0f / 3.0f, 0.5f },
        { "5 s (message thread blocked) counts as 0.2 s", 5.0, 2.0f / 3.0f, 0.5f },
        { "clock going back", -1.0, 0.0f, 0.0f },
    };
    for (const auto& c : cas)
    {
        auto& e = ouvrir();
        e.aiguille = 0.0f;
        e.lueur = 0.0f;
        processeur.moteur.reduction.store (6.0f);
        processeur.moteur.lampe.store (0.8f);
        pas (c.dt);
        EXPECT_NEAR (e.aiguille, -6.0f * c.partAiguille, 1e-5f) << c.nom;
        EXPECT_NEAR (e.lueur, 0.8f * c.partLueur, 1e-5f) << c.nom;
        EXPECT_EQ (e.dernierInstantMs, *e.instantMs) << c.nom;
    }
}

TEST_F (Editeur, UneMesureQuiNEstPasUnNombreLaisseLAffichage)
{
    // A meter reading without a number (the engine reads bad input samples as silence, so none
    // should ever come) leaves the needle and the glow where they are instead of turning them
    // into NaN for the rest of the editor's life; they still follow a reading that has a number.
    regler ("vu", 1.0f);
    juce::MidiBuffer midi;
    auto son = programmes::sinus (2, fs, tailleBloc / fs, 200.0, 0.5);
    processeur.processBlock (son, midi);
    for (int i = 0; i < 20; ++i)
        pas (0.2);
    const float avant = editeur->aiguille;
    EXPECT_GT (avant, -24.0f);

    processeur.moteur.niveauSortie.store (std::numeric_limits<float>::quiet_NaN());
    processeur.moteur.lampe.store (std::numeric_limits<float>::quiet_NaN());
    const float lueurAvant = editeur->lueur;
    pas (0.2);
    EXPECT_EQ (editeur->aiguille, avant);
    EXPECT_EQ (editeur->lueur, lueurAvant);
    peinture::peindre (*editeur);

    regler ("vu", 0.0f);
    processeur.moteur.reduction.store (6.0f);
    processeur.moteur.lampe.store (0.5f);
    pas (0.2);
    EXPECT_NEAR (editeur->aiguille, avant + (-6.0f - avant) * 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR (editeur->lueur, lueurAvant + (0.5f - lueurAvant) * 0.5f, 1e-5f);
}

//==================================================================================================
// Header

TEST_F (Editeur, LogoSousTitreEtLigneDEtat)
{
    auto& e = *editeur;
    juce::Image image;
    const auto releve = peinture::releverComposant (e, image);

    // The logo from (16, 30) at size 15: the icon from x 18.67 to 38.92, 22.5 high around y 30,
    // then the wordmark, white, from x 46.84 to 114.54.
    const auto& fills = releve->remplissages;
    const auto icone = std::find_if (fills.begin(), fills.end(), [] (const peinture::Remplissage& f)
    {
        return f.degrade() && f.couleurDegrade (0) == 0xff60a5fau;
    });
    ASSERT_NE (icone, fills.end());
    EXPECT_NEAR (icone->zone.getX(), 18.671875f, 0.01f);
    EXPECT_NEAR (icone->zone.getRight(), 38.921875f, 0.01f);
    EXPECT_NEAR (icone->zone.getCentreY(), 30.0f, 0.6f);
    const auto marque = std::find_if (icone, fills.end(), [] (const peinture::Remplissage& f) { return f.couleur() == 0xffffffffu; });
    ASSERT_NE (marque, fills.end());
    EXPECT_NEAR (marque->zone.getX(), 46.84375f, 0.05f);
    EXPECT_NEAR (marque->zone.getRight(), 114.54375f, 0.05f);

    // The subtitle from x 130, the status line from x 22, both in the same dimmed grey.
    const juce::Colour gris (0x8ce8e4dc);
    const auto sousTitre = colonnesPeintes (image, { 120, 12, 300, 36 }, couleurFond);
    EXPECT_GE (sousTitre.getStart(), 130);
    EXPECT_LE (sousTitre.getStart(), 132);
    EXPECT_LT (sousTitre.getEnd(), e.zoneTexteAuto.getX() - 17);
    const auto etat = colonnesPeintes (image, e.zoneEtat.withX (0).withWidth (e.zoneEtat.getRight()), couleurFond);
    EXPECT_GE (etat.getStart(), 22);
    EXPECT_LE (etat.getStart(), 24);
    const auto& glyphes = releve->couleursGlyphes;
    const auto nbGris = std::count (glyphes.begin(), glyphes.end(), gris.getARGB());
    EXPECT_GT (nbGris, 80);

    // The line follows the reduction meter at the next tick.
    processeur.moteur.reduction.store (7.5f);
    e.timerCallback();
    const auto apres = peinture::peindre (e);
    bool change = false;
    for (int y = e.zoneEtat.getY(); y < e.zoneEtat.getBottom(); ++y)
        for (int x = e.zoneEtat.getX(); x < e.zoneEtat.getRight(); ++x)
            change = change || image.getPixelAt (x, y) != apres.getPixelAt (x, y);
    EXPECT_TRUE (change);
    EXPECT_EQ (e.getTimerInterval(), 33);
}

TEST_F (Editeur, MessageAutoDansLEnTete)
{
    auto& e = *editeur;
    const auto zone = e.zoneTexteAuto;
    const juce::Colour gris (0xffc8c4bc);

    // No message: nothing between the subtitle and the button.
    e.timerCallback();
    auto image = peinture::peindre (e);
    EXPECT_EQ (colonnesPeintes (image, zone, couleurFond).getLength(), 0);

    // A short message, right-aligned against the auto button, in grey and bold.
    const auto court = utf8 ("Auto arr\xc3\xaat\xc3\xa9.");
    processeur.reglageAuto.definirMessage (court);
    e.timerCallback();
    EXPECT_EQ (e.texteAuto, court);
    image = peinture::peindre (e);
    const auto colonnes = colonnesPeintes (image, zone, couleurFond);
    EXPECT_GE (colonnes.getEnd(), zone.getRight() - 2);
    EXPECT_GT (colonnes.getStart(), zone.getX() + 20);
    const double encreGras = encre (image, zone, couleurFond, gris);

    // A failure: in amber and not bold.
    processeur.reglageAuto.etat.store (Etat::echec);
    image = peinture::peindre (e);
    const double encreMaigre = encre (image, zone, couleurFond, ambre);
    EXPECT_LT (encreMaigre, encreGras * 0.9) << "a failure is not drawn bold";
    // Its glyphs are the only amber ones of the window; in any other state they are grey.
    juce::Image essai;
    const auto couleursEchec = peinture::releverComposant (e, essai)->couleursGlyphes;
    EXPECT_NE (std::count (couleursEchec.begin(), couleursEchec.end(), ambre.getARGB()), 0);
    EXPECT_EQ (std::count (couleursEchec.begin(), couleursEchec.end(), gris.getARGB()), 0);
    processeur.reglageAuto.etat.store (Etat::applique);
    const auto couleurs = peinture::releverComposant (e, essai)->couleursGlyphes;
    EXPECT_EQ (std::count (couleurs.begin(), couleurs.end(), ambre.getARGB()), 0);
    EXPECT_EQ (std::count (couleurs.begin(), couleurs.end(), gris.getARGB()), court.length() - 1); // one space

    // A long message takes two lines.
    processeur.reglageAuto.etat.store (Etat::repos);
    processeur.reglageAuto.definirMessage (utf8 ("Voix (reconnue au son) : Threshold \xe2\x88\x92" "23,5 dB, 3:1 \xe2\x86\x92 ~4 dB "
                                                 "sur les phrases, Gain +2 dB (piste tr\xc3\xa8s douce : Threshold au plus bas)"));
    e.timerCallback();
    image = peinture::peindre (e);
    EXPECT_GT (rangeesPeintes (image, zone, couleurFond).getLength(), 20);
}

TEST_F (Editeur, SansPlacePourLeMessage)
{
    // Narrow enough for the subtitle to reach the auto button: the message area has no width and
    // the message is not drawn.
    auto& e = *editeur;
    e.setSize (400, 520);
    EXPECT_EQ (e.zoneTexteAuto.getWidth(), 0);
    EXPECT_EQ (e.boutonAuto->getX(), 188);

    processeur.reglageAuto.definirMessage ("Auto : test.");
    e.timerCallback();
    EXPECT_EQ (e.texteAuto, juce::String ("Auto : test."));
    const auto avec = peinture::peindre (e);
    processeur.reglageAuto.definirMessage ({});
    e.timerCallback();
    const auto sans = peinture::peindre (e);
    EXPECT_TRUE (peinture::memesOctets (avec, sans));
}

//==================================================================================================
// What one tick repaints

TEST_F (Editeur, UnTopNeRepeintQueCeQuiBouge)
{
    auto& e = *editeur;
    auto& fenetre = e.espionner();
    const auto vu = e.zoneVu.expanded (8);
    const auto externe = e.inverseurExterne->getBounds();
    // The tube window (864, 280, 58, 126) widened to the glow's 80 px disc around (893, 337).
    const juce::Rectangle<int> lampe (853, 280, 80, 126);
    const std::vector<juce::Rectangle<int>> parTop = { vu, lampe, e.zoneEtat, externe };

    fenetre.zones.clear();
    e.timerCallback();
    EXPECT_EQ (fenetre.zones, parTop);
    for (const auto& z : fenetre.zones)
        EXPECT_NE (z, e.getLocalBounds());

    // A new auto-adjust message adds its own area, once.
    processeur.reglageAuto.definirMessage ("Auto : un message.");
    fenetre.zones.clear();
    e.timerCallback();
    auto attendu = parTop;
    attendu.push_back (e.zoneTexteAuto);
    EXPECT_EQ (fenetre.zones, attendu);

    processeur.reglageAuto.definirMessage ("Auto : un message.");
    fenetre.zones.clear();
    e.timerCallback();
    EXPECT_EQ (fenetre.zones, parTop);

    // While auto-adjust listens, the button repaints itself at every tick, and only itself more.
    processeur.reglageAuto.cliquer (processeur.parametres);
    ASSERT_EQ (processeur.reglageAuto.etat.load(), Etat::ecoute);
    fenetre.zones.clear();
    e.timerCallback();
    attendu = parTop;
    attendu.push_back (e.boutonAuto->getBounds());
    attendu.push_back (e.zoneTexteAuto); // the message was emptied by the click
    EXPECT_EQ (fenetre.zones, attendu);
    processeur.reglageAuto.cliquer (processeur.parametres);
}

// The window keeps what it last showed and repaints only the areas the ticks asked for. While the
// tube heats and cools, that picture must stay the same as a full paint everywhere, the glow's
// halo included: the glow disc is wider than the tube window.
TEST_F (Editeur, LesTopsRepeignentToutLeHaloDeLaLampe)
{
    auto& e = *editeur;
    auto& fenetre = e.espionner();
    processeur.moteur.lampe.store (0.0f);
    pas (0.2);
    auto ecran = peinture::peindre (e);

    // Hot, hotter, cooling, cold, hot again; a few ticks at each drive.
    for (const float lampe : { 0.6f, 1.0f, 0.4f, 0.0f, 0.9f })
    {
        SCOPED_TRACE (lampe);
        processeur.moteur.lampe.store (lampe);
        for (int top = 0; top < 4; ++top)
        {
            const float lueurAvant = e.lueur;
            fenetre.zones.clear();
            pas (0.1);
            ASSERT_NE (e.lueur, lueurAvant);

            // What a window does between two ticks: paint the pending areas over its picture.
            juce::RectangleList<int> enAttente;
            for (const auto& z : fenetre.zones)
                enAttente.add (z);
            juce::Graphics g (ecran);
            g.reduceClipRegion (enAttente);
            e.paintEntireComponent (g, false);
        }

        const auto complete = peinture::peindre (e);
        int differents = 0;
        juce::Point<int> premier;
        for (int y = 0; y < ecran.getHeight(); ++y)
            for (int x = 0; x < ecran.getWidth(); ++x)
                if (ecran.getPixelAt (x, y) != complete.getPixelAt (x, y) && differents++ == 0)
                    premier = { x, y };
        EXPECT_EQ (differents, 0) << "first at " << premier.toString() << ": "
                                  << juce::String::toHexString ((int) ecran.getPixelAt (premier.x, premier.y).getARGB())
                                  << " instead of "
                                  << juce::String::toHexString ((int) complete.getPixelAt (premier.x, premier.y).getARGB());
        if (lampe == 0.9f)
            peinture::ecrirePng (ecran.getClippedImage ({ 840, 270, 106, 150 }).rescaled (424, 600, juce::Graphics::lowResamplingQuality),
                                 "lampe_repeinte_x4");
        // Left of the tube window, in the halo, level with the glow's centre.
        EXPECT_EQ (ecran.getPixelAt (858, 337), complete.getPixelAt (858, 337))
            << ecran.getPixelAt (858, 337).toDisplayString (false) << " instead of "
            << complete.getPixelAt (858, 337).toDisplayString (false);
    }
}

TEST_F (Editeur, LeVoyantSidechainSuitLeBranchementEnUnTop)
{
    auto& e = *editeur;
    regler ("externe", 1.0f);
    processeur.moteur.sidechainBranche.store (false);
    auto avant = peinture::peindre (e);

    processeur.moteur.sidechainBranche.store (true);
    auto& fenetre = e.espionner();
    fenetre.zones.clear();
    e.timerCallback();
    const auto externe = e.inverseurExterne->getBounds();
    EXPECT_NE (std::find (fenetre.zones.begin(), fenetre.zones.end(), externe), fenetre.zones.end());

    // The lamp on top of the switch, and the status line, now show the connection.
    const auto apres = peinture::peindre (e);
    const auto lampe = juce::Rectangle<int> (externe.getCentreX() - 12, externe.getY(), 24, 20);
    EXPECT_GT (peinture::pixelsPeints (apres, lampe), 0);
    bool change = false;
    for (int y = lampe.getY(); y < lampe.getBottom(); ++y)
        for (int x = lampe.getX(); x < lampe.getRight(); ++x)
            change = change || avant.getPixelAt (x, y) != apres.getPixelAt (x, y);
    EXPECT_TRUE (change);
}

