#include "reseau/Liaison.h"
#include "reseau/Trame.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace corvane::reseau
{
    /** Shared with every callback in flight: lets a callback find out whether its connection still
        wants it, and counts the bytes waiting for the message thread. */
    struct Liaison::Jeton
    {
        juce::CriticalSection verrou;   // held while a callback runs; recursive
        Liaison* liaison = nullptr;     // null once the connection delivers nothing more
        std::atomic<size_t> octetsEnAttente { 0 };
    };

    class Liaison::Lecteur : public juce::Thread
    {
    public:
        explicit Lecteur (Liaison& l) : juce::Thread ("Reseau lecture"), liaison (l) {}
        void run() override { liaison.lire(); }

    private:
        Liaison& liaison;
    };

    class Liaison::Livraison : public juce::MessageManager::MessageBase
    {
    public:
        Livraison (std::shared_ptr<Jeton> j, Rappel r, juce::MemoryBlock c)
            : jeton (std::move (j)), rappel (r), charge (std::move (c))
        {
        }

        ~Livraison() override
        {
            // Delivered or dropped, it no longer waits.
            if (rappel == Rappel::message)
                jeton->octetsEnAttente -= cout (charge);
        }

        static size_t cout (const juce::MemoryBlock& c) { return c.getSize() + 256; }

        void messageCallback() override
        {
            const juce::ScopedLock sl (jeton->verrou);

            if (auto* l = jeton->liaison)
            {
                switch (rappel)
                {
                    case Rappel::etablie: l->connectionMade(); break;
                    case Rappel::perdue:  l->connectionLost(); break;
                    case Rappel::message: l->messageReceived (charge); break;
                }
            }
        }

    private:
        std::shared_ptr<Jeton> jeton;
        Rappel rappel;
        juce::MemoryBlock charge;
    };

    //==============================================================================================

    Liaison::Liaison (bool rappels)
        : rappelsSurFilMessages (rappels),
          jeton (std::make_shared<Jeton>()),
          lecteur (std::make_unique<Lecteur> (*this))
    {
        jeton->liaison = this;
    }

    Liaison::~Liaison()
    {
        disconnect();
    }

    bool Liaison::connectToSocket (const juce::String& hote, int port, int delaiMs)
    {
        auto nouveau = std::make_unique<juce::StreamingSocket>();

        if (! nouveau->connect (hote, port, delaiMs))
            return false;

        if (connexionSurSoiMeme (nouveau->getRawSocketHandle()))
            return false;

        initialiserAvecSocket (std::move (nouveau));
        return true;
    }

    void Liaison::initialiserAvecSocket (std::unique_ptr<juce::StreamingSocket> nouveau)
    {
        {
            const std::lock_guard<std::mutex> l (verrouEnvoi);
            socket = std::move (nouveau);
            descripteur = socket->getRawSocketHandle();
        }

        ouverte = true;
        livrer (Rappel::etablie, {});

        if (! lecteur->startThread())
        {
            couper();
            signalerPerte();
        }
    }

    bool Liaison::isConnected() const noexcept
    {
        return ouverte;
    }

    void Liaison::disconnect()
    {
        const std::lock_guard<std::mutex> fermeture (verrouFermeture);

        {
            // Waits for a callback of this connection that is running on another thread.
            const juce::ScopedLock sl (jeton->verrou);
            jeton->liaison = nullptr;
        }

        lecteur->signalThreadShouldExit();
        couper();                      // wakes the reader out of its blocking read
        lecteur->stopThread (-1);      // it cannot block any more: returns at once

        const std::lock_guard<std::mutex> l (verrouEnvoi);
        descripteur = -1;
        socket.reset();
    }

    void Liaison::couper() noexcept
    {
        ouverte = false;

        // shutdown, not close: the descriptor stays valid (and cannot be reused under the reader
        // or a sender) until `disconnect` deletes the socket after the reader has stopped.
        const auto d = descripteur.load();
        if (d >= 0)
            ::shutdown (d, SHUT_RDWR);
    }

    //==============================================================================================
    // Sending

    bool Liaison::sendMessage (const juce::MemoryBlock& charge)
    {
        const auto trame = ecrireTrame (charge);

        const std::lock_guard<std::mutex> l (verrouEnvoi);

        if (socket == nullptr || ! ouverte)
            return false;

        if (ecrireTout (static_cast<const char*> (trame.getData()), trame.getSize()))
            return true;

        // A frame cut in the middle would corrupt the stream: the connection goes.
        couper();
        return false;
    }

    bool Liaison::ecrireTout (const char* octets, size_t taille)
    {
        // MSG_NOSIGNAL: a peer that has closed gives EPIPE instead of a SIGPIPE that would kill
        // the host. MSG_DONTWAIT with poll: the whole frame gets `delaiEnvoiMs`, however slowly
        // the peer reads.
        const auto d = descripteur.load();
        const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiEnvoiMs;

        while (taille > 0)
        {
            const auto n = ::send (d, octets, taille, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (n > 0)
            {
                octets += n;
                taille -= (size_t) n;
                continue;
            }

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                const auto resteMs = (int) (limite - juce::Time::getMillisecondCounterHiRes());
                if (resteMs <= 0)
                    return false;

                pollfd attente { d, POLLOUT, 0 };
                if (::poll (&attente, 1, resteMs) < 0 && errno != EINTR)
                    return false;

                continue;
            }

            return false;
        }

        return true;
    }

    //==============================================================================================
    // Receiving

    void Liaison::lire()
    {
        const SourceOctets source = [this] (void* destination, int nombre)
        {
            return socket->read (destination, nombre, true);
        };

        juce::MemoryBlock charge;

        while (! lecteur->threadShouldExit())
        {
            const auto lecture = lireTrame (source, charge);

            if (lecture == LectureTrame::vide)
                continue;

            if (lecture != LectureTrame::message)
                break;

            // Back-pressure: while the message thread is behind, stop reading.
            const auto cout = Livraison::cout (charge);
            while (rappelsSurFilMessages
                   && jeton->octetsEnAttente.load() > 0
                   && jeton->octetsEnAttente.load() + cout > attenteMaxOctets
                   && ! lecteur->threadShouldExit())
                lecteur->wait (5);

            livrer (Rappel::message, std::move (charge));
            charge = {};
        }

        // A protocol error, the peer's close or a failed send: the socket is shut at once, so the
        // peer sees the close now rather than when this object is deleted.
        if (! lecteur->threadShouldExit())
        {
            couper();
            signalerPerte();
        }
    }

    void Liaison::signalerPerte()
    {
        if (! perteSignalee.exchange (true))
            livrer (Rappel::perdue, {});
    }

    void Liaison::livrer (Rappel rappel, juce::MemoryBlock charge)
    {
        // Counted here, discounted by the delivery's destructor, whether it runs or is dropped.
        if (rappel == Rappel::message)
            jeton->octetsEnAttente += Livraison::cout (charge);

        if (rappelsSurFilMessages)
        {
            (new Livraison (jeton, rappel, std::move (charge)))->post();
            return;
        }

        Livraison (jeton, rappel, std::move (charge)).messageCallback();
    }

    //==============================================================================================

    bool connexionSurSoiMeme (int descripteur)
    {
        sockaddr_storage local {}, distant {};
        socklen_t tailleLocal = sizeof (local), tailleDistant = sizeof (distant);

        if (::getsockname (descripteur, reinterpret_cast<sockaddr*> (&local), &tailleLocal) != 0
            || ::getpeername (descripteur, reinterpret_cast<sockaddr*> (&distant), &tailleDistant) != 0)
            return false;

        if (local.ss_family != distant.ss_family)
            return false;

        if (local.ss_family == AF_INET)
        {
            const auto& a = reinterpret_cast<const sockaddr_in&> (local);
            const auto& b = reinterpret_cast<const sockaddr_in&> (distant);
            return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
        }

        if (local.ss_family == AF_INET6)
        {
            const auto& a = reinterpret_cast<const sockaddr_in6&> (local);
            const auto& b = reinterpret_cast<const sockaddr_in6&> (distant);
            return a.sin6_port == b.sin6_port
                && std::memcmp (&a.sin6_addr, &b.sin6_addr, sizeof (a.sin6_addr)) == 0;
        }

        return false;
    }
}
