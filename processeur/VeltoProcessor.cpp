#include "processeur/VeltoProcessor.h"
#include "autoreglage/Decision.h"
#include "editeur/VeltoEditor.h"
#include "processeur/EtatSauve.h"
#include "reseau/Branchement.h"
#include "reseau/FilReduction.h"

#include <cmath>

namespace
{
    const juce::Identifier typeEtat { "VELTO" };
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

    reglageAuto.analyse = [this] (const juce::AudioBuffer<float>& audio, double frequence)
    {
        return corvane::autoreglage::analyseAuto (*this, audio, frequence);
    };
}

VeltoProcessor::~VeltoProcessor()
{
    // Before any field goes: the measurement thread reads the engine, the member and the meters.
    // The stop waits for the thread to return, however long that takes: a stop with a timeout
    // would end it by force, which aborts the host. Its way out is short and bounded (the end of
    // its wait, at most one message queued for the member, its leave of the cadence).
    filReduction->stopThread (-1);
}

//==================================================================================================
// Fixed answers

const juce::String VeltoProcessor::getName() const { return "Velto"; }
void VeltoProcessor::releaseResources() {}
double VeltoProcessor::getTailLengthSeconds() const { return 0.0; }
bool VeltoProcessor::acceptsMidi() const { return false; }
bool VeltoProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* VeltoProcessor::createEditor() { return new VeltoEditor (*this); }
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

    // The listening buffer takes the bus's own channel count and limits it itself.
    reglageAuto.preparerEcoute (sampleRate, canauxEntree);
}

void VeltoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals sansDenormaux;

    const int nbEchantillons = buffer.getNumSamples();

    auto principal = canauxPrincipaux (buffer);
    if (principal.getNumChannels() < 1)
        return;
    const int m = juce::jmin (principal.getNumChannels(), 2);

    // Before the engine: auto-adjust listens to the dry input.
    reglageAuto.capturer (principal);

    const float* sidechain[2] = { nullptr, nullptr };
    const int nbCanauxSidechain = canauxSidechain (buffer, sidechain);

    float* const canaux[2] = { principal.getWritePointer (0), m > 1 ? principal.getWritePointer (1) : nullptr };

    moteur.traiter (canaux, m, nbEchantillons, lireReglages(),
                    nbCanauxSidechain > 0 ? sidechain : nullptr, nbCanauxSidechain);

    if (moteur.niveauEntree.load() > -60.0f)
        dernierSonMs.store (juce::Time::getMillisecondCounterHiRes());

    // Peak-hold: only ever raised here. A failed exchange reloads the value found, for instance the
    // 0 the measurement thread has just stored, and the test is made again against it.
    const float reductionBloc = moteur.reduction.load();
    float crete = reductionCrete.load();
    while (reductionBloc > crete)
        if (reductionCrete.compare_exchange_weak (crete, reductionBloc))
            break;
}

void VeltoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework's own bypass passes the input straight through, while the host compensates
    // for the latency this plug-in reports: the track would jump in time at each toggle. Bypassed
    // audio is therefore the dry input, delayed by that latency. The engine goes on processing
    // with the block's settings and sidechain, unheard, and glides into the bypass and back out
    // of it.
    juce::ScopedNoDenormals sansDenormaux;

    auto principal = canauxPrincipaux (buffer);
    if (principal.getNumChannels() < 1)
        return;
    const int m = juce::jmin (principal.getNumChannels(), 2);

    const float* sidechain[2] = { nullptr, nullptr };
    const int nbCanauxSidechain = canauxSidechain (buffer, sidechain);

    float* const canaux[2] = { principal.getWritePointer (0), m > 1 ? principal.getWritePointer (1) : nullptr };
    moteur.contourner (canaux, m, buffer.getNumSamples(), lireReglages(),
                       nbCanauxSidechain > 0 ? sidechain : nullptr, nbCanauxSidechain);
}

int VeltoProcessor::canauxSidechain (juce::AudioBuffer<float>& buffer, const float* (&sidechain)[2])
{
    if (getBusCount (true) < 2 || ! getBus (true, 1)->isEnabled())
        return 0;

    // Its channels follow the main bus's in the host buffer; the pointers outlive the view.
    const auto vueSidechain = getBusBuffer (buffer, true, 1);
    const int nbCanaux = juce::jmin (vueSidechain.getNumChannels(), 2);
    for (int c = 0; c < nbCanaux; ++c)
        sidechain[c] = vueSidechain.getReadPointer (c);
    return nbCanaux;
}

juce::AudioBuffer<float> VeltoProcessor::canauxPrincipaux (juce::AudioBuffer<float>& buffer)
{
    // No layout this plug-in accepts has a main bus without channels; should a host still send
    // one, the view has none, and the engine is never handed a missing channel.
    if (getBusCount (true) < 1)
        return {};

    // The main bus's channels lead the host buffer. A view keeps up to 31 channel pointers inside
    // itself, so taking it allocates nothing.
    auto principal = getBusBuffer (buffer, true, 0);

    // Only the first two main channels carry audio.
    for (int c = 2; c < principal.getNumChannels(); ++c)
        principal.clear (c, 0, buffer.getNumSamples());

    return principal;
}

Moteur::Reglages VeltoProcessor::lireReglages() const
{
    const Moteur::Reglages defauts;

    // The engine replaces a float setting that is not a finite number by its default; the three
    // settings converted here get the same treatment before their conversion.
    const auto modeBrut = mode->load();
    const auto compressionBrute = compression->load();
    const auto externeBrut = externe->load();

    Moteur::Reglages r;
    r.seuil = seuil->load();
    r.ratio = ratio->load();
    r.attaque = attaque->load();
    r.relache = relache->load();
    r.gain = gain->load();
    // Limiting before rounding gives the same choice as rounding first, without ever rounding a
    // value too large for the integer type.
    r.mode = std::isfinite (modeBrut) ? static_cast<Moteur::Mode> (std::lroundf (juce::jlimit (0.0f, 2.0f, modeBrut)))
                                      : defauts.mode;
    r.compression = std::isfinite (compressionBrute) ? compressionBrute > 0.5f : defauts.compression;
    r.mix = mix->load();
    r.filtre = filtre->load();
    r.externe = std::isfinite (externeBrut) ? externeBrut > 0.5f : defauts.externe;
    return r;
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
    // A root written in other letter case is accepted; the tree keeps its own type, so that later
    // saves still write "VELTO".
    const auto etat = etatSauve::lire (donnees, tailleOctets, typeEtat,
                                       [this] (const juce::String& id) { return parametres.getParameter (id) != nullptr; });
    if (etat.isValid())
        parametres.replaceState (etat);
}

//==================================================================================================

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltoProcessor();
}
