#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

namespace corvane::reseau
{
    /** One thread ("Reseau cadence") that keeps the periodic rhythms of every instance of the
        process: each 250 ms look of a member at its parameters, each 300 ms measurement tick.

        A host may load dozens of instances, and on a virtual machine each wake-up of a sleeping
        thread costs tens of microseconds. Ticks fall on a grid of the process's clock (multiples
        of their period), so the ticks of every instance with the same period come together, in
        one wake-up of this thread; the threads of the instances are woken only when there is
        something to do. A tick must be short and must never block: it reads atomics and wakes a
        thread at most.

        The thread exists while at least one `juce::SharedResourcePointer<Cadence>` does. Whoever
        owns a thread that subscribes holds one from before it starts that thread until after it
        has stopped it: the cadence thread is then started and stopped by the owners, never by a
        subscribing thread on its way in or out, which could otherwise be kept waiting for it. */
    class Cadence : private juce::Thread
    {
    public:
        /** Calls `tic` on the cadence thread every `periodeMs` (on the grid) for as long as it
            lives. Once it is destroyed, no call of `tic` is running or will run. Making and
            destroying one never starts or stops the cadence thread: they only take its lock,
            which a tick holds for no longer than the tick. */
        class Abonnement
        {
        public:
            Abonnement (Cadence& cadence, int periodeMs, std::function<void()> tic);
            ~Abonnement();

        private:
            Cadence& cadence;
            int numero = 0;

            JUCE_DECLARE_NON_COPYABLE (Abonnement)
        };

        Cadence();
        ~Cadence() override;

        /** The first time on the grid of `periodeMs` strictly after `maintenantMs`. */
        static double prochainTic (double maintenantMs, int periodeMs);

    private:
        struct Entree
        {
            int numero;
            int periodeMs;
            double prochainMs;
            std::function<void()> tic;
        };

        int ajouter (int periodeMs, std::function<void()> tic);
        void retirer (int numero);
        void run() override;

        std::mutex verrou;              // guards the entries; held while ticks run
        std::vector<Entree> entrees;
        int dernierNumero = 0;

        JUCE_DECLARE_NON_COPYABLE (Cadence)
    };
}
