#pragma once

// Helpers of the network tests: waiting on a condition while the message thread runs, and raw TCP
// peers (a leader or a member written byte by byte) to check what travels on the wire.

#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <juce_events/juce_events.h>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace essai
{
    /** False while a `FilDeMessagesArrete` lives: the helpers below then wait without running
        the message thread. */
    inline bool& filDeMessagesActif()
    {
        static bool actif = true;
        return actif;
    }

    /** While it lives, the helpers wait without delivering anything on the message thread: the
        test stands for a host whose interface is busy. */
    struct FilDeMessagesArrete
    {
        FilDeMessagesArrete() { filDeMessagesActif() = false; }
        ~FilDeMessagesArrete() { filDeMessagesActif() = true; }
    };

    /** Runs the message thread until `condition` holds or `delaiMs` has passed; returns it. */
    inline bool attendre (const std::function<bool()>& condition, int delaiMs)
    {
        const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() >= limite)
                return condition();

            if (filDeMessagesActif())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            else
                juce::Thread::sleep (5);
        }

        return true;
    }

    /** The member's range of ports in this process (the test main reserved it). */
    constexpr int nombrePortsPlage = 6;

    /** Calls `ecouter` on each port of the member's range, first port first, until one listens;
        tries again for a while when every port is taken for the moment. Returns the port, or -1. */
    inline int ecouterSurLaPlage (const std::function<bool (int)>& ecouter, int delaiMs = 3000)
    {
        const auto base = corvane::reseau::Membre::portBase();
        int port = -1;
        attendre ([&]
        {
            for (int p = base; p < base + nombrePortsPlage; ++p)
                if (ecouter (p))
                    return (port = p), true;
            return false;
        }, delaiMs);
        return port;
    }

    /** Calls `ecouter` on this very port until it listens (another program may hold it for a
        moment). */
    inline bool ecouterSurLePort (const std::function<bool (int)>& ecouter, int port, int delaiMs = 3000)
    {
        return attendre ([&] { return ecouter (port); }, delaiMs);
    }

    /** Starts a leader on the member's range of ports. */
    inline bool ecouterChef (corvane::reseau::Chef& chef)
    {
        return ecouterSurLaPlage ([&chef] (int p) { return chef.beginWaitingForSocket (p); }) > 0;
    }

    /** Runs the message thread for `dureeMs`. */
    inline void pomper (int dureeMs)
    {
        attendre ([] { return false; }, dureeMs);
    }

    /** Milliseconds since `debut` (Time::getMillisecondCounterHiRes). */
    inline double ecouleMs (double debut)
    {
        return juce::Time::getMillisecondCounterHiRes() - debut;
    }

    /** The 8-byte header followed by the payload, or any bytes the test wants to send. */
    inline std::string trame (const std::string& charge, juce::uint32 magie, juce::uint32 longueur)
    {
        std::string octets (8, '\0');
        for (int i = 0; i < 4; ++i)
        {
            octets[(size_t) i] = (char) ((magie >> (8 * i)) & 0xff);
            octets[(size_t) i + 4] = (char) ((longueur >> (8 * i)) & 0xff);
        }
        return octets + charge;
    }

    inline std::string trame (const std::string& charge, juce::uint32 magie = corvane::reseau::magieTrame)
    {
        return trame (charge, magie, (juce::uint32) charge.size());
    }

    /** One end of a TCP connection driven by the test. */
    class PairBrut
    {
    public:
        explicit PairBrut (std::unique_ptr<juce::StreamingSocket> s) : socket (std::move (s)) {}

        static std::unique_ptr<PairBrut> connecter (int port, const juce::String& hote = "127.0.0.1")
        {
            auto s = std::make_unique<juce::StreamingSocket>();
            if (! s->connect (hote, port, 1000))
                return nullptr;
            return std::make_unique<PairBrut> (std::move (s));
        }

        /** Sends bytes without SIGPIPE; false when the peer is gone. */
        bool envoyer (const std::string& octets)
        {
            size_t envoyes = 0;
            while (envoyes < octets.size())
            {
                const auto n = ::send (socket->getRawSocketHandle(), octets.data() + envoyes,
                                       octets.size() - envoyes, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                envoyes += (size_t) n;
            }
            return true;
        }

        bool envoyerMessage (const std::string& json) { return envoyer (trame (json)); }

        /** The next frame's payload, or nothing when none arrived in time or the stream ended. */
        std::optional<juce::MemoryBlock> prochaineTrame (int delaiMs)
        {
            std::optional<juce::MemoryBlock> resultat;
            attendre ([&]
            {
                resultat = extraire();
                if (resultat || ferme)
                    return true;
                lireDisponible();
                resultat = extraire();
                return resultat.has_value() || ferme;
            }, delaiMs);
            return resultat;
        }

        /** The next message, parsed. */
        std::optional<juce::var> prochainMessage (int delaiMs)
        {
            if (auto t = prochaineTrame (delaiMs))
                return corvane::reseau::lireMessage (*t);
            return std::nullopt;
        }

        /** The next message of this type, skipping others; nothing if none came in time. */
        std::optional<juce::var> attendreType (const juce::String& type, int delaiMs)
        {
            const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiMs;
            for (;;)
            {
                const auto reste = (int) (limite - juce::Time::getMillisecondCounterHiRes());
                if (reste <= 0)
                    return std::nullopt;
                auto m = prochainMessage (reste);
                if (! m)
                    return std::nullopt;
                if (corvane::reseau::typeMessage (*m) == type)
                    return m;
            }
        }

        /** True once the peer has closed its end (within `delaiMs`); frames still unread are dropped. */
        bool fermeParLePair (int delaiMs)
        {
            return attendre ([&] { tampon.reset(); lireDisponible(); return ferme; }, delaiMs);
        }

        void fermer() { socket->close(); }

        /** Called at every turn while this peer waits (e.g. to keep a processor "hearing sound"). */
        std::function<void()> pendantLAttente;

        /** Bytes received and not yet taken as frames. */
        juce::MemoryBlock tampon;
        bool ferme = false;
        std::unique_ptr<juce::StreamingSocket> socket;

    private:
        void lireDisponible()
        {
            if (pendantLAttente)
                pendantLAttente();

            if (ferme)
                return;

            const auto pret = socket->waitUntilReady (true, 0);
            if (pret < 0)
            {
                ferme = true;
                return;
            }
            if (pret == 0)
                return;

            char octets[65536];
            const auto n = ::recv (socket->getRawSocketHandle(), octets, sizeof (octets), MSG_DONTWAIT);
            if (n > 0)
                tampon.append (octets, (size_t) n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                ferme = true;
        }

        std::optional<juce::MemoryBlock> extraire()
        {
            if (tampon.getSize() < 8)
                return std::nullopt;

            const auto* octets = static_cast<const juce::uint8*> (tampon.getData());
            const auto longueur = (size_t) juce::ByteOrder::littleEndianInt (octets + 4);
            if (tampon.getSize() < 8 + longueur)
                return std::nullopt;

            juce::MemoryBlock charge (octets + 8, longueur);
            tampon.removeSection (0, 8 + longueur);
            return charge;
        }
    };

    /** A listening socket driven by the test: a leader that does only what the test says. */
    class EcouteBrute
    {
    public:
        /** Listens on the member's range of ports. */
        EcouteBrute()
        {
            port = ecouterSurLaPlage ([this] (int p) { return socket.createListener (p, "127.0.0.1"); });
            ok = port > 0;
        }

        /** Listens on this port. */
        explicit EcouteBrute (int p)
        {
            ok = ecouterSurLePort ([this] (int q) { return socket.createListener (q, "127.0.0.1"); }, p);
            port = ok ? socket.getBoundPort() : -1;
        }

        std::unique_ptr<PairBrut> accepter (int delaiMs)
        {
            std::unique_ptr<PairBrut> pair;
            attendre ([&]
            {
                if (socket.waitUntilReady (true, 0) == 1)
                    if (auto* s = socket.waitForNextConnection())
                        pair = std::make_unique<PairBrut> (std::unique_ptr<juce::StreamingSocket> (s));
                return pair != nullptr;
            }, delaiMs);
            return pair;
        }

        bool ok = false;
        int port = -1;
        juce::StreamingSocket socket;
    };

    /** The texts of a parameter record's values, for comparisons. */
    inline juce::String texteDe (const juce::var& v) { return corvane::reseau::texteJson (v); }

    /** Threads of this process (Linux), to see that connections leave none behind. */
    inline int nombreFils()
    {
        return juce::File ("/proc/self/status").loadFileAsString()
                   .fromFirstOccurrenceOf ("Threads:", false, false).trim().getIntValue();
    }

    /** Open file descriptors of this process (Linux), to see that sockets are closed. */
    inline int nombreDescripteurs()
    {
        return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }
}
