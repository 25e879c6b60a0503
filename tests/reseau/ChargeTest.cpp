#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace corvane::reseau;

namespace
{
    using Processeurs = std::vector<std::unique_ptr<VeltoProcessor>>;

    Processeurs creerProcesseurs (int nombre)
    {
        Processeurs p;
        for (int i = 0; i < nombre; ++i)
            p.push_back (std::make_unique<VeltoProcessor>());
        return p;
    }

    /** Every processor has one record whose "bonjour" has been handled, each with a number of
        its own. The numbers themselves are not looked at: a member that lost its connection and
        came back legitimately has a new one. */
    bool tousAnnonces (const Chef& chef, const Processeurs& processeurs)
    {
        if (chef.fiches.size() != processeurs.size())
            return false;

        std::set<juce::String> ids;
        std::set<int> numeros;
        for (const auto& [client, fiche] : chef.fiches)
        {
            ids.insert (fiche.id);
            numeros.insert (fiche.numero);
        }

        for (const auto& p : processeurs)
            if (ids.count (p->membre.id) == 0)
                return false;

        return numeros.size() == processeurs.size() && *numeros.begin() > 0;
    }

    /** The leader's records and the members' state, for a failure message. */
    std::string etat (const Chef& chef, const Processeurs& processeurs)
    {
        std::string texte = std::to_string (chef.fiches.size()) + " records for "
                            + std::to_string (processeurs.size()) + " members\n";
        for (const auto& [client, fiche] : chef.fiches)
            texte += "  #" + std::to_string (fiche.numero) + " id=" + fiche.id.toStdString()
                     + " piste=" + fiche.piste.toStdString()
                     + " dernier=" + typeMessage (fiche.dernierMessage).toStdString() + "\n";

        int deconnectes = 0;
        for (const auto& p : processeurs)
            deconnectes += p->membre.connecte ? 0 : 1;
        return texte + "members not connected: " + std::to_string (deconnectes);
    }

    /** Counts records that exist before their "bonjour": the first message of a connection was
        something else. */
    void compterHorsOrdre (Chef& chef, int& horsOrdre)
    {
        chef.changement = [&chef, &horsOrdre]
        {
            for (const auto& [client, fiche] : chef.fiches)
                if (fiche.id.isEmpty())
                    ++horsOrdre;
        };
    }

    /** What the audio block would do: sound now, some reduction. */
    void entendre (Processeurs& processeurs)
    {
        for (auto& p : processeurs)
        {
            p->dernierSonMs = juce::Time::getMillisecondCounterHiRes();
            p->moteur.reduction = 2.0f;
            p->reductionCrete = 3.0f;
        }
    }

    bool parametresFinis (const Processeurs& processeurs)
    {
        for (const auto& p : processeurs)
            for (auto* parametre : p->getParameters())
                if (! std::isfinite (parametre->getValue()))
                    return false;
        return true;
    }
}

