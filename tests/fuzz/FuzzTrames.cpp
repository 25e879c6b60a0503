// libFuzzer target: a byte stream from a peer, read as the network's connections read it (frames,
// then messages), and each message written back as this system writes its own.
//
// Checked by the fuzzer itself: no crash, no sanitizer report, no allocation above its malloc
// limit (the declared length of a frame must never be allocated up front), no hang. Checked here:
// a payload never exceeds the cap, every object or array read writes back as a text that reads
// again, and no text of the peer is left in JUCE's process-wide pool of identifiers unless it is a
// key of the protocol.

#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace corvane::reseau;

namespace
{
    /** True when JUCE's pool of identifiers holds `nom`. Asking adds it when it is absent, as a
        copy sharing the probe's own text: the pool gives back another text only when it held the
        name already. */
    bool dansLePool (const std::string& nom)
    {
        const juce::String sonde (nom.c_str());
        return juce::StringPool::getGlobalPool().getPooledString (sonde).getCharPointer().getAddress()
               != sonde.getCharPointer().getAddress();
    }

    /** The texts of the payload's strings, in double or single quotes, that hold only printable
        ASCII without escapes (what the parser would name an identifier as they are), other than
        the protocol's keys; at most 64 of them. */
    std::vector<std::string> nomsPossibles (const char* octets, size_t taille)
    {
        std::vector<std::string> noms;

        for (size_t i = 0; i < taille && noms.size() < 64; ++i)
        {
            if (octets[i] != '"' && octets[i] != '\'')
                continue;

            size_t fin = i + 1;
            while (fin < taille && octets[fin] != octets[i] && octets[fin] >= 0x20 && octets[fin] < 0x7f && octets[fin] != '\\')
                ++fin;

            if (fin < taille && octets[fin] == octets[i] && fin > i + 1
                && ! cleDuProtocole (octets + i + 1, fin - i - 1))
                noms.emplace_back (octets + i + 1, fin - i - 1);
        }

        return noms;
    }

    /** `lireMessage`, checking that it leaves none of the payload's names in the pool. The pool is
        swept before, so that only what this reading leaves there is found (and it cannot sweep
        itself in between); names it holds for someone else are not asked about. */
    juce::var lireSansNouveauNom (const juce::MemoryBlock& charge)
    {
        auto& pool = juce::StringPool::getGlobalPool();
        pool.garbageCollect();

        std::vector<std::string> sondes;
        for (auto& nom : nomsPossibles (static_cast<const char*> (charge.getData()), charge.getSize()))
            if (nom != cleInconnue && ! dansLePool (nom))
                sondes.push_back (std::move (nom));

        // The questions have added those names: gone again before the reading.
        pool.garbageCollect();

        auto message = lireMessage (charge);

        for (const auto& nom : sondes)
            if (dansLePool (nom))
                std::abort();

        return message;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* donnees, std::size_t taille)
{
    std::size_t position = 0;

    const SourceOctets source = [&] (void* destination, int nombre)
    {
        const auto n = std::min ((std::size_t) nombre, taille - position);
        if (n == 0)
            return -1;
        std::memcpy (destination, donnees + position, n);
        position += n;
        return (int) n;
    };

    juce::MemoryBlock charge;

    for (;;)
    {
        const auto lecture = lireTrame (source, charge);

        if (lecture == LectureTrame::vide)
            continue;

        if (lecture != LectureTrame::message)
            break;

        if (charge.getSize() > (std::size_t) longueurMaxTrame)
            std::abort();

        const auto message = lireSansNouveauNom (charge);
        (void) typeMessage (message);

        if (message.isObject() || message.isArray())
        {
            const auto relu = lireMessage (ecrireMessage (message));
            if (relu.isObject() != message.isObject() || relu.isArray() != message.isArray())
                std::abort();
        }
    }

    // The same bytes as a bare payload.
    (void) lireSansNouveauNom (juce::MemoryBlock (donnees, taille));
    return 0;
}
