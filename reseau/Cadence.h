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

        The thread exists while at least one `Abonnement` does. */
    class Cadence : private juce::Thread
    {
    public:
        /** Calls `tic` on the cadence thread every `periodeMs` (on the grid) for as long as it
            lives. Once it is destroyed, no call of `tic` is running or will run. */
        class Abonnement
        {
        public:
            Abonnement (int periodeMs, std::function<void()> tic);
            ~Abonnement();

        private:
            juce::SharedResourcePointer<Cadence> cadence;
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
