// The auto-adjust button over a real processor: its labels, its drawing, and a whole auto-adjust
// cycle driven by clicks, with audio through the processor's block and the real analysis.
#include "Peinture.h"
#include "commun/Programmes.h"
#include "editeur/BoutonAuto.h"
#include "editeur/Dessin.h"
#include "editeur/Textes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace peinture;
using BoutonAuto = VeltoEditor::BoutonAuto;
using Etat = corvane::autoreglage::Auto::Etat;

namespace
{
    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    constexpr double fs = 48000.0;
    constexpr int taille = 512;
    constexpr int longueurEcoute = 288000; // 6 s at 48 kHz

    std::int32_t entier (Etat e) { return static_cast<std::int32_t> (e); }

    class BoutonAutoEssai : public AvecProcesseur
    {
    protected:
        int clics = 0;

        std::unique_ptr<BoutonAuto> creer()
        {
            auto b = std::make_unique<BoutonAuto> (processeur);
            b->surClic = [this] { ++clics; };
            b->setBounds (0, 0, 196, 30); // the editor's size
            b->setVisible (true);
            return b;
        }

        void cliquer (BoutonAuto& b) { Souris (b).cliquer ({ 98.0f, 15.0f }); }

        /** Plays samples [debut, fin) of the program through the processor's audio block. */
        void jouer (const juce::AudioBuffer<float>& programme, int debut, int fin)
        {
            juce::AudioBuffer<float> bloc (2, taille);
            juce::MidiBuffer midi;
            for (int i = debut; i < fin; i += taille)
            {
                const int n = juce::jmin (taille, fin - i);
                juce::AudioBuffer<float> vue (bloc.getArrayOfWritePointers(), 2, n);
                for (int c = 0; c < 2; ++c)
                    vue.copyFrom (c, 0, programme, c, i, n);
                processeur.processBlock (vue, midi);
            }
        }
    };
}

