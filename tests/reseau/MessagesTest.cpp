#include "commun/JuceGtest.h"
#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace corvane::reseau;

namespace
{
    std::string octets (const juce::MemoryBlock& bloc)
    {
        return { static_cast<const char*> (bloc.getData()), bloc.getSize() };
    }

    std::string texte (const juce::var& v) { return octets (ecrireMessage (v)); }

    juce::var lire (const std::string& s) { return lireMessage (juce::MemoryBlock (s.data(), s.size())); }

    std::string imbrication (int niveaux, const std::string& interieur = {})
    {
        return std::string ((size_t) niveaux, '[') + interieur + std::string ((size_t) niveaux, ']');
    }

    /** An object of `n` distinct members, {"m0": 0, "m1": 0, ...}. */
    std::string objetDe (int n)
    {
        std::string s = "{";
        for (int i = 0; i < n; ++i)
            s += (i > 0 ? ", \"m" : "\"m") + std::to_string (i) + "\": 0";
        return s + "}";
    }

    /** True when JUCE's process-wide pool of identifiers holds `nom`. Asking adds it when it is
        absent, as a copy sharing the probe's own text: the pool gives back another text only when
        it held the name already. */
    bool dansLePool (const std::string& nom)
    {
        const juce::String sonde (nom);
        return juce::StringPool::getGlobalPool().getPooledString (sonde).getCharPointer().getAddress()
               != sonde.getCharPointer().getAddress();
    }

    /** An array of `n` zeros. */
    std::string tableauDe (int n)
    {
        std::string s = "[";
        for (int i = 0; i < n; ++i)
            s += i > 0 ? ", 0" : "0";
        return s + "]";
    }
}

//==================================================================================================
// Text form

TEST (TexteJson, Nombres)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // Expected texts follow the rules by hand: whole values in (1e-5, 1e6) keep one decimal, other
    // values there get 15 decimals without trailing zeros, the rest is scientific, shortened.
    const struct { double valeur; const char* attendu; } cas[] = {
        { 4.0, "4.0" },
        { -4.0, "-4.0" },
        { 0.5, "0.5" },
        { (double) 0.3f, "0.300000011920929" },
        { 3.5, "3.5" },
        { 4.25, "4.25" },
        { 0.1, "0.1" },
        { 100.0, "100.0" },
        { 999999.0, "999999.0" },
        { 999999.5, "999999.5" },
        { 123456.75, "123456.75" },
        { -0.001, "-0.001" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 2.0 / 3.0, "0.666666666666667" },
        { 1.5e-5, "0.000015" },
        { 0.0, "0.0" },
        { 1e-5, "1.0e-5" },
        { 1.5e-7, "1.5e-7" },
        { 1e6, "1.0e6" },
        { 2e6, "2.0e6" },
        { 1.2345678e10, "1.2345678e10" },
        { -2.5e-300, "-2.5e-300" },
        { 1e21, "1.0e21" },
        { nan, "null" },
        { inf, "null" },
        { -inf, "null" },
    };

    for (const auto& c : cas)
        EXPECT_EQ (texte (juce::var (c.valeur)), c.attendu) << c.valeur;
}

TEST (TexteJson, EntiersBooleensEtVide)
{
    EXPECT_EQ (texte (juce::var (7)), "7");
    EXPECT_EQ (texte (juce::var (-3)), "-3");
    EXPECT_EQ (texte (juce::var (0x7fffffff)), "2147483647");
    EXPECT_EQ (texte (juce::var ((juce::int64) 1 << 40)), "1099511627776");
    EXPECT_EQ (texte (juce::var (true)), "true");
    EXPECT_EQ (texte (juce::var (false)), "false");
    EXPECT_EQ (texte (juce::var()), "null");
    EXPECT_EQ (texte (juce::var::undefined()), "null");
}

TEST (TexteJson, Chaines)
{
    const struct { const char* utf8; std::string attendu; } cas[] = {
        { "abc", "\"abc\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "l1\nl2\tt\rr\bb\ff", "\"l1\\nl2\\tt\\rr\\bb\\ff\"" },
        { "\x01\x1f", "\"\\u0001\\u001f\"" },
        { "\x7f", "\"\x7f\"" },
        // Non-ASCII characters travel as their UTF-8 bytes, never as \u escapes.
        { "Voix \xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xa4", "\"Voix \xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xa4\"" },
    };

    for (const auto& c : cas)
        EXPECT_EQ (texte (juce::String::fromUTF8 (c.utf8)), c.attendu) << c.utf8;
}

