#pragma once

#include "processeur/VeltoProcessor.h"
#include "reseau/Cadence.h"

#include <atomic>
#include <memory>

/** The measurement thread ("Velto reduction"): every 300 ms the peak-hold of gain reduction is
    taken and reset and, while the member is connected and a block with sound was processed within
    the last second, sent with the engine's current reduction as "mesures".

    The 300 ms tick itself runs on the process's cadence thread (reseau/Cadence.h), shared by
    every instance; it wakes this thread only when there is a message to send. */
class VeltoProcessor::FilReduction : public juce::Thread
{
public:
    explicit FilReduction (VeltoProcessor& proprietaire);
    ~FilReduction() override;

    void run() override;

    VeltoProcessor& processeur;

private:
    /** One measurement tick, on the cadence thread: never blocks. */
    void tic();

    /** The peak of the ticks not yet sent; negative when there is nothing to send. */
    std::atomic<float> creteAEnvoyer { -1.0f };

    /** Keeps the process's cadence thread from before this thread starts until after it has
        stopped. */
    juce::SharedResourcePointer<corvane::reseau::Cadence> cadence;

    JUCE_DECLARE_NON_COPYABLE (FilReduction)
};

/** A new measurement thread for the processor, not started. */
std::unique_ptr<VeltoProcessor::FilReduction> creerFilReduction (VeltoProcessor& processeur);
