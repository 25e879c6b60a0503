#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace corvane::reseau
{
    /** Deepest nesting of arrays and objects accepted in a received message. Our own messages go
        three levels deep; JUCE's parser recurses once per level without a limit, so the text is
        measured before it is parsed. */
    constexpr int profondeurMaxJson = 32;

    /** Most members of one object, or elements of one array, accepted in a received message.
        JUCE's parser adds each member of an object with a linear search among those before it;
        our largest object has 8 members and our largest array 11 elements. */
    constexpr int membresMaxJson = 256;

    /** The name a received object key takes when it is none of the protocol's own: nothing reads
        such a key, and new names would pile up in JUCE's process-wide pool of identifiers. */
    constexpr const char* cleInconnue = "_";

    /** A message object with its members in the given order. A null or empty name gives the empty
        identifier. The identifiers of the protocol's keys are made once for the process, so that
        building a message never waits on JUCE's process-wide pool of identifiers. */
    juce::var creerObjet (std::initializer_list<std::pair<const char*, juce::var>> paires);

    /** The one-line JSON text of a value, as it travels on the network:
        - objects {"a": 1, "b": 2} and arrays [1, 2], a comma and a blank between items; [] and {}
          when empty;
        - strings quoted; the quote, the backslash and control characters escaped (\b \t \n \f \r,
          others as \u00xx); every other character as its UTF-8 bytes;
        - 64-bit numbers: whole values of magnitude in (1e-5, 1e6) keep one decimal ("4.0"), other
          values in that range get 15 decimals less their trailing zeros ("0.5",
          "0.300000011920929"), values outside it are scientific with 15 decimals, shortened
          ("0.0", "2.0e6", "1.5e-7"); values that are not finite are null;
        - integers in decimal; true, false; null for void and anything that has no JSON form. */
    juce::String texteJson (const juce::var& valeur);

    /** The payload of a message: exactly the UTF-8 bytes of its text, no terminating NUL. */
    juce::MemoryBlock ecrireMessage (const juce::var& message);

    /** The message held in a received payload, or void when the payload is not a JSON object or
        array: empty, not valid UTF-8, holding outside its strings a character other than printable
        ASCII and the four blanks of JSON (space, tab, line feed, carriage return), nested deeper
        than `profondeurMaxJson`, holding an object or an array of more than `membresMaxJson`
        members or elements, holding a number JUCE's parser cannot read safely (an integer part of
        19 digits or more, an exponent of 10 digits or more, a minus sign without a digit after it),
        holding directly inside an array a string in which JUCE could read such an exponent (it
        reads a string as a number when it compares it with one, as it does the values of a key
        given twice), or not parsing. The text ends at a NUL byte, as a juce::String does. Object
        keys that are not keys of the protocol are read as `cleInconnue`: every string in a place
        where JUCE's parser reads a key, whether a colon follows it or not (the parser makes the
        key's identifier before it looks for the colon), so that no text of a peer becomes one of
        the process's identifiers. */
    juce::var lireMessage (const juce::MemoryBlock& charge);

    /** True for the name of a key of the protocol's messages, in either direction (`longueur`
        bytes from `nom`): with `cleInconnue`, the only names `lireMessage` lets JUCE's parser make
        identifiers of. */
    bool cleDuProtocole (const char* nom, size_t longueur) noexcept;

    /** True for a value JSON gives as a number or a boolean (an int, a 64-bit int, a double, a
        bool): the only values a numeric field of a message may hold. */
    bool estNombreJson (const juce::var& valeur) noexcept;

    /** What the value holds on the heap, in bytes, as the allocator counts them, rounded up: its
        objects, arrays and strings, not the identifiers that name the members of its objects,
        which the process shares. */
    size_t tailleEnMemoire (const juce::var& valeur);

    /** The message's "type" as text; empty for a void value, an array or an object without it. */
    juce::String typeMessage (const juce::var& message);

    /** The longest start of `texte` whose UTF-8 form has at most `octetsMax` bytes: the text is cut
        at a character boundary. */
    juce::String tronquerUtf8 (const juce::String& texte, int octetsMax);
}
