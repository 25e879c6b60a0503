// What a DAW sees of Velto once it has loaded the module: description, buses, layouts, parameters,
// latency and saved state, all through JUCE's VST3 hosting.
#include "Velto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace juce
{
    // Makes gtest print a juce::String in quotes when an expectation fails; gtest finds PrintTo by
    // argument-dependent lookup, which is why it sits in namespace juce.
    inline void PrintTo (const String& texte, std::ostream* flux) { *flux << '"' << texte.toStdString() << '"'; }
}

namespace
{
    // One row of what a host should show for a parameter: its JUCE id, display name, unit label
    // and the text of its default value.
    struct AttenduParametre
    {
        const char* id;
        const char* nom;
        const char* etiquette;
        const char* texteDefaut;
    };

    // Row i is matched with the host's parameter i in OnzeParametres and EtatSauveEtRestaure, so
    // the rows follow the plug-in's parameter order.
    const AttenduParametre attendus[] = {
        { "seuil", "Threshold", "dB", "-20.0" },  { "ratio", "Ratio", "", "4.0:1" },
        { "attaque", "Attack", "ms", "10.0" },    { "relache", "Release", "s", "0.50" },
        { "gain", "Gain", "dB", "0.0" },          { "mode", "Mode", "", "Manual" },
        { "compression", "Comp", "", "On" },      { "mix", "Mix", "%", "100" },
        { "filtre", "SC Filter", "", "Off" },     { "externe", "SC Ext", "", "Off" },
        { "vu", "VU", "", "GR" },
    };

    // A VST3 parameter id is the JUCE parameter id's hash with the sign bit cleared.
    juce::String idVst3 (const char* id)
    {
        // hashCode is a signed int. Casting it to uint32 and masking with 0x7fffffff drops the top
        // bit, so a hash of -1 becomes 2147483647. The result is compared as a decimal string with
        // what the host reports.
        return juce::String (static_cast<juce::uint32> (juce::String (id).hashCode()) & 0x7fffffffu);
    }

    // Only hosted parameters are searched. A miss records a non-fatal failure and returns null, so
    // the test goes on.
    juce::AudioProcessorParameter* parametre (juce::AudioPluginInstance& instance, const char* id)
    {
        for (auto* p : instance.getParameters())
            if (auto* h = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (h->getParameterID() == idVst3 (id))
                    return p;
        ADD_FAILURE() << "no parameter " << id;
        return nullptr;
    }

    // Each test gets a freshly loaded instance; a fatal failure in SetUp stops gtest from running
    // the test body.
    class Instance : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            instance = chargerVelto();
            ASSERT_NE (instance, nullptr);
        }

        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
}

// Checks the description fields a host lists for a plug-in: name, vendor, category, version and
// format, and that it is an effect.
TEST (Description, CeQueLeFormatLit)
{
    const auto d = decrireVelto();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->name, juce::String ("Velto"));
    EXPECT_EQ (d->manufacturerName, juce::String ("Corvane"));
    EXPECT_EQ (d->category, juce::String ("Fx|Dynamics"));
    EXPECT_EQ (d->version, juce::String ("1.0.0"));
    EXPECT_EQ (d->pluginFormatName, juce::String ("VST3"));
    EXPECT_FALSE (d->isInstrument);
    EXPECT_EQ (d->numInputChannels, 2);  // the active buses only: the sidechain is off by default
    EXPECT_EQ (d->numOutputChannels, 2);
}

TEST_F (Instance, ReponsesFixes)
{
    EXPECT_EQ (instance->getName(), juce::String ("Velto"));
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->hasEditor());
    // A single program gives the host no program list to show.
    EXPECT_EQ (instance->getNumPrograms(), 0);
}

// The sidechain is a second input bus that is disabled yet keeps stereo as its last enabled
// layout, the layout a host gets when it enables the bus.
TEST_F (Instance, BusEtDispositionsParDefaut)
{
    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), juce::String ("Entree"));
    EXPECT_EQ (instance->getBus (false, 0)->getName(), juce::String ("Sortie"));
    EXPECT_EQ (instance->getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->getBus (true, 0)->isEnabled());
    EXPECT_FALSE (instance->getBus (true, 1)->isEnabled());
    EXPECT_EQ (instance->getBus (true, 1)->getLastEnabledLayout(), juce::AudioChannelSet::stereo());
}

