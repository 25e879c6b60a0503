// The module loaded by a host joins the network as a DAW would see it happen: it finds a leader on
// the loopback interface, announces itself with its parameters, reports the track name the host
// gives it through the VST3 interfaces, and applies a setting that the leader sends.
//
// The leader here is written for this test from the protocol alone (frames of an 8-byte header,
// "CORV" then the payload's length, both 32-bit little-endian, then one JSON object), with JUCE's
// own sockets and JSON parser: it shares no code with the plug-in.
#include "Velto.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <optional>

namespace
{
    void pomper (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Runs the message thread until `condition` holds or `delaiMs` has passed. */
    bool attendre (const std::function<bool()>& condition, int delaiMs)
    {
        const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() >= limite)
                return condition();
            pomper (5);
        }
        return true;
    }

    class ChefDeSubstitution
    {
    public:
        /** Listens on one of the six ports the members of this process look at. */
        ChefDeSubstitution()
        {
            const auto base = juce::SystemStats::getEnvironmentVariable ("CORVANE_PORT_ESSAI", {}).getIntValue();
            ok = base > 1024 && attendre ([&]
            {
                for (int p = base; p < base + 6; ++p)
                    if (ecoute.createListener (p, "127.0.0.1"))
                        return true;
                return false;
            }, delaiLarge);
        }

        bool accepter (int delaiMs)
        {
            return attendre ([&] { return prendreNouvelleConnexion(); }, delaiMs);
        }

        /** The next message that `accepte` takes, from the latest connection. */
        std::optional<juce::var> attendreMessage (const std::function<bool (const juce::var&)>& accepte, int delaiMs)
        {
            std::optional<juce::var> trouve;
            attendre ([&]
            {
                prendreNouvelleConnexion();
                lire();
                while (auto message = extraire())
                    if (accepte (*message))
                        return (trouve = message), true;
                return false;
            }, delaiMs);
            return trouve;
        }

        std::optional<juce::var> attendreType (const juce::String& type, int delaiMs)
        {
            return attendreMessage ([&] (const juce::var& m) { return m["type"].toString() == type; }, delaiMs);
        }

        bool envoyer (const std::string& json)
        {
            std::string trame (8, '\0');
            const juce::uint32 mots[2] = { 0x434F5256, (juce::uint32) json.size() };
            for (int i = 0; i < 8; ++i)
                trame[(size_t) i] = (char) ((mots[i / 4] >> (8 * (i % 4))) & 0xff);
            trame += json;
            return ::send (membre->getRawSocketHandle(), trame.data(), trame.size(), MSG_NOSIGNAL) == (ssize_t) trame.size();
        }

        bool ok = false;

    private:
        /** The host describes the module before it loads it, with an instance that lives only a
            moment and may connect too: the latest connection is the loaded instance's. */
        bool prendreNouvelleConnexion()
        {
            if (ecoute.waitUntilReady (true, 0) == 1)
                if (auto* s = ecoute.waitForNextConnection())
                {
                    membre.reset (s);
                    recus.clear();
                    return true;
                }
            return false;
        }

        void lire()
        {
            char octets[65536];
            for (;;)
            {
                const auto n = ::recv (membre->getRawSocketHandle(), octets, sizeof (octets), MSG_DONTWAIT);
                if (n <= 0)
                    return;
                recus.append (octets, (size_t) n);
            }
        }

        std::optional<juce::var> extraire()
        {
            if (recus.size() < 8)
                return std::nullopt;
            const auto* o = reinterpret_cast<const juce::uint8*> (recus.data());
            EXPECT_EQ (juce::ByteOrder::littleEndianInt (o), 0x434F5256u);
            const auto longueur = (size_t) juce::ByteOrder::littleEndianInt (o + 4);
            if (recus.size() < 8 + longueur)
                return std::nullopt;
            const auto message = juce::JSON::parse (juce::String::fromUTF8 (recus.data() + 8, (int) longueur));
            recus.erase (0, 8 + longueur);
            return message;
        }

        juce::StreamingSocket ecoute;
        std::unique_ptr<juce::StreamingSocket> membre;
        std::string recus;
    };

    juce::AudioProcessorParameter* parametreNomme (juce::AudioPluginInstance& instance, const juce::String& nom)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == nom)
                return p;
        return nullptr;
    }
}

TEST (ReseauHote, LeModuleRejointLeChef)
{
    ChefDeSubstitution chef;
    ASSERT_TRUE (chef.ok);

    auto instance = chargerVelto();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (chef.accepter (delaiLarge));

    const auto bonjour = chef.attendreType ("bonjour", delaiLarge);
    ASSERT_TRUE (bonjour);
    const auto& b = *bonjour;
    EXPECT_EQ (b["plugin"].toString(), "Velto");
    EXPECT_EQ (b["role"].toString(), "plugin");
    EXPECT_EQ (b["version"].toString(), "1.0.0");
    EXPECT_EQ (b["id"].toString().length(), 32);
    EXPECT_EQ (b["piste"].toString(), "");

    const char* ids[] = { "seuil", "ratio", "attaque", "relache", "gain", "mode",
                          "compression", "mix", "filtre", "externe", "vu" };
    const auto* liste = b["parametres"].getArray();
    ASSERT_NE (liste, nullptr);
    ASSERT_EQ (liste->size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        const auto& r = liste->getReference (i);
        EXPECT_EQ (r["id"].toString(), ids[i]);
        juce::StringArray cles;
        if (auto* objet = r.getDynamicObject())
            for (const auto& propriete : objet->getProperties())
                cles.add (propriete.name.toString());
        EXPECT_EQ (cles.joinIntoString (","), "id,nom,valeur,brut,texte,pas") << ids[i];
    }
    EXPECT_EQ (liste->getReference (4)["texte"].toString(), "0.0 dB");

    // The host names the track: the plug-in reports it, at once with "piste", or with its
    // "bonjour" if the loaded instance was not connected yet (the connection seen so far may be
    // the one of the instance the host made to describe the module).
    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = juce::String::fromUTF8 ("Ch\xc5\x93ur lead");
    instance->updateTrackProperties (proprietes);

    const auto piste = chef.attendreMessage ([&] (const juce::var& m)
    {
        const auto type = m["type"].toString();
        return (type == "piste" || type == "bonjour") && m["piste"].toString() == proprietes.name;
    }, delaiLarge);
    ASSERT_TRUE (piste);

    // The leader sets the gain: the host sees the parameter move, and the leader the new list.
    ASSERT_TRUE (chef.envoyer (R"({"type": "regler", "parametre": "gain", "brut": 12.0})"));

    auto* gain = parametreNomme (*instance, "Gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_TRUE (attendre ([&] { return gain->getCurrentValueAsText() == "12.0"; }, delaiLarge)) << gain->getCurrentValueAsText();

    const auto instantane = chef.attendreType ("parametres", delaiLarge);
    ASSERT_TRUE (instantane);
    EXPECT_EQ ((double) (*instantane)["parametres"][4]["brut"], 12.0);
    EXPECT_EQ ((*instantane)["parametres"][4]["texte"].toString(), "12.0 dB");
}
