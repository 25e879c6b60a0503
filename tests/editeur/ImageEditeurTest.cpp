// Pictures of the whole editor of a real processor, painted without a display into 980 x 520 PNGs
// in the build tree (images/editeur/): at rest, and in the middle of an auto-adjust listening with
// gain reduction on the meter. They are there to be looked at; the README shows the first.
#include "Fenetre.h"
#include "commun/Programmes.h"
#include "editeur/Dessin.h"

#include <gtest/gtest.h>

using namespace fenetre;

namespace
{
    using Etat = corvane::autoreglage::Auto::Etat;

    class ImageEditeur : public AvecEditeur
    {
    protected:
        juce::File photographier (const char* nom)
        {
            const auto image = peinture::peindre (*editeur);
            EXPECT_EQ (image.getWidth(), 980);
            EXPECT_EQ (image.getHeight(), 520);
            // The window is opaque: its background everywhere nothing else is drawn.
            EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), couleurFond.getARGB());
            const auto fichier = peinture::ecrirePng (image, nom);
            EXPECT_TRUE (fichier.existsAsFile());
            // And at twice the size, as on a high-density screen, to look at the details.
            peinture::ecrirePng (peinture::peindre (*editeur, 2.0f), juce::String (nom) + "_x2");
            return fichier;
        }
    };
}

TEST_F (ImageEditeur, AuRepos)
{
    editeur->timerCallback();
    EXPECT_EQ (editeur->aiguille, 0.0f);
    EXPECT_EQ (editeur->boutonAuto->texte, juce::String ("AUTO"));
    photographier ("velto-repos");
}

TEST_F (ImageEditeur, EnPleineEcoute)
{
    // A voice through the audio block; the auto button clicked where the layout puts it.
    peinture::Souris souris (*editeur);
    souris.cliquer (editeur->boutonAuto->getBounds().getCentre().toFloat());
    ASSERT_EQ (processeur.reglageAuto.etat.load(), Etat::ecoute);

    // A little more than half of the 6 s the listening needs.
    const auto voix = programmes::voix (2, fs, 3.2, 0.7);
    juce::AudioBuffer<float> bloc (2, tailleBloc);
    juce::MidiBuffer midi;
    for (int debut = 0; debut + tailleBloc <= voix.getNumSamples(); debut += tailleBloc)
    {
        for (int c = 0; c < 2; ++c)
            bloc.copyFrom (c, 0, voix, c, debut, tailleBloc);
        processeur.processBlock (bloc, midi);
    }

    // The meters settle on what the engine last published.
    for (int i = 0; i < 40; ++i)
        pas (0.2);
    editeur->timerCallback();

    const float reduction = processeur.moteur.reduction.load();
    EXPECT_GT (reduction, 3.0f);
    EXPECT_NEAR (editeur->aiguille, -reduction, 0.01f);
    EXPECT_NEAR (editeur->lueur, processeur.moteur.lampe.load(), 0.01f);
    EXPECT_EQ (editeur->boutonAuto->texte, juce::String::fromUTF8 ("\xc3\x89" "COUTE\xe2\x80\xa6 3 s"));
    EXPECT_EQ (editeur->inverseurComp->voyant(), 1.0f);

    photographier ("velto-ecoute");
    processeur.reglageAuto.cliquer (processeur.parametres);
}
