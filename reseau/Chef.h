#pragma once

#include "reseau/Liaison.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::reseau
{
    /** The leader's side of the network: accepts the members of every instance on the machine,
        greets each with "bienvenue" and keeps one record per member with what it announced and
        reported. The plug-in never creates one; a leader program owns it.

        Its thread ("Chef Corvane") accepts connections on 127.0.0.1 only. A `Chef` is created and
        destroyed on the message thread, where every callback of its clients runs and where
        `fiches` and `changement` are used. */
    class Chef : public juce::Thread
    {
    public:
        /** The record of one connected member. It keeps only what the leader uses, with bounds:
            texts of at most `texteMaxFiche` characters, at most `parametresMaxFiche` parameter
            records of the six keys of a parameter record, and as `dernierMessage` the type alone
            (with the two numbers of "mesures"); an array, empty. */
        struct Fiche
        {
            juce::int32 numero = 0;         // 0: not yet numbered
            juce::String id;
            juce::String plugin;
            juce::String role;
            juce::String version;
            juce::String piste;
            juce::String logiciel;
            juce::var parametres;           // the parameter list, void at first
            juce::var dernierMessage;       // the last message of another type, void at first
            juce::uint32 vuMs = 0;          // Time::getMillisecondCounter of the last message
        };

        /** The leader's connection to one member. */
        class Client : public Liaison
        {
        public:
            explicit Client (Chef& proprietaire);
            ~Client() override;

            void connectionMade() override;
            void connectionLost() override;
            void messageReceived (const juce::var& message) override;

            Chef& chef;

            /** When it was accepted (Time::getMillisecondCounterHiRes). */
            const double accepteMs;

            /** True once the member has said "bonjour". */
            std::atomic<bool> annonce { false };

        protected:
            /** On the reader thread: parses the payload and keeps only what the record takes
                (see `Chef::reduire`). */
            bool decoder (const juce::MemoryBlock& charge, juce::var& message) override;
        };

        /** Connections kept at once, lost ones awaiting their removal included; further members are
            closed as soon as they are accepted. */
        static constexpr int clientsMax = 128;

        /** A connection that has not said "bonjour" this long after it was accepted is closed:
            silent connections would otherwise hold every place. */
        static constexpr int delaiBonjourMs = 5000;

        /** Bounds of what one record keeps. */
        static constexpr int texteMaxFiche = 1024;
        static constexpr int parametresMaxFiche = 64;

        /** What the record keeps of a received message, built on the reader thread: the strings of
            "bonjour" and "piste" cut to `texteMaxFiche` characters; of a parameter list, the first
            `parametresMaxFiche` records, each with only the keys of a parameter record holding a
            text (cut likewise), a number or a boolean; of "mesures", the type and the two numbers;
            of any other type, the type alone; of an array, an empty array; void for a payload that
            did not parse. */
        static juce::var reduire (const juce::var& message);

        Chef();
        ~Chef() override;

        /** Starts listening on 127.0.0.1 at `port` (0: a free port, see `getBoundPort`). */
        bool beginWaitingForSocket (int port);

        /** Stops listening and accepting; the clients stay connected. */
        void stop();

        /** The listening port, or -1. */
        int getBoundPort() const noexcept;

        /** Updates the client's record for one received message (message thread). */
        void traiterMessage (Client& client, const juce::var& message);

        /** Forgets a lost client's record and schedules its deletion (message thread). */
        void retirerClient (Client& client);

        /** Sends a message to the member whose record has this number (message thread). Returns
            whether it was sent. */
        bool envoyer (juce::int32 numero, const juce::var& message);

        //==========================================================================================
        std::function<void()> changement;       // after every change of `fiches`; message thread
        juce::int32 prochainNumero = 1;
        std::mutex verrou;                      // guards `clients`
        std::vector<std::unique_ptr<Client>> clients;
        std::shared_ptr<int> vivant;            // removals still queued do nothing once it is gone
        std::map<Client*, Fiche> fiches;        // message thread only

    protected:
        /** Called on the accepting thread for each accepted socket; the leader keeps the client.
            Returns null (the socket is closed) when `clientsMax` connections are kept already. */
        virtual Client* createConnectionObject();

    private:
        void run() override;
        void fermerLesMuets();

        std::unique_ptr<juce::StreamingSocket> ecoute;

        JUCE_DECLARE_NON_COPYABLE (Chef)
    };
}
