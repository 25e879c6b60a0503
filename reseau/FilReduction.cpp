// The reports an instance sends besides its announcement: gain-reduction measurements from the
// measurement thread, and the host's track name from VeltoProcessor::updateTrackProperties.

#include "reseau/FilReduction.h"
#include "reseau/Messages.h"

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
    // The processor stops it first of all; this only covers an owner that did not.
    stopThread (2000);
}

void VeltoProcessor::FilReduction::run()
{
    auto& membre = processeur.membre;
    membre.reveillerALaConnexion (this);

    while (! threadShouldExit())
    {
        // Without a leader there is nothing to report: rather than wake every 300 ms for nothing
        // (in every instance of a session), wait for the member to connect. A peak reached
        // meanwhile is dropped, so the first report covers only what came after the connection.
        if (! membre.connecte)
        {
            wait (-1);
            processeur.reductionCrete.exchange (0.0f);
            continue;
        }

        wait (periodeMs);

        // Taken on every tick, so that each message covers only the blocks since the last one.
        const auto crete = processeur.reductionCrete.exchange (0.0f);
        const auto maintenantMs = juce::Time::getMillisecondCounterHiRes();

        if (! membre.connecte)
            continue;

        if (! (maintenantMs - processeur.dernierSonMs.load() < silenceMaxMs))
            continue;

        membre.envoyer (corvane::reseau::creerObjet ({
            { "type", "mesures" },
            { "reduction", (double) processeur.moteur.reduction.load() },
            { "reductionCrete", (double) crete } }));
    }

    membre.reveillerALaConnexion (nullptr);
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
