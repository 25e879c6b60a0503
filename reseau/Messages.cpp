#include "reseau/Messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace corvane::reseau
{
    namespace
    {
        //==========================================================================================
        // Writing

        /** Deeper values are written as null: our messages are shallow, and a value built by hand
            with a cycle must not recurse for ever. */
        constexpr int profondeurMaxEcriture = 64;

        void ajouterEchappement (std::string& sortie, juce::uint32 code)
        {
            constexpr const char* chiffres = "0123456789abcdef";
            sortie += "\\u";
            for (int decalage = 12; decalage >= 0; decalage -= 4)
                sortie += chiffres[(code >> decalage) & 0xf];
        }

        void ajouterUtf8 (std::string& sortie, juce::uint32 code)
        {
            if (code < 0x80)
            {
                sortie += (char) code;
            }
            else if (code < 0x800)
            {
                sortie += (char) (0xc0 | (code >> 6));
                sortie += (char) (0x80 | (code & 0x3f));
            }
            else if (code < 0x10000)
            {
                sortie += (char) (0xe0 | (code >> 12));
                sortie += (char) (0x80 | ((code >> 6) & 0x3f));
                sortie += (char) (0x80 | (code & 0x3f));
            }
            else
            {
                sortie += (char) (0xf0 | (code >> 18));
                sortie += (char) (0x80 | ((code >> 12) & 0x3f));
                sortie += (char) (0x80 | ((code >> 6) & 0x3f));
                sortie += (char) (0x80 | (code & 0x3f));
            }
        }

        void ecrireChaine (std::string& sortie, const juce::String& texte)
        {
            sortie += '"';

            for (auto p = texte.getCharPointer();;)
            {
                const auto c = (juce::uint32) p.getAndAdvance();

                switch (c)
                {
                    case 0:    sortie += '"'; return;
                    case '"':  sortie += "\\\""; break;
                    case '\\': sortie += "\\\\"; break;
                    case '\b': sortie += "\\b"; break;
                    case '\t': sortie += "\\t"; break;
                    case '\n': sortie += "\\n"; break;
                    case '\f': sortie += "\\f"; break;
                    case '\r': sortie += "\\r"; break;

                    default:
                        if (c < 0x20)
                            ajouterEchappement (sortie, c);
                        else if (c >= 0xd800 && c <= 0xdfff)
                            ajouterEchappement (sortie, c); // a lone surrogate has no UTF-8 form
                        else if (c > 0x10ffff)
                            ajouterUtf8 (sortie, 0xfffd);
                        else
                            ajouterUtf8 (sortie, c);
                        break;
                }
            }
        }

        /** Keeps the digits up to the last non-zero decimal, and at least one decimal. */
        std::string sansZerosFinaux (std::string chiffres)
        {
            const auto point = chiffres.find ('.');
            if (point == std::string::npos)
                return chiffres + ".0";

            auto fin = chiffres.find_last_not_of ('0');
            if (fin == point)
                ++fin;

            chiffres.erase (fin + 1);
            return chiffres;
        }

        void ecrireNombre (std::string& sortie, double valeur)
        {
            if (! std::isfinite (valeur))
            {
                sortie += "null";
                return;
            }

            char tampon[64];
            const auto fin = std::end (tampon);
            const auto grandeur = std::abs (valeur);

            if (grandeur > 1e-5 && grandeur < 1e6)
            {
                const bool entier = valeur == std::floor (valeur);
                const auto r = std::to_chars (tampon, fin, valeur, std::chars_format::fixed, entier ? 1 : 15);
                sortie += entier ? std::string (tampon, r.ptr) : sansZerosFinaux ({ tampon, r.ptr });
                return;
            }

            // d.ddddddddddddddde[+-]xx
            const auto r = std::to_chars (tampon, fin, valeur, std::chars_format::scientific, 15);
            const std::string texte (tampon, r.ptr);
            const auto e = texte.find ('e');

            sortie += sansZerosFinaux (texte.substr (0, e));

            auto exposant = texte.substr (e + 1);
            const bool negatif = exposant[0] == '-';
            exposant.erase (0, exposant.find_first_not_of ("+-"));
            exposant.erase (0, exposant.find_first_not_of ('0'));

            if (! exposant.empty())
                sortie += (negatif ? "e-" : "e") + exposant;
        }

        void ecrireValeur (std::string& sortie, const juce::var& valeur, int profondeur)
        {
            if (valeur.isString())
            {
                ecrireChaine (sortie, valeur.toString());
            }
            else if (valeur.isBool())
            {
                sortie += (bool) valeur ? "true" : "false";
            }
            else if (valeur.isInt() || valeur.isInt64())
            {
                sortie += std::to_string ((juce::int64) valeur);
            }
            else if (valeur.isDouble())
            {
                ecrireNombre (sortie, (double) valeur);
            }
            else if (profondeur >= profondeurMaxEcriture)
            {
                sortie += "null";
            }
            else if (const auto* tableau = valeur.getArray())
            {
                sortie += '[';
                for (int i = 0; i < tableau->size(); ++i)
                {
                    if (i > 0)
                        sortie += ", ";
                    ecrireValeur (sortie, tableau->getReference (i), profondeur + 1);
                }
                sortie += ']';
            }
            else if (auto* objet = valeur.getDynamicObject())
            {
                sortie += '{';
                bool premier = true;
                for (const auto& propriete : objet->getProperties())
                {
                    if (! premier)
                        sortie += ", ";
                    premier = false;

                    ecrireChaine (sortie, propriete.name.toString());
                    sortie += ": ";
                    ecrireValeur (sortie, propriete.value, profondeur + 1);
                }
                sortie += '}';
            }
            else
            {
                // void, undefined, methods, binary data: nothing JSON can hold
                sortie += "null";
            }
        }

        std::string texteOctets (const juce::var& valeur)
        {
            std::string sortie;
            ecrireValeur (sortie, valeur, 0);
            return sortie;
        }

        //==========================================================================================
        // Reading

        /** Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no
            sequence cut by the end. JUCE's own check lets some of these through and its decoder
            then reads past the end of the block. */
        bool utf8Valide (const juce::uint8* octets, size_t taille)
        {
            size_t i = 0;

            while (i < taille)
            {
                const auto o = octets[i];

                if (o < 0x80)
                {
                    ++i;
                    continue;
                }

                int suite = 0;
                juce::uint32 code = 0, minimum = 0;

                if ((o & 0xe0) == 0xc0)      { suite = 1; code = o & 0x1fu; minimum = 0x80; }
                else if ((o & 0xf0) == 0xe0) { suite = 2; code = o & 0x0fu; minimum = 0x800; }
                else if ((o & 0xf8) == 0xf0) { suite = 3; code = o & 0x07u; minimum = 0x10000; }
                else                         return false;

                if (taille - i <= (size_t) suite)
                    return false;

                for (int k = 1; k <= suite; ++k)
                {
                    const auto c = octets[i + (size_t) k];
                    if ((c & 0xc0) != 0x80)
                        return false;
                    code = (code << 6) | (c & 0x3fu);
                }

                if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                    return false;

                i += (size_t) suite + 1;
            }

            return true;
        }

        bool estChiffre (char c) { return c >= '0' && c <= '9'; }

        /** The only blanks JSON allows between tokens. */
        bool estBlancJson (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        /** Most digits, after its leading zeros, of an exponent JUCE reads: it accumulates them in
            an int, which 10 of them can overflow. */
        constexpr int chiffresExposantMax = 9;

        /** True when the string whose text (as written, between its quotes) runs from `debut` to
            `fin` could hold, once its escapes are decoded as JUCE's parser decodes them, an
            exponent that JUCE's number reading cannot hold: an 'e' or 'E', a sign or none, then
            more than `chiffresExposantMax` digits after their leading zeros. Anywhere in the
            string, which covers every place the reading could find the exponent. */
        bool chaineAExposantDemesure (const char* debut, const char* fin)
        {
            enum class Etat { libre, apresE, exposant } etat = Etat::libre;
            int chiffres = 0;

            for (auto* p = debut; p < fin; ++p)
            {
                // The character the parser makes of what is written here: an escaped character
                // stands for itself, but for \uXXXX and the escapes of control characters.
                juce::juce_wchar c = (unsigned char) *p;

                if (c == '\\' && p + 1 < fin)
                {
                    c = (unsigned char) *++p;

                    if (c == 'u')
                    {
                        // Four hexadecimal digits; with fewer the parser fails on this string.
                        juce::juce_wchar code = 0;
                        int n = 0;
                        for (; n < 4 && p + 1 < fin; ++n, ++p)
                        {
                            const auto valeur = juce::CharacterFunctions::getHexDigitValue ((unsigned char) p[1]);
                            if (valeur < 0)
                                break;
                            code = (code << 4) + (juce::juce_wchar) valeur;
                        }
                        c = n == 4 ? code : 0;
                    }
                    else if (c == 'a' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't')
                    {
                        c = 0;
                    }
                }

                if (etat == Etat::apresE && (c == '+' || c == '-'))
                {
                    etat = Etat::exposant;
                }
                else if (etat != Etat::libre && c >= '0' && c <= '9')
                {
                    etat = Etat::exposant;
                    if ((chiffres > 0 || c != '0') && ++chiffres > chiffresExposantMax)
                        return true;
                }
                else
                {
                    etat = (c == 'e' || c == 'E') ? Etat::apresE : Etat::libre;
                    chiffres = 0;
                }
            }

            return false;
        }

        /** Checks, before JUCE's parser sees the text, what would make it misbehave:
            - outside strings, a character that is neither printable ASCII nor one of the four
              blanks of JSON: the parser skips as a blank whatever `iswspace` accepts, which in a
              UTF-8 locale includes U+3000, U+2028 and others, so the key renaming below, which
              knows only JSON's blanks, would not see the key that the parser then reads;
            - nesting deeper than `profondeurMaxJson`: it recurses once a level;
            - an integer part of 19 digits or more, or an exponent of 10 digits or more: it
              accumulates them in a 64-bit integer or an int, which 20 nines or 10 nines overflow;
            - a minus sign not followed by a digit (blanks allowed between): it then takes whatever
              character comes next, a quote or a bracket included, as the number's first digit,
              which would fool the two counts above;
            - more than `membresMaxJson` members in an object or elements in an array, counted by
              their commas: it inserts each member with a linear search, so a frame of distinct
              keys would cost seconds;
            - a string, directly inside an array, with an exponent too long for JUCE's number
              reading (`chaineAExposantDemesure`): when a key comes twice in one object, the
              parser compares its two values before it replaces the first, arrays element by
              element, and a string compared with a number is read as a number. Every unknown key
              is renamed to the same `cleInconnue`, so two of them in one object are enough. No
              message of ours puts a string directly inside an array.
            Strings are skipped the way that parser reads them, with double or single quotes and a
            backslash escaping the next character. So the counts match the parser's own up to its
            first syntax error, where it stops anyway. None of this is in a message of ours. */
        bool texteSansDanger (const char* texte, size_t taille)
        {
            constexpr size_t chiffresEntiersMax = 18;

            int profondeur = 0;
            int virgules[profondeurMaxJson + 1] = {};
            char ouverts[profondeurMaxJson + 1] = {};   // '{' or '[' at each depth still open

            for (size_t i = 0; i < taille; ++i)
            {
                const auto c = texte[i];

                if ((unsigned char) c >= 0x80 || ((unsigned char) c < 0x20 && ! estBlancJson (c)))
                    return false;

                if (c == '"' || c == '\'')
                {
                    size_t fin = i + 1;
                    while (fin < taille && texte[fin] != c)
                        fin += texte[fin] == '\\' ? 2 : 1;

                    // Not closed: the parser fails inside it, and nothing after it is read.
                    if (fin >= taille)
                        return true;

                    if (profondeur > 0 && ouverts[profondeur] == '['
                        && chaineAExposantDemesure (texte + i + 1, texte + fin))
                        return false;

                    i = fin;
                }
                else if (c == '-' && ! (i > 0 && (texte[i - 1] == 'e' || texte[i - 1] == 'E')))
                {
                    size_t suivant = i + 1;
                    while (suivant < taille && estBlancJson (texte[suivant]))
                        ++suivant;

                    if (suivant == taille || ! estChiffre (texte[suivant]))
                        return false;
                }
                else if (c == '[' || c == '{')
                {
                    if (++profondeur > profondeurMaxJson)
                        return false;
                    virgules[profondeur] = 0;
                    ouverts[profondeur] = c;
                }
                else if (c == ',')
                {
                    if (profondeur > 0 && ++virgules[profondeur] >= membresMaxJson)
                        return false;
                }
                else if (c == ']' || c == '}')
                {
                    if (profondeur > 0)
                        --profondeur;
                }
                else if (estChiffre (c))
                {
                    // What comes before the run of digits tells which part of a number it is.
                    const auto avant = [&] (size_t n) { return i >= n ? texte[i - n] : ' '; };
                    const auto estE = [] (char x) { return x == 'e' || x == 'E'; };
                    const bool fraction = avant (1) == '.';
                    const bool exposant = estE (avant (1))
                                          || ((avant (1) == '+' || avant (1) == '-') && estE (avant (2)));

                    size_t fin = i;
                    while (fin < taille && estChiffre (texte[fin]))
                        ++fin;

                    const auto longueur = fin - i;

                    if ((exposant && longueur > (size_t) chiffresExposantMax)
                        || (! exposant && ! fraction && longueur > chiffresEntiersMax))
                        return false;

                    i = fin - 1;
                }
            }

            return true;
        }

        /** Every key of the protocol's messages, in both directions. */
        constexpr const char* clesProtocole[] = { "brut", "id", "logiciel", "nom", "parametre", "parametres",
                                                  "pas", "piste", "plugin", "reduction", "reductionCrete",
                                                  "role", "texte", "type", "valeur", "version" };

        /** The place of a key in `clesProtocole` (`longueur` bytes from `nom`), or -1. */
        int indiceDuProtocole (const char* nom, size_t longueur) noexcept
        {
            for (size_t i = 0; i < std::size (clesProtocole); ++i)
            {
                const auto* cle = clesProtocole[i];
                if (std::char_traits<char>::length (cle) == longueur && std::equal (nom, nom + longueur, cle))
                    return (int) i;
            }
            return -1;
        }
    }

    bool cleDuProtocole (const char* nom, size_t longueur) noexcept
    {
        return indiceDuProtocole (nom, longueur) >= 0;
    }

    namespace
    {
        /** What `remplacerClesInconnues` made of a text: nothing to change, a text with its
            unknown keys renamed, or a text to refuse. */
        enum class Renommage { aucun, fait, refuse };

        /** The text with every string that JUCE's parser would read as an object key, and that is
            not one of the protocol's keys, replaced by `cleInconnue`. The parser makes each key an
            Identifier, which lives in a pool shared by the whole process, guarded by one lock and
            swept only every 30 seconds: a peer sending ever new keys would grow it by megabytes a
            second and hold that lock, which the message thread takes too. Nothing reads an unknown
            key, so its name can go.

            The parser makes the identifier as soon as it has read the key's string, before it
            looks for the colon: `{"k"}`, `{"k",` or a frame that ends right after `"k"` would each
            leave one behind although the frame is then refused. So a key is known by its place, not
            by what follows it. The parser reads a key at the first non-blank after an object's '{'
            and after each ',' between its members (a '}' may stand there instead, as it accepts a
            trailing comma); only a string in double quotes is taken there, anything else is an
            error before any identifier is made. The open arrays and objects are followed on a
            stack, and strings are skipped the way the parser reads them (double or single quotes,
            a backslash escaping the next character), so the places found are the parser's own up
            to its first error, where it stops anyway. The parser reads nothing before the first
            '{' or '[' and nothing after the one that closes it: neither does this. A key written
            with escapes counts as unknown.

            `texteSansDanger` has already refused any blank but JSON's four outside strings, and
            nesting deeper than `profondeurMaxJson`, counted the same way as here (a deeper one
            is refused again all the same). */
        Renommage remplacerClesInconnues (const char* texte, size_t taille, std::string& sortie)
        {
            char ouverts[profondeurMaxJson];   // '{' or '[' for each container still open
            int profondeur = 0;
            bool commence = false;
            bool cleAttendue = false;
            size_t copieJusqua = 0;
            bool remplace = false;

            for (size_t i = 0; i < taille; ++i)
            {
                const auto c = texte[i];

                if (estBlancJson (c))
                    continue;

                // Outside every container: before the first one, the parser takes nothing else;
                // after it, it has finished.
                if (profondeur == 0 && (commence || (c != '{' && c != '[')))
                    break;

                if (c == '"' || c == '\'')
                {
                    size_t fin = i + 1;
                    bool echappe = false;
                    while (fin < taille && texte[fin] != c)
                    {
                        if (texte[fin] == '\\')
                        {
                            echappe = true;
                            ++fin;
                        }
                        ++fin;
                    }

                    // Not closed: the parser fails inside it, before it could name anything.
                    if (fin >= taille)
                        break;

                    if (cleAttendue && c == '"' && (echappe || ! cleDuProtocole (texte + i + 1, fin - i - 1)))
                    {
                        if (! remplace)
                            sortie.reserve (taille);
                        sortie.append (texte + copieJusqua, i - copieJusqua);
                        sortie += '"';
                        sortie += cleInconnue;
                        sortie += '"';
                        copieJusqua = fin + 1;
                        remplace = true;
                    }

                    cleAttendue = false;
                    i = fin;
                    continue;
                }

                if (c == '{' || c == '[')
                {
                    if (profondeur == profondeurMaxJson)
                        return Renommage::refuse;
                    ouverts[profondeur++] = c;
                    commence = true;
                    cleAttendue = c == '{';
                }
                else if (c == '}' || c == ']')
                {
                    --profondeur;
                    cleAttendue = false;
                }
                else if (c == ',')
                {
                    cleAttendue = ouverts[profondeur - 1] == '{';
                }
                else
                {
                    cleAttendue = false;
                }
            }

            if (! remplace)
                return Renommage::aucun;

            sortie.append (texte + copieJusqua, taille - copieJusqua);
            return Renommage::fait;
        }
    }

    //==============================================================================================

    namespace
    {
        /** The identifier of a key of the protocol, made once for the process; null for any other
            name. Making an identifier from text takes the lock of JUCE's process-wide pool: every
            member thread building a parameter list (66 keys), every measurement and every track
            name would otherwise queue on it for each key, behind every other thread of the
            process doing the same. Copying one takes no lock. */
        const juce::Identifier* identifiantDuProtocole (const char* nom)
        {
            static const auto identifiants = []
            {
                std::vector<juce::Identifier> faits;
                for (const auto* cle : clesProtocole)
                    faits.emplace_back (cle);
                return faits;
            }();

            const auto indice = indiceDuProtocole (nom, std::strlen (nom));
            return indice >= 0 ? &identifiants[(size_t) indice] : nullptr;
        }
    }

    juce::var creerObjet (std::initializer_list<std::pair<const char*, juce::var>> paires)
    {
        auto* objet = new juce::DynamicObject();
        juce::var resultat (objet);

        for (const auto& [nom, valeur] : paires)
        {
            if (nom == nullptr || nom[0] == 0)
                objet->setProperty (juce::Identifier(), valeur);
            else if (const auto* identifiant = identifiantDuProtocole (nom))
                objet->setProperty (*identifiant, valeur);
            else
                objet->setProperty (juce::Identifier (nom), valeur);
        }

        return resultat;
    }

    juce::String texteJson (const juce::var& valeur)
    {
        const auto octets = texteOctets (valeur);
        return juce::String::fromUTF8 (octets.data(), (int) octets.size());
    }

    juce::MemoryBlock ecrireMessage (const juce::var& message)
    {
        const auto octets = texteOctets (message);
        return juce::MemoryBlock (octets.data(), octets.size());
    }

    juce::var lireMessage (const juce::MemoryBlock& charge)
    {
        const auto* octets = static_cast<const char*> (charge.getData());
        auto taille = charge.getSize();

        if (octets == nullptr || taille == 0 || taille > (size_t) std::numeric_limits<int>::max())
            return {};

        // The text ends at the first NUL, as it would in a juce::String.
        for (size_t i = 0; i < taille; ++i)
        {
            if (octets[i] == 0)
            {
                taille = i;
                break;
            }
        }

        if (taille == 0
            || ! utf8Valide (reinterpret_cast<const juce::uint8*> (octets), taille)
            || ! texteSansDanger (octets, taille))
            return {};

        std::string texteRemplace;
        switch (remplacerClesInconnues (octets, taille, texteRemplace))
        {
            case Renommage::aucun:
                break;

            case Renommage::fait:
                octets = texteRemplace.data();
                taille = texteRemplace.size();
                break;

            case Renommage::refuse:
                return {};
        }

        juce::var resultat;
        if (juce::JSON::parse (juce::String::fromUTF8 (octets, (int) taille), resultat).failed())
            return {};

        return resultat;
    }

    namespace
    {
        /** The heap block the allocator takes for a request of `octets`: a header of 8 bytes, a
            multiple of 16, at least 32. */
        size_t bloc (size_t octets)
        {
            return std::max<size_t> (32, (octets + 8 + 15) & ~(size_t) 15);
        }

        /** Elements a juce::Array of `n` elements may have room for: it grows by half plus 8. */
        size_t place (size_t n)
        {
            return n + n / 2 + 8;
        }

        size_t tailleEnMemoire (const juce::var& valeur, int profondeur)
        {
            // String and Identifier are one pointer, var 16 bytes, a named value 24 bytes; a
            // DynamicObject or an array's holder has a vtable, a reference count and an Array.
            constexpr size_t enteteChaine = 24, tailleVar = 16, tailleNommee = 24, tailleObjet = 32;

            if (valeur.isString())
            {
                const auto octets = valeur.toString().getNumBytesAsUTF8();
                return octets == 0 ? 0 : bloc (enteteChaine + ((octets + 4) & ~(size_t) 3));
            }

            if (profondeur > profondeurMaxEcriture)
                return 0;

            if (const auto* tableau = valeur.getArray())
            {
                size_t total = bloc (tailleObjet);
                if (! tableau->isEmpty())
                    total += bloc (place ((size_t) tableau->size()) * tailleVar);
                for (const auto& element : *tableau)
                    total += tailleEnMemoire (element, profondeur + 1);
                return total;
            }

            if (auto* objet = valeur.getDynamicObject())
            {
                const auto& proprietes = objet->getProperties();
                size_t total = bloc (tailleObjet);
                if (! proprietes.isEmpty())
                    total += bloc (place ((size_t) proprietes.size()) * tailleNommee);
                // The names are identifiers, shared by the whole process: not counted here.
                for (const auto& propriete : proprietes)
                    total += tailleEnMemoire (propriete.value, profondeur + 1);
                return total;
            }

            // Numbers, booleans and void live inside the var itself.
            return 0;
        }
    }

    size_t tailleEnMemoire (const juce::var& valeur)
    {
        return tailleEnMemoire (valeur, 0);
    }

    juce::String typeMessage (const juce::var& message)
    {
        if (message.getDynamicObject() == nullptr)
            return {};

        // Made once: building an identifier from text takes the lock of JUCE's process-wide pool,
        // which every reader thread takes for each key it parses; the message thread must not
        // queue behind them for every message it handles.
        static const juce::Identifier cleType ("type");
        return message[cleType].toString();
    }

    bool estNombreJson (const juce::var& valeur) noexcept
    {
        return valeur.isInt() || valeur.isInt64() || valeur.isDouble() || valeur.isBool();
    }

    juce::String tronquerUtf8 (const juce::String& texte, int octetsMax)
    {
        if ((int) texte.getNumBytesAsUTF8() <= octetsMax)
            return texte;

        // juce::String holds UTF-8: walk it character by character up to the bound.
        const auto debut = texte.getCharPointer();
        auto fin = debut;

        for (;;)
        {
            auto suivant = fin;
            if (suivant.getAndAdvance() == 0)
                break;
            if (suivant.getAddress() - debut.getAddress() > octetsMax)
                break;
            fin = suivant;
        }

        return juce::String (debut, fin);
    }
}
