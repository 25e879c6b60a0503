#include "commun/EtatsFabriques.h"
#include "commun/JuceGtest.h"
#include "processeur/VeltoProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <vector>

using namespace essai;

namespace
{
    using Valeurs = std::map<juce::String, float>;

    const char* const ids[] = { "seuil", "ratio", "attaque", "relache", "gain", "mode",
                                "compression", "mix", "filtre", "externe", "vu" };

    // Legal plain values, each away from its default.
    const Valeurs autresValeurs = { { "seuil", -31.5f }, { "ratio", 6.3f },  { "attaque", 55.5f },
                                    { "relache", 2.25f }, { "gain", 7.5f },  { "mode", 0.0f },
                                    { "compression", 0.0f }, { "mix", 42.0f }, { "filtre", 150.0f },
                                    { "externe", 1.0f }, { "vu", 1.0f } };

    Valeurs lireValeurs (VeltoProcessor& p)
    {
        Valeurs v;
        for (auto* id : ids)
            v[id] = p.parametres.getRawParameterValue (id)->load();
        return v;
    }

    void ecrireValeurs (VeltoProcessor& p, const Valeurs& valeurs)
    {
        for (const auto& [id, valeur] : valeurs)
        {
            auto* parametre = p.parametres.getParameter (id);
            parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
        }
    }

    void expectValeursProches (const Valeurs& obtenues, const Valeurs& attendues)
    {
        for (const auto& [id, valeur] : attendues)
            EXPECT_NEAR (obtenues.at (id), valeur, std::abs (valeur) * 1e-5f + 1e-5f) << id;
    }

    juce::MemoryBlock etatDe (VeltoProcessor& p)
    {
        juce::MemoryBlock bloc;
        p.getStateInformation (bloc);
        return bloc;
    }

    juce::MemoryBlock blocXml (const juce::String& texteXml)
    {
        juce::MemoryBlock bloc;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (texteXml), bloc);
        return bloc;
    }

    /** Loads the block into the processor on a thread of its own. A load that has not returned
        within 20 s (the framework's XML parser can loop for ever) fails the run at once: it
        could be neither stopped nor waited for. */
    void chargerSousDelai (VeltoProcessor& p, const juce::MemoryBlock& bloc)
    {
        auto chargement = std::async (std::launch::async, [&] { p.setStateInformation (bloc.getData(), (int) bloc.getSize()); });
        if (chargement.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            ADD_FAILURE() << "setStateInformation has not returned after 20 s";
            std::fflush (stdout);
            std::_Exit (1);
        }
    }

    /** A state that would restore "seuil" at -5 dB, with `imbrication` empty elements nested
        inside its root after the parameter: 2 * imbrication + 4 '<' in all, plus those of
        `attributsRacine`. */
    std::string etatImbrique (int imbrication, const std::string& attributsRacine = {})
    {
        return etatAvec (attributsRacine, repeter ("<a>", imbrication) + repeter ("</a>", imbrication));
    }
}

