// Auto-adjust driven from the editor, end to end in one process: a click on the auto button where
// the layout puts it, a voice played through the audio block on its own thread while the message
// loop runs, the parameters set as the decision says, the explanation in the header, and a second
// click putting the previous settings back. Editors closed and reopened meanwhile change nothing.
#include "Fenetre.h"
#include "autoreglage/Decision.h"
#include "commun/Programmes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace fenetre;

namespace
{
    using Etat = corvane::autoreglage::Auto::Etat;

    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    /** The host's audio thread: plays a program through the processor's audio block, block by
        block, four times faster than real time, then silence until stopped. */
    class Lecture
    {
    public:
        Lecture (VeltoProcessor& p, const juce::AudioBuffer<float>& programme, int taille)
            : processeur (p), source (programme), tailleBloc (taille), fil ([this] { jouer(); }) {}

        ~Lecture()
        {
            arret = true;
            fil.join();
        }

        /** Samples of the program played so far. */
        int position() const { return lu.load(); }

    private:
        void jouer()
        {
            juce::AudioBuffer<float> bloc (2, tailleBloc);
            juce::MidiBuffer midi;
            while (! arret)
            {
                const int debut = lu.load();
                bloc.clear();
                const int n = juce::jmin (tailleBloc, source.getNumSamples() - debut);
                for (int c = 0; c < 2 && n > 0; ++c)
                    bloc.copyFrom (c, 0, source, c, debut, n);
                processeur.processBlock (bloc, midi);
                lu.store (debut + juce::jmax (n, 0));
                std::this_thread::sleep_for (std::chrono::microseconds (2667));
            }
        }

        VeltoProcessor& processeur;
        const juce::AudioBuffer<float>& source;
        const int tailleBloc;
        std::atomic<bool> arret { false };
        std::atomic<int> lu { 0 };
        std::thread fil;
    };

    class AutoDepuisLEditeur : public AvecEditeur
    {
    protected:
        /** Runs the message loop (the editor's and auto-adjust's timers) until the condition holds
            or a minute has passed. */
        template <typename Condition>
        bool attendre (Condition condition)
        {
            const auto limite = juce::Time::getMillisecondCounterHiRes() + 60000.0;
            while (! condition() && juce::Time::getMillisecondCounterHiRes() < limite)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return condition();
        }

        /** A click where the layout puts the auto button, through the editor's own hit testing. */
        void cliquerAuto()
        {
            peinture::Souris souris (*editeur);
            const auto centre = editeur->boutonAuto->getBounds().getCentre().toFloat();
            EXPECT_EQ (souris.cliquer (centre), editeur->boutonAuto.get());
        }

        Etat etat() const { return processeur.reglageAuto.etat.load(); }

        std::vector<float> valeurs()
        {
            std::vector<float> v;
            for (const char* id : ids)
                v.push_back (valeur (id));
            return v;
        }

        static constexpr const char* ids[] = { "seuil", "ratio", "attaque", "relache", "gain", "mode",
                                               "compression", "mix", "filtre", "externe", "vu" };
    };
}

