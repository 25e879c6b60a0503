// The editor as a DAW shows it: the module's plug-in view attached to a real X window of the host,
// opened and closed while the host's audio thread runs, and the plug-in released with its editor
// open. Needs an X display (the test command provides a virtual one).
#include "AffichageX.h"
#include "Velto.h"
#include "../commun/Programmes.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
    constexpr double fs = 48000.0;
    constexpr int tailleBloc = 512;

    void pomper (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** Runs the message loop until the condition holds or `delaiMs` have passed; returns the
        condition. */
    template <typename Condition>
    bool attendre (Condition condition, double delaiMs = delaiLarge)
    {
        const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiMs;
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < limite)
            pomper (10);
        return condition();
    }

    /** The host's audio thread: stereo blocks of a program played in a loop (by default a loud
        200 Hz tone), at the pace of real time, so that the plug-in compresses and its meters move
        while its editor comes and goes. */
    class FilAudio
    {
    public:
        explicit FilAudio (juce::AudioPluginInstance& i, juce::AudioBuffer<float> p = programmes::sinus (2, fs, 1.0, 200.0, 0.7))
            : instance (i), programme (std::move (p)), fil ([this] { tourner(); }) {}

        ~FilAudio()
        {
            arret = true;
            fil.join();
        }

        int blocs() const { return nbBlocs.load(); }

    private:
        void tourner()
        {
            juce::AudioBuffer<float> bloc (2, tailleBloc);
            juce::MidiBuffer midi;
            int position = 0;
            while (! arret)
            {
                if (position + tailleBloc > programme.getNumSamples())
                    position = 0;
                for (int c = 0; c < 2; ++c)
                    bloc.copyFrom (c, 0, programme, c, position, tailleBloc);
                position += tailleBloc;
                instance.processBlock (bloc, midi);
                ++nbBlocs;
                std::this_thread::sleep_for (std::chrono::microseconds (10667));
            }
        }

        juce::AudioPluginInstance& instance;
        const juce::AudioBuffer<float> programme;
        std::atomic<bool> arret { false };
        std::atomic<int> nbBlocs { 0 };
        std::thread fil;
    };

    /** The host's window for a plug-in: a top-level window on the desktop holding the view, and
        following the size the plug-in asks for. It deletes the view before the window itself goes,
        as hosts do. */
    class FenetreHote : public juce::Component
    {
    public:
        explicit FenetreHote (juce::AudioProcessorEditor* v) : vue (v)
        {
            setOpaque (true);
            addAndMakeVisible (*vue);
            setSize (vue->getWidth(), vue->getHeight());
            addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
            setVisible (true);
        }

        ~FenetreHote() override { vue.reset(); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void childBoundsChanged (juce::Component* enfant) override
        {
            if (enfant == vue.get())
                setSize (vue->getWidth(), vue->getHeight());
        }

        /** The view's own child: the window the plug-in draws in, sized by the plug-in. */
        juce::Component* fenetreModule() const { return vue->getNumChildComponents() > 0 ? vue->getChildComponent (0) : nullptr; }

        /** True once a click at this point of the screen goes to a window of the plug-in's own:
            the X server shows it, inside the window that holds it for the host. */
        bool moduleAfficheA (juce::Point<int> point) const
        {
            auto* support = dynamic_cast<juce::XEmbedComponent*> (fenetreModule());
            return support != nullptr && fenetreDansAuPoint (support->getHostWindowID(), point.x, point.y);
        }

        std::unique_ptr<juce::AudioProcessorEditor> vue;
    };

    class EditeurDansLHote : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            tolererErreursX();
            ASSERT_TRUE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
                << "no X display: run under xvfb-run";

            instance = chargerVelto (fs, tailleBloc);
            ASSERT_NE (instance, nullptr);
            instance->prepareToPlay (fs, tailleBloc);
        }

        /** Opens the editor as a host does and waits until the plug-in's view has its size. */
        std::unique_ptr<FenetreHote> ouvrir()
        {
            auto* vue = instance->createEditorIfNeeded();
            EXPECT_NE (vue, nullptr);
            if (vue == nullptr)
                return {};

            auto fenetre = std::make_unique<FenetreHote> (vue);
            EXPECT_TRUE (attendre ([&] { return fenetre->getPeer() != nullptr && vue->getWidth() == 980 && vue->getHeight() == 520; }))
                << vue->getWidth() << " x " << vue->getHeight();
            return fenetre;
        }

        /** The host's view of a parameter, by the name it shows. */
        juce::AudioProcessorParameter& parametre (const juce::String& nom)
        {
            for (auto* p : instance->getParameters())
                if (p->getName (100) == nom)
                    return *p;
            throw std::runtime_error (("no parameter " + nom).toStdString());
        }

        /** Runs the message loop until the parameter shows the text, or `limiteMs` have passed. */
        bool attendreTexte (const juce::String& nom, const juce::String& texte, double limiteMs)
        {
            auto& p = parametre (nom);
            const auto limite = juce::Time::getMillisecondCounterHiRes() + limiteMs;
            while (p.getCurrentValueAsText() != texte && juce::Time::getMillisecondCounterHiRes() < limite)
                pomper (20);
            return p.getCurrentValueAsText() == texte;
        }

        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
}

