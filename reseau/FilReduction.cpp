// The reports an instance sends besides its announcement: gain-reduction measurements from the
// measurement thread, and the host's track name from VeltoProcessor::updateTrackProperties.

#include "reseau/FilReduction.h"
#include "reseau/Cadence.h"
#include "reseau/Messages.h"

#include <algorithm>

namespace
{
    constexpr int periodeMs = 300;
    constexpr double silenceMaxMs = 1000.0;
}

VeltoProcessor::FilReduction::FilReduction (VeltoProcessor& proprietaire)
    : juce::Thread ("Velto reduction"),
      processeur (proprietaire)
{
}

VeltoProcessor::FilReduction::~FilReduction()
{
    // The processor stops it first of all; this only covers an owner that did not. Like every
    // stop of this thread, it waits for the thread to return, however long that takes.
    stopThread (-1);
}

void VeltoProcessor::FilReduction::run()
{
    const corvane::reseau::Cadence::Abonnement rythme (*cadence, periodeMs, [this] { tic(); });

    while (! threadShouldExit())
    {
        wait (-1);

        const auto crete = creteAEnvoyer.exchange (-1.0f);
        if (crete < 0.0f)
            continue;

        processeur.membre.envoyer (corvane::reseau::creerObjet ({
            { "type", "mesures" },
            { "reduction", (double) processeur.moteur.reduction.load() },
            { "reductionCrete", (double) crete } }));
    }
}

void VeltoProcessor::FilReduction::tic()
{
    // Taken on every tick, so that each message covers only the blocks since the last one.
    const auto crete = processeur.reductionCrete.exchange (0.0f);
    const auto maintenantMs = juce::Time::getMillisecondCounterHiRes();

    if (! processeur.membre.connecte)
        return;

    if (! (maintenantMs - processeur.dernierSonMs.load() < silenceMaxMs))
        return;

    // A tick whose message is not sent yet (a send that waits on a slow leader) joins the next.
    auto attendu = creteAEnvoyer.load();
    while (! creteAEnvoyer.compare_exchange_weak (attendu, std::max (attendu, crete)))
    {
    }

    notify();
}

std::unique_ptr<VeltoProcessor::FilReduction> creerFilReduction (VeltoProcessor& processeur)
{
    return std::make_unique<VeltoProcessor::FilReduction> (processeur);
}

//==================================================================================================
// Track name

void VeltoProcessor::updateTrackProperties (const TrackProperties& proprietes)
{
    // JUCE 7 has no "no name" distinct from an empty one: its VST3 wrapper leaves the name empty
    // when the host gives none. An empty name is therefore taken as no name at all.
    if (proprietes.name.isEmpty())
        return;

    membre.changerPiste (proprietes.name);
}