// Read as a rule, the table says that input and output must share one mono or stereo layout. The
// sidechain may be off, mono or stereo whatever the main layout is. Wider sets are refused on any
// bus.
TEST_F (Instance, DispositionsAccepteesEtRefusees)
{
    using Jeu = juce::AudioChannelSet;
    struct Cas
    {
        const char* nom;
        Jeu entree, sidechain, sortie;
        bool acceptee;
    };
    const Cas cas[] = {
        { "mono", Jeu::mono(), Jeu::disabled(), Jeu::mono(), true },
        { "mono + sidechain mono", Jeu::mono(), Jeu::mono(), Jeu::mono(), true },
        { "mono + sidechain stereo", Jeu::mono(), Jeu::stereo(), Jeu::mono(), true },
        { "stereo", Jeu::stereo(), Jeu::disabled(), Jeu::stereo(), true },
        { "stereo + sidechain mono", Jeu::stereo(), Jeu::mono(), Jeu::stereo(), true },
        { "stereo + sidechain stereo", Jeu::stereo(), Jeu::stereo(), Jeu::stereo(), true },
        { "stereo in, mono out", Jeu::stereo(), Jeu::disabled(), Jeu::mono(), false },
        { "mono in, stereo out", Jeu::mono(), Jeu::disabled(), Jeu::stereo(), false },
        { "LCR", Jeu::createLCR(), Jeu::disabled(), Jeu::createLCR(), false },
        { "quadraphonic", Jeu::quadraphonic(), Jeu::disabled(), Jeu::quadraphonic(), false },
        { "sidechain LCR", Jeu::stereo(), Jeu::createLCR(), Jeu::stereo(), false },
    };

    // checkBusesLayoutSupported only tests a layout, so the instance stays on its default layout
    // through the whole loop.
    for (const auto& c : cas)
    {
        juce::AudioProcessor::BusesLayout disposition;
        disposition.inputBuses = { c.entree, c.sidechain };
        disposition.outputBuses = { c.sortie };
        EXPECT_EQ (instance->checkBusesLayoutSupported (disposition), c.acceptee) << c.nom;
    }

    // An accepted layout is applied and the plug-in runs with it.
    juce::AudioProcessor::BusesLayout mono;
    // Giving the sidechain a mono layout in the same call also enables it, which the check on bus
    // 1's current layout confirms.
    mono.inputBuses = { Jeu::mono(), Jeu::mono() };
    mono.outputBuses = { Jeu::mono() };
    ASSERT_TRUE (instance->setBusesLayout (mono));
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 1);
    EXPECT_EQ (instance->getBus (true, 1)->getCurrentLayout(), Jeu::mono());
}

TEST_F (Instance, OnzeParametres)
{
    const auto& liste = instance->getParameters();
    // The eleven parameters, then the bypass the VST3 wrapper adds for hosts.
    ASSERT_EQ (liste.size(), 12);

    // Only the first eleven are compared row by row; the twelfth, the bypass, is checked by
    // identity after the loop.
    for (int i = 0; i < 11; ++i)
    {
        const auto& a = attendus[i];
        SCOPED_TRACE (a.id);
        auto* p = liste[i];
        auto* h = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (h, nullptr);
        // The host only ever sees the hash, so this is the one check of the plug-in's JUCE id
        // string.
        EXPECT_EQ (h->getParameterID(), idVst3 (a.id));
        EXPECT_EQ (p->getName (100), juce::String (a.nom));
        EXPECT_EQ (p->getLabel(), juce::String (a.etiquette));
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (a.texteDefaut));
        // Both the current text and the text of the default value must match, which shows a fresh
        // instance starts on its defaults.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), juce::String (a.texteDefaut));
        EXPECT_TRUE (p->isAutomatable());
    }
    EXPECT_EQ (liste[11], instance->getBypassParameter());

    // Texts of other values, as a DAW shows them while a knob moves.
    auto* ratio = parametre (*instance, "ratio");
    // The three ends show the mapping is not linear: 0 gives 2:1 and 1 gives 10:1, so a linear one
    // would give 6:1 at 0.5, not 4:1.
    EXPECT_EQ (ratio->getText (0.0f, 100), juce::String ("2.0:1"));
    EXPECT_EQ (ratio->getText (1.0f, 100), juce::String ("10.0:1"));
    EXPECT_EQ (ratio->getText (0.5f, 100), juce::String ("4.0:1"));
    auto* filtre = parametre (*instance, "filtre");
    // Away from its default Off, the filter shows frequencies: 80 Hz at the middle, 300 Hz at the
    // top.
    EXPECT_EQ (filtre->getText (0.5f, 100), juce::String ("80 Hz"));
    EXPECT_EQ (filtre->getText (1.0f, 100), juce::String ("300 Hz"));
    // At 1.0 each stepped choice shows its last entry.
    EXPECT_EQ (parametre (*instance, "mode")->getText (1.0f, 100), juce::String ("Fixed-Manual"));
    EXPECT_EQ (parametre (*instance, "vu")->getText (1.0f, 100), juce::String ("Output"));
}