TEST_F (EditeurDansLHote, TailleFixeEtFermeturesRepetees)
{
    FilAudio audio (*instance);

    for (int ouverture = 0; ouverture < 4; ++ouverture)
    {
        SCOPED_TRACE (ouverture);
        auto fenetre = ouvrir();
        ASSERT_NE (fenetre, nullptr);
        EXPECT_EQ (instance->getActiveEditor(), fenetre->vue.get());

        auto* module = fenetre->fenetreModule();
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (module->getWidth(), 980);
        EXPECT_EQ (module->getHeight(), 520);

        // The editor lives a few meter ticks while the audio runs.
        const int blocsAvant = audio.blocs();
        pomper (250);
        EXPECT_TRUE (attendre ([&] { return audio.blocs() > blocsAvant; })) << "no block since the window opened";

        // The host tries another size: the plug-in's view says it cannot resize and keeps its own.
        fenetre->vue->setSize (600, 300);
        pomper (100);
        EXPECT_EQ (module->getWidth(), 980);
        EXPECT_EQ (module->getHeight(), 520);

        fenetre.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        pomper (50);
    }
}

TEST_F (EditeurDansLHote, ModuleLibereAvecSonEditeurOuvert)
{
    auto audio = std::make_unique<FilAudio> (*instance);
    auto fenetre = ouvrir();
    ASSERT_NE (fenetre, nullptr);
    pomper (200);

    // A host closing a project: processing stops, the editor's window goes, then the plug-in,
    // with no message loop in between.
    audio.reset();
    instance->releaseResources();
    fenetre.reset();
    instance.reset();

    // Nothing the editor or the plug-in left queued may fire on what is gone.
    pomper (300);
}

TEST_F (EditeurDansLHote, AutoReglageLanceDUnClicPendantQueLEditeurVaEtVient)
{
    // Settings away from what auto-adjust sets.
    auto& mode = parametre ("Mode");
    auto& filtre = parametre ("SC Filter");
    mode.setValueNotifyingHost (0.0f);
    filtre.setValueNotifyingHost (0.75f);
    pomper (50);
    const auto filtreAvant = filtre.getCurrentValueAsText();
    ASSERT_EQ (mode.getCurrentValueAsText(), juce::String ("Fixed"));
    ASSERT_NE (filtreAvant, juce::String ("80 Hz"));

    FilAudio audio (*instance, programmes::voix (2, fs, 8.0, 0.5));
    auto fenetre = ouvrir();
    ASSERT_NE (fenetre, nullptr);

    // The user clicks the auto button, at the right of the plug-in's header, once it shows there.
    const auto bouton = fenetre->vue->getScreenPosition() + juce::Point<int> (866, 30);
    ASSERT_TRUE (attendre ([&] { return fenetre->moduleAfficheA (bouton); })) << "the plug-in's window is not under the pointer";
    ASSERT_TRUE (cliquerALEcran (bouton.x, bouton.y)) << "no X test extension";

    // While it listens and then computes, the host closes and reopens the window now and then.
    for (int i = 0; i < 3; ++i)
    {
        pomper (1200);
        fenetre.reset();
        pomper (1200);
        fenetre = ouvrir();
        ASSERT_NE (fenetre, nullptr);
    }

    // The result reaches the host as parameter changes.
    EXPECT_TRUE (attendreTexte ("Mode", "Manual", 60000.0)) << mode.getCurrentValueAsText();
    EXPECT_TRUE (attendreTexte ("SC Filter", "80 Hz", delaiLarge)) << filtre.getCurrentValueAsText();
    EXPECT_EQ (parametre ("Attack").getCurrentValueAsText(), juce::String ("10.0"));

    // A second click on the same button, now offering to undo, puts the settings back. The window
    // reopened last may not show yet.
    ASSERT_TRUE (attendre ([&] { return fenetre->moduleAfficheA (bouton); })) << "the plug-in's window is not under the pointer";
    ASSERT_TRUE (cliquerALEcran (bouton.x, bouton.y));
    EXPECT_TRUE (attendreTexte ("Mode", "Fixed", delaiLarge)) << mode.getCurrentValueAsText();
    EXPECT_EQ (filtre.getCurrentValueAsText(), filtreAvant);
}
