#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** Reading a saved state: the block the host hands to `VeltoProcessor::setStateInformation`, which
    the plug-in wrote with the framework's binary XML envelope (bytes 0-3 the magic number
    0x21324356, bytes 4-7 the length of the XML text, both little-endian, then the text in UTF-8
    and a zero byte).

    A host may hand over anything: a damaged project, a hand-edited one, a crafted one. The
    framework's XML parser recurses once per nested element, expands the entities of a document
    type declaration, loops for ever on a processing instruction followed by text inside an
    element, parses an unknown entity's name as markup, and reads past the end of its text on a
    hexadecimal character reference cut by that end. So the text is checked before it is parsed,
    and what the parser gives is rebuilt into the small tree the parameter tree reads, whatever
    else the text held. */
namespace etatSauve
{
    /** Largest block accepted, in bytes; a real state is about 400. */
    constexpr int tailleMax = 64 * 1024;

    /** Most '<' a text may hold. A real state has 14 (the declaration, the root and its end, and
        one per parameter), since every '<' in a value is escaped. Every element opens with a '<':
        a text with few of them cannot nest deep enough to overflow a host's stack, however the
        parser reads the rest. */
    constexpr int chevronsMax = 64;

    /** The text of a block, as the framework's envelope reads it: empty unless the block is longer
        than 8 bytes, starts with the magic number and declares a length above 0; then its first
        min (length, size - 8) bytes after the header. */
    juce::String texteDuBloc (const void* donnees, int tailleOctets);

    /** True when the text of the block may be given to the parser: the block is at most
        `tailleMax` bytes; its text is well-formed UTF-8, holds at most `chevronsMax` '<', no
        document type declaration, no processing instruction but the XML declaration at its very
        start, and, up to its first zero byte (where the parser stops), no '&' without a ';' after
        it and before any '<'. A block the envelope does not read as XML passes: it is no state, and nothing is
        parsed. */
    bool blocRaisonnable (const void* donnees, int tailleOctets);

    /** The tree to restore from a block: `type` with one "PARAM" child for each parameter that
        the state names (`parametreConnu` says which ids are parameters), in the order of their
        last mention, each with its "id" and, when the saved value is a finite decimal number (a
        sign, digits with at most one point, an exponent of at most 9 digits after its leading
        zeros), its "value" as a double. The last element naming an id wins; one with a repeated
        attribute is damaged and counts as absent. An invalid tree when the block is refused, is
        no state, does not parse, or its root is not `type` (letter case ignored). */
    juce::ValueTree lire (const void* donnees, int tailleOctets, const juce::Identifier& type,
                          const std::function<bool (const juce::String&)>& parametreConnu);
}
