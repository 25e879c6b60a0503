#pragma once

#include "autoreglage/Auto.h"
#include "processeur/Moteur.h"
#include "reseau/Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The plug-in object the host drives: buses, the eleven parameters, saved state, preparation and
    the audio block. It owns the compressor engine and the instance's run-time objects; the other
    subsystems reach them through the public fields below. */
class VeltoProcessor : public juce::AudioProcessor
{
public:
    VeltoProcessor();
    ~VeltoProcessor() override;

    //==============================================================================================
    // Parameter set

    /** The eleven host parameters, in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout creerParametres();

    /** A skewed range whose normalised middle (0.5) falls on `centre`. */
    static juce::NormalisableRange<float> plageAvecCentre (float debut, float fin, float pas, float centre);

    /** Value text of "ratio": one decimal and ":1", e.g. "4.0:1". */
    static juce::String texteRatio (float valeur, int longueurMax);

    /** Value text of "filtre": "Off" at 20.5 Hz or less (or for a value that is not a finite
        number), else the whole hertz, e.g. "80 Hz". */
    static juce::String texteFiltre (float valeur, int longueurMax);

    /** The engine's settings for one block, from the raw values of the ten parameters that drive
        it (each loaded once). */
    Moteur::Reglages lireReglages() const;

    //==============================================================================================
    // juce::AudioProcessor

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& nom) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* donnees, int tailleOctets) override;
    void updateTrackProperties (const TrackProperties& proprietes) override;
    bool isBusesLayoutSupported (const BusesLayout& disposition) const override;

    /** The measurement thread (reseau/FilReduction.h). */
    class FilReduction;

    //==============================================================================================
    // Fields, in construction order. Other subsystems read and write them directly.

    juce::AudioProcessorValueTreeState parametres;
    Moteur moteur;

    /** The instance's network member; holds the host's track name. */
    corvane::reseau::Membre membre;

    /** Peak-hold of the engine's gain reduction (dB, >= 0): raised by each audio block, taken and
        reset by the measurement thread. */
    std::atomic<float> reductionCrete { 0.0f };

    /** Time (ms of Time::getMillisecondCounterHiRes) of the last audio block with sound. */
    std::atomic<double> dernierSonMs { 0.0 };

    /** Sends the gain-reduction measurements; stopped first of all by the destructor. */
    std::unique_ptr<FilReduction> filReduction;

private:
    /** The host buffer's main-bus channels, those beyond the second cleared; none when the
        block has no main bus. */
    juce::AudioBuffer<float> canauxPrincipaux (juce::AudioBuffer<float>& buffer);

    /** Points `sidechain` at the first (up to two) channels of the enabled sidechain bus in the
        host buffer and returns their count; 0 when the bus is absent or disabled. */
    int canauxSidechain (juce::AudioBuffer<float>& buffer, const float* (&sidechain)[2]);

    // Raw (plain) values of the ten parameters that drive the engine; "vu" only concerns the editor.
    std::atomic<float>* seuil = nullptr;
    std::atomic<float>* ratio = nullptr;
    std::atomic<float>* attaque = nullptr;
    std::atomic<float>* relache = nullptr;
    std::atomic<float>* gain = nullptr;
    std::atomic<float>* mode = nullptr;
    std::atomic<float>* compression = nullptr;
    std::atomic<float>* mix = nullptr;
    std::atomic<float>* filtre = nullptr;
    std::atomic<float>* externe = nullptr;

public:
    /** Auto-adjust: listens to the dry input on request (filled by each audio block). */
    corvane::autoreglage::Auto reglageAuto;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoProcessor)
};