TEST (Processeur, ReponsesFixes)
{
    VeltoProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Velto"));
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_TRUE (p.hasEditor());

    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), juce::String ("Entree"));
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Sortie"));
    EXPECT_EQ (p.getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (Processeur, RegleDesDispositions)
{
    using Jeu = juce::AudioChannelSet;
    struct Cas
    {
        const char* nom;
        juce::Array<Jeu> entrees;
        juce::Array<Jeu> sorties;
        bool acceptee;
    };

    const Cas cas[] = {
        { "mono, sidechain off", { Jeu::mono(), Jeu::disabled() }, { Jeu::mono() }, true },
        { "mono, sidechain mono", { Jeu::mono(), Jeu::mono() }, { Jeu::mono() }, true },
        { "mono, sidechain stereo", { Jeu::mono(), Jeu::stereo() }, { Jeu::mono() }, true },
        { "stereo, sidechain off", { Jeu::stereo(), Jeu::disabled() }, { Jeu::stereo() }, true },
        { "stereo, sidechain mono", { Jeu::stereo(), Jeu::mono() }, { Jeu::stereo() }, true },
        { "stereo, sidechain stereo", { Jeu::stereo(), Jeu::stereo() }, { Jeu::stereo() }, true },
        { "no sidechain bus", { Jeu::stereo() }, { Jeu::stereo() }, true },
        { "stereo in, mono out", { Jeu::stereo(), Jeu::disabled() }, { Jeu::mono() }, false },
        { "mono in, stereo out", { Jeu::mono(), Jeu::disabled() }, { Jeu::stereo() }, false },
        { "main disabled", { Jeu::disabled(), Jeu::disabled() }, { Jeu::disabled() }, false },
        { "no buses", {}, {}, false },
        { "three channels", { Jeu::createLCR(), Jeu::disabled() }, { Jeu::createLCR() }, false },
        { "two discrete channels", { Jeu::discreteChannels (2), Jeu::disabled() }, { Jeu::discreteChannels (2) }, false },
        { "sidechain LCR", { Jeu::stereo(), Jeu::createLCR() }, { Jeu::stereo() }, false },
        { "sidechain quadro", { Jeu::mono(), Jeu::quadraphonic() }, { Jeu::mono() }, false },
    };

    VeltoProcessor p;
    for (const auto& c : cas)
    {
        juce::AudioProcessor::BusesLayout disposition;
        disposition.inputBuses = c.entrees;
        disposition.outputBuses = c.sorties;
        EXPECT_EQ (p.isBusesLayoutSupported (disposition), c.acceptee) << c.nom;
    }

    // Through the framework, which applies only accepted layouts.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses = { Jeu::mono(), Jeu::mono() };
    mono.outputBuses = { Jeu::mono() };
    EXPECT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getMainBusNumInputChannels(), 1);

    juce::AudioProcessor::BusesLayout refusee;
    refusee.inputBuses = { Jeu::stereo(), Jeu::disabled() };
    refusee.outputBuses = { Jeu::mono() };
    EXPECT_FALSE (p.setBusesLayout (refusee));
    EXPECT_EQ (p.getMainBusNumInputChannels(), 1);
}

TEST (EtatSauve, FormatDuBloc)
{
    VeltoProcessor p;
    const auto bloc = etatDe (p);
    const auto* octets = static_cast<const juce::uint8*> (bloc.getData());
    ASSERT_GT (bloc.getSize(), 9u);

    EXPECT_EQ (octets[0], 0x56);
    EXPECT_EQ (octets[1], 0x43);
    EXPECT_EQ (octets[2], 0x32);
    EXPECT_EQ (octets[3], 0x21);
    const auto longueur = juce::ByteOrder::littleEndianInt (octets + 4);
    EXPECT_EQ (longueur, bloc.getSize() - 9);
    EXPECT_EQ (octets[bloc.getSize() - 1], 0);

    const auto texte = juce::String::fromUTF8 (reinterpret_cast<const char*> (octets + 8), (int) longueur);
    EXPECT_TRUE (texte.startsWith ("<?xml"));
    EXPECT_FALSE (texte.containsChar ('\n'));

    const auto xml = juce::parseXML (texte);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("VELTO"));
    EXPECT_EQ (xml->getNumChildElements(), 11);
    for (auto* enfant : xml->getChildIterator())
    {
        EXPECT_EQ (enfant->getTagName(), juce::String ("PARAM"));
        EXPECT_EQ (enfant->getNumAttributes(), 2);
        EXPECT_TRUE (enfant->hasAttribute ("id"));
        EXPECT_TRUE (enfant->hasAttribute ("value"));
    }
    EXPECT_EQ (xml->getChildByAttribute ("id", "seuil")->getDoubleAttribute ("value"), -20.0);
}

TEST (EtatSauve, AllerRetourDesOnzeValeurs)
{
    VeltoProcessor source;
    ecrireValeurs (source, autresValeurs);
    expectValeursProches (lireValeurs (source), autresValeurs);
    const auto bloc = etatDe (source);

    VeltoProcessor cible;
    cible.setStateInformation (bloc.getData(), (int) bloc.getSize());
    expectValeursProches (lireValeurs (cible), autresValeurs);
}

