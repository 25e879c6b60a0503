#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane::reseau;

namespace
{
    std::string octets (const juce::MemoryBlock& b) { return { static_cast<const char*> (b.getData()), b.getSize() }; }

    /** A leader listening on the test's base port. */
    struct ChefEnEcoute
    {
        ChefEnEcoute() { ok = essai::ecouterChef (chef); }

        std::unique_ptr<essai::PairBrut> membre()
        {
            auto pair = essai::PairBrut::connecter (chef.getBoundPort());
            if (pair != nullptr && ! pair->prochaineTrame (essai::delaiLarge))
                return nullptr;
            return pair;
        }

        size_t nombreClients()
        {
            const std::lock_guard<std::mutex> l (chef.verrou);
            return chef.clients.size();
        }

        const Chef::Fiche* fiche (juce::int32 numero) const
        {
            for (const auto& [client, f] : chef.fiches)
                if (f.numero == numero)
                    return &f;
            return nullptr;
        }

        Chef chef;
        bool ok = false;
    };

    /** Connects one member more than the leader keeps and returns how long the leader took to
        close it, in ms; negative when it did not close it. */
    double fermetureDUnMembreEnTrop (Chef& chef)
    {
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        auto enTrop = essai::PairBrut::connecter (chef.getBoundPort());
        EXPECT_NE (enTrop, nullptr);
        if (enTrop == nullptr || ! enTrop->fermeParLePair (essai::delaiLarge))
            return -1.0;
        return essai::ecouleMs (debut);
    }
}

TEST (Chef, Bienvenue)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    auto pair = essai::PairBrut::connecter (essai.chef.getBoundPort());
    ASSERT_NE (pair, nullptr);
    const auto bienvenue = pair->prochaineTrame (essai::delaiLarge);
    ASSERT_TRUE (bienvenue);
    EXPECT_EQ (octets (*bienvenue), R"({"type": "bienvenue"})");

    // Connected but silent: no record yet.
    essai::pomper (100);
    EXPECT_TRUE (essai.chef.fiches.empty());
}

TEST (Chef, FichesEtNumeros)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    int changements = 0;
    essai.chef.changement = [&] { ++changements; };

    auto a = essai.membre();
    auto b = essai.membre();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    // Numbers follow the order of first messages, not of connections, and start at 1.
    ASSERT_TRUE (b->envoyerMessage (R"({"type": "bonjour", "id": "b1", "plugin": "Velto", "role": "plugin", )"
                                    R"("version": "1.0.0", "piste": "Voix", "logiciel": "Hote", "parametres": [{"id": "seuil"}]})"));
    ASSERT_TRUE (essai::attendre ([&] { return essai.chef.fiches.size() == 1; }, essai::delaiLarge));
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "mesures", "reduction": 1.5, "reductionCrete": 2.0})"));
    ASSERT_TRUE (essai::attendre ([&] { return essai.chef.fiches.size() == 2; }, essai::delaiLarge));

    const auto* fb = essai.fiche (1);
    const auto* fa = essai.fiche (2);
    ASSERT_NE (fb, nullptr);
    ASSERT_NE (fa, nullptr);
    EXPECT_EQ (fb->id, "b1");
    EXPECT_EQ (fb->plugin, "Velto");
    EXPECT_EQ (fb->role, "plugin");
    EXPECT_EQ (fb->version, "1.0.0");
    EXPECT_EQ (fb->piste, "Voix");
    EXPECT_EQ (fb->logiciel, "Hote");
    EXPECT_EQ (essai::texteDe (fb->parametres), R"([{"id": "seuil"}])");
    EXPECT_TRUE (fb->dernierMessage.isVoid());
    EXPECT_EQ (essai::texteDe (fa->dernierMessage), R"({"type": "mesures", "reduction": 1.5, "reductionCrete": 2.0})");
    EXPECT_TRUE (fa->id.isEmpty());
    EXPECT_EQ (changements, 2);

    // Later messages keep the number and replace what they carry.
    const auto vuAvant = fa->vuMs;
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "bonjour", "id": "a1", "plugin": "Velto"})"));
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "piste", "piste": "Basse"})"));
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "parametres", "parametres": []})"));
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "mesures", "reduction": 0.5, "reductionCrete": 0.75})"));
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "autre", "x": 1})"));
    ASSERT_TRUE (essai::attendre ([&] { return changements == 7; }, essai::delaiLarge));

    fa = essai.fiche (2);
    ASSERT_NE (fa, nullptr);
    EXPECT_EQ (fa->id, "a1");
    EXPECT_EQ (fa->piste, "Basse");
    EXPECT_EQ (fa->logiciel, "") << "a bonjour without logiciel";
    EXPECT_EQ (essai::texteDe (fa->parametres), "[]");
    EXPECT_EQ (essai::texteDe (fa->dernierMessage), R"({"type": "autre"})") << "only the type of another message";
    EXPECT_GE (fa->vuMs, vuAvant);
    EXPECT_EQ (essai.chef.fiches.size(), 2u);
    EXPECT_EQ (essai.chef.prochainNumero, 3);

    ASSERT_TRUE (b->envoyerMessage (R"({"type": "bonjour", "id": "b2"})"));
    ASSERT_TRUE (essai::attendre ([&] { return essai.fiche (1)->id == "b2"; }, essai::delaiLarge));
    EXPECT_TRUE (essai.fiche (1)->parametres.isVoid()) << "a bonjour without parametres";
}

