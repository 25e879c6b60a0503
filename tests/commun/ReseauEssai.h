#pragma once

// Helpers of the network tests: waiting on a condition while the message thread runs, and raw TCP
// peers (a leader or a member written byte by byte) to check what travels on the wire.

#include "reseau/Cadence.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <juce_events/juce_events.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

    /** The deadline for something that only needs the other threads to run: a message to arrive,
        a connection to be accepted or closed, a record to change. Far beyond what it takes, since a
        machine with every core busy can keep a thread waiting for seconds; a test that passes
        never waits it out. */
    constexpr int delaiLarge = 15000;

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

    /** A subscriber of the process's cadence whose ticks the test holds: while one is held, the
        cadence thread waits in it, and no tick of any instance runs. Ticks of one period fall in
        the same round of the cadence, in the order their subscribers came: a tick of this gate
        held in a round comes after the round's tick of every subscriber of the same period that
        came before it. Holds every tick from the first, until it is let go. */
    class PorteCadence
    {
    public:
        explicit PorteCadence (int periodeMs)
            : abonnement (*cadence, periodeMs, [this] { tic(); })
        {
        }

        ~PorteCadence() { ouvrir(); }

        /** Ticks held so far, the one being held included. */
        int tenues()
        {
            const std::lock_guard<std::mutex> l (verrou);
            return nombreTenues;
        }

        /** Lets the tick being held go on; the next one is held in its turn. */
        void laisserPasser()
        {
            const std::lock_guard<std::mutex> l (verrou);
            nombreLaisses = nombreTenues;
            changement.notify_all();
        }

        /** Lets the tick being held go on, and holds no more. Any thread. */
        void ouvrir()
        {
            const std::lock_guard<std::mutex> l (verrou);
            fermee = false;
            changement.notify_all();
        }

    private:
        void tic()
        {
            std::unique_lock<std::mutex> l (verrou);
            if (! fermee)
                return;

            const auto numero = ++nombreTenues;
            changement.wait (l, [&] { return ! fermee || nombreLaisses >= numero; });
        }

        std::mutex verrou;
        std::condition_variable changement;
        bool fermee = true;
        int nombreTenues = 0;
        int nombreLaisses = 0;

        juce::SharedResourcePointer<corvane::reseau::Cadence> cadence;
        corvane::reseau::Cadence::Abonnement abonnement;

        JUCE_DECLARE_NON_COPYABLE (PorteCadence)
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

    /** `nombre` raw members connected to `chef`, each announced by a "bonjour" whose "id" is its
        number; empty when one of them could not connect or announce itself. */
    inline std::vector<std::unique_ptr<PairBrut>> membresAnnonces (corvane::reseau::Chef& chef, int nombre)
    {
        std::vector<std::unique_ptr<PairBrut>> membres;
        for (int i = 0; i < nombre; ++i)
        {
            auto m = PairBrut::connecter (chef.getBoundPort());
            if (m == nullptr || ! m->envoyerMessage (R"({"type": "bonjour", "id": ")" + std::to_string (i) + "\"}"))
                return {};
            membres.push_back (std::move (m));
        }
        return membres;
    }

    /** Sends `flot` over and over, as far as the socket takes it, until nothing has gone for
        300 ms: the peer's reader has stopped reading and every buffer between is full. Returns
        the bytes sent; stops at `plafond` bytes in any case. */
    inline size_t envoyerJusquAuBlocage (PairBrut& pair, const std::string& flot, size_t plafond = (size_t) 64 << 20)
    {
        size_t envoyes = 0;
        auto dernierEnvoi = juce::Time::getMillisecondCounterHiRes();
        while (ecouleMs (dernierEnvoi) < 300.0 && envoyes < plafond)
        {
            const auto decalage = envoyes % flot.size();
            const auto n = ::send (pair.socket->getRawSocketHandle(), flot.data() + decalage,
                                   flot.size() - decalage, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
            {
                envoyes += (size_t) n;
                dernierEnvoi = juce::Time::getMillisecondCounterHiRes();
            }
            else
            {
                juce::Thread::sleep (1);
            }
        }
        return envoyes;
    }

    /** Stands for a window's connection to its display: a descriptor that is always readable,
        watched by the message thread's event loop as an X11 connection is. `tour` runs each time
        the loop serves it, which is when a window would read its events and repaint: as long as
        a callback of the message queue keeps the thread, it does not run. */
    class AffichageSimule
    {
    public:
        explicit AffichageSimule (std::function<void()> t) : tour (std::move (t))
        {
            ok = ::pipe (tube) == 0;
            if (! ok)
                return;
            const char octet = 0;
            ok = ::write (tube[1], &octet, 1) == 1;
            juce::LinuxEventLoop::registerFdCallback (tube[0], [this] (int) { tour(); });
        }

        ~AffichageSimule()
        {
            if (tube[0] < 0)
                return;
            juce::LinuxEventLoop::unregisterFdCallback (tube[0]);
            ::close (tube[0]);
            ::close (tube[1]);
        }

        bool ok = false;

    private:
        std::function<void()> tour;
        int tube[2] = { -1, -1 };

        JUCE_DECLARE_NON_COPYABLE (AffichageSimule)
    };

    /** A thread that writes the same stream of frames to every socket, over and over, as fast as
        each one takes them, for `dureeMs` or until it is destroyed: a flooding peer. */
    class Inondation
    {
    public:
        Inondation (std::vector<int> descripteurs, std::string flot, double dureeMs)
            : sockets (std::move (descripteurs)), octets (std::move (flot)),
              finMs (juce::Time::getMillisecondCounterHiRes() + dureeMs)
        {
            fil = std::thread ([this] { inonder(); finie = true; });
        }

        ~Inondation()
        {
            arret = true;
            fil.join();
        }

        /** Bytes written so far, to every socket together. */
        std::atomic<size_t> envoyes { 0 };

        /** True once the flood is over. */
        std::atomic<bool> finie { false };

    private:
        void inonder()
        {
            std::vector<size_t> positions (sockets.size(), 0);
            std::vector<pollfd> attente;
            for (auto s : sockets)
                attente.push_back ({ s, POLLOUT, 0 });

            while (! arret && juce::Time::getMillisecondCounterHiRes() < finMs)
            {
                if (::poll (attente.data(), (nfds_t) attente.size(), 10) <= 0)
                    continue;

                for (size_t i = 0; i < sockets.size(); ++i)
                {
                    if ((attente[i].revents & POLLOUT) == 0)
                        continue;
                    const auto n = ::send (sockets[i], octets.data() + positions[i], octets.size() - positions[i],
                                           MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0)
                    {
                        positions[i] = (positions[i] + (size_t) n) % octets.size();
                        envoyes += (size_t) n;
                    }
                    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    {
                        attente[i].fd = -1; // that peer is gone
                    }
                }
            }
        }

        const std::vector<int> sockets;
        const std::string octets;
        const double finMs;
        std::atomic<bool> arret { false };
        std::thread fil;
    };
}
