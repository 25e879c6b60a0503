#include "processeur/VeltoProcessor.h"
#include "autoreglage/Decision.h"
#include "editeur/VeltoEditor.h"
#include "reseau/Branchement.h"
#include "reseau/FilReduction.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
    const juce::Identifier typeEtat { "VELTO" };

    // A real state is about 400 bytes and holds 14 '<' (the declaration, the root and its end,
    // and one per parameter), since every '<' in a value is escaped. The framework's XML parser
    // recurses once per nested element without a limit, and every element opens with a '<': a
    // text with few of them cannot nest deep enough to overflow the host's stack, however the
    // parser reads the rest. Anything larger, or with more of them, is ignored before it is parsed.
    constexpr int tailleEtatMax = 64 * 1024;
    constexpr int chevronsEtatMax = 64;

    /** True when [debut, fin) is well-formed UTF-8: no stray or missing continuation byte, no
        overlong form, nothing beyond U+10FFFF and no surrogate. The framework's decoder is
        lenient: it would read an overlong form or a lone continuation byte as '<', or skip a
        quote after a broken lead byte, so that the text it parses would not be the one counted
        here. */
    bool utf8BienForme (const juce::uint8* debut, const juce::uint8* fin)
    {
        for (auto* p = debut; p != fin;)
        {
            const auto octet = *p++;
            if (octet < 0x80)
                continue;

            int suite;
            juce::uint32 minimum, point;
            if ((octet & 0xe0) == 0xc0)      { suite = 1; minimum = 0x80;    point = octet & 0x1fu; }
            else if ((octet & 0xf0) == 0xe0) { suite = 2; minimum = 0x800;   point = octet & 0x0fu; }
            else if ((octet & 0xf8) == 0xf0) { suite = 3; minimum = 0x10000; point = octet & 0x07u; }
            else
                return false;

            if (fin - p < suite)
                return false;

            for (int k = 0; k < suite; ++k, ++p)
            {
                if ((*p & 0xc0) != 0x80)
                    return false;
                point = (point << 6) | (*p & 0x3fu);
            }

            if (point < minimum || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
                return false;
        }

        return true;
    }

    /** The checks made before the state's XML reaches the framework's parser, on the text that
        `getXmlFromBinary` would parse (same header rules): its size, its encoding, its count of
        '<', and no document type declaration (whose entities would add elements, and read
        files, beyond what the count sees; the framework never writes one). */
    bool etatRaisonnable (const void* donnees, int tailleOctets)
    {
        if (tailleOctets > tailleEtatMax)
            return false;

        if (tailleOctets <= 8 || juce::ByteOrder::littleEndianInt (donnees) != 0x21324356)
            return true;  // not a state the framework would parse at all

        const auto longueur = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (donnees, 4)));
        if (longueur <= 0)
            return true;

        const auto* texte = static_cast<const juce::uint8*> (donnees) + 8;
        const auto* fin = texte + juce::jmin (tailleOctets - 8, longueur);
        if (! utf8BienForme (texte, fin))
            return false;

        if (std::count (texte, fin, static_cast<juce::uint8> ('<')) > chevronsEtatMax)
            return false;

        const char doctype[] = "<!DOCTYPE";
        return std::search (texte, fin, doctype, doctype + sizeof (doctype) - 1) == fin;
    }

    /** True when the trimmed text, taken as a whole, is a decimal number: a sign, digits with
        at most one point (at least one digit), and an optional exponent. */
    bool estNombreDecimal (const juce::String& texte)
    {
        auto p = texte.getCharPointer();
        if (*p == '+' || *p == '-')
            ++p;

        int chiffres = 0;
        for (; p.isDigit(); ++p)
            ++chiffres;
        if (*p == '.')
            for (++p; p.isDigit(); ++p)
                ++chiffres;
        if (chiffres == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (! p.isDigit())
                return false;
            while (p.isDigit())
                ++p;
        }

        return p.isEmpty();
    }

    /** True when one attribute name appears twice: the framework would check one value and
        restore the other. */
    bool attributRepete (const juce::XmlElement& element)
    {
        std::set<juce::String> noms;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! noms.insert (element.getAttributeName (i)).second)
                return true;
        return false;
    }

    /** What is kept of a restored state: what the parameter tree reads of it and nothing else.
        For each parameter, the last element that names it by its "id" (the tree reads the last
        one) becomes a "PARAM" element with that id and, when its value is a finite decimal
        number, that value; otherwise the parameter comes back at its default. An element with a
        repeated attribute is damaged and counts as absent. Text, other attributes and elements
        naming no parameter are left out: the loaded state then always saves into one as small as
        the states Velto writes, which loads again with the same values. */
    juce::ValueTree etatRetenu (const juce::XmlElement& racine, juce::AudioProcessorValueTreeState& parametres)
    {
        std::map<juce::String, const juce::XmlElement*> derniers;
        for (auto* enfant : racine.getChildIterator())
        {
            const auto id = enfant->getStringAttribute ("id");
            if (parametres.getParameter (id) != nullptr && ! attributRepete (*enfant))
                derniers[id] = enfant;
        }

        juce::ValueTree etat (typeEtat);
        for (auto* enfant : racine.getChildIterator())
        {
            const auto id = enfant->getStringAttribute ("id");
            const auto dernier = derniers.find (id);
            if (dernier == derniers.end() || dernier->second != enfant)
                continue;

            juce::ValueTree parametre ("PARAM");
            parametre.setProperty ("id", id, nullptr);

            const auto texte = enfant->getStringAttribute ("value").trim();
            const auto valeur = texte.getDoubleValue();
            if (estNombreDecimal (texte) && std::isfinite (valeur))
                parametre.setProperty ("value", valeur, nullptr);

            etat.appendChild (parametre, nullptr);
        }

        return etat;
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

    reglageAuto.analyse = [this] (const juce::AudioBuffer<float>& audio, double frequence)
    {
        return corvane::autoreglage::analyseAuto (*this, audio, frequence);
    };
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
    if (donnees == nullptr || ! etatRaisonnable (donnees, tailleOctets))
        return;

    const auto xml = getXmlFromBinary (donnees, tailleOctets);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (typeEtat.toString()))
        return;

    // A root written in other letter case is accepted; the tree keeps its own type, so that later
    // saves still write "VELTO".
    parametres.replaceState (etatRetenu (*xml, parametres));
}

//==================================================================================================

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltoProcessor();
}
