#pragma once

#include "processeur/VeltoProcessor.h"

#include <memory>

/** The measurement thread ("Velto reduction"): every 300 ms it takes and resets the peak-hold of
    gain reduction and, while the member is connected and a block with sound was processed within
    the last second, sends it with the engine's current reduction as "mesures". */
class VeltoProcessor::FilReduction : public juce::Thread
{
public:
    explicit FilReduction (VeltoProcessor& proprietaire);
    ~FilReduction() override;

    void run() override;

    VeltoProcessor& processeur;

private:
    JUCE_DECLARE_NON_COPYABLE (FilReduction)
};

/** A new measurement thread for the processor, not started. */
std::unique_ptr<VeltoProcessor::FilReduction> creerFilReduction (VeltoProcessor& processeur);
