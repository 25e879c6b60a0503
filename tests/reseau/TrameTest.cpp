/*
 * Tests the frame codec. The output of ecrireTrame is compared with the helper trame, and
 * lireTrame is fed from Flux, an in-memory stream that gives short reads only at its end. The
 * cases cover frames back to back with an empty one among them, headers refused for their magic,
 * byte order or length, the largest length accepted, and memory that grows only with the bytes
 * received. They also check that an empty stream is a clean end rather than an error.
 */
#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "reseau/Trame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace corvane::reseau;
using essai::trame;

namespace
{
    /** A byte stream with the blocking-read contract of the socket: fewer bytes than asked only
        when it has ended. Records how much was asked and how large the payload block grew. */
    struct Flux
    {
        explicit Flux (std::string o) : octets (std::move (o)) {}

        SourceOctets source (const juce::MemoryBlock* observe = nullptr)
        {
            return [this, observe] (void* destination, int nombre)
            {
                // The observed block is sampled before each read, so plusGrandBloc holds the
                // largest size it reached between reads.
                if (observe != nullptr)
                    plusGrandBloc = std::max (plusGrandBloc, observe->getSize());

                // With 5 bytes left and 8 asked, this copies 5 and returns 5, and the next call
                // returns -1 to mark the end.
                const auto n = std::min ((size_t) nombre, octets.size() - position);
                std::copy_n (octets.data() + position, n, static_cast<char*> (destination));
                position += n;
                return n == 0 ? -1 : (int) n;
            };
        }

        std::string octets;
        size_t position = 0;
        size_t plusGrandBloc = 0;
    };

    // The size is passed, so embedded zero bytes are kept and comparisons are byte-exact.
    std::string texte (const juce::MemoryBlock& b) { return { static_cast<const char*> (b.getData()), b.getSize() }; }
}

TEST (Trame, EcrireTrame)
{
    const std::string charge = "{\"type\": \"bienvenue\"}";
    EXPECT_EQ (texte (ecrireTrame (juce::MemoryBlock (charge.data(), charge.size()))), trame (charge));
    // An empty frame is only its 8-byte header: four magic bytes, then a length field of zero.
    EXPECT_EQ (trame ("").substr (0, 8), std::string ("\x56\x52\x4f\x43\0\0\0\0", 8));
}

TEST (Trame, SuiteDeTrames)
{
    // Frames back to back, an empty one between them (skipped), then a clean end.
    Flux flux (trame ("{\"a\": 1}") + trame ("") + trame (std::string ((size_t) longueurMaxTrame, 'x')) + trame ("{}"));
    const auto source = flux.source();
    juce::MemoryBlock charge;

    ASSERT_EQ (lireTrame (source, charge), LectureTrame::message);
    EXPECT_EQ (texte (charge), "{\"a\": 1}");
    // An empty frame reports vide, and reading continues with the next frame.
    EXPECT_EQ (lireTrame (source, charge), LectureTrame::vide);
    ASSERT_EQ (lireTrame (source, charge), LectureTrame::message);
    EXPECT_TRUE (texte (charge) == std::string ((size_t) longueurMaxTrame, 'x'));
    ASSERT_EQ (lireTrame (source, charge), LectureTrame::message);
    EXPECT_EQ (texte (charge), "{}");
    EXPECT_EQ (lireTrame (source, charge), LectureTrame::fin);
}

TEST (Trame, TramesRefusees)
{
    const std::string charge = "{\"type\": \"regler\"}";

    const struct { const char* nom; std::string octets; } cas[] = {
        { "mauvaise magie", trame (charge, 0x434F5257) },
        { "magie en gros-boutiste", trame (charge, 0x56524F43) },
        { "entete de 5 octets", trame (charge).substr (0, 5) },
        { "longueur 0x7FFFFFFF", trame (charge, magieTrame, 0x7fffffff) },
        { "longueur negative", trame (charge, magieTrame, 0x80000000) },
        { "longueur 0xFFFFFFFF", trame (charge, magieTrame, 0xffffffff) },
        { "longueur maximale + 1", trame (std::string ((size_t) longueurMaxTrame + 1, ' ')) },
        { "charge coupee", trame (charge, magieTrame, 100) },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Flux flux (c.octets);
        juce::MemoryBlock bloc;
        EXPECT_EQ (lireTrame (flux.source (&bloc), bloc), LectureTrame::erreur);
        // A refused frame must leave the payload block empty.
        EXPECT_EQ (bloc.getSize(), 0u);
        // Refused on its header: the payload of an oversized frame is never read.
        if (juce::String (c.nom).startsWith ("longueur"))
        {
            // Position 8 means only the header was consumed.
            EXPECT_EQ (flux.position, 8u);
        }
    }
}

TEST (Trame, LongueurMaximaleAcceptee)
{
    Flux flux (trame (std::string ((size_t) longueurMaxTrame, 'a')));
    juce::MemoryBlock charge;
    ASSERT_EQ (lireTrame (flux.source(), charge), LectureTrame::message);
    EXPECT_EQ (charge.getSize(), (size_t) longueurMaxTrame);
}

TEST (Trame, LaMemoireSuitLesOctetsRecus)
{
    // The largest length declared, 1000 bytes sent: the block never grows past one piece.
    Flux flux (trame (std::string (1000, 'a'), magieTrame, (juce::uint32) longueurMaxTrame));
    juce::MemoryBlock charge;
    EXPECT_EQ (lireTrame (flux.source (&charge), charge), LectureTrame::erreur);
    // The block must grow by pieces of at most 64 KiB as bytes arrive, not all at once to the
    // declared length.
    EXPECT_LE (flux.plusGrandBloc, 65536u);
}

TEST (Trame, FluxVide)
{
    Flux flux ({});
    juce::MemoryBlock charge;
    // An end before any header byte counts as fin, while a cut header (the 5-byte case) counts as
    // erreur.
    EXPECT_EQ (lireTrame (flux.source(), charge), LectureTrame::fin);
}