TEST (TexteJson, ObjetsEtTableauxDansLOrdre)
{
    juce::Array<juce::var> liste { 1, 2.5, "x", juce::var (juce::Array<juce::var>()), creerObjet ({}) };

    const auto message = creerObjet ({ { "type", "essai" },
                                       { "z", 1 },
                                       { "a", liste },
                                       { "o", creerObjet ({ { "k", juce::var() } }) } });

    EXPECT_EQ (texte (message), R"({"type": "essai", "z": 1, "a": [1, 2.5, "x", [], {}], "o": {"k": null}})");
    EXPECT_EQ (texte (juce::var (juce::Array<juce::var>())), "[]");
    EXPECT_EQ (texte (creerObjet ({ { nullptr, 1 } })), R"({"": 1})");
    EXPECT_EQ (texte (creerObjet ({ { "", 2 } })), R"({"": 2})");
}

TEST (TexteJson, TrameDeMesures)
{
    const auto message = creerObjet ({ { "type", "mesures" }, { "reduction", 3.5 }, { "reductionCrete", 4.25 } });

    const auto charge = ecrireMessage (message);
    EXPECT_EQ (octets (charge), R"({"type": "mesures", "reduction": 3.5, "reductionCrete": 4.25})");
    EXPECT_EQ (charge.getSize(), 61u);

    const auto t = octets (ecrireTrame (charge));
    ASSERT_EQ (t.size(), 69u);
    EXPECT_EQ (t.substr (0, 8), std::string ("\x56\x52\x4f\x43\x3d\x00\x00\x00", 8));
    EXPECT_EQ (t.substr (8), octets (charge));
}

TEST (TexteJson, RelireDonneLeMemeTexte)
{
    juce::Array<juce::var> parametres { creerObjet ({ { "id", "seuil" }, { "valeur", (double) 0.3f }, { "pas", 0x7fffffff } }) };
    const auto bonjour = creerObjet ({ { "type", "bonjour" },
                                       { "piste", juce::String::fromUTF8 ("Chœur \"lead\"\n") },
                                       { "parametres", parametres } });

    const auto premier = texte (bonjour);
    EXPECT_EQ (texte (lire (premier)), premier);
}

//==================================================================================================
// Reading