TEST (EtatSauve, BlocsAbimesIgnores)
{
    VeltoProcessor reference;
    ecrireValeurs (reference, autresValeurs);
    const auto valide = etatDe (reference);

    auto copie = [&valide] (size_t taille)
    {
        return juce::MemoryBlock (valide.getData(), juce::jmin (taille, valide.getSize()));
    };
    auto avecOctet = [&valide] (size_t index, juce::uint8 octet)
    {
        auto b = valide;
        static_cast<juce::uint8*> (b.getData())[index] = octet;
        return b;
    };
    auto avecLongueur = [&valide] (juce::uint32 longueur)
    {
        auto b = valide;
        auto* octets = static_cast<juce::uint8*> (b.getData());
        for (int i = 0; i < 4; ++i)
            octets[4 + i] = static_cast<juce::uint8> (longueur >> (8 * i));
        return b;
    };
    juce::MemoryBlock pasDuXml;
    {
        const char texte[] = "ceci n'est pas du XML";
        juce::MemoryOutputStream flux (pasDuXml, false);
        flux.writeInt (0x21324356);
        flux.writeInt ((int) sizeof (texte) - 1);
        flux.write (texte, sizeof (texte));
    }

    const std::pair<const char*, juce::MemoryBlock> cas[] = {
        { "empty", juce::MemoryBlock() },
        { "header only (8 bytes)", copie (8) },
        { "wrong magic", avecOctet (0, 0x57) },
        { "length 0", avecLongueur (0) },
        { "negative length", avecLongueur (0x80000000u) },
        { "not XML", pasDuXml },
        { "cut in the middle of the XML", copie (valide.getSize() / 2) },
        { "other root", blocXml (R"(<AUTRE><PARAM id="seuil" value="-5"/><PARAM id="gain" value="3"/></AUTRE>)") },
        { "root with a longer name", blocXml (R"(<VELTOS><PARAM id="seuil" value="-5"/></VELTOS>)") },
        // A real state is about 400 bytes and holds 14 '<'. The framework's parser recurses once
        // per nested element with no limit: 40,000 levels (120 KB) overflow an 8 MB stack, 5,000
        // (15 KB) a 1 MB one. At most 64 '<' pass.
        { "above 64 KiB", blocTexte (R"(<?xml version="1.0"?><!--)" + std::string (70000, ' ')
                                     + R"(--><VELTO><PARAM id="seuil" value="-5"/></VELTO>)") },
        { "40,000 levels deep", blocTexte (etatImbrique (40000)) },
        { "5,000 levels deep", blocTexte (etatImbrique (5000)) },
        { "65 '<'", blocTexte (etatImbrique (30, R"( note="<")")) },
        // Elements hidden in a document type declaration, which the depth count cannot see.
        { "document type declaration", blocTexte (R"(<?xml version="1.0"?><!DOCTYPE VELTO [<!ENTITY p )"
                                                  R"("<PARAM id='seuil' value='-5'/>">]><VELTO>&p;</VELTO>)") },
    };

    for (const auto& [nom, bloc] : cas)
    {
        VeltoProcessor p;
        ecrireValeurs (p, autresValeurs);
        p.setStateInformation (bloc.getData(), (int) bloc.getSize());
        SCOPED_TRACE (nom);
        expectValeursProches (lireValeurs (p), autresValeurs);
    }
}

