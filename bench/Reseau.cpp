// What the network costs an instance's host: the message thread's share of the worst frame a member
// accepts from its leader, the CPU time of the threads of 64 idle instances connected to a leader
// (the message thread of the process is not counted: JUCE shares it with the host), and, under a
// flood of messages, the longest time the message thread stays away from the window and the number
// of messages it applies per second, at a member and at a leader.

#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Trame.h"
#include "tests/commun/PortsEssai.h"
#include "tests/commun/ReseauEssai.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    //==============================================================================================
    // Worst frames

    /** A "regler" followed by `extra`, padded to the largest payload the member takes. */
    std::string reglerAvec (const std::string& extra)
    {
        auto texte = R"({"type": "regler", "parametre": "gain", "brut": 5, "x": )" + extra + "}";
        texte.resize ((size_t) corvane::reseau::longueurMaxTrame, ' ');
        return texte;
    }

    /** Objects of 256 distinct keys, as many as fit: what JUCE's parser finds hardest. */
    std::string membresDistincts()
    {
        std::string s = "[";
        int cle = 0;
        for (int objet = 0; s.size() < 60000 && objet < 255; ++objet)
        {
            s += objet > 0 ? ", {" : "{";
            for (int i = 0; i < 255; ++i)
                s += (i > 0 ? ", \"" : "\"") + std::to_string (cle++) + "\": 0";
            s += "}";
        }
        return s + "]";
    }

    /** Arrays of 256 numbers, nested as deep as allowed. */
    std::string nombres()
    {
        std::string s = "[";
        for (int tableau = 0; s.size() < 60000 && tableau < 255; ++tableau)
        {
            s += tableau > 0 ? ", [" : "[";
            for (int i = 0; i < 255; ++i)
                s += i > 0 ? ", 1.5e-300" : "1.5e-300";
            s += "]";
        }
        return s + "]";
    }

    /** A string of escaped characters, each decoded into a code point. */
    std::string echappements()
    {
        std::string s = "\"";
        while (s.size() < 60000)
            s += "\\u00e9";
        return s + "\"";
    }

    const std::vector<std::pair<std::string, std::string>>& piresTrames()
    {
        static const std::vector<std::pair<std::string, std::string>> trames = {
            { "membres", reglerAvec (membresDistincts()) },
            { "nombres", reglerAvec (nombres()) },
            { "echappements", reglerAvec (echappements()) },
        };
        return trames;
    }

    juce::MemoryBlock bloc (const std::string& s) { return { s.data(), s.size() }; }

    /** The message thread's part of a received frame: apply what the reader thread decoded, then
        let it go. The member belongs to a real processor, so the setting goes through the
        parameter tree as from a leader. */
    void BM_PireTrameFilDeMessages (benchmark::State& etat)
    {
        const auto& [nom, texte] = piresTrames()[(size_t) etat.range (0)];
        etat.SetLabel (nom);

        VeltoProcessor processeur;
        const auto charge = bloc (texte);

        // Timed by hand around the message thread's part only; the decoding before it is the
        // reader thread's.
        for (auto _ : etat)
        {
            juce::var message;
            const bool garde = processeur.membre.decoder (charge, message);

            const auto debut = std::chrono::steady_clock::now();
            if (garde)
                processeur.membre.traiterMessage (message);
            message = juce::var();
            etat.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - debut).count());
        }
    }

    /** The reader thread's part, for reference: parse and keep what the member uses. */
    void BM_PireTrameFilDeLecture (benchmark::State& etat)
    {
        const auto& [nom, texte] = piresTrames()[(size_t) etat.range (0)];
        etat.SetLabel (nom);

        corvane::reseau::Membre membre ("Velto", "plugin", "1.0.0");
        const auto charge = bloc (texte);

        for (auto _ : etat)
        {
            juce::var message;
            benchmark::DoNotOptimize (membre.decoder (charge, message));
        }
    }

    //==============================================================================================
    // Idle instances

    /** CPU time, in nanoseconds, of this process's threads whose name is one of `noms`. */
    std::map<std::string, double> tempsDesFils (const std::vector<std::string>& noms)
    {
        std::map<std::string, double> temps;

        for (const auto& dossier : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto nom = dossier.getChildFile ("comm").loadFileAsString().trim().toStdString();
            if (std::find (noms.begin(), noms.end(), nom) == noms.end())
                continue;

            // The CPU-time clock of another thread of the process, by its kernel id
            // (MAKE_THREAD_CPUCLOCK (tid, CPUCLOCK_SCHED)).
            const auto tid = (clockid_t) dossier.getFileName().getIntValue();
            const clockid_t horloge = ((~tid) << 3) | 6;

            timespec t {};
            if (::clock_gettime (horloge, &t) == 0)
                temps[nom] += (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
        }

        return temps;
    }

    void pomper (double dureeMs)
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + dureeMs;
        while (juce::Time::getMillisecondCounterHiRes() < fin)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    void BM_InstancesAuRepos (benchmark::State& etat)
    {
        const auto nombre = (size_t) etat.range (0);
        const auto fenetreMs = (double) etat.range (1);
        const std::vector<std::string> fils = { "Reseau Corvane", "Velto reduction", "Reseau lecture", "Reseau cadence" };

        corvane::reseau::Chef chef;
        const auto base = corvane::reseau::Membre::portBase();
        bool ecoute = false;
        for (int essai = 0; essai < 30 && ! ecoute; ++essai)
        {
            for (int p = base; p < base + 6 && ! ecoute; ++p)
                ecoute = chef.beginWaitingForSocket (p);
            if (! ecoute)
                pomper (100);
        }
        if (! ecoute)
        {
            etat.SkipWithError ("no port for the leader");
            return;
        }

        std::vector<std::unique_ptr<VeltoProcessor>> instances;
        for (size_t i = 0; i < nombre; ++i)
            instances.push_back (std::make_unique<VeltoProcessor>());

        const auto limite = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (chef.fiches.size() < nombre && juce::Time::getMillisecondCounterHiRes() < limite)
            pomper (50);
        if (chef.fiches.size() < nombre)
        {
            etat.SkipWithError ("not every instance reached the leader");
            return;
        }

        pomper (500); // the first snapshots and greetings are over

        for (auto _ : etat)
        {
            const auto avant = tempsDesFils (fils);
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            pomper (fenetreMs);
            const auto dureeNs = (juce::Time::getMillisecondCounterHiRes() - debut) * 1e6;
            const auto apres = tempsDesFils (fils);

            double total = 0.0;
            for (const auto& nom : fils)
            {
                const auto pourcent = 100.0 * (apres.count (nom) ? apres.at (nom) - (avant.count (nom) ? avant.at (nom) : 0.0) : 0.0) / dureeNs;
                etat.counters[nom] = pourcent;
                total += pourcent;
            }
            etat.counters["coeur%"] = total;
        }

        etat.counters["connectes"] = (double) chef.fiches.size();
        instances.clear();
        pomper (100);
    }
    //==============================================================================================
    // Floods

    /** CPU time of the calling thread, in milliseconds. */
    double tempsFilMs()
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1e3 + (double) t.tv_nsec / 1e6;
    }

    /** Floods the sockets for two seconds while the message thread runs, with a window's display
        watched by its event loop; reports the longest time between two turns of the display (what
        the message queue held the thread for at once), both as it passed and in the message
        thread's own CPU time (without the moments when the system ran other threads), and the
        messages applied per second, counted by `appliques`, over the flood and up to two seconds
        of its backlog. */
    void mesurerFlot (benchmark::State& etat, const std::vector<int>& sockets, const std::string& flot,
                      const std::function<juce::int64()>& appliques)
    {
        for (auto _ : etat)
        {
            double precedent = juce::Time::getMillisecondCounterHiRes(), precedentCpu = tempsFilMs();
            double plusLongMs = 0.0, plusLongCpuMs = 0.0;
            essai::AffichageSimule affichage ([&]
            {
                const auto maintenant = juce::Time::getMillisecondCounterHiRes();
                const auto maintenantCpu = tempsFilMs();
                plusLongMs = std::max (plusLongMs, maintenant - precedent);
                plusLongCpuMs = std::max (plusLongCpuMs, maintenantCpu - precedentCpu);
                precedent = maintenant;
                precedentCpu = maintenantCpu;
            });

            const auto avant = appliques();
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            precedent = debut;
            precedentCpu = tempsFilMs();
            {
                essai::Inondation inondation (sockets, flot, 2000.0);
                while (! inondation.finie)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }

            // What was sent and still waits goes on being applied for a while (with many peers,
            // the backlog outlasts the flood by far; the rate is the same throughout).
            const auto finDrainageMs = juce::Time::getMillisecondCounterHiRes() + 2000.0;
            auto dernier = appliques();
            double finMs = juce::Time::getMillisecondCounterHiRes();
            while (finMs < finDrainageMs)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
                if (appliques() == dernier)
                    break;
                dernier = appliques();
                finMs = juce::Time::getMillisecondCounterHiRes();
            }
            const auto secondes = (finMs - debut) / 1000.0;

            etat.counters["rappelMaxMs"] = plusLongMs;
            etat.counters["rappelMaxCpuMs"] = plusLongCpuMs;
            etat.counters["messages/s"] = (double) (appliques() - avant) / secondes;
        }
    }

    /** A leader of the test sends "regler" as fast as the socket takes it to a real instance. */
    void BM_FlotVersUnMembre (benchmark::State& etat)
    {
        essai::EcouteBrute ecoute;
        if (! ecoute.ok)
        {
            etat.SkipWithError ("no port for the leader");
            return;
        }

        VeltoProcessor processeur;
        auto pair = ecoute.accepter (5000);
        if (pair == nullptr || ! pair->prochainMessage (2000))
        {
            etat.SkipWithError ("the instance did not connect");
            return;
        }

        struct Compteur : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int, float) override { ++n; }
            void parameterGestureChanged (int, bool) override {}
            std::atomic<juce::int64> n { 0 };
        } compteur;
        auto* gain = processeur.parametres.getParameter ("gain");
        gain->addListener (&compteur);

        // Values that differ one from the next, so that each one moves the parameter.
        std::string flot;
        for (int i = 0; i < 200; ++i)
            flot += essai::trame (R"({"type": "regler", "parametre": "gain", "brut": )" + std::to_string (i % 2 == 0 ? 3 : 9) + "}");

        mesurerFlot (etat, { pair->socket->getRawSocketHandle() }, flot, [&] { return compteur.n.load(); });

        gain->removeListener (&compteur);
        pomper (100);
    }

    /** Members of the test, each announced, send "mesures" as fast as their sockets take it to a
        leader. */
    void BM_FlotVersLeChef (benchmark::State& etat)
    {
        const auto nombre = (size_t) etat.range (0);

        corvane::reseau::Chef chef;
        if (! essai::ecouterChef (chef))
        {
            etat.SkipWithError ("no port for the leader");
            return;
        }

        juce::int64 appliques = 0;
        chef.changement = [&appliques] { ++appliques; };

        auto membres = essai::membresAnnonces (chef, (int) nombre);
        if (membres.size() != nombre)
        {
            etat.SkipWithError ("a member could not connect");
            return;
        }
        std::vector<int> descripteurs;
        for (const auto& m : membres)
            descripteurs.push_back (m->socket->getRawSocketHandle());

        std::string flot;
        for (int i = 0; i < 200; ++i)
            flot += essai::trame (R"({"type": "mesures", "reduction": 1.5, "reductionCrete": 2.5})");

        mesurerFlot (etat, descripteurs, flot, [&] { return appliques; });

        chef.changement = nullptr;
        membres.clear();
        pomper (100);
    }
}


BENCHMARK (BM_PireTrameFilDeMessages)->DenseRange (0, 2)->UseManualTime()->Iterations (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PireTrameFilDeLecture)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_InstancesAuRepos)->Args ({ 64, 3000 })->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FlotVersUnMembre)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FlotVersLeChef)->Arg (16)->Arg (127)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    essai::reserverPortsEssai();
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
