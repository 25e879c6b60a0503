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
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace corvane::reseau
{
    namespace
    {
        std::atomic<size_t> octetsEnAttenteTotal { 0 };
    }

    /** Shared with the message thread's distributor: holds the events that wait for the message
        thread, and lets the distributor find out whether its connection still wants them. */
    struct Liaison::Jeton
    {
        juce::CriticalSection verrou;   // held while a callback runs; recursive
        Liaison* liaison = nullptr;     // null once the connection delivers nothing more

        struct Evenement
        {
            Rappel rappel;
            juce::var message;
            size_t cout;                // bytes it stands for, counted in `octetsEnAttente`
        };

        std::mutex verrouFile;          // guards the three fields below; taken before the distributor's
        std::deque<Evenement> file;
        bool enListe = false;           // in the distributor's list of connections with events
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

        /** Takes the messages out of the queue and leaves the connection's other events (made,
            lost) in it; the messages are destroyed by the caller, outside the lock. */
        std::deque<Evenement> retirerMessages()
        {
            std::deque<Evenement> retires;
            {
                const std::lock_guard<std::mutex> l (verrouFile);
                std::deque<Evenement> gardes;
                for (auto& e : file)
                    (e.rappel == Rappel::message ? retires : gardes).push_back (std::move (e));
                file.swap (gardes);
            }
            for (const auto& e : retires)
                decompter (e.cout);
            return retires;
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

    /** Brings the events of every connection of the process to the message thread, a batch at a
        time, taking the connections in turn.

        The first event after a quiet moment posts a wake-up (`Reveil`) at once. A batch that
        delivered anything does not post another: JUCE's message queue on Linux runs every posted
        message in one loop until the queue is empty, and reads the display only after that loop,
        so a callback that posts itself again keeps the window from its events for as long as a
        peer sends; a timer's message can land in that same loop too. What comes next, left
        behind or arriving meanwhile, waits instead for the distributor's own descriptor (`Suite`)
        in the message thread's event loop, which polls it with the display's and the message
        queue's descriptors and calls each ready one once a round: one batch a round, and the
        display's turn between two. Only a round that finds nothing to deliver lets the next event
        post a wake-up again, so that a wake-up and a continuation never share a round.

        It lives as long as the process: a wake-up may be on its way at any time. */
    class Liaison::Distributeur
    {
    public:
        static Distributeur& instance()
        {
            static auto* unique = new Distributeur();
            return *unique;
        }

        /** A connection's queue has gone from empty to not empty (under its `verrouFile`). */
        void ajouter (std::shared_ptr<Jeton> jeton);

        /** Delivers one batch; on the message thread. */
        void servir();

        /** The continuation's round has come: delivers the next batch; on the message thread. */
        void reprendre()
        {
            effacerSignal();
            servir();
        }

        /** A wake-up went without delivering (JUCE was shut down). */
        void annulerReveil()
        {
            const std::lock_guard<std::mutex> l (verrou);
            reveilPrevu = false;
        }

        /** JUCE is shutting down and takes the descriptor out of its event loop: a continuation
            that was due will not come. */
        void suitePerdue()
        {
            suite = nullptr;
            if (effacerSignal())
                annulerReveil();
        }

    private:
        Distributeur() : signal (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

        /** Asks for the next batch in the event loop's next round. */
        void continuer();

        /** Makes the descriptor unreadable again; returns whether it was readable. */
        bool effacerSignal()
        {
            eventfd_t valeur = 0;
            return signal >= 0 && ::eventfd_read (signal, &valeur) == 0;
        }

        std::mutex verrou;                          // guards the two fields below
        std::deque<std::shared_ptr<Jeton>> prets;   // connections with events, in turn
        bool reveilPrevu = false;                   // a Reveil or a continuation is on its way

        const int signal;                           // eventfd: readable while a continuation is due
        Suite* suite = nullptr;                     // its registration; message thread only
    };

    /** The wake-up posted when events come after a quiet moment. */
    class Liaison::Reveil : public juce::MessageManager::MessageBase
    {
    public:
        ~Reveil() override
        {
            if (! servi)
                Distributeur::instance().annulerReveil();
        }

        void messageCallback() override
        {
            servi = true;
            Distributeur::instance().servir();
        }

    private:
        bool servi = false;
    };

    /** The distributor's descriptor registered in the message thread's event loop (and, through
        JUCE's plug-in wrapper, in the host's), from the first continuation until JUCE shuts down. */
    class Liaison::Suite : private juce::DeletedAtShutdown
    {
    public:
        explicit Suite (int d) : descripteur (d)
        {
            juce::LinuxEventLoop::registerFdCallback (descripteur, [] (int) { Distributeur::instance().reprendre(); });
        }

        ~Suite() override
        {
            juce::LinuxEventLoop::unregisterFdCallback (descripteur);
            Distributeur::instance().suitePerdue();
        }

    private:
        const int descripteur;

        JUCE_DECLARE_NON_COPYABLE (Suite)
    };

    void Liaison::Distributeur::ajouter (std::shared_ptr<Jeton> jeton)
    {
        {
            const std::lock_guard<std::mutex> l (verrou);
            prets.push_back (std::move (jeton));

            if (reveilPrevu)
                return;
            reveilPrevu = true;
        }

        // Outside the lock: a wake-up that cannot be posted is deleted at once, and says so.
        (new Reveil())->post();
    }

    void Liaison::Distributeur::continuer()
    {
        if (signal < 0)
        {
            // Without a descriptor of its own (the system refused one), the next batch comes
            // from a wake-up, as the first one did.
            (new Reveil())->post();
            return;
        }

        if (suite == nullptr)
            suite = new Suite (signal);

        ::eventfd_write (signal, 1);
    }

    void Liaison::Distributeur::servir()
    {
        const auto debutMs = juce::Time::getMillisecondCounterHiRes();
        bool aLivre = false;

        for (int livres = 0; livres < messagesParLot;)
        {
            std::shared_ptr<Jeton> jeton;
            {
                const std::lock_guard<std::mutex> l (verrou);
                if (prets.empty())
                    break;
                jeton = std::move (prets.front());
                prets.pop_front();
            }

            Jeton::Evenement evenement;
            {
                const std::lock_guard<std::mutex> l (jeton->verrouFile);

                if (jeton->file.empty())
                {
                    jeton->enListe = false;   // emptied by `disconnect`
                    continue;
                }

                evenement = std::move (jeton->file.front());
                jeton->file.pop_front();

                // Back at the end of the list: every connection gets its turn in a batch.
                if (jeton->file.empty())
                    jeton->enListe = false;
                else
                {
                    const std::lock_guard<std::mutex> l2 (verrou);
                    prets.push_back (jeton);
                }
            }

            jeton->decompter (evenement.cout);
            jeton->appeler (evenement.rappel, evenement.message);
            aLivre = true;

            if (evenement.rappel == Rappel::message)
                ++livres;

            if (juce::Time::getMillisecondCounterHiRes() - debutMs >= dureeMaxLotMs)
                break;
        }

        {
            const std::lock_guard<std::mutex> l (verrou);
            if (prets.empty() && ! aLivre)
            {
                reveilPrevu = false;
                return;
            }
        }

        continuer();
    }

    //==============================================================================================

    Liaison::Liaison (bool rappels, const juce::String& nomLecteur)
        : rappelsSurFilMessages (rappels),
          jeton (std::make_shared<Jeton>()),
          lecteur (std::make_unique<Lecteur> (*this, nomLecteur))
    {
        jeton->liaison = this;

        // The process's distributor, with its descriptor, exists from the first connection on,
        // rather than appearing with the first message.
        if (rappelsSurFilMessages)
            Distributeur::instance();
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
            juce::var message;
            const bool garde = decoder (charge, message);
            const auto taillePayload = charge.getSize();
            charge = {};

            if (! garde)
                continue;

            // What waits is the parsed value, often many times the size of its text, with the
            // queue's own share; counted no less than the payload was, so that a peer sending
            // large frames is slowed as soon as before.
            const auto cout = juce::jmax (tailleEnMemoire (message) + sizeof (Jeton::Evenement) + 32,
                                          taillePayload + 256);

            // Back-pressure: while the message thread is behind, stop reading, but not watching:
            // a peer that goes meanwhile ends the connection now, not once the message thread
            // has caught up.
            bool parti = false;
            while (rappelsSurFilMessages
                   && jeton->octetsEnAttente.load() > 0
                   && jeton->octetsEnAttente.load() + cout > attenteMaxOctets
                   && ! lecteur->threadShouldExit()
                   && ! (parti = pairParti()))
            {
            }

            if (parti)
                break;

            livrer (Rappel::message, std::move (message), cout);
        }

        // A protocol error, the peer's close or a failed send: the socket is shut at once, so the
        // peer sees the close now rather than when this object is deleted, and what the peer sent
        // and the message thread has not taken yet is dropped here, whether or not that thread
        // runs. The loss itself is still delivered.
        if (! lecteur->threadShouldExit())
        {
            couper();
            jeton->retirerMessages();
            lectureTerminee();
            signalerPerte();
        }
    }

    bool Liaison::pairParti() const
    {
        // Waits up to 5 ms for the peer's close (or the connection's own shutdown by `couper`),
        // without reading what is still to be read.
        pollfd attente { descripteur.load(), POLLRDHUP, 0 };
        const auto n = ::poll (&attente, 1, 5);
        return n > 0 && (attente.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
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

        if (! jeton->enListe)
        {
            jeton->enListe = true;
            Distributeur::instance().ajouter (jeton);
        }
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