TEST (EtatSauve, EtatsFabriquesChargesEtResauvesOuRefuses)
{
    // Each crafted state is either refused whole (every parameter keeps its value) or loaded; a
    // loaded state saves into a block that the parser accepts and that loads, in a fresh
    // instance, the very values it gave.
    struct Cas
    {
        const char* nom;
        std::string texte;
        bool refuse;
        Valeurs attendues; // after loading, for the ids named; the others at their defaults
    };

    const Valeurs defauts = { { "seuil", -20.0f }, { "ratio", 4.0f }, { "mix", 100.0f }, { "gain", 0.0f } };
    auto avec = [&defauts] (Valeurs v)
    {
        for (const auto& [id, valeur] : defauts)
            v.emplace (id, valeur);
        return v;
    };

    std::vector<Cas> cas;
    // Openings that JUCE's parser reads differently from a scan of the bytes and quotes, followed
    // by 100 levels: too many '<'.
    for (const auto& o : ouverturesTrompeuses)
        cas.push_back ({ o.nom, apresOuverture (o.ouverture, o.fermeture, 100), true, {} });

    const Cas autres[] = {
        // The parser skips a processing instruction as blank, then, finding text after it inside
        // an element, rolls back to before it and starts again, for ever. Velto writes none but
        // the declaration.
        { "processing instruction then text in the root", "<VELTO><?a?>b</VELTO>", true, {} },
        { "processing instruction then text in a parameter", etatAvec ({}, R"(<PARAM id="mix" value="5"><?note?>x</PARAM>)"),
          true, {} },
        { "processing instruction before the root", R"(<?xml version="1.0"?><?pi <a>?><VELTO><PARAM id="seuil" value="-5"/></VELTO>)",
          true, {} },
        { "second declaration", R"(<?xml version="1.0"?><?xml version="1.0"?><VELTO><PARAM id="seuil" value="-5"/></VELTO>)",
          true, {} },
        // After "&#x" and its digits, the end of the text: the parser reads beyond it (which
        // AddressSanitizer reports).
        { "hexadecimal reference cut by the end", R"(<?xml version="1.0"?><VELTO><PARAM id="seuil" value="-5"/>&#x1)",
          true, {} },
        // An '&' then markup: the parser takes what follows up to the next ';' as an unknown
        // entity's name and parses that name as markup, with the same cut reference at its end.
        { "markup in an entity's name", etatAvec ({}, R"(&<PARAM id="mix" value="5"/>;)"), true, {} },
        { "cut reference in an entity's name", etatAvec ({}, "&<a>&#x1;"), true, {} },
        // A reference the parser can end loads, in text or in a value.
        { "references that end", etatAvec ({}, R"(&#x41;&amp;<PARAM id="mix" value="&#x35;&#48;"/>)"), false,
          avec ({ { "seuil", -5.0f }, { "mix", 50.0f } }) },
        { "overlong UTF-8 for '<'", etatAvec ({}, repeter ("\xC0\xBC" "b>", 100)), true, {} },
        { "lone continuation byte", etatAvec ({}, "<a x=\"\xBC\"/>"), true, {} },
        // Repeated attributes: the element is damaged, its parameter returns to its default.
        { "two invalid values", etatAvec ({}, R"(<PARAM id="mix" value="abc" value="xyz"/>)"), false,
          avec ({ { "seuil", -5.0f } }) },
        { "a valid value, then an invalid one", etatAvec ({}, R"(<PARAM id="mix" value="10" value="abc"/>)"), false,
          avec ({ { "seuil", -5.0f } }) },
        { "two ids", etatAvec ({}, R"(<PARAM id="ratio" id="mix" value="5"/>)"), false, avec ({ { "seuil", -5.0f } }) },
        // Loaded junk that would grow fourfold when escaped on saving.
        { "20,000 '>' in a root attribute", etatAvec (" junk=\"" + repeter (">", 20000) + "\"", R"(<PARAM id="gain" value="3"/>)"),
          false, avec ({ { "seuil", -5.0f }, { "gain", 3.0f } }) },
        { "20,000 '>' and '\"' in text", etatAvec ({}, repeter (">", 10000) + R"(<PARAM id="ratio" value="5"/>)" + repeter ("\"", 10000)),
          false, avec ({ { "seuil", -5.0f }, { "ratio", 5.0f } }) },
        // The last element naming a parameter is the one read, whatever its tag.
        { "the same id twice, another tag", etatAvec ({}, R"(<PARAM id="ratio" value="5"/><X id="ratio" value="6" y="z"/>)"),
          false, avec ({ { "seuil", -5.0f }, { "ratio", 6.0f } }) },
    };
    cas.insert (cas.end(), std::begin (autres), std::end (autres));

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        VeltoProcessor p;
        ecrireValeurs (p, autresValeurs);
        const auto bloc = blocTexte (c.texte);
        ASSERT_LE (bloc.getSize(), 64u * 1024u);
        chargerSousDelai (p, bloc);

        if (c.refuse)
        {
            expectValeursProches (lireValeurs (p), autresValeurs);
            continue;
        }

        const auto chargees = lireValeurs (p);
        expectValeursProches (chargees, c.attendues);
        EXPECT_FLOAT_EQ (chargees.at ("attaque"), 10.0f); // not in the state: its default

        const auto resauve = etatDe (p);
        EXPECT_LE (resauve.getSize(), 1024u);
        VeltoProcessor q;
        ecrireValeurs (q, autresValeurs);
        q.setStateInformation (resauve.getData(), (int) resauve.getSize());
        const auto rechargees = lireValeurs (q);
        for (const auto& [id, valeur] : chargees)
            EXPECT_EQ (rechargees.at (id), valeur) << id;
    }
}

