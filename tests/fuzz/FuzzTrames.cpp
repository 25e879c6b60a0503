// libFuzzer target: a byte stream from a peer, read as the network's connections read it (frames,
// then messages), and each message written back as this system writes its own.
//
// Checked by the fuzzer itself: no crash, no sanitizer report, no allocation above its malloc
// limit (the declared length of a frame must never be allocated up front), no hang. Checked here:
// a payload never exceeds the cap, and every object or array read writes back as a text that reads
// again.

#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace corvane::reseau;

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

        const auto message = lireMessage (charge);
        (void) typeMessage (message);

        if (message.isObject() || message.isArray())
        {
            const auto relu = lireMessage (ecrireMessage (message));
            if (relu.isObject() != message.isObject() || relu.isArray() != message.isArray())
                std::abort();
        }
    }

    // The same bytes as a bare payload.
    (void) lireMessage (juce::MemoryBlock (donnees, taille));
    return 0;
}