TEST (Chef, MessageIlLisible)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    auto a = essai.membre();
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "mesures", "reduction": 1.0})"));
    ASSERT_TRUE (essai::attendre ([&] { return essai.chef.fiches.size() == 1; }, essai::delaiLarge));
    ASSERT_TRUE (a->envoyerMessage ("pas du JSON"));
    ASSERT_TRUE (essai::attendre ([&] { return essai.fiche (1)->dernierMessage.isVoid(); }, essai::delaiLarge));

    // Still connected and numbered.
    EXPECT_EQ (essai.fiche (1)->numero, 1);
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "piste", "piste": "ok"})"));
    EXPECT_TRUE (essai::attendre ([&] { return essai.fiche (1)->piste == "ok"; }, essai::delaiLarge));
}

TEST (Chef, PerteDUnMembre)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    std::vector<size_t> fichesVues;
    essai.chef.changement = [&] { fichesVues.push_back (essai.chef.fiches.size()); };

    auto a = essai.membre();
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "bonjour", "id": "a"})"));
    ASSERT_TRUE (essai::attendre ([&] { return fichesVues.size() == 1; }, essai::delaiLarge));

    a->fermer();
    ASSERT_TRUE (essai::attendre ([&] { return fichesVues.size() == 2; }, essai::delaiLarge));
    EXPECT_EQ (fichesVues.back(), 0u) << "the record is gone when changement runs";

    // The connection object goes a moment later, on the message thread.
    EXPECT_TRUE (essai::attendre ([&] { return essai.nombreClients() == 0; }, essai::delaiLarge));
}

TEST (Chef, EcouteSeulementSurLaBoucleLocale)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    // 127.0.0.2 is loopback too, but not the address the leader listens on.
    EXPECT_EQ (essai::PairBrut::connecter (essai.chef.getBoundPort(), "127.0.0.2"), nullptr);
    EXPECT_NE (essai::PairBrut::connecter (essai.chef.getBoundPort(), "127.0.0.1"), nullptr);
}

TEST (Chef, NombreDeConnexionsBorne)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    std::vector<std::unique_ptr<essai::PairBrut>> membres;
    for (int i = 0; i < Chef::clientsMax; ++i)
    {
        membres.push_back (essai.membre());
        ASSERT_NE (membres.back(), nullptr) << i;
        ASSERT_TRUE (membres.back()->envoyerMessage (R"({"type": "bonjour"})"));
    }

    // Beyond the bound, a member is closed as soon as it is accepted: well before the leader
    // would close a silent connection it had kept, `delaiBonjourMs` after accepting it.
    for (int i = 0; i < 4; ++i)
    {
        const auto fermeture = fermetureDUnMembreEnTrop (essai.chef);
        EXPECT_GE (fermeture, 0.0) << "never closed";
        EXPECT_LT (fermeture, (double) Chef::delaiBonjourMs);
    }
    EXPECT_EQ (essai.nombreClients(), (size_t) Chef::clientsMax);

    // Once one leaves and its connection is removed, there is room again.
    membres.front()->fermer();
    ASSERT_TRUE (essai::attendre ([&] { return essai.nombreClients() < (size_t) Chef::clientsMax; }, essai::delaiLarge));
    EXPECT_NE (essai.membre(), nullptr);
}

