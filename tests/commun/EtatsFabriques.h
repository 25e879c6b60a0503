#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Saved states built by hand, as a damaged or hostile project would hold them. Header only: the
    host test, which does not link the plug-in's code, uses it too. */
namespace essai
{
    /** A state block around any text, parsed or not: the framework's header (magic number and
        length, little-endian), the text, a zero, then `apresLeZero`, which the length covers
        with the text when it is not empty. */
    inline juce::MemoryBlock blocTexte (const std::string& texte, const std::string& apresLeZero = {})
    {
        juce::MemoryBlock bloc;
        juce::MemoryOutputStream flux (bloc, false);
        flux.writeInt (0x21324356);
        flux.writeInt (static_cast<int> (texte.size() + (apresLeZero.empty() ? 0 : 1 + apresLeZero.size())));
        flux.write (texte.data(), texte.size());
        flux.writeByte (0);
        flux.write (apresLeZero.data(), apresLeZero.size());
        return bloc;
    }

    inline std::string repeter (const std::string& motif, int fois)
    {
        std::string texte;
        for (int i = 0; i < fois; ++i)
            texte += motif;
        return texte;
    }

    /** The root of a state restoring "seuil" at -5 dB, then `milieu`, then the root's end. */
    inline std::string etatAvec (const std::string& attributsRacine, const std::string& milieu)
    {
        return R"(<?xml version="1.0" encoding="UTF-8"?><VELTO)" + attributsRacine + R"(><PARAM id="seuil" value="-5"/>)"
               + milieu + "</VELTO>";
    }

    /** `niveaux` nested elements after an opening that a byte-by-byte scan of quotes misreads,
        closed by `fermeture`. */
    inline std::string apresOuverture (const std::string& ouverture, const std::string& fermeture, int niveaux)
    {
        return etatAvec ({}, ouverture + repeter ("<b>", niveaux) + repeter ("</b>", niveaux) + fermeture);
    }

    struct Ouverture
    {
        const char* nom;
        const char* ouverture;
        const char* fermeture;
    };

    /** Openings that JUCE's XML parser reads differently from a scan of the bytes and quotes: a
        comment inside a tag (skipped there as white space) holding a quote; an unquoted
        attribute value (the element ends before it); a broken UTF-8 lead byte that takes the
        quote after it along. */
    inline const Ouverture ouverturesTrompeuses[] = {
        { "comment holding a quote inside a tag", R"(<a <!-- " -->>)", "</a>" },
        { "unquoted attribute value", R"(<a x=y">)", "" },
        { "invalid UTF-8 swallowing a quote", "<a x=\"\xC1\"\">", "</a>" },
    };
}
