#include "processeur/VeltoProcessor.h"
#include "reseau/Branchement.h"
#include "reseau/FilReduction.h"

#include <cmath>

namespace
{
    const juce::Identifier typeEtat { "VELTO" };

    /** A saved value the parameter tree cannot hold (not a finite number) is dropped, so that the
        parameter comes back at its default instead of turning into NaN. */
    void retirerValeursInvalides (juce::XmlElement& racine)
    {
        for (auto* enfant : racine.getChildIterator())
        {
            if (! enfant->hasAttribute ("value"))
                continue;

            const auto texte = enfant->getStringAttribute ("value").trim();
            const auto valeur = texte.getDoubleValue();
            if (texte.isEmpty() || ! std::isfinite (valeur))
                enfant->removeAttribute ("value");
        }
    }
}

VeltoProcessor::VeltoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parametres (*this, nullptr, typeEtat, creerParametres()),
      membre ("Velto", "plugin", "1.0.0")
{
    seuil = parametres.getRawParameterValue ("seuil");
    ratio = parametres.getRawParameterValue ("ratio");
    attaque = parametres.getRawParameterValue ("attaque");
    relache = parametres.getRawParameterValue ("relache");
    gain = parametres.getRawParameterValue ("gain");
    mode = parametres.getRawParameterValue ("mode");
    compression = parametres.getRawParameterValue ("compression");
    mix = parametres.getRawParameterValue ("mix");
    filtre = parametres.getRawParameterValue ("filtre");
    externe = parametres.getRawParameterValue ("externe");

    filReduction = creerFilReduction (*this);
    filReduction->startThread (juce::Thread::Priority::low);

    corvane::reseau::brancherMembre (membre, parametres);
}

VeltoProcessor::~VeltoProcessor()
{
    // Before any field goes: the measurement thread reads the engine, the member and the meters.
    filReduction->stopThread (2000);
}

//==================================================================================================
// Fixed answers

const juce::String VeltoProcessor::getName() const { return "Velto"; }
void VeltoProcessor::releaseResources() {}
double VeltoProcessor::getTailLengthSeconds() const { return 0.0; }
bool VeltoProcessor::acceptsMidi() const { return false; }
bool VeltoProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* VeltoProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool VeltoProcessor::hasEditor() const { return true; }
int VeltoProcessor::getNumPrograms() { return 1; }
int VeltoProcessor::getCurrentProgram() { return 0; }
void VeltoProcessor::setCurrentProgram (int) {}
const juce::String VeltoProcessor::getProgramName (int) { return {}; }
void VeltoProcessor::changeProgramName (int, const juce::String&) {}

//==================================================================================================
// Buses

bool VeltoProcessor::isBusesLayoutSupported (const BusesLayout& disposition) const
{
    const auto entree = disposition.getMainInputChannelSet();
    const auto sortie = disposition.getMainOutputChannelSet();

    if (entree != sortie || entree.isDisabled())
        return false;

    if (entree != juce::AudioChannelSet::mono() && entree != juce::AudioChannelSet::stereo())
        return false;

    if (disposition.inputBuses.size() > 1)
    {
        const auto& sidechain = disposition.inputBuses.getReference (1);
        if (! sidechain.isDisabled()
            && sidechain != juce::AudioChannelSet::mono()
            && sidechain != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==================================================================================================
// Audio

void VeltoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto* busEntree = getBus (true, 0);
    const int canauxEntree = busEntree != nullptr ? busEntree->getNumberOfChannels() : 0;

    moteur.preparer (sampleRate, juce::jmax (maximumExpectedSamplesPerBlock, 32), juce::jlimit (1, 2, canauxEntree));

    // The framework tells the host only when the value differs from the one reported before.
    setLatencySamples (moteur.latence.load());
}

void VeltoProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals sansDenormaux;
}

//==================================================================================================
// Saved state

void VeltoProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const auto etat = parametres.copyState();
    if (const auto xml = etat.createXml())
        copyXmlToBinary (*xml, destination);
}

void VeltoProcessor::setStateInformation (const void* donnees, int tailleOctets)
{
    const auto xml = getXmlFromBinary (donnees, tailleOctets);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (typeEtat.toString()))
        return;

    // A root written in other letter case is accepted, but the tree keeps its own type, so that
    // later saves still write "VELTO".
    xml->setTagName (typeEtat.toString());
    retirerValeursInvalides (*xml);

    parametres.replaceState (juce::ValueTree::fromXml (*xml));
}

//==================================================================================================

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltoProcessor();
}
