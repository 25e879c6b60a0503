#include "processeur/EtatSauve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace etatSauve
{
    namespace
    {
        constexpr juce::uint32 magiqueXml = 0x21324356;

        /** The text of the block, as bytes: [debut, fin); empty when the envelope reads no XML.
            The text is what the parser reads: the bytes the envelope's length covers, up to the
            first zero among them, where a juce::String ends. */
        struct Octets
        {
            const juce::uint8* debut = nullptr;
            const juce::uint8* fin = nullptr;
        };

        Octets octetsDuTexte (const void* donnees, int tailleOctets)
        {
            if (donnees == nullptr || tailleOctets <= 8 || juce::ByteOrder::littleEndianInt (donnees) != magiqueXml)
                return {};

            const auto longueur = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (donnees, 4)));
            if (longueur <= 0)
                return {};

            const auto* texte = static_cast<const juce::uint8*> (donnees) + 8;
            const auto* finEnveloppe = texte + juce::jmin (tailleOctets - 8, longueur);
            return { texte, std::find (texte, finEnveloppe, static_cast<juce::uint8> (0)) };
        }

        /** True when [debut, fin) is well-formed UTF-8: no stray or missing continuation byte, no
            overlong form, nothing beyond U+10FFFF and no surrogate. The framework's decoder is
            lenient: it would read an overlong form or a lone continuation byte as '<', or skip a
            quote after a broken lead byte, so that the text it parses would not be the one
            checked here. */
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

        bool contient (const juce::uint8* debut, const juce::uint8* fin, const char* motif)
        {
            return std::search (debut, fin, motif, motif + std::strlen (motif)) != fin;
        }

        /** The checks made on the text [debut, fin) before the parser sees it. */
        bool texteRaisonnable (const juce::uint8* debut, const juce::uint8* fin)
        {
            if (! utf8BienForme (debut, fin))
                return false;

            if (std::count (debut, fin, static_cast<juce::uint8> ('<')) > chevronsMax)
                return false;

            // A document type declaration: its entities would add elements, and read files,
            // beyond what the count sees. The framework never writes one.
            if (contient (debut, fin, "<!DOCTYPE"))
                return false;

            // A processing instruction: the parser skips one as if it were blank, and inside an
            // element it then finds text, rolls back to before the instruction for it, meets its
            // '<' and starts again from the same place, for ever. The framework writes none but
            // the declaration, which leads its text.
            const char declaration[] = "<?xml";
            const bool declare = fin - debut >= 5 && std::equal (declaration, declaration + 5, debut);
            if (contient (declare ? debut + 1 : debut, fin, "<?"))
                return false;

            // Every '&' must begin a reference that ends, with a ';' before any '<'. The parser
            // reads what follows an '&' up to the next ';' as a name and, for a name it does not
            // know, gives the name itself, which it parses again as markup when it starts with a
            // '<': in that copy, or at the end of what it reads (its first zero byte), a
            // hexadecimal reference with no ';' ("&#x" and its digits) makes it step over the
            // terminating zero and read beyond the text. Velto writes only "&amp;", "&lt;",
            // "&gt;", "&quot;", "&apos;" and decimal references.
            bool referenceOuverte = false;
            for (auto* p = debut; p != fin; ++p)
            {
                if (*p == '&')
                    referenceOuverte = true;
                else if (*p == ';')
                    referenceOuverte = false;
                else if (*p == '<' && referenceOuverte)
                    return false;
            }

            return ! referenceOuverte;
        }

        /** True when the trimmed text, taken as a whole, is a decimal number: a sign, digits with
            at most one point (at least one digit), and an optional exponent of at most 9 digits
            after its leading zeros. The framework reads an exponent into an int, which 10 such
            digits can overflow; no value that needs more is finite and non-zero anyway. */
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
                while (*p == '0')
                    ++p;
                int chiffresExposant = 0;
                for (; p.isDigit(); ++p)
                    ++chiffresExposant;
                if (chiffresExposant > 9)
                    return false;
            }

            return p.isEmpty();
        }

        /** True when one attribute name appears twice: the parameter tree would check one value
            and restore the other. */
        bool attributRepete (const juce::XmlElement& element)
        {
            std::set<juce::String> noms;
            for (int i = 0; i < element.getNumAttributes(); ++i)
                if (! noms.insert (element.getAttributeName (i)).second)
                    return true;
            return false;
        }

        /** What is kept of a parsed state: what the parameter tree reads of it and nothing else.
            Text, other attributes and elements naming no parameter are left out: the loaded
            state then always saves into one as small as the states Velto writes, which loads
            again with the same values. */
        juce::ValueTree etatRetenu (const juce::XmlElement& racine, const juce::Identifier& type,
                                    const std::function<bool (const juce::String&)>& parametreConnu)
        {
            std::map<juce::String, const juce::XmlElement*> derniers;
            for (auto* enfant : racine.getChildIterator())
            {
                const auto id = enfant->getStringAttribute ("id");
                if (parametreConnu (id) && ! attributRepete (*enfant))
                    derniers[id] = enfant;
            }

            juce::ValueTree etat (type);
            for (auto* enfant : racine.getChildIterator())
            {
                const auto id = enfant->getStringAttribute ("id");
                const auto dernier = derniers.find (id);
                if (dernier == derniers.end() || dernier->second != enfant)
                    continue;

                juce::ValueTree parametre ("PARAM");
                parametre.setProperty ("id", id, nullptr);

                // Only a text that passed the check is read as a number.
                const auto texte = enfant->getStringAttribute ("value").trim();
                if (estNombreDecimal (texte))
                    if (const auto valeur = texte.getDoubleValue(); std::isfinite (valeur))
                        parametre.setProperty ("value", valeur, nullptr);

                etat.appendChild (parametre, nullptr);
            }

            return etat;
        }
    }

    juce::ValueTree lire (const void* donnees, int tailleOctets, const juce::Identifier& type,
                          const std::function<bool (const juce::String&)>& parametreConnu)
    {
        if (tailleOctets > tailleMax)
            return {};

        const auto texte = octetsDuTexte (donnees, tailleOctets);
        if (texte.debut == nullptr || ! texteRaisonnable (texte.debut, texte.fin))
            return {};

        // The very bytes just checked, as the framework's envelope gives them to its parser.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (texte.debut),
                                                                 static_cast<int> (texte.fin - texte.debut)));
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
            return {};

        return etatRetenu (*xml, type, parametreConnu);
    }
}