TEST_F (Instance, LatenceApresPreparation)
{
    // The plug-in learns its latency when it is activated and tells the host with a restart
    // request, which reaches the host on the message thread.
    auto latenceAttendue = [this]
    {
        // Polls until the latency is 49 or delaiLarge ms have passed, running the message loop in
        // 10 ms slices so the restart request can arrive. It returns the last latency seen, so a
        // failure reports the wrong value.
        const auto limite = juce::Time::getMillisecondCounter() + (juce::uint32) delaiLarge;
        while (instance->getLatencySamples() != 49 && juce::Time::getMillisecondCounter() < limite)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return instance->getLatencySamples();
    };

    // The same 49 samples at every rate: the latency in samples does not depend on the sample
    // rate.
    for (const double frequence : { 44100.0, 48000.0, 96000.0 })
    {
        // At 96 kHz the blocks are 16 samples, smaller than the latency itself, and the result
        // must still be 49.
        instance->prepareToPlay (frequence, frequence > 90000.0 ? 16 : 512);
        EXPECT_EQ (latenceAttendue(), 49) << frequence;
        // Releasing between rates means each prepareToPlay starts again from an unprepared
        // plug-in.
        instance->releaseResources();
    }
}

TEST_F (Instance, EtatSauveEtRestaure)
{
    // Normalised values away from every default, on legal steps of the stepped parameters.
    const float valeurs[] = { 0.2125f, 0.8f, 0.75f, 0.3f, 0.25f, 0.0f, 0.0f, 0.42f, 0.6f, 1.0f, 1.0f };
    const auto& liste = instance->getParameters();
    for (int i = 0; i < 11; ++i)
        liste[i]->setValueNotifyingHost (valeurs[i]);

    // Records the values the plug-in actually kept, which may be snapped, rather than the ones
    // that were set.
    juce::Array<float> attendues;
    juce::StringArray textes;
    for (int i = 0; i < 11; ++i)
    {
        attendues.add (liste[i]->getValue());
        textes.add (liste[i]->getCurrentValueAsText());
        // A parameter left on its default would let the round trip pass even if its state were
        // lost.
        EXPECT_NE (liste[i]->getValue(), liste[i]->getDefaultValue()) << attendus[i].id;
    }

    juce::MemoryBlock etat;
    instance->getStateInformation (etat);

    // A separate, freshly loaded instance receives the block, so only what the saved state carries
    // can reach it.
    auto autre = chargerVelto();
    ASSERT_NE (autre, nullptr);
    autre->setStateInformation (etat.getData(), (int) etat.getSize());

    const auto& restaures = autre->getParameters();
    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (attendus[i].id);
        // The plug-in keeps plain values snapped to each parameter's step, so the normalised value
        // comes back within one step; the text shows the plain value itself.
        EXPECT_NEAR (restaures[i]->getValue(), attendues[i], 0.003f);
        EXPECT_EQ (restaures[i]->getCurrentValueAsText(), textes[i]);
        // The restored text also differs from the default text, so a state that was ignored would
        // fail here.
        EXPECT_NE (textes[i], juce::String (attendus[i].texteDefaut));
    }
}