TEST (BoutonAutoLibelles, SelonLEtatEtLaProgression)
{
    const struct { Etat etat; float p; int position; const char* attendu; } cas[] = {
        { Etat::repos, 0.0f, 0, "AUTO" },
        { Etat::echec, 0.3f, 1000, "AUTO" },
        { Etat::ecoute, 0.0f, 0, "LANCE LA LECTURE\xe2\x80\xa6" },
        { Etat::ecoute, 0.5f, 144000, "\xc3\x89" "COUTE\xe2\x80\xa6 3 s" },
        { Etat::ecoute, 0.999f, 287712, "\xc3\x89" "COUTE\xe2\x80\xa6 1 s" },
        { Etat::ecoute, 1.0f, 288000, "CALCUL\xe2\x80\xa6" },
        { Etat::ecoute, 0.0001f, 29, "\xc3\x89" "COUTE\xe2\x80\xa6 6 s" },
        { Etat::calcul, 1.0f, 288000, "CALCUL\xe2\x80\xa6" },
        { Etat::applique, 0.0f, 0, "ANNULER L'AUTO" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (BoutonAuto::libelle (entier (c.etat), c.p, c.position), utf8 (c.attendu)) << (int) c.etat << " " << c.p;
    EXPECT_EQ (BoutonAuto::libelle (7, 0.5f, 3), juce::String ("AUTO"));
}

TEST_F (BoutonAutoEssai, UnCycleCompletAuClic)
{
    auto b = creer();
    EXPECT_EQ (b->texte, juce::String ("AUTO"));
    EXPECT_EQ (b->getTooltip(), texteAide (Aide::autoreglage));
    EXPECT_EQ (b->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Before the host prepares the processor: not ready.
    cliquer (*b);
    EXPECT_EQ (processeur.reglageAuto.etat.load(), Etat::echec);
    EXPECT_EQ (b->texte, juce::String ("AUTO"));
    EXPECT_EQ (clics, 1);

    processeur.prepareToPlay (fs, taille);
    regler ("seuil", -7.3f);
    regler ("ratio", 8.0f);
    regler ("mode", 0.0f);
    regler ("mix", 60.0f);
    regler ("filtre", 150.0f);
    const auto avant = processeur.lireReglages();

    // Listening, nothing heard yet.
    cliquer (*b);
    ASSERT_EQ (processeur.reglageAuto.etat.load(), Etat::ecoute);
    EXPECT_EQ (b->texte, utf8 ("LANCE LA LECTURE\xe2\x80\xa6"));
    EXPECT_EQ (clics, 2);
    EXPECT_TRUE (b->rafraichir()) << "listening repaints at every tick";

    // The voice plays through the processor: half the buffer, then all but 0.1 %, then all of it.
    const auto programme = programmes::voix (2, fs, 7.0, 0.5);
    jouer (programme, 0, longueurEcoute / 2);
    b->rafraichir();
    EXPECT_EQ (b->texte, utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 3 s"));
    EXPECT_FLOAT_EQ (b->progressionAffichee, 0.5f);

    jouer (programme, longueurEcoute / 2, 287712);
    b->rafraichir();
    EXPECT_EQ (b->texte, utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 1 s"));

    jouer (programme, 287712, longueurEcoute);
    b->rafraichir();
    EXPECT_EQ (processeur.reglageAuto.etat.load(), Etat::ecoute) << "Auto's timer has not ticked yet";
    EXPECT_EQ (b->texte, utf8 ("CALCUL\xe2\x80\xa6"));
    EXPECT_FLOAT_EQ (b->progressionAffichee, 1.0f);

    // The full bar reaches the end of its track (32.5 + 153).
    const auto plein = peindre (*b);
    EXPECT_TRUE (procheDe (0xffffa53a, argb (plein, 183.5f, 25.5f), 3));

    // The message thread runs Auto's timer and the worker analyses what was heard, while the
    // button refreshes every 33 ms as the editor's timer does. A click while computing does
    // nothing but still refreshes and reports.
    bool cliqueEnCalcul = false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (processeur.reglageAuto.etat.load() != Etat::applique && processeur.reglageAuto.etat.load() != Etat::echec
           && std::chrono::steady_clock::now() < limite)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
        b->rafraichir();
        if (! cliqueEnCalcul && processeur.reglageAuto.etat.load() == Etat::calcul)
        {
            EXPECT_EQ (b->texte, utf8 ("CALCUL\xe2\x80\xa6"));
            const int clicsAvant = clics;
            cliquer (*b);
            EXPECT_EQ (processeur.reglageAuto.etat.load(), Etat::calcul);
            EXPECT_EQ (clics, clicsAvant + 1);
            cliqueEnCalcul = true;
        }
    }
    ASSERT_EQ (processeur.reglageAuto.etat.load(), Etat::applique) << processeur.reglageAuto.copierMessage();
    EXPECT_TRUE (cliqueEnCalcul);

    b->rafraichir();
    EXPECT_EQ (b->texte, juce::String ("ANNULER L'AUTO"));
    EXPECT_FALSE (b->rafraichir()) << "an applied result does not animate";

    // The result moved the parameters away from what they were.
    const auto applique = processeur.lireReglages();
    EXPECT_NE (applique.mode, avant.mode);
    EXPECT_NE (applique.mix, avant.mix);
    EXPECT_NE (applique.ratio, avant.ratio);

    // A second click puts back exactly what was there.
    const int clicsAvant = clics;
    cliquer (*b);
    EXPECT_EQ (clics, clicsAvant + 1);
    EXPECT_EQ (processeur.reglageAuto.etat.load(), Etat::repos);
    EXPECT_EQ (b->texte, juce::String ("AUTO"));
    EXPECT_EQ (processeur.reglageAuto.copierMessage(), utf8 ("Réglages d'avant l'Auto remis."));
    const auto remis = processeur.lireReglages();
    EXPECT_FLOAT_EQ (remis.seuil, avant.seuil);
    EXPECT_FLOAT_EQ (remis.ratio, avant.ratio);
    EXPECT_EQ (remis.mode, avant.mode);
    EXPECT_FLOAT_EQ (remis.mix, avant.mix);
    EXPECT_FLOAT_EQ (remis.filtre, avant.filtre);
    EXPECT_FLOAT_EQ (remis.attaque, avant.attaque);
    EXPECT_FLOAT_EQ (remis.relache, avant.relache);
    EXPECT_FLOAT_EQ (remis.gain, avant.gain);
}

TEST_F (BoutonAutoEssai, RepeintSeulementQuandQuelqueChoseChange)
{
    processeur.prepareToPlay (fs, taille);
    auto b = creer();
    EXPECT_FALSE (b->rafraichir());

    // Progress alone, outside listening: more than 0.004 repaints, 0.004 or less does not.
    auto& reglage = processeur.reglageAuto;
    reglage.position.store (1152);              // 0.004 of the buffer
    EXPECT_FALSE (b->rafraichir());
    reglage.position.store (2305);              // 0.0040035 more
    EXPECT_TRUE (b->rafraichir());
    EXPECT_FALSE (b->rafraichir());

    // A new preparation resizes the buffer and resets the position: the progress read follows.
    reglage.position.store (144000);
    b->rafraichir();
    processeur.prepareToPlay (44100.0, taille);
    EXPECT_EQ (reglage.longueurEcoute.load(), 264600);
    EXPECT_TRUE (b->rafraichir());
    EXPECT_FLOAT_EQ (b->progressionAffichee, 0.0f);

    // A release outside the button does nothing.
    Souris souris (*b);
    souris.appuyer ({ 98.0f, 15.0f });
    souris.relacher ({ 196.0f, 15.0f });
    EXPECT_EQ (reglage.etat.load(), Etat::repos);
    EXPECT_EQ (clics, 0);
}

TEST_F (BoutonAutoEssai, PiluleRefletEtVoyant)
{
    auto b = creer();

    const auto remplissages = [&b] (juce::Image& image) { return releverComposant (*b, image)->remplissages; };
    juce::Image image;

    // Pill, highlight, outline, lamp (rim, body, highlight): the pill's gradient ends and the
    // highlight's colour and place.
    auto fills = remplissages (image);
    ASSERT_GE (fills.size(), 3u);
    ASSERT_TRUE (fills[0].degrade());
    EXPECT_EQ (fills[0].couleurDegrade (0), 0xff3170c8u);
    EXPECT_EQ (fills[0].couleurDegrade (1), 0xff1c4c97u);
    EXPECT_EQ (fills[0].type.gradient->point1, juce::Point<float> (0.0f, 0.5f));
    EXPECT_EQ (fills[0].type.gradient->point2, juce::Point<float> (0.0f, 29.5f));
    EXPECT_EQ (fills[1].couleur(), 0x52ffffffu);
    EXPECT_TRUE (memeZone ({ 4.5f, 1.0f, 187.0f, 1.0f }, fills[1].zone));
    EXPECT_EQ (fills[2].couleur(), 0x8c000000u);

    // On pixels: the highlight row is lighter than the row under it.
    EXPECT_GT (juce::Colour (argb (image, 100.0f, 1.5f)).getBrightness(), juce::Colour (argb (image, 100.0f, 3.5f)).getBrightness() + 0.05f);
    EXPECT_TRUE (procheDe (0xff3170c8, argb (image, 100.0f, 3.5f), 8));
    EXPECT_TRUE (procheDe (0xff1c4c97, argb (image, 100.0f, 27.5f), 8));

    // The pointer over it lightens the top.
    Souris::entrer (*b);
    EXPECT_TRUE (b->survol);
    EXPECT_EQ (remplissages (image)[0].couleurDegrade (0), 0xff477fcdu);
    Souris::sortir (*b);
    EXPECT_FALSE (b->survol);

    // Label colours: plain, and amber after a failure (a click before any preparation).
    const auto couleursTexte = [&b]
    {
        juce::Image i;
        return releverComposant (*b, i)->couleursGlyphes;
    };
    for (auto c : couleursTexte())
        EXPECT_EQ (c, 0xfff1f5fbu);
    const auto repos = peindre (*b);
    EXPECT_TRUE (memesOctets (repos, peindre (*b)));
    ecrirePng (peindreSurFond (*b, couleurFond, 3.0f), "bouton_auto_repos_x3");

    cliquer (*b);
    ASSERT_EQ (b->etatAffiche, entier (Etat::echec));
    const auto couleursEchec = couleursTexte();
    ASSERT_FALSE (couleursEchec.empty());
    for (auto c : couleursEchec)
        EXPECT_EQ (c, 0xfff7b950u);
    EXPECT_EQ (juce::Colour (argb (peindre (*b), 17.5f, 15.0f)).getBrightness(), juce::Colour (argb (repos, 17.5f, 15.0f)).getBrightness())
        << "lamp off after a failure";
    ecrirePng (peindreSurFond (*b, couleurFond, 3.0f), "bouton_auto_echec_x3");

    // Applied: the lamp fully lit, every paint the same.
    processeur.reglageAuto.etat.store (Etat::applique);
    b->rafraichir();
    const auto applique = peindre (*b);
    EXPECT_TRUE (memesOctets (applique, peindre (*b)));
    EXPECT_GT (juce::Colour (argb (applique, 17.5f, 15.0f)).getBrightness(), juce::Colour (argb (repos, 17.5f, 15.0f)).getBrightness() + 0.2f);
    ecrirePng (peindreSurFond (*b, couleurFond, 3.0f), "bouton_auto_applique_x3");

    // Listening at a third: the bar a third along its track; computing: no bar.
    processeur.prepareToPlay (fs, taille);
    processeur.reglageAuto.etat.store (Etat::ecoute);
    processeur.reglageAuto.position.store (longueurEcoute / 3);
    b->rafraichir();
    const auto ecoute = peindre (*b);
    EXPECT_TRUE (procheDe (0xffffa53a, argb (ecoute, 32.5f + 40.0f, 25.5f), 3));
    EXPECT_FALSE (procheDe (0xffffa53a, argb (ecoute, 32.5f + 60.0f, 25.5f), 40));
    ecrirePng (peindreSurFond (*b, couleurFond, 3.0f), "bouton_auto_ecoute_x3");

    processeur.reglageAuto.etat.store (Etat::calcul);
    b->rafraichir();
    EXPECT_FALSE (procheDe (0xffffa53a, argb (peindre (*b), 32.5f + 40.0f, 25.5f), 40));
    processeur.reglageAuto.etat.store (Etat::repos);
}