TEST (LireMessage, Table)
{
    enum Attendu { vide, objet, tableau };

    const struct { const char* nom; std::string entree; Attendu attendu; } cas[] = {
        { "objet", R"({"type": "regler"})", objet },
        { "blancs devant", " \n\t{\"a\": 1}", objet },
        { "tableau", "[1, 2]", tableau },
        { "chaine seule", "\"texte\"", vide },
        { "nombre seul", "42", vide },
        { "vide", "", vide },
        { "incomplet", "{\"a\":", vide },
        { "NaN en texte", R"({"type": "regler", "parametre": "gain", "brut": NaN})", vide },
        { "octet invalide", "{\"type\": \"\xff\"}", vide },
        { "forme trop longue", "{\"type\": \"\xc0\xaf\"}", vide },
        { "surrogat", "{\"type\": \"\xed\xa0\x80\"}", vide },
        { "au-dela de U+10FFFF", "{\"type\": \"\xf4\x90\x80\x80\"}", vide },
        { "sequence coupee", "{\"type\": \"\xe2\x82", vide },
        { "UTF-8 valide", "{\"piste\": \"\xc3\xa9\xf0\x9f\x8e\xa4\"}", objet },
        { "termine par NUL", std::string ("{\"type\": \"bienvenue\"}\0", 22), objet },
        { "NUL dans une chaine", std::string ("{\"type\": \"x\0\"}", 14), vide },
        { "32 niveaux", imbrication (32), tableau },
        { "33 niveaux", imbrication (33), vide },
        { "crochets dans une chaine", "[\"" + std::string (100, '[') + "\"]", tableau },
        { "guillemet dans une chaine simple", "['\"', " + imbrication (40) + "]", vide },
        { "cle entre guillemets simples", R"({'type': "regler"})", vide },
        { "virgule finale", R"({"type": "regler",})", objet },
        { "entier de 18 chiffres", R"({"n": 123456789012345678})", objet },
        { "entier de 19 chiffres", R"({"n": 1234567890123456789})", vide },
        { "moins blanc chiffre", R"({"n": - 5})", objet },
        { "exposant negatif", R"({"n": 1.5e-7})", objet },
        { "exposant de 9 chiffres", R"({"n": 1.5e-123456789})", objet },
        { "longue fraction", R"({"n": 0.1234567890123456789012345})", objet },
        // JUCE's parser inserts each member with a linear search: members and elements are counted
        // at every level before it runs.
        { "objet de 256 membres", objetDe (256), objet },
        { "objet de 257 membres", objetDe (257), vide },
        { "257 membres plus bas", "{\"a\": [" + objetDe (257) + "]}", vide },
        { "tableau de 256 elements", tableauDe (256), tableau },
        { "tableau de 257 elements", tableauDe (257), vide },
        { "257 elements plus bas", "{\"a\": " + tableauDe (257) + "}", vide },
        { "virgules dans une chaine", "[\"" + std::string (1000, ',') + "\"]", tableau },
        { "256 membres dans chacun de deux objets", "[" + objetDe (256) + ", " + objetDe (256) + "]", tableau },
        // A key given twice has its two values compared, arrays element by element, and a string
        // compared with a number is read as one, its exponent into an int; every unknown key has
        // the same name. A string inside an array may not hold an exponent of 10 digits.
        { "exposant demesure en texte, a cote d'un regler",
          R"({"type": "regler", "parametre": "mix", "valeur": 0.5, "a": ["1e4444444444"], "b": [0.5]})", vide },
        { "exposant negatif demesure en texte", R"({"a": ["-2.5E-99999999999"], "b": [0.5]})", vide },
        { "exposant demesure, un niveau plus bas", R"({"a": [[" 1e+0004444444444"]], "b": [[0.5]]})", vide },
        { "cle connue donnee deux fois", R"({"parametre": ["1e4444444444"], "parametre": [0.5]})", vide },
        { "exposant ecrit avec \\u", R"({"a": ["1\u00654444444444"], "b": [0.5]})", vide },
        { "exposant ecrit avec un echappement simple", R"({"a": ["1\e\4444444444"], "b": [0.5]})", vide },
        { "exposant de 9 chiffres en texte", R"({"a": ["1e444444444"], "b": [0.5]})", objet },
        { "zeros de tete d'un exposant en texte", R"({"a": ["1e-0000000000444444444"], "b": [0.5]})", objet },
        { "longs chiffres sans exposant en texte", R"({"a": ["12345678901234567890"], "b": [0.5]})", objet },
        { "exposant demesure hors d'un tableau", R"({"type": "piste", "piste": "1e4444444444"})", objet },
        { "exposant demesure dans un objet d'un tableau", R"({"parametres": [{"nom": "1e4444444444"}]})", objet },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto v = lire (c.entree);
        switch (c.attendu)
        {
            case vide:    EXPECT_TRUE (v.isVoid()) << v.toString(); break;
            case objet:   EXPECT_NE (v.getDynamicObject(), nullptr); break;
            case tableau: EXPECT_TRUE (v.isArray()); break;
        }
    }
}