TEST (EtatSauve, CeQuiSuitLeZeroDuTexteNEstPasVerifie)
{
    // The envelope's length may cover bytes after the text's terminating zero; the parser reads
    // the text up to that zero and never sees them, so nothing there refuses the state.
    const std::string texte = etatAvec ({}, R"(<PARAM id="mix" value="5"/>)");
    const std::pair<const char*, std::string> apres[] = {
        { "processing instruction", "<?pi?>" },
        { "document type declaration", "<!DOCTYPE VELTO>" },
        { "invalid UTF-8", "\xFF\xC0" },
        { "unended reference", "&#x1" },
        { "100 '<'", repeter ("<a>", 100) },
    };

    for (const auto& [nom, queue] : apres)
    {
        SCOPED_TRACE (nom);
        VeltoProcessor p;
        ecrireValeurs (p, autresValeurs);
        chargerSousDelai (p, blocTexte (texte, queue));
        const auto valeurs = lireValeurs (p);
        EXPECT_FLOAT_EQ (valeurs.at ("seuil"), -5.0f);
        EXPECT_FLOAT_EQ (valeurs.at ("mix"), 5.0f);
    }
}

TEST (EtatSauve, ImbricationModesteRestauree)
{
    // 64 '<', the most a state may hold, 31 levels deep.
    {
        VeltoProcessor p;
        const auto bloc = blocTexte (etatImbrique (30));
        p.setStateInformation (bloc.getData(), (int) bloc.getSize());
        EXPECT_FLOAT_EQ (p.parametres.getRawParameterValue ("seuil")->load(), -5.0f);
    }

    // Within the limits: a state with a comment and markup characters in an attribute value,
    // nested 8 levels deep, restores.
    VeltoProcessor p;
    const auto bloc = blocTexte (R"(<?xml version="1.0"?><!-- <a><a><a><a><a><a><a><a> --><!-- <a><a> -->)"
                                 R"(<VELTO note="<a> > b, c/>"><PARAM id="seuil" value="-5"/>)"
                                 "<a><a><a><a><a><a><b/></a></a></a></a></a></a></VELTO>");
    p.setStateInformation (bloc.getData(), (int) bloc.getSize());
    EXPECT_FLOAT_EQ (p.parametres.getRawParameterValue ("seuil")->load(), -5.0f);
}

