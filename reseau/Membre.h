#pragma once

#include "reseau/Cadence.h"
#include "reseau/Liaison.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane::reseau
{
    /** The instance's member of the network: a thread ("Reseau Corvane") that finds the leader on
        127.0.0.1 (ports `portBase` to `portBase` + 5), announces the instance with "bonjour" on
        every new connection, then sends a "parametres" snapshot whenever the parameter list has
        changed. It also holds what the other network code shares: the host's track name, the
        connected flag, the lock that guards the connection, and the callbacks through which the
        processor lets the network read and set its parameters.

        Only this thread writes to the connection. Other threads (the host's, the measurement
        thread) hand their messages to it through a short queue and never wait on the socket,
        however slowly the leader reads.

        It knows nothing of the processor: `brancherMembre` installs the callbacks. */
    class Membre : public juce::Thread
    {
    public:
        /** The connection to the leader. Its callbacks run on the message thread; a connection
            that is no longer the member's current one changes nothing. */
        class Connexion : public Liaison
        {
        public:
            explicit Connexion (Membre& proprietaire);
            ~Connexion() override;

            void connectionMade() override;
            void connectionLost() override;
            void messageReceived (const juce::var& message) override;

            Membre& membre;

        protected:
            /** On the reader thread: parses the payload and keeps only what `traiterMessage`
                will use (see `Membre::decoder`). */
            bool decoder (const juce::MemoryBlock& charge, juce::var& message) override;

            /** Wakes the member thread, which then finds the connection closed. */
            void lectureTerminee() override;
        };

        /** Something the member keeps alive for its own life and drops at its end (the
            parameter listener that `brancherMembre` installs). */
        struct Abonnement
        {
            virtual ~Abonnement() = default;
        };

        /** Longest track name kept and sent, in bytes of UTF-8: a longer one is cut at the last
            character boundary below it. */
        static constexpr int longueurMaxPiste = 1024;

        Membre (const juce::String& plugin, const juce::String& role, const juce::String& version);
        ~Membre() override;

        void run() override;

        /** Sends a message if a connection exists and `connecte` is true: queues it, under
            `verrou`, for the member thread, which sends the queue in order. Never waits on the
            socket. While `fileEnvoiMax` messages wait already, the message is dropped, as a failed
            send would lose it. A send that fails drops the connection (`connecte` false, a new
            scan follows), and with it whatever still waits. */
        void envoyer (const juce::var& message);

        /** Messages of other threads that may wait for the member thread at once; a track name
            waiting besides them is replaced by the next one. */
        static constexpr int fileEnvoiMax = 32;

        /** The announcement: type, id, plugin, role, version, piste (copied under `verrou`),
            logiciel, and the parameter list (an empty array without `listeParametres`). */
        juce::var composerBonjour();

        /** First port of the leader's range, computed once per process from "CORVANE_PORT_ESSAI". */
        static int portBase();

        /** Stores the host's track name and, when it changed and the member is connected, sends it
            as "piste" (queued as `envoyer` does; a name still waiting is replaced by this one,
            which goes after everything queued before it). Any thread. */
        void changerPiste (const juce::String& nom);

        /** Handles a message from the leader (message thread): "regler" sets a parameter,
            "bienvenue" is ignored, anything else goes to `autreMessage` when it is installed. */
        void traiterMessage (const juce::var& message);

        /** A received payload as `traiterMessage` needs it, built on the reader thread: for
            "regler", the type, "parametre" and "brut" or "valeur" alone; the whole message for
            another type when `autreMessage` is installed. Returns false when nothing would come of
            the message ("bienvenue", another type without `autreMessage`, a "regler" whose
            "parametre" is no text of a sensible length). */
        bool decoder (const juce::MemoryBlock& charge, juce::var& message) const;

        //==========================================================================================
        // Installed by brancherMembre before the thread starts; never changed afterwards.
        std::function<juce::var()> listeParametres;
        std::function<void (const juce::String&, float)> reglerNormalise;
        std::function<void (const juce::String&, float)> reglerBrut;
        std::function<void (const juce::var&)> autreMessage;
        juce::String logiciel;

        /** Bumped by whoever sees a parameter change (the listener that `brancherMembre`
            installs), from any thread. The 250 ms rhythm of the looks at the list is kept by the
            process's cadence thread. With `abonnement` installed, a tick looks at this counter
            and asks the member thread to build and compare the list only when it has moved.
            Without it, every tick asks for a look. */
        std::atomic<juce::uint32> changementsParametres { 0 };
        std::unique_ptr<Abonnement> abonnement;

        const juce::String plugin;
        const juce::String role;
        const juce::String version;
        const bool rappelsSurFilMessages = true;

        /** 32 lower-case hexadecimal digits of a random UUID; fixed for the life of the instance. */
        const juce::String id;

        /** The current connection; replaced, reset and deleted only under `verrou`. */
        std::unique_ptr<Connexion> connexion;

        /** Guards `connexion`, `piste` and the queue of messages to send. Never held across a
            wait or a send, never taken by a callback of the connection. */
        std::mutex verrou;

        /** The host's track name as last reported; under `verrou`. */
        juce::String piste;

        /** JSON text of the parameter list last sent or announced; member thread only. */
        juce::String derniersParametres;

        /** True while the current connection is up and has been announced. */
        std::atomic<bool> connecte { false };

    private:
        /** A message of another thread waiting for the member thread. */
        struct Envoi
        {
            juce::MemoryBlock charge;
            bool piste;
        };

        /** Keeps the process's cadence thread, which keeps this thread's 250 ms rhythm, from
            before this thread starts until after it has stopped. */
        juce::SharedResourcePointer<Cadence> cadence;

        juce::var bonjour (const juce::var& liste, const juce::String& nomPiste) const;
        void enfiler (juce::MemoryBlock charge, bool piste);
        void envoyerFile();
        bool envoyerMaintenant (const juce::MemoryBlock& charge);
        juce::var listeActuelle() const;
        bool connexionOuverte();
        void envoyerParametresSiChanges();
        int oublierConnexionPerdue();
        void chercherChef();

        /** Waits the whole `dureeMs`, or until the thread is asked to stop: a wake-up meant for
            the connected loop (a failed send, the reader's end, the cadence) must not cut a
            pause short. */
        void patienter (int dureeMs);

        /** The current connection, for its callbacks on the message thread, which may not take
            `verrou`: set under `verrou` with `connexion`. */
        std::atomic<Connexion*> courante { nullptr };

        /** Set by a tick of the cadence when a look at the list is due; taken by the member
            thread, which looks at the list only then, whatever else wakes it. Cleared when a
            new connection is announced, since "bonjour" carries the list. */
        std::atomic<bool> regardDu { false };

        /** `changementsParametres` when the list was last built; written by the member thread. */
        std::atomic<juce::uint32> changementsVus { 0 };

        /** Time of the current connection's announcement; member thread only. */
        double debutConnexionMs = 0.0;

        /** Start of the last look at the parameter list, or of the building of the list that
            the announcement carried; member thread only. */
        double debutDernierRegardMs = 0.0;

        /** Messages of other threads for the current connection, in order; under `verrou`. */
        std::deque<Envoi> aEnvoyer;

        JUCE_DECLARE_NON_COPYABLE (Membre)
    };

    /** The base port for a value of "CORVANE_PORT_ESSAI": the number at the start of the text (as
        atoi reads it), when every port of the range, that number to that number + 5, lies in
        1025..65535; 47860 otherwise. */
    int portBaseDepuis (const juce::String& texte);
}