TEST (LireMessage, Valeurs)
{
    EXPECT_EQ (lire ("{\"piste\": \"\xc3\xa9\xf0\x9f\x8e\xa4\"}")["piste"].toString(), juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x8e\xa4"));
    EXPECT_EQ ((juce::int64) lire (R"({"brut": 123456789012345678})")["brut"], 123456789012345678LL);
    EXPECT_NEAR ((double) lire (R"({"valeur": 0.1234567890123456789012345})")["valeur"], 0.123456789012345678, 1e-17);

    // JUCE reads an out-of-range exponent as an infinity: it reaches the message as a number, and
    // only a finite one may ever set a parameter (checked by the member).
    const auto infini = lire (R"({"brut": 1e999})")["brut"];
    EXPECT_TRUE (infini.isDouble());
    EXPECT_FALSE (std::isfinite ((double) infini));
}

TEST (LireMessage, ClesInconnuesRenommees)
{
    // Names of the members of an object, in order.
    const auto cles = [] (const juce::var& v)
    {
        juce::StringArray noms;
        if (auto* o = v.getDynamicObject())
            for (const auto& p : o->getProperties())
                noms.add (p.name.toString());
        return noms.joinIntoString (" ");
    };

    // A "regler" decorated with keys of the sender's own still carries what the member reads.
    const auto regler = lire (R"({"type": "regler", "numero": 7, "parametre": "gain", "brut": 12.5, "x": {"y": 1}})");
    EXPECT_EQ (cles (regler), "type _ parametre brut");
    EXPECT_EQ (regler["parametre"].toString(), "gain");
    EXPECT_EQ ((double) regler["brut"], 12.5);

    const struct { const char* nom; std::string entree; const char* attendu; } cas[] = {
        { "toutes connues", R"({"type": "bonjour", "id": "a", "piste": "p", "logiciel": "l", "plugin": "Velto", "role": "plugin", "version": "1"})",
          "type id piste logiciel plugin role version" },
        { "enregistrement", R"({"id": "seuil", "nom": "Threshold", "valeur": 0.5, "brut": -20, "texte": "-20.0 dB", "pas": 0})",
          "id nom valeur brut texte pas" },
        { "mesures", R"({"type": "mesures", "reduction": 1, "reductionCrete": 2})", "type reduction reductionCrete" },
        { "valeur entre guillemets simples", R"({"type": 'a" : 1', "zz": 2})", "type _" },
        { "blancs avant les deux-points", "{\"type\" \n\t: 1, \"zz\"  : 2}", "type _" },
        { "cle ecrite avec un echappement", R"({"typ\u0065": 1})", "_" },
        { "deux-points dans une valeur", R"({"type": "a:b", "piste": "x\":y"})", "type piste" },
        { "casse differente", R"({"Type": 1})", "_" },
        { "prefixe d'une cle", R"({"typ": 1, "types": 2})", "_" },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        EXPECT_EQ (cles (lire (c.entree)), c.attendu);
    }

    // Nested objects too: every key of every level goes through the same rule.
    const auto imbrique = lire (R"({"parametres": [{"id": "gain", "inconnue": 1}]})");
    EXPECT_EQ (cles (imbrique["parametres"][0]), "id _");

    // Strings anywhere else are values, read as they are written.
    const std::string valeurs = R"({"type": "zz", "parametres": ["zz", "yy", {"id": "zz", "nom": [{}, "yy"]}, []], "piste": "ww"})";
    EXPECT_EQ (texte (lire (valeurs)), valeurs);
}

TEST (LireMessage, AucuneCleDuPairNeDevientUnIdentifiant)
{
    // JUCE's parser makes a key's identifier as soon as it has read its string, before it looks
    // for the colon, and the process-wide pool keeps it when the frame is then refused. Each case
    // puts a name never seen before (@) where the parser reads a key (`lu` is what the parser
    // reads before the name, once the escapes are decoded). The pool is swept first, so
    // that it cannot sweep itself (every 30 s) between the reading and the question.
    const struct { const char* nom; std::string modele; const char* lu = ""; } cas[] = {
        { "suivie de deux-points", R"({"type": "regler", "@": 1})" },
        { "suivie de la fin de l'objet", R"({"type": "regler", "parametre": "mix", "@"})" },
        { "suivie d'une virgule", R"({"@", "type": "regler"})" },
        { "suivie d'un autre caractere", R"({"type": "regler", "@" 1})" },
        { "suivie de blancs puis de la fin", "{\"type\": \"regler\", \"@\" \n\t\r " },
        { "suivie de la fin", R"({"type": "regler", "@")" },
        { "seule apres l'accolade", R"({"@")" },
        { "apres l'accolade et des blancs", "{ \n\t\"@\"}" },
        { "avant une virgule finale", R"({"type": "regler", "@",})" },
        { "ecrite avec un echappement", R"({"type": "regler", "\u0040@"})", "@" },
        { "objet imbrique", R"({"type": "regler", "x": {"a": {"@"}}})" },
        { "apres un objet imbrique", R"({"x": {"a": 1}, "@"})" },
        { "objet dans un tableau", R"({"type": "parametres", "parametres": [{"id": "gain"}, {"@"}]})" },
        { "objet dans un tableau au sommet", R"([1, "a", {"@" ])" },
        { "tableaux imbriques", R"([[[{"type": 1, "@"}]]])" },
        { "apres une chaine qui tient des separateurs", R"({"type": "a, {b} [c]", "@"})" },
        { "apres une chaine entre guillemets simples", R"({"type": 'x", "y', "@"})" },
        { "apres un guillemet echappe", R"({"type": "a\", \"b", "@"})" },
        { "apres un nombre", R"({"brut": -1.5e3, "@"})" },
        { "apres un litteral", R"({"brut": true, "@"})" },
        { "apres un tableau", R"({"piste": [1, "x", {}], "@"})" },
    };

    // The question itself sees what the parser leaves behind.
    juce::StringPool::getGlobalPool().garbageCollect();
    EXPECT_TRUE (juce::JSON::parse (R"({"type": "regler", "temoinSansDeuxPoints"})").isVoid());
    ASSERT_TRUE (dansLePool ("temoinSansDeuxPoints"));

    int numero = 0;
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto nom = "cleDuPair" + std::to_string (++numero);
        auto texte = c.modele;
        texte.replace (texte.find ('@'), 1, nom);

        juce::StringPool::getGlobalPool().garbageCollect();
        lire (texte);
        EXPECT_FALSE (dansLePool (c.lu + nom)) << texte;
    }
}

