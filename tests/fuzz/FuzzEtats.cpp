// libFuzzer target: a saved state handed over by a host, read as the plug-in reads it (the checks,
// the framework's XML parser, the tree rebuilt from what it gives), and each accepted state saved
// again as the plug-in saves it.
//
// Checked by the fuzzer itself: no crash, no sanitizer report, no allocation above its malloc
// limit, no input that takes longer than its timeout (the parser can loop for ever). Checked here:
// an accepted state is the small tree the parameter tree reads (one "PARAM" per known id, at most
// once, with a finite value or none), and saving it gives a block that reads back into the same
// tree.

#include "processeur/EtatSauve.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <set>

namespace
{
    const juce::Identifier typeEtat { "VELTO" };

    bool parametreConnu (const juce::String& id)
    {
        static const juce::StringArray ids { "seuil", "ratio", "attaque", "relache", "gain", "mode",
                                             "compression", "mix", "filtre", "externe", "vu" };
        return ids.contains (id);
    }

    /** The block the plug-in writes for a tree: the framework's envelope around its XML on one line. */
    juce::MemoryBlock bloc (const juce::ValueTree& etat)
    {
        juce::MemoryBlock resultat;
        {
            juce::MemoryOutputStream flux (resultat, false);
            flux.writeInt (0x21324356);
            flux.writeInt (0);
            etat.createXml()->writeTo (flux, juce::XmlElement::TextFormat().singleLine());
            flux.writeByte (0);
        }
        static_cast<juce::uint32*> (resultat.getData())[1]
            = juce::ByteOrder::swapIfBigEndian ((juce::uint32) resultat.getSize() - 9);
        return resultat;
    }

    juce::ValueTree resauver (const juce::ValueTree& etat)
    {
        const auto b = bloc (etat);
        return etatSauve::lire (b.getData(), (int) b.getSize(), typeEtat, parametreConnu);
    }

    void verifier (const juce::ValueTree& etat)
    {
        if (! etat.isValid())
            return;

        if (etat.getType() != typeEtat || etat.getNumProperties() != 0)
            std::abort();

        std::set<juce::String> vus;
        for (const auto& parametre : etat)
        {
            const auto id = parametre["id"].toString();
            if (parametre.getType().toString() != "PARAM" || ! parametreConnu (id) || ! vus.insert (id).second
                || parametre.getNumChildren() != 0)
                std::abort();

            const auto& valeur = parametre["value"];
            if (parametre.getNumProperties() != (valeur.isVoid() ? 1 : 2)
                || ! (valeur.isVoid() || (valeur.isDouble() && std::isfinite ((double) valeur))))
                std::abort();
        }

        // Saved again, it reads back with the same ids in the same order and the same values, up
        // to the 15 significant digits the framework writes a double with; saved once more, it
        // reads back exactly.
        const auto relu = resauver (etat);
        if (relu.getNumChildren() != etat.getNumChildren())
            std::abort();

        for (int i = 0; i < etat.getNumChildren(); ++i)
        {
            const auto a = etat.getChild (i), b = relu.getChild (i);
            if (a["id"] != b["id"] || a["value"].isVoid() != b["value"].isVoid())
                std::abort();

            const auto x = (double) a["value"], y = (double) b["value"];
            if (std::abs (x - y) > 1e-13 * std::abs (x))
                std::abort();
        }

        if (! resauver (relu).isEquivalentTo (relu))
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* donnees, std::size_t taille)
{
    if (taille > (std::size_t) std::numeric_limits<int>::max() - 9)
        return 0;

    // The same bytes as the text inside a well-formed envelope, so that every input reaches the
    // checks and the parser.
    juce::MemoryBlock enveloppe;
    {
        juce::MemoryOutputStream flux (enveloppe, false);
        flux.writeInt (0x21324356);
        flux.writeInt ((int) taille);
        flux.write (donnees, taille);
        flux.writeByte (0);
    }

    // The parser's idea of a blank and of a letter follows the locale, and a host may run under a
    // UTF-8 one: both are tried.
    static const auto localeUtf8 = ::newlocale (LC_ALL_MASK, "C.UTF-8", nullptr);

    for (const auto locale : { LC_GLOBAL_LOCALE, localeUtf8 })
    {
        if (locale == nullptr)
            continue;
        ::uselocale (locale);

        // The bytes as a whole block, as a host hands it over, then as a text.
        verifier (etatSauve::lire (donnees, (int) taille, typeEtat, parametreConnu));
        verifier (etatSauve::lire (enveloppe.getData(), (int) enveloppe.getSize(), typeEtat, parametreConnu));
    }

    ::uselocale (LC_GLOBAL_LOCALE);
    return 0;
}
