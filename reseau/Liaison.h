#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace corvane::reseau
{
    class Chef;

    /** One framed TCP connection of the instance network, at either end: the member's link to the
        leader and each of the leader's links to a member.

        It stands in for juce::InterprocessConnection, with the same calls and callbacks
        (connectToSocket, sendMessage, connectionMade, connectionLost, messageReceived, delivered
        on the message thread) and the same frames (Trame.h), but reads and writes for itself,
        because a peer is not to be trusted and a plug-in must never take its host down:
        - the reader refuses a declared length above `longueurMaxTrame` and grows a payload only
          with the bytes that arrive; a wrong magic, a short header or a cut payload closes the
          connection and reports it lost, like a peer that goes away;
        - each payload is parsed on the reader thread (`decoder`), so the message thread only
          applies the result, whatever the peer sends;
        - the message thread delivers the events of every connection of the process in batches
          of at most `messagesParLot` messages or `dureeMaxLotMs`, and between two batches lets
          the rest of its work (a window's events and repaints) have its turn, however fast
          the peers send;
        - a send never raises SIGPIPE and never blocks for more than `delaiEnvoiMs` in all; a send
          that fails or times out closes the connection, which is then reported lost;
        - messages waiting for the message thread are bounded: past `attenteMaxOctets` (counted
          by what their decoded values hold in memory) the reader stops reading, so the peer is
          slowed by TCP instead of filling memory; they wait in the connection itself, and are
          dropped as soon as it is disconnected or the peer is gone, even while the message
          thread is stalled (a reader held back still watches for the peer's close).

        Each object connects once. Derived classes must call `disconnect` in their destructor, so
        that no callback reaches a half-destroyed object. */
    class Liaison
    {
    public:
        /** Longest time one send may take before the connection is given up. */
        static constexpr int delaiEnvoiMs = 500;

        /** Most messages one callback on the message thread delivers before it yields. */
        static constexpr int messagesParLot = 64;

        /** Once a callback on the message thread has delivered for this long, it yields. */
        static constexpr double dureeMaxLotMs = 1.0;

        /** Bytes that the messages of one connection waiting for the message thread may hold at
            once, counted by `tailleEnMemoire` with a little for the queue itself. */
        static constexpr size_t attenteMaxOctets = (size_t) 1 << 20;

        /** With `rappelsSurFilMessages`, the callbacks run on the message thread; otherwise on the
            thread that connects (connectionMade) and on the reader thread (the others). The
            reader thread takes the given name. */
        explicit Liaison (bool rappelsSurFilMessages, const juce::String& nomLecteur = "Reseau lecture");
        virtual ~Liaison();

        /** Connects to a listening socket and starts reading. Fails on timeout, on refusal, and on
            a connection of the socket to itself (see `connexionSurSoiMeme`). */
        bool connectToSocket (const juce::String& hote, int port, int delaiMs);

        /** Sends one frame holding `charge`. Returns whether every byte went out; on failure or
            timeout the connection is closed and will be reported lost. Thread-safe. */
        bool sendMessage (const juce::MemoryBlock& charge);

        /** True from the connection until it is lost, closed, or a send fails. */
        bool isConnected() const noexcept;

        /** True once the peer broke the framing: wrong magic, short header, a length above the
            cap, a cut payload. */
        bool finiSurErreur() const noexcept;

        /** Stops reading, closes the socket, drops every message not yet delivered and cancels
            every callback; waits for a callback that is running. Safe to call more than once. */
        void disconnect();

        /** Bytes held by the messages of every connection of the process waiting for the message
            thread, counted as for `attenteMaxOctets`. */
        static size_t octetsEnAttenteProcessus() noexcept;

        virtual void connectionMade() = 0;
        virtual void connectionLost() = 0;

        /** A message that `decoder` kept, on the message thread. */
        virtual void messageReceived (const juce::var& message) = 0;

    protected:
        /** Turns a received payload into the message to deliver, on the reader thread; returns
            false to drop it. By default, `lireMessage`, and every payload is delivered. */
        virtual bool decoder (const juce::MemoryBlock& charge, juce::var& message);

        /** Called on the reader thread when the connection has ended by itself (the peer's close,
            a protocol error, a failed send), before the loss is queued for the message thread. */
        virtual void lectureTerminee() {}

    private:
        friend class Chef;

        struct Jeton;
        class Lecteur;
        class Distributeur;
        class Reveil;
        class Suite;

        enum class Rappel { etablie, perdue, message };

        void initialiserAvecSocket (std::unique_ptr<juce::StreamingSocket> nouveau);
        void lire();
        bool pairParti() const;
        void livrer (Rappel rappel, juce::var message, size_t cout);
        void signalerPerte();
        bool ecrireTout (const char* octets, size_t taille);
        void couper() noexcept;

        const bool rappelsSurFilMessages;
        std::shared_ptr<Jeton> jeton;
        std::unique_ptr<Lecteur> lecteur;

        std::mutex verrouFermeture;             // one disconnect at a time
        std::mutex verrouEnvoi;                 // one frame at a time; guards `socket` against its deletion
        std::unique_ptr<juce::StreamingSocket> socket;
        std::atomic<int> descripteur { -1 };
        std::atomic<bool> ouverte { false };
        std::atomic<bool> perteSignalee { false };
        std::atomic<bool> erreurProtocole { false };

        JUCE_DECLARE_NON_COPYABLE (Liaison)
    };

    /** True when the connected socket's local and remote endpoints are the same address and port.
        On Linux a connect to a loopback port without a listener, inside the ephemeral range, can
        succeed onto its own socket (TCP simultaneous open); such a "leader" is only ourselves. */
    bool connexionSurSoiMeme (int descripteur);
}