TEST (EtatSauve, RacineEnMinusculesRestaureeEtResauveeEnVELTO)
{
    VeltoProcessor p;
    ecrireValeurs (p, autresValeurs);
    const auto bloc = blocXml (R"(<velto><PARAM id="seuil" value="-12.5"/><PARAM id="mode" value="2"/></velto>)");
    p.setStateInformation (bloc.getData(), (int) bloc.getSize());

    const auto valeurs = lireValeurs (p);
    EXPECT_FLOAT_EQ (valeurs.at ("seuil"), -12.5f);
    EXPECT_FLOAT_EQ (valeurs.at ("mode"), 2.0f);
    // Ids missing from a restored state return to their defaults, as the framework restores them.
    EXPECT_FLOAT_EQ (valeurs.at ("ratio"), 4.0f);

    const auto resauve = etatDe (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (resauve.getData(), (int) resauve.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("VELTO"));
    EXPECT_EQ (p.parametres.state.getType().toString(), juce::String ("VELTO"));
}

TEST (EtatSauve, SeulUnNombreDecimalFiniEstRestaure)
{
    // A saved value is restored only when its trimmed text, taken as a whole, is a finite
    // decimal number; otherwise the parameter returns to its default (-20 dB for "seuil").
    struct Cas { const char* texte; float attendu; };
    const Cas cas[] = {
        { "-30.5", -30.5f },
        { "  -30.5 ", -30.5f },
        { "-3.05e1", -30.5f },
        { "-.5", -0.5f },
        { "-7.", -7.0f },
        { "+0", 0.0f },
        { "abc", -20.0f },
        { "12dB", -20.0f },
        { "-12 5", -20.0f },
        { "nan", -20.0f },
        { "inf", -20.0f },
        { "-1e400", -20.0f },
        // An exponent of 10 digits after its leading zeros, which the framework would read into an
        // overflowing int.
        { "-5e11111111111", -20.0f },
        { "-5e-1111111111", -20.0f },
        { "-3.5e0000000001", -35.0f },
        { "-5e11111111111 dB", -20.0f },
        { "-1e000000001", -10.0f },
        { "", -20.0f },
        { "-", -20.0f },
        { ".", -20.0f },
        { "-e5", -20.0f },
        { "0x1A", -20.0f },
        { "--5", -20.0f },
        { "5e", -20.0f },
    };

    for (const auto& c : cas)
    {
        VeltoProcessor p;
        ecrireValeurs (p, autresValeurs);
        const auto bloc = blocXml (R"(<VELTO><PARAM id="seuil" value=")" + juce::String (c.texte)
                                   + R"("/><PARAM id="ratio" value="5"/></VELTO>)");
        p.setStateInformation (bloc.getData(), (int) bloc.getSize());

        const auto valeurs = lireValeurs (p);
        EXPECT_FLOAT_EQ (valeurs.at ("seuil"), c.attendu) << '"' << c.texte << '"';
        EXPECT_FLOAT_EQ (valeurs.at ("ratio"), 5.0f) << '"' << c.texte << '"';
    }
}

TEST (Processeur, InstancesSeparees)
{
    VeltoProcessor a, b;
    ecrireValeurs (a, autresValeurs);
    expectValeursProches (lireValeurs (b), { { "seuil", -20.0f }, { "ratio", 4.0f }, { "mix", 100.0f } });

    // Audio and a track name given to one instance leave the other's engine and member alone.
    a.prepareToPlay (48000.0, 512);
    b.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> bloc (2, 512);
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 2; ++c)
            bloc.setSample (c, i, 0.5f * std::sin (0.1f * static_cast<float> (i)));
    juce::MidiBuffer midi;
    a.processBlock (bloc, midi);
    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = "Lead Vox";
    a.updateTrackProperties (proprietes);

    EXPECT_GT (a.moteur.niveauEntree.load(), -10.0f);
    EXPECT_FLOAT_EQ (b.moteur.niveauEntree.load(), -100.0f);
    const std::lock_guard<std::mutex> garde (b.membre.verrou);
    EXPECT_TRUE (b.membre.piste.isEmpty());
}

TEST (Processeur, CreationsEtDestructionsRapides)
{
    for (int i = 0; i < 20; ++i)
    {
        auto p = std::make_unique<VeltoProcessor>();
        if (i % 2 == 0)
            p->prepareToPlay (44100.0 + i, 256);
    }
    SUCCEED();
}