TEST (LireMessage, SeulsLesQuatreBlancsDuJsonSeparent)
{
    // JUCE's parser skips whatever iswspace accepts, which in a UTF-8 locale (a GUI host's)
    // includes blanks that JSON does not. A key followed by one of them before its colon would
    // escape the renaming of unknown keys and stay in the process-wide pool of identifiers.
    const struct { const char* nom; const char* octets; } blancs[] = {
        { "U+3000", "\xe3\x80\x80" }, { "U+2028", "\xe2\x80\xa8" }, { "U+2029", "\xe2\x80\xa9" },
        { "U+1680", "\xe1\x9a\x80" }, { "U+2000", "\xe2\x80\x80" }, { "U+2006", "\xe2\x80\x86" },
        { "U+200A", "\xe2\x80\x8a" }, { "U+205F", "\xe2\x81\x9f" }, { "U+0085", "\xc2\x85" },
        { "U+00A0", "\xc2\xa0" }, { "U+FEFF", "\xef\xbb\xbf" }, { "tabulation verticale", "\x0b" },
        { "saut de page", "\x0c" }, { "U+001F", "\x1f" },
    };

    const std::string avantLesDeuxPoints = R"({"type": "regler", "k918273")";
    const std::string suite = R"(: 1, "parametre": "gain", "brut": 5})";

    const auto localeAvant = std::string (std::setlocale (LC_ALL, nullptr));

    for (const auto* locale : { "C.UTF-8", "C" })
    {
        SCOPED_TRACE (locale);
        ASSERT_NE (std::setlocale (LC_ALL, locale), nullptr);

        for (const auto& b : blancs)
        {
            SCOPED_TRACE (b.nom);
            EXPECT_TRUE (lire (avantLesDeuxPoints + b.octets + suite).isVoid());
            EXPECT_TRUE (lire (R"({"type":)" + std::string (b.octets) + R"("regler"})").isVoid());
            EXPECT_TRUE (lire (b.octets + std::string (R"({"type": "regler"})")).isVoid());
        }

        // The four blanks of JSON still separate anything, and the key is still renamed.
        const auto regler = lire (avantLesDeuxPoints + " \t\r\n" + suite);
        ASSERT_NE (regler.getDynamicObject(), nullptr);
        EXPECT_FALSE (regler.hasProperty ("k918273"));
        EXPECT_EQ (regler["parametre"].toString(), "gain");

        // Inside a string, any character is text.
        EXPECT_EQ (lire ("{\"piste\": \"a\xe3\x80\x80" "b\"}")["piste"].toString(), juce::String::fromUTF8 ("a\xe3\x80\x80" "b"));
    }

    std::setlocale (LC_ALL, localeAvant.c_str());
}

TEST (TypeMessage, Table)
{
    EXPECT_EQ (typeMessage (lire (R"({"type": "regler"})")), "regler");
    EXPECT_EQ (typeMessage (lire (R"({"a": 1})")), "");
    EXPECT_EQ (typeMessage (lire (R"(["type", "regler"])")), "");
    EXPECT_EQ (typeMessage (juce::var()), "");
    EXPECT_EQ (typeMessage (lire (R"({"type": 5})")), "5");
}
