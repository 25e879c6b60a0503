// A crafted project loaded through the real module, on a host thread with a small stack, as a DAW
// restores a project on a worker thread: the plug-in refuses what could nest deep enough to
// overflow it, or keep the parser going for ever, and still loads a real state there.
#include "Velto.h"
#include "../commun/EtatsFabriques.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    /** The state a JUCE VST3 host keeps for the plug-in: its component's stream (the plug-in's
        own state block), base64-encoded under "IComponent". */
    juce::MemoryBlock etatHote (const juce::MemoryBlock& etatPlugin)
    {
        juce::XmlElement etat ("VST3PluginState");
        etat.createNewChildElement ("IComponent")->addTextElement (etatPlugin.toBase64Encoding());
        juce::MemoryBlock bloc;
        juce::AudioProcessor::copyXmlToBinary (etat, bloc);
        return bloc;
    }

    /** Runs one job on a thread of the given stack size, while this (message) thread serves the
        host's message-manager lock. */
    class FilPetitePile : public juce::Thread
    {
    public:
        FilPetitePile (size_t taillePile, std::function<void()> travailDonne)
            : juce::Thread ("Velto petite pile", taillePile), travail (std::move (travailDonne))
        {
        }

        /** Runs the job and waits for it, serving the message thread meanwhile. A job that has
            not returned within 20 s fails the run at once: a load looping for ever could be
            neither stopped nor waited for. The watch is kept on a thread of its own, since a
            plug-in that holds the message-manager lock while it loops blocks the message thread
            too. */
        void executer()
        {
            std::mutex verrou;
            std::condition_variable fini;
            bool termine = false;

            std::thread guet ([&]
            {
                std::unique_lock<std::mutex> l (verrou);
                if (! fini.wait_for (l, std::chrono::seconds (20), [&] { return termine; }))
                {
                    ADD_FAILURE() << "the plug-in has not returned after 20 s";
                    std::fflush (stdout);
                    std::_Exit (1);
                }
            });

            const bool demarre = startThread();
            while (demarre && isThreadRunning())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            {
                const std::lock_guard<std::mutex> l (verrou);
                termine = true;
            }
            fini.notify_one();
            guet.join();
            ASSERT_TRUE (demarre);
        }

        void run() override { travail(); }

    private:
        std::function<void()> travail;
    };

    constexpr size_t pile = 512 * 1024;

    /** The plug-in's state block loaded as a host loads a project, on a thread of `pile` bytes. */
    void chargerSurPetitePile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etatPlugin)
    {
        const auto etat = etatHote (etatPlugin);
        FilPetitePile fil (pile, [&] { instance.setStateInformation (etat.getData(), (int) etat.getSize()); });
        fil.executer();
    }

    std::vector<float> valeurs (juce::AudioPluginInstance& instance)
    {
        std::vector<float> v;
        for (int i = 0; i < 11; ++i)
            v.push_back (instance.getParameters()[i]->getValue());
        return v;
    }
}

TEST (EtatHote, EtatFabriqueRefuseSurUnePetitePile)
{
    // Each opening followed by 4,000 nested elements (about 28 KB): on a 512 KiB stack the
    // framework's recursive parser would overflow it long before the end. A processing
    // instruction followed by text inside an element: the parser would loop on it for ever, and
    // the host's loading of the project with it.
    auto instance = chargerVelto();
    ASSERT_NE (instance, nullptr);
    auto* seuil = instance->getParameters()[0];
    seuil->setValueNotifyingHost (0.2f);
    const auto avant = valeurs (*instance);

    std::vector<std::pair<std::string, std::string>> cas;
    for (const auto& o : essai::ouverturesTrompeuses)
        cas.emplace_back (o.nom, essai::apresOuverture (o.ouverture, o.fermeture, 4000));
    cas.emplace_back ("processing instruction then text in the root", "<VELTO><?a?>b</VELTO>");
    cas.emplace_back ("processing instruction then text in a parameter",
                      essai::etatAvec ({}, R"(<PARAM id="mix" value="5"><?note?>x</PARAM>)"));

    for (const auto& [nom, texte] : cas)
    {
        SCOPED_TRACE (nom);
        chargerSurPetitePile (*instance, essai::blocTexte (texte));
        EXPECT_EQ (valeurs (*instance), avant);
    }

    // The same thread loads a real state: the path under test did run.
    chargerSurPetitePile (*instance, essai::blocTexte (essai::etatAvec ({}, {})));
    EXPECT_EQ (seuil->getText (seuil->getValue(), 100), juce::String ("-5.0"));
}
