#include "reseau/Liaison.h"
#include "reseau/Messages.h"
#include "reseau/Trame.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace corvane::reseau
{
    namespace
    {
        std::atomic<size_t> octetsEnAttenteTotal { 0 };
    }

    /** Shared with the connection's pending wake-up on the message thread: holds the events that
        wait for it, and lets it find out whether its connection still wants them. */
    struct Liaison::Jeton
    {
        juce::CriticalSection verrou;   // held while a callback runs; recursive
        Liaison* liaison = nullptr;     // null once the connection delivers nothing more

        struct Evenement
        {
            Rappel rappel;
            juce::var message;
            size_t cout;                // payload bytes it stands for, counted in `octetsEnAttente`
        };

        std::mutex verrouFile;          // guards the three fields below
        std::deque<Evenement> file;
        bool reveilPoste = false;       // a Reveil is on its way to the message thread
        bool fermee = false;            // disconnected: nothing is queued any more

        std::atomic<size_t> octetsEnAttente { 0 };

        /** Empties the queue; the events are destroyed by the caller, outside the lock. */
        std::deque<Evenement> vider()
        {
            std::deque<Evenement> videe;
            {
                const std::lock_guard<std::mutex> l (verrouFile);
                videe.swap (file);
            }
            for (const auto& e : videe)
                decompter (e.cout);
            return videe;
        }

        void decompter (size_t cout)
        {
            octetsEnAttente -= cout;
            octetsEnAttenteTotal -= cout;
        }

        /** Runs one callback, unless the connection no longer wants them; a running callback
            holds `verrou`, which `disconnect` waits for. */
        void appeler (Rappel rappel, const juce::var& message)
        {
            const juce::ScopedLock sl (verrou);

            if (liaison == nullptr)
                return;

            switch (rappel)
            {
                case Rappel::etablie: liaison->connectionMade(); break;
                case Rappel::perdue:  liaison->connectionLost(); break;
                case Rappel::message: liaison->messageReceived (message); break;
            }
        }
    };

    class Liaison::Lecteur : public juce::Thread
    {
    public:
        Lecteur (Liaison& l, const juce::String& nom) : juce::Thread (nom), liaison (l) {}
        void run() override { liaison.lire(); }

    private:
        Liaison& liaison;
    };

    /** Delivers the connection's next event on the message thread, and sends itself again while
        more wait: one in flight per connection, however many events are queued, so that a
        connection that is gone leaves nothing of its payloads in the message queue. */
    class Liaison::Reveil : public juce::MessageManager::MessageBase
    {
    public:
        explicit Reveil (std::shared_ptr<Jeton> j) : jeton (std::move (j)) {}

        void messageCallback() override
        {
            Jeton::Evenement evenement;
            {
                const std::lock_guard<std::mutex> l (jeton->verrouFile);

                if (jeton->file.empty())
                {
                    jeton->reveilPoste = false;
                    return;
                }

                evenement = std::move (jeton->file.front());
                jeton->file.pop_front();

                if (jeton->file.empty())
                    jeton->reveilPoste = false;
                else if (! (new Reveil (jeton))->post())
                    jeton->reveilPoste = false;
            }

            jeton->decompter (evenement.cout);
            jeton->appeler (evenement.rappel, evenement.message);
        }

    private:
        std::shared_ptr<Jeton> jeton;
    };

    //==============================================================================================

    Liaison::Liaison (bool rappels, const juce::String& nomLecteur)
        : rappelsSurFilMessages (rappels),
          jeton (std::make_shared<Jeton>()),
          lecteur (std::make_unique<Lecteur> (*this, nomLecteur))
    {
        jeton->liaison = this;
    }

    Liaison::~Liaison()
    {
        disconnect();
    }

    size_t Liaison::octetsEnAttenteProcessus() noexcept
    {
        return octetsEnAttenteTotal.load();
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
        livrer (Rappel::etablie, {}, 0);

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

    bool Liaison::finiSurErreur() const noexcept
    {
        return erreurProtocole;
    }

    void Liaison::disconnect()
    {
        const std::lock_guard<std::mutex> fermeture (verrouFermeture);

        {
            // Waits for a callback of this connection that is running on another thread.
            const juce::ScopedLock sl (jeton->verrou);
            jeton->liaison = nullptr;
        }

        {
            const std::lock_guard<std::mutex> l (jeton->verrouFile);
            jeton->fermee = true;
        }
        jeton->vider();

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

    bool Liaison::decoder (const juce::MemoryBlock& charge, juce::var& message)
    {
        message = lireMessage (charge);
        return true;
    }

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

            if (lecture == LectureTrame::erreur)
                erreurProtocole = true;

            if (lecture != LectureTrame::message)
                break;

            // Parsed here, so that the message thread only applies the result.
            const auto cout = charge.getSize() + 256;
            juce::var message;
            const bool garde = decoder (charge, message);
            charge = {};

            if (! garde)
                continue;

            // Back-pressure: while the message thread is behind, stop reading.
            while (rappelsSurFilMessages
                   && jeton->octetsEnAttente.load() > 0
                   && jeton->octetsEnAttente.load() + cout > attenteMaxOctets
                   && ! lecteur->threadShouldExit())
                lecteur->wait (5);

            livrer (Rappel::message, std::move (message), cout);
        }

        // A protocol error, the peer's close or a failed send: the socket is shut at once, so the
        // peer sees the close now rather than when this object is deleted.
        if (! lecteur->threadShouldExit())
        {
            couper();
            lectureTerminee();
            signalerPerte();
        }
    }

    void Liaison::signalerPerte()
    {
        if (! perteSignalee.exchange (true))
            livrer (Rappel::perdue, {}, 0);
    }

    void Liaison::livrer (Rappel rappel, juce::var message, size_t cout)
    {
        if (! rappelsSurFilMessages)
        {
            jeton->appeler (rappel, message);
            return;
        }

        const std::lock_guard<std::mutex> l (jeton->verrouFile);

        if (jeton->fermee)
            return;

        jeton->file.push_back ({ rappel, std::move (message), cout });
        jeton->octetsEnAttente += cout;
        octetsEnAttenteTotal += cout;

        if (! jeton->reveilPoste)
            jeton->reveilPoste = (new Reveil (jeton))->post();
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