TEST_F (AutoDepuisLEditeur, EcouteDecideAppliqueEtRemet)
{
    juce::AudioProcessor::TrackProperties piste;
    piste.name = "Lead Vox";
    processeur.updateTrackProperties (piste);

    // Settings away from what auto-adjust sets.
    regler ("mode", 0.0f);
    regler ("mix", 60.0f);
    regler ("seuil", -35.0f);
    regler ("gain", 4.0f);
    const auto avant = valeurs();

    const auto voix = programmes::voix (2, fs, 7.0, 0.5);
    cliquerAuto();
    ASSERT_EQ (etat(), Etat::ecoute);

    {
        Lecture lecture (processeur, voix, tailleBloc);

        // While it listens the button counts down and the meter shows gain reduction, from the
        // editor's next ticks on (which a loaded machine may put off).
        ASSERT_TRUE (attendre ([&] { return lecture.position() > 3 * 48000; }));
        EXPECT_TRUE (attendre ([&]
        {
            return editeur->boutonAuto->texte.startsWith (utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 ")) && editeur->aiguille < -0.5f;
        })) << editeur->boutonAuto->texte << ", needle at " << editeur->aiguille;

        ASSERT_TRUE (attendre ([&] { return etat() == Etat::applique || etat() == Etat::echec; }));
    }
    ASSERT_EQ (etat(), Etat::applique) << processeur.reglageAuto.copierMessage();

    // The parameters are those the decision takes from the 6 s it heard, under the track's name.
    juce::AudioBuffer<float> entendu (2, 288000);
    for (int c = 0; c < 2; ++c)
        entendu.copyFrom (c, 0, voix, c, 0, 288000);
    const auto decision = corvane::autoreglage::calculerReglages (entendu, fs, "Lead Vox");
    ASSERT_TRUE (decision.erreur.isEmpty());
    ASSERT_EQ (decision.reglages.size(), 10u);
    for (const auto& r : decision.reglages)
    {
        auto& p = parametre (r.id.toRawUTF8());
        EXPECT_NEAR (valeur (r.id.toRawUTF8()), p.getNormalisableRange().snapToLegalValue (r.valeur), 1e-3f) << r.id;
    }

    // The header shows the explanation on the next tick; the button offers to undo.
    ASSERT_TRUE (attendre ([&] { return editeur->texteAuto == decision.message; })) << editeur->texteAuto;
    EXPECT_TRUE (decision.message.startsWith ("Voix : Threshold ")) << decision.message;
    EXPECT_EQ (editeur->boutonAuto->texte, juce::String ("ANNULER L'AUTO"));
    juce::Image image;
    const auto glyphes = peinture::releverComposant (*editeur, image)->couleursGlyphes;
    EXPECT_GT (std::count (glyphes.begin(), glyphes.end(), 0xffc8c4bcu), 20);

    // A second click puts back exactly what was there.
    cliquerAuto();
    EXPECT_EQ (etat(), Etat::repos);
    const auto remis = valeurs();
    for (size_t i = 0; i < avant.size(); ++i)
        EXPECT_NEAR (remis[i], avant[i], 1e-3f) << ids[i];
    ASSERT_TRUE (attendre ([&] { return editeur->texteAuto == utf8 ("R\xc3\xa9glages d'avant l'Auto remis."); }));
    EXPECT_EQ (editeur->boutonAuto->texte, juce::String ("AUTO"));
}

TEST_F (AutoDepuisLEditeur, EditeursFermesEtRouvertsPendantLEcouteEtLeCalcul)
{
    const auto voix = programmes::voix (2, fs, 7.0, 0.5);
    cliquerAuto();
    ASSERT_EQ (etat(), Etat::ecoute);

    Lecture lecture (processeur, voix, tailleBloc);

    // Closed in the middle of listening: the listening goes on without an editor.
    ASSERT_TRUE (attendre ([&] { return lecture.position() > 2 * 48000; }));
    editeur.reset();
    ASSERT_TRUE (attendre ([&] { return lecture.position() > 4 * 48000; }));
    EXPECT_EQ (etat(), Etat::ecoute);

    // A new editor shows the state on its first tick.
    auto& e = ouvrir();
    e.timerCallback();
    EXPECT_TRUE (e.boutonAuto->texte.startsWith (utf8 ("\xc3\x89" "COUTE\xe2\x80\xa6 "))) << e.boutonAuto->texte;
    EXPECT_EQ (e.boutonAuto->etatAffiche, static_cast<std::int32_t> (Etat::ecoute));

    // Closed and reopened at once, several times, while it ends listening and computes.
    const auto limite = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while ((etat() == Etat::ecoute || etat() == Etat::calcul) && juce::Time::getMillisecondCounterHiRes() < limite)
    {
        ouvrir();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        if (etat() == Etat::calcul)
        {
            auto& pendant = ouvrir();
            pendant.timerCallback();
            EXPECT_EQ (pendant.boutonAuto->texte, utf8 ("CALCUL\xe2\x80\xa6"));
        }
    }
    ASSERT_EQ (etat(), Etat::applique) << processeur.reglageAuto.copierMessage();

    // Closed after the result: a new editor shows the explanation and the undo at once.
    auto& apres = ouvrir();
    EXPECT_TRUE (apres.texteAuto.isEmpty());
    apres.timerCallback();
    EXPECT_EQ (apres.texteAuto, processeur.reglageAuto.copierMessage());
    EXPECT_TRUE (apres.texteAuto.startsWith ("Voix ")) << apres.texteAuto;
    EXPECT_EQ (apres.boutonAuto->texte, juce::String ("ANNULER L'AUTO"));
}
