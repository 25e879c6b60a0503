/*
 * Frames payloads for a byte stream: the writer puts an 8-byte little-endian header (magic, then
 * length) before the payload in one block. The reader checks that header against the magic and the
 * length cap, then fills the block from a blocking source. A payload written empty reads back as
 * `vide`.
 */
#include "reseau/Trame.h"

namespace corvane::reseau
{
    juce::MemoryBlock ecrireTrame (const juce::MemoryBlock& charge)
    {
        const juce::uint32 entete[2] = { juce::ByteOrder::swapIfBigEndian (magieTrame),
                                         juce::ByteOrder::swapIfBigEndian ((juce::uint32) charge.getSize()) };

        juce::MemoryBlock trame (sizeof (entete) + charge.getSize());
        trame.copyFrom (entete, 0, sizeof (entete));
        trame.copyFrom (charge.getData(), sizeof (entete), charge.getSize());
        return trame;
    }

    LectureTrame lireTrame (const SourceOctets& source, juce::MemoryBlock& charge)
    {
        constexpr int tailleMorceau = 65536;

        // Cleared first, so every outcome other than `message` leaves the block empty.
        charge.reset();

        juce::uint8 entete[tailleEnteteTrame];
        const auto lus = source (entete, tailleEnteteTrame);

        // Nothing read means a clean end between frames; a partial header is an error.
        if (lus <= 0)
            return LectureTrame::fin;

        if (lus < tailleEnteteTrame)
            return LectureTrame::erreur;

        if (juce::ByteOrder::littleEndianInt (entete) != magieTrame)
            return LectureTrame::erreur;

        const auto longueur = juce::ByteOrder::littleEndianInt (entete + 4);

        if (longueur == 0)
            return LectureTrame::vide;

        if (longueur > (juce::uint32) longueurMaxTrame)
            return LectureTrame::erreur;

        size_t recus = 0;

        while (recus < longueur)
        {
            // For example, a length of 100000 reads 65536 bytes, then 34464, and the block grows
            // only by the piece about to be read.
            const auto morceau = (int) juce::jmin ((size_t) tailleMorceau, (size_t) longueur - recus);
            charge.setSize (recus + (size_t) morceau);

            const auto n = source (static_cast<char*> (charge.getData()) + recus, morceau);

            // A payload cut short is dropped: delivering it zero-filled would hand on bytes the
            // peer never sent.
            if (n != morceau)
            {
                charge.reset();
                return LectureTrame::erreur;
            }

            recus += (size_t) n;
        }

        return LectureTrame::message;
    }
}
