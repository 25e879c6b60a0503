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

    /** The tree to restore from a block: `type` with one "PARAM" child for each parameter that
        the state names (`parametreConnu` says which ids are parameters), in the order of their
        last mention, each with its "id" and, when the saved value is a finite decimal number (a
        sign, digits with at most one point, an exponent of at most 9 digits after its leading
        zeros), its "value" as a double. The last element naming an id wins; one with a repeated
        attribute is damaged and counts as absent.

        An invalid tree when the block is no state (8 bytes or fewer, another magic number, a
        length of 0 or less), does not parse, or its root is not `type` (letter case ignored); and
        when it is refused before it is parsed: above `tailleMax` bytes, or a text that is not
        well-formed UTF-8, holds more than `chevronsMax` '<', a document type declaration, a
        processing instruction but the XML declaration at its very start, or an '&' without a ';'
        after it and before any '<'. The text is what the parser reads: the first
        min (length, size - 8) bytes after the header, up to the first zero byte among them. */
    juce::ValueTree lire (const void* donnees, int tailleOctets, const juce::Identifier& type,
                          const std::function<bool (const juce::String&)>& parametreConnu);
}
