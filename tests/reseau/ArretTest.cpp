// Stopping an instance's threads: each stop waits for its thread to return, however long its way
// out takes. A thread ended by force while it waits or sleeps aborts the whole host process; one
// ended while it waits for a lock runs on after its object is gone.

#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace corvane::reseau;

namespace
{
    double maintenantMs() { return juce::Time::getMillisecondCounterHiRes(); }
}

TEST (Arret, UnRegardLentALaListeEstAttendu)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    // The announcement's look at the parameter list takes longer than the 3 s that a stop with a
    // timeout would give the member's thread.
    std::atomic<bool> commence { false }, fini { false };
    auto membre = std::make_unique<Membre> ("Velto", "plugin", "1.0.0");
    membre->listeParametres = [&]
    {
        commence = true;
        juce::Thread::sleep (3500);
        fini = true;
        return juce::var (juce::Array<juce::var>());
    };
    membre->startThread();

    ASSERT_TRUE (essai::attendre ([&] { return commence.load(); }, essai::delaiLarge));

    membre.reset();
    EXPECT_TRUE (fini) << "the member went before its thread's look at the list had returned";
}

TEST (Arret, UnTicTenuDeLaCadenceEstAttendu)
{
    auto processeur = std::make_unique<VeltoProcessor>();

    // The measurement thread has joined the cadence: a tick has taken the peak.
    processeur->reductionCrete = 1.0f;
    ASSERT_TRUE (essai::attendre ([&] { return processeur->reductionCrete.load() == 0.0f; }, essai::delaiLarge));

    // A tick holds the cadence for longer than stops with timeouts would give the measurement
    // thread (2 s) and then the member's (3 s): each thread, leaving the cadence on its way out,
    // waits for that tick.
    essai::PorteCadence porte (50);
    ASSERT_TRUE (essai::attendre ([&] { return porte.tenues() >= 1; }, essai::delaiLarge));

    std::atomic<double> ouvertureMs { 0.0 };
    std::thread ouvreur ([&]
    {
        juce::Thread::sleep (6000);
        ouvertureMs = maintenantMs();
        porte.ouvrir();
    });

    processeur.reset();
    const auto finMs = maintenantMs();
    ouvreur.join();

    EXPECT_GE (finMs, ouvertureMs.load()) << "the instance went while its threads were still waiting for the tick";
}