TEST (Charge, CinquanteMembresEtRetourDuChef)
{
    // Whatever JUCE starts lazily is started here, before the counts.
    {
        VeltoProcessor p;
        essai::pomper (50);
    }
    essai::pomper (200);
    const auto filsAvant = essai::nombreFils();
    const auto descripteursAvant = essai::nombreDescripteurs();

    {
        auto chef = std::make_unique<Chef>();
        int horsOrdre = 0;
        compterHorsOrdre (*chef, horsOrdre);
        ASSERT_TRUE (essai::ecouterChef (*chef));

        auto processeurs = creerProcesseurs (50);
        ASSERT_TRUE (essai::attendre ([&] { entendre (processeurs); return tousAnnonces (*chef, processeurs); }, 15000))
            << etat (*chef, processeurs);

        // The leader goes and a new one comes: every member notices, scans and announces itself
        // again, while its measurement thread and the host's track names press to send.
        chef.reset();
        essai::pomper (100);

        chef = std::make_unique<Chef>();
        compterHorsOrdre (*chef, horsOrdre);
        ASSERT_TRUE (essai::ecouterChef (*chef));

        int tour = 0;
        ASSERT_TRUE (essai::attendre ([&]
        {
            entendre (processeurs);
            ++tour;
            juce::AudioProcessor::TrackProperties piste;
            piste.name = "Piste " + juce::String (tour);
            processeurs[(size_t) tour % processeurs.size()]->updateTrackProperties (piste);
            return tousAnnonces (*chef, processeurs);
        }, 15000)) << etat (*chef, processeurs);

        EXPECT_EQ (horsOrdre, 0) << "every connection begins with bonjour";

        // Measurements keep arriving from everyone.
        for (auto& [client, fiche] : chef->fiches)
            fiche.dernierMessage = juce::var();
        EXPECT_TRUE (essai::attendre ([&]
        {
            entendre (processeurs);
            for (const auto& [client, fiche] : chef->fiches)
                if (typeMessage (fiche.dernierMessage) != "mesures")
                    return false;
            return true;
        }, essai::delaiLarge)) << etat (*chef, processeurs);

        EXPECT_TRUE (parametresFinis (processeurs));

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        processeurs.clear();
        EXPECT_LT (essai::ecouleMs (debut), 5000.0);

        chef.reset();
    }

    // No thread and no socket left behind, once whatever ends on its own has ended.
    EXPECT_TRUE (essai::attendre ([&] { return essai::nombreFils() <= filsAvant && essai::nombreDescripteurs() <= descripteursAvant; },
                                  essai::delaiLarge));
    EXPECT_LE (essai::nombreFils(), filsAvant);
    EXPECT_LE (essai::nombreDescripteurs(), descripteursAvant);
}

TEST (Charge, ChefQuiFermeAussitot)
{
    auto processeurs = creerProcesseurs (10);

    {
        // A "leader" that accepts every connection and closes it at once: each member pauses 2 s
        // after such a short connection, then tries again.
        essai::EcouteBrute ecoute;
        ASSERT_TRUE (ecoute.ok);

        int fermees = 0;
        EXPECT_TRUE (essai::attendre ([&]
        {
            entendre (processeurs);
            while (ecoute.socket.waitUntilReady (true, 0) == 1)
            {
                std::unique_ptr<juce::StreamingSocket> s (ecoute.socket.waitForNextConnection());
                if (s == nullptr)
                    break;
                s->close();
                ++fermees;
            }
            return fermees >= 30;
        }, 20000)) << fermees;
    }

    // None of them stays "connected" to a closed connection: a real leader gets them all back,
    // each announced by its bonjour.
    Chef chef;
    int horsOrdre = 0;
    compterHorsOrdre (chef, horsOrdre);
    ASSERT_TRUE (essai::ecouterChef (chef));

    EXPECT_TRUE (essai::attendre ([&] { entendre (processeurs); return tousAnnonces (chef, processeurs); }, essai::delaiLarge))
        << etat (chef, processeurs);
    EXPECT_EQ (horsOrdre, 0);
    EXPECT_TRUE (parametresFinis (processeurs));

    processeurs.clear();
}

TEST (Charge, CreerEtDetruireAussitot)
{
    // Instances released at every stage of their first connection: before the scan, during it,
    // right after bonjour. Each goes at once, and the leader loses each record. An instance that
    // sat out a wait or a pause of its threads would take 2 s or more every time; a busy machine
    // may stall one destruction now and then for over a second, not most of them.
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    std::vector<double> durees;
    for (int i = 0; i < 30; ++i)
    {
        auto p = std::make_unique<VeltoProcessor>();
        essai::pomper (i % 10);

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        durees.push_back (essai::ecouleMs (debut));
    }

    const auto lentes = std::count_if (durees.begin(), durees.end(), [] (double ms) { return ms >= 1000.0; });
    EXPECT_LE (lentes, 3) << "slowest " << *std::max_element (durees.begin(), durees.end()) << " ms";

    EXPECT_TRUE (essai::attendre ([&] { return chef.fiches.empty(); }, essai::delaiLarge));
}
