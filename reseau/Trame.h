#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvane::reseau
{
    /** "CORV" read as a four-character code; written little-endian, so the bytes 56 52 4F 43. */
    constexpr juce::uint32 magieTrame = 0x434F5256;

    /** Magic then payload length, two 32-bit little-endian words. */
    constexpr int tailleEnteteTrame = 8;

    /** Largest payload accepted from a peer, and sent to one. The length field comes from the
        peer: a "bonjour" is a few kilobytes, a "regler" a hundred bytes, so anything above this is
        a broken or hostile peer, never a message; and the cost of parsing a frame and of holding
        it must stay small. */
    constexpr int longueurMaxTrame = 1 << 16;

    /** One frame (header and payload) in a single block, so that it goes out in one send. */
    juce::MemoryBlock ecrireTrame (const juce::MemoryBlock& charge);

    /** A blocking byte source: reads up to `nombre` bytes into `destination` and returns how many
        it read. It returns fewer than asked only when the stream has ended, and 0 or -1 when
        nothing could be read (stream closed or failed). */
    using SourceOctets = std::function<int (void* destination, int nombre)>;

    /** Outcome of reading one frame. */
    enum class LectureTrame
    {
        message, // a payload was read into the block
        vide,    // a frame with length 0: nothing to deliver, read on
        fin,     // the stream ended cleanly between two frames
        erreur   // protocol error: wrong magic, short header, length above the cap, cut payload
    };

    /** Reads the next frame from `source`. The payload grows with the bytes actually received, in
        pieces of at most 64 KiB, so a peer cannot make the reader reserve memory it never sends;
        a declared length above `longueurMaxTrame` (negative values included, read as unsigned)
        is refused before anything is allocated. After `erreur` or `fin` the stream must not be
        read further. */
    LectureTrame lireTrame (const SourceOctets& source, juce::MemoryBlock& charge);
}