TEST (Chef, DestructionAvecDesMembres)
{
    auto essai = std::make_unique<ChefEnEcoute>();
    ASSERT_TRUE (essai->ok);

    std::vector<std::unique_ptr<essai::PairBrut>> membres;
    for (int i = 0; i < 5; ++i)
    {
        membres.push_back (essai->membre());
        ASSERT_NE (membres.back(), nullptr);
        ASSERT_TRUE (membres.back()->envoyerMessage (R"({"type": "bonjour"})"));
    }
    ASSERT_TRUE (essai::attendre ([&] { return essai->chef.fiches.size() == 5; }, essai::delaiLarge));

    // A member lost while the leader goes: its queued removal must do nothing.
    membres.front()->fermer();
    essai::pomper (50);

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    essai.reset();
    EXPECT_LT (essai::ecouleMs (debut), 1000.0);

    for (size_t i = 1; i < membres.size(); ++i)
        EXPECT_TRUE (membres[i]->fermeParLePair (essai::delaiLarge));

    essai::pomper (100);
}

TEST (Chef, LeLecteurFreineQuandLeFilDeMessagesTarde)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    auto a = essai.membre();
    ASSERT_NE (a, nullptr);

    // A member floods while the message thread does not run: the payloads waiting for it stay
    // bounded, and TCP holds the member back.
    const auto flot = essai::trame (R"({"type": "mesures", "x": ")" + std::string (60000, 'a') + "\"}");
    constexpr size_t plafond = (size_t) 40 << 20;

    size_t envoyes = 0;
    const auto limite = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    while (juce::Time::getMillisecondCounterHiRes() < limite && envoyes < plafond)
    {
        const auto decalage = envoyes % flot.size();
        const auto n = ::send (a->socket->getRawSocketHandle(), flot.data() + decalage, flot.size() - decalage,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            envoyes += (size_t) n;
        else
            juce::Thread::sleep (1);
    }

    EXPECT_LT (envoyes, Liaison::attenteMaxOctets + ((size_t) 4 << 20));

    // Nothing was lost: once the message thread runs, the frames flow again.
    ASSERT_TRUE (essai::attendre ([&] { return essai.chef.fiches.size() == 1; }, essai::delaiLarge));
    ASSERT_TRUE (a->envoyer (flot.substr (envoyes % flot.size())));
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "piste", "piste": "fin"})"));
    EXPECT_TRUE (essai::attendre ([&] { return essai.fiche (1)->piste == "fin"; }, essai::delaiLarge));
}

