/*
 * Runs the shared tick thread. Subscriptions add and remove entries under the lock, and the loop
 * runs each due tick under that same lock. Each tick is rescheduled on its period's grid, and the
 * loop sleeps until the earliest next tick, or indefinitely when nothing is subscribed.
 */
#include "reseau/Cadence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::reseau
{
    Cadence::Abonnement::Abonnement (Cadence& c, int periodeMs, std::function<void()> tic)
        : cadence (c)
    {
        numero = cadence.ajouter (periodeMs, std::move (tic));
    }

    Cadence::Abonnement::~Abonnement()
    {
        cadence.retirer (numero);
    }

    //==============================================================================================

    Cadence::Cadence()
        : juce::Thread ("Reseau cadence")
    {
        startThread (juce::Thread::Priority::low);
    }

    Cadence::~Cadence()
    {
        signalThreadShouldExit();
        notify();
        // Waits for the thread to return, however long that takes (a stop with a timeout would end
        // it by force). Ticks are short and never block, so it returns at once.
        stopThread (-1);
    }

    double Cadence::prochainTic (double maintenantMs, int periodeMs)
    {
        // With now at 1000.3 ms and a period of 250 ms, this gives (4 + 1) × 250 = 1250. An exact
        // 1000 also gives 1250, strictly after now.
        return (std::floor (maintenantMs / periodeMs) + 1.0) * periodeMs;
    }

    int Cadence::ajouter (int periodeMs, std::function<void()> tic)
    {
        int numero = 0;
        {
            const std::lock_guard<std::mutex> l (verrou);
            numero = ++dernierNumero;
            entrees.push_back ({ numero, periodeMs, prochainTic (juce::Time::getMillisecondCounterHiRes(), periodeMs),
                                 std::move (tic) });
        }
        // Wakes the loop so it recomputes its sleep; a thread waiting forever, or for a later
        // tick, would otherwise miss the new entry's first tick.
        notify();
        return numero;
    }

    void Cadence::retirer (int numero)
    {
        std::function<void()> retire;
        // Taking the lock ticks run under means that once this returns, the removed tick is not
        // running.
        const std::lock_guard<std::mutex> l (verrou);

        for (auto it = entrees.begin(); it != entrees.end(); ++it)
        {
            if (it->numero == numero)
            {
                retire = std::move (it->tic);   // destroyed after the lock is released
                entrees.erase (it);
                break;
            }
        }
    }

    void Cadence::run()
    {
        while (! threadShouldExit())
        {
            auto prochainMs = std::numeric_limits<double>::infinity();
            auto maintenantMs = juce::Time::getMillisecondCounterHiRes();
            {
                const std::lock_guard<std::mutex> l (verrou);

                for (auto& e : entrees)
                {
                    if (e.prochainMs <= maintenantMs)
                    {
                        e.tic();
                        // The next tick is computed from now rather than from the missed time, so
                        // a late wake-up skips ticks instead of firing a burst. With a period of
                        // 300 ms due at 900, a wake at 1250 runs once and next ticks at 1500.
                        e.prochainMs = prochainTic (maintenantMs, e.periodeMs);
                    }

                    prochainMs = std::min (prochainMs, e.prochainMs);
                }
            }

            if (std::isinf (prochainMs))
                wait (-1);
            else
                wait (juce::jmax (1.0, std::ceil (prochainMs - juce::Time::getMillisecondCounterHiRes())));
        }
    }
}