TEST (Chef, LaFicheNeGardeQueCeQueLeChefUtilise)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    auto a = essai.membre();
    ASSERT_NE (a, nullptr);

    const std::string lest (20000, 'x');
    const auto derniere = [&] { auto* f = essai.fiche (1); return f != nullptr ? essai::texteDe (f->dernierMessage) : juce::String(); };

    // "mesures": the two numbers, whatever else the message carries.
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "mesures", "reduction": 1.5, "lest": ")" + lest + R"(", "reductionCrete": 2.0})"));
    EXPECT_TRUE (essai::attendre ([&] { return derniere() == R"({"type": "mesures", "reduction": 1.5, "reductionCrete": 2.0})"; }, essai::delaiLarge))
        << derniere().substring (0, 200);

    // Another type: its type only.
    ASSERT_TRUE (a->envoyerMessage (R"({"type": "autre", "lest": ")" + lest + "\"}"));
    EXPECT_TRUE (essai::attendre ([&] { return derniere() == R"({"type": "autre"})"; }, essai::delaiLarge)) << derniere().substring (0, 200);

    // "bonjour": texts of at most 1024 characters, at most 64 parameter records, each with the
    // keys of a parameter record only.
    const std::string long_ (3000, 'p');
    std::string bonjour = R"({"type": "bonjour", "id": ")" + long_ + R"(", "piste": ")" + long_ + R"(", "parametres": [)";
    for (int i = 0; i < 100; ++i)
        bonjour += std::string (i > 0 ? ", " : "")
                   + R"({"id": "seuil", "lest": ")" + std::string (100, 'x')
                   + R"(", "nom": "Threshold", "valeur": 0.5, "brut": -20.0, "texte": ")" + std::string (i == 0 ? 2000 : 8, 't')
                   + R"(", "pas": 2147483647})";
    bonjour += "]}";
    ASSERT_LT (bonjour.size(), (size_t) 65536);
    ASSERT_TRUE (a->envoyerMessage (bonjour));
    ASSERT_TRUE (essai::attendre ([&] { return essai.fiche (1)->id.isNotEmpty(); }, essai::delaiLarge));

    const auto& fiche = *essai.fiche (1);
    EXPECT_TRUE (fiche.id == juce::String (long_.substr (0, 1024))) << fiche.id.length();
    EXPECT_TRUE (fiche.piste == juce::String (long_.substr (0, 1024))) << fiche.piste.length();
    const auto* liste = fiche.parametres.getArray();
    ASSERT_NE (liste, nullptr);
    EXPECT_EQ (liste->size(), 64);
    EXPECT_EQ (essai::texteDe (liste->getReference (1)).substring (0, 300),
               R"({"id": "seuil", "nom": "Threshold", "valeur": 0.5, "brut": -20.0, "texte": "tttttttt", "pas": 2147483647})");
    EXPECT_EQ (liste->getReference (0)["texte"].toString().length(), 1024);
}

TEST (Chef, UnMembreMuetEstCoupe)
{
    ChefEnEcoute essai;
    ASSERT_TRUE (essai.ok);

    // One member announced, then silent connections up to the bound: the leader is full. They
    // connect one after the other without waiting for their greeting, so that the leader accepts
    // them in a row and the first of them is still far from its deadline when it is full.
    auto annonce = essai.membre();
    ASSERT_NE (annonce, nullptr);
    ASSERT_TRUE (annonce->envoyerMessage (R"({"type": "bonjour", "id": "a"})"));

    std::vector<std::unique_ptr<essai::PairBrut>> muets;
    for (int i = 1; i < Chef::clientsMax; ++i)
    {
        muets.push_back (essai::PairBrut::connecter (essai.chef.getBoundPort()));
        ASSERT_NE (muets.back(), nullptr) << i;
    }
    const auto fermeture = fermetureDUnMembreEnTrop (essai.chef);
    EXPECT_GE (fermeture, 0.0) << "never closed";
    EXPECT_LT (fermeture, (double) Chef::delaiBonjourMs);

    // Each silent one was kept: the leader greeted it.
    for (size_t i = 0; i < muets.size(); ++i)
        ASSERT_TRUE (muets[i]->prochaineTrame (essai::delaiLarge)) << i;

    // A connection that has said no "bonjour" within a few seconds is closed; the announced one
    // stays, and there is room again.
    for (auto& m : muets)
        ASSERT_TRUE (m->fermeParLePair (Chef::delaiBonjourMs + essai::delaiLarge));

    EXPECT_FALSE (annonce->fermeParLePair (100));
    ASSERT_NE (essai.fiche (1), nullptr);
    EXPECT_EQ (essai.fiche (1)->id, "a");

    auto nouveau = essai.membre();
    ASSERT_NE (nouveau, nullptr);
    ASSERT_TRUE (nouveau->envoyerMessage (R"({"type": "bonjour", "id": "b"})"));
    EXPECT_TRUE (essai::attendre ([&] { return essai.fiche (2) != nullptr && essai.fiche (2)->id == "b"; }, essai::delaiLarge));
}
