#include "commun/JuceGtest.h"
#include "commun/ReseauEssai.h"
#include "ProcesseurSurChefBrut.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane::reseau;

namespace
{
    std::string octets (const juce::MemoryBlock& b) { return { static_cast<const char*> (b.getData()), b.getSize() }; }

    float brut (VeltoProcessor& p, const char* id) { return p.parametres.getRawParameterValue (id)->load(); }

    /** Counts the change gestures the processor reports, per parameter index. */
    struct Gestes : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++debuts[i]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++fins[i]; }

        std::map<int, int> debuts, fins;
    };
}

//==================================================================================================
// Base port

TEST (PortBase, Table)
{
    const struct { const char* texte; int attendu; } cas[] = {
        { "", 47860 }, { "abc", 47860 }, { "0", 47860 }, { "-5", 47860 }, { "1024", 47860 },
        { "1025", 1025 }, { "50000 ", 50000 }, { "  31200", 31200 }, { "+31200", 31200 },
        { "31200abc", 31200 }, { "65530", 65530 },
        // Every port of the range must exist: 65531 + 5 does not.
        { "65531", 47860 }, { "70000", 47860 }, { "99999999999999999999", 47860 }, { "-99999999999", 47860 },
    };

    for (const auto& c : cas)
        EXPECT_EQ (portBaseDepuis (c.texte), c.attendu) << '"' << c.texte << '"';
}

TEST (PortBase, LuUneFoisParProcessus)
{
    const auto variable = juce::SystemStats::getEnvironmentVariable ("CORVANE_PORT_ESSAI", {});
    const auto base = Membre::portBase();
    EXPECT_EQ (base, portBaseDepuis (variable));

    ::setenv ("CORVANE_PORT_ESSAI", "40000", 1);
    EXPECT_EQ (Membre::portBase(), base);
    ::setenv ("CORVANE_PORT_ESSAI", variable.toRawUTF8(), 1);
}

//==================================================================================================
// Announcement and snapshots

TEST (Membre, BonjourSansListeDeParametres)
{
    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);

    Membre membre ("Velto", "plugin", "1.0.0");
    membre.startThread();

    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);
    const auto bonjour = pair->prochaineTrame (essai::delaiLarge);
    ASSERT_TRUE (bonjour);

    EXPECT_EQ (octets (*bonjour), "{\"type\": \"bonjour\", \"id\": \"" + membre.id.toStdString()
                                      + "\", \"plugin\": \"Velto\", \"role\": \"plugin\", \"version\": \"1.0.0\", "
                                        "\"piste\": \"\", \"logiciel\": \"\", \"parametres\": []}");

    EXPECT_EQ (octets (ecrireMessage (membre.composerBonjour())), octets (*bonjour));

    // 32 lower-case hexadecimal digits, version 4.
    EXPECT_EQ (membre.id.length(), 32);
    EXPECT_TRUE (membre.id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (membre.id[12], '4');
    EXPECT_TRUE (membre.connecte);

    // Without a list function no snapshot ever follows.
    EXPECT_FALSE (pair->prochaineTrame (700));
}

TEST (Membre, BonjourAuChef)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterChef (chef));

    VeltoProcessor processeur;
    ASSERT_TRUE (essai::attendre ([&] { return chef.fiches.size() == 1 && chef.fiches.begin()->second.id.isNotEmpty(); }, essai::delaiLarge));

    const auto& fiche = chef.fiches.begin()->second;
    EXPECT_EQ (fiche.numero, 1);
    EXPECT_EQ (fiche.id, processeur.membre.id);
    EXPECT_EQ (fiche.plugin, "Velto");
    EXPECT_EQ (fiche.role, "plugin");
    EXPECT_EQ (fiche.version, "1.0.0");
    EXPECT_EQ (fiche.piste, "");
    EXPECT_EQ (fiche.logiciel, juce::PluginHostType().getHostDescription());
    EXPECT_TRUE (processeur.membre.connecte);

    // One record per parameter, in host order, with the parameter table's own values.
    const struct { const char* id; const char* nom; double brut; const char* texte; int pas; } attendus[] = {
        { "seuil", "Threshold", -20.0, "-20.0 dB", 0x7fffffff },
        { "ratio", "Ratio", 4.0, "4.0:1", 0x7fffffff },
        { "attaque", "Attack", 10.0, "10.0 ms", 0x7fffffff },
        { "relache", "Release", 0.5, "0.50 s", 0x7fffffff },
        { "gain", "Gain", 0.0, "0.0 dB", 0x7fffffff },
        { "mode", "Mode", 1.0, "Manual", 3 },
        { "compression", "Comp", 1.0, "On", 2 },
        { "mix", "Mix", 100.0, "100 %", 0x7fffffff },
        { "filtre", "SC Filter", 20.0, "Off", 0x7fffffff },
        { "externe", "SC Ext", 0.0, "Off", 2 },
        { "vu", "VU", 0.0, "GR", 2 },
    };

    const auto* liste = fiche.parametres.getArray();
    ASSERT_NE (liste, nullptr);
    ASSERT_EQ (liste->size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        const auto& a = attendus[i];
        const auto& r = liste->getReference (i);
        SCOPED_TRACE (a.id);

        juce::StringArray cles;
        for (const auto& propriete : r.getDynamicObject()->getProperties())
            cles.add (propriete.name.toString());
        EXPECT_EQ (cles.joinIntoString (","), "id,nom,valeur,brut,texte,pas");

        EXPECT_EQ (r["id"].toString(), a.id);
        EXPECT_EQ (r["nom"].toString(), a.nom);
        EXPECT_NEAR ((double) r["brut"], a.brut, 1e-5);
        EXPECT_EQ (r["texte"].toString(), a.texte);
        EXPECT_TRUE (r["pas"].isInt());
        EXPECT_EQ ((int) r["pas"], a.pas);

        auto* p = processeur.parametres.getParameter (a.id);
        // Read back from its 15-decimal text: the same text again.
        EXPECT_EQ (texteJson (r["valeur"]), texteJson ((double) p->getValue()));
    }

    // And the other way: a setting from the leader reaches the parameter, then comes back in
    // the member's next snapshot.
    ASSERT_TRUE (chef.envoyer (1, creerObjet ({ { "type", "regler" }, { "parametre", "gain" }, { "brut", 12.0 } })));
    ASSERT_TRUE (essai::attendre ([&] { return brut (processeur, "gain") == 12.0f; }, essai::delaiLarge));
    EXPECT_TRUE (essai::attendre ([&]
    {
        const auto* l = chef.fiches.begin()->second.parametres.getArray();
        return l != nullptr && l->size() == 11 && (double) l->getReference (4)["brut"] == 12.0;
    }, essai::delaiLarge));
}

TEST (Membre, InstantaneSeulementQuandLaListeChange)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());

    EXPECT_FALSE (essai.pair->prochaineTrame (700)) << "nothing changed since bonjour";

    // A float parameter at normalised 0.3 travels as the widened float 0.300000011920929.
    essai.processeur->parametres.getParameter ("gain")->setValueNotifyingHost (0.3f);

    const auto instantane = essai.pair->prochaineTrame (essai::delaiLarge);
    ASSERT_TRUE (instantane);
    const auto texte = octets (*instantane);
    EXPECT_EQ (texte.rfind ("{\"type\": \"parametres\", \"parametres\": [{\"id\": \"seuil\"", 0), 0u) << texte;
    EXPECT_NE (texte.find ("{\"id\": \"gain\", \"nom\": \"Gain\", \"valeur\": 0.300000011920929, \"brut\": 9.0, "
                           "\"texte\": \"9.0 dB\", \"pas\": 2147483647}"), std::string::npos) << texte;

    EXPECT_FALSE (essai.pair->prochaineTrame (700)) << "one snapshot per change";

    // A restored state changes the parameters too, and is sent the same way.
    juce::MemoryBlock etat;
    essai.processeur->getStateInformation (etat);
    essai.processeur->parametres.getParameter ("ratio")->setValueNotifyingHost (1.0f);
    const auto change = essai.pair->prochainMessage (essai::delaiLarge);
    ASSERT_TRUE (change);
    EXPECT_EQ ((double) (*change)["parametres"][1]["brut"], 10.0);

    essai.processeur->setStateInformation (etat.getData(), (int) etat.getSize());
    const auto restaure = essai.pair->prochainMessage (essai::delaiLarge);
    ASSERT_TRUE (restaure);
    EXPECT_EQ (typeMessage (*restaure), "parametres");
    EXPECT_EQ ((double) (*restaure)["parametres"][1]["brut"], 4.0);
}

TEST (Membre, ReconnexionCommenceParBonjour)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());

    essai.pair->fermer();

    auto nouveau = essai.ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (nouveau, nullptr);
    const auto premier = nouveau->prochainMessage (essai::delaiLarge);
    ASSERT_TRUE (premier);
    EXPECT_EQ (typeMessage (*premier), "bonjour");
    EXPECT_EQ ((*premier)["id"].toString(), essai.processeur->membre.id);

    EXPECT_FALSE (nouveau->prochaineTrame (700)) << "no snapshot unless the list changes after bonjour";
}

TEST (Membre, LaListeNEstRegardeeQuAuRythme)
{
    // Other threads wake the member thread for every message they queue (each "mesures", each
    // track name); the parameter list is still looked at on the 250 ms rhythm alone, with the
    // listener that tells when a parameter moved as without it, and however long a look takes.
    // Here a parameter moves all the time, so every look builds a list that differs from the last
    // one and sends it; the list carries the moment its look began, which a slow reader cannot
    // change. In the last case every fourth look outlasts its period, as on a loaded machine, so
    // that the look after it begins late.
    struct Cas { const char* nom; bool ecouteParametres; int dureeMs; int toutesLes; };
    for (const auto& [nom, ecouteParametres, dureeMs, toutesLes] : { Cas { "with a listener", true, 0, 1 },
                                                                     Cas { "without a listener", false, 0, 1 },
                                                                     Cas { "looks of 40 ms", true, 40, 1 },
                                                                     Cas { "looks of 80 ms", false, 80, 1 },
                                                                     Cas { "every fourth look 330 ms", true, 330, 4 } })
    {
        SCOPED_TRACE (nom);
        essai::EcouteBrute ecoute;
        ASSERT_TRUE (ecoute.ok);

        // Before the member, so that they outlive its thread.
        std::mutex verrouDebuts;
        std::vector<double> debuts;
        Membre membre ("Velto", "plugin", "1.0.0");
        membre.listeParametres = [&, dureeMs = dureeMs, toutesLes = toutesLes]
        {
            const auto maintenant = juce::Time::getMillisecondCounterHiRes();
            size_t n = 0;
            {
                const std::lock_guard<std::mutex> l (verrouDebuts);
                debuts.push_back (maintenant);
                n = debuts.size();
            }
            if (n % (size_t) toutesLes == 0)
                juce::Thread::sleep (dureeMs);
            return juce::var (juce::Array<juce::var> { creerObjet ({ { "id", "gain" }, { "brut", maintenant } }) });
        };
        if (ecouteParametres)
            membre.abonnement = std::make_unique<Membre::Abonnement>();
        membre.startThread();

        auto pair = ecoute.accepter (10000);
        ASSERT_NE (pair, nullptr);
        const auto bonjour = pair->prochainMessage (10000);
        ASSERT_TRUE (bonjour);
        ASSERT_EQ (typeMessage (*bonjour), "bonjour");

        std::atomic<bool> fini { false };
        std::atomic<int> reveils { 0 };
        std::thread autres ([&]
        {
            for (int i = 0; ! fini; ++i)
            {
                ++membre.changementsParametres;
                membre.envoyer (creerObjet ({ { "type", "mesures" }, { "reduction", 1.0 }, { "reductionCrete", (double) i } }));
                if (i % 10 == 0)
                    membre.changerPiste ("Piste " + juce::String (i));
                ++reveils;
                juce::Thread::sleep (2);
            }
        });

        size_t avant = 0;
        {
            const std::lock_guard<std::mutex> l (verrouDebuts);
            avant = debuts.size();
        }
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        std::vector<double> envoyees;
        int mesures = 0;
        // Four seconds at least, and until the queue has sent its share, which a loaded machine
        // may put off.
        while (essai::ecouleMs (debut) < 4000.0 || (mesures <= 100 && essai::ecouleMs (debut) < essai::delaiLarge))
        {
            const auto m = pair->prochainMessage (100);
            if (! m)
                continue;
            if (typeMessage (*m) == "parametres")
                envoyees.push_back ((double) (*m)["parametres"][0]["brut"]);
            else if (typeMessage (*m) == "mesures")
                ++mesures;
        }
        const auto periodes = essai::ecouleMs (debut) / 250.0;
        fini = true;
        autres.join();

        std::vector<double> regards;
        {
            const std::lock_guard<std::mutex> l (verrouDebuts);
            regards.assign (debuts.begin() + (std::ptrdiff_t) avant, debuts.end());
        }

        // One look a period, give or take one at each end of the count, however many wake-ups.
        EXPECT_LE ((int) regards.size(), (int) periodes + 2) << reveils << " wake-ups in " << periodes << " periods";

        // A look begins only on a tick of its own, one that came after the look before began.
        // The ticks fall on the multiples of 250 ms of the process's clock, so each look can be
        // given its own multiple, later than the one given to the look before, no later than the
        // look's start, and later than the start of the look before, less what a busy machine
        // may put between a tick and its firing and between a look's start and its stamp (`jeu`).
        // Given the earliest such multiple each time, a member that looked whenever it woke and
        // the last look was old enough (225 ms apart, then) runs out of them within 14 looks.
        constexpr double periode = 250.0, jeu = 100.0;
        double tic = std::floor ((regards.empty() ? 0.0 : regards.front() - jeu) / periode) * periode;
        size_t sansTic = 0;
        for (size_t i = 1; i < regards.size() && sansTic == 0; ++i)
        {
            tic = (std::floor (std::max (tic, regards[i - 1] - jeu) / periode) + 1.0) * periode;
            if (tic > regards[i])
                sansTic = i;
        }
        EXPECT_EQ (sansTic, 0u) << "look " << sansTic << " of " << regards.size() << " had no tick of its own";

        // About one snapshot a tick, however long a look takes ...
        EXPECT_GE ((double) envoyees.size(), 0.75 * periodes) << periodes << " periods";

        // ... and none begun much sooner than the rhythm after the one before: 25 ms sooner at
        // most, the margin a late look may take from the next gap, plus what a busy machine puts
        // between a look's start and the list's stamp. (Were the look after a late one not put
        // off, it would begin 170 ms after it in the last case.)
        double ecartMin = 1e9;
        for (size_t i = 1; i < envoyees.size(); ++i)
            ecartMin = std::min (ecartMin, envoyees[i] - envoyees[i - 1]);
        EXPECT_GE (ecartMin, 200.0);
        std::cout << "[ figure ] " << nom << ": " << regards.size() << " looks in " << periodes << " periods, "
                  << envoyees.size() << " snapshots, closest " << ecartMin << " ms apart\n";

        // And the queue goes out as it comes.
        EXPECT_GT (mesures, 100);
    }
}

//==================================================================================================
// Ports

TEST (Membre, ChefSurLeSixiemePort)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterSurLePort ([&] (int p) { return chef.beginWaitingForSocket (p); }, Membre::portBase() + 5));

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    VeltoProcessor processeur;
    ASSERT_TRUE (essai::attendre ([&] { return chef.fiches.size() == 1; }, essai::delaiLarge));

    // Found in the first scan: accepted before the 2 s pause that follows a scan without a
    // leader could have ended, however late the message thread learnt of it.
    const std::lock_guard<std::mutex> l (chef.verrou);
    ASSERT_EQ (chef.clients.size(), 1u);
    EXPECT_LT (chef.clients.front()->accepteMs - debut, 2000.0) << "found in the first scan";
}

TEST (Membre, ChefHorsDeLaPlage)
{
    Chef chef;
    ASSERT_TRUE (essai::ecouterSurLePort ([&] (int p) { return chef.beginWaitingForSocket (p); }, Membre::portBase() + 6));

    VeltoProcessor processeur;
    essai::pomper (2600);
    EXPECT_TRUE (chef.fiches.empty());
    EXPECT_FALSE (processeur.membre.connecte);
}

TEST (Membre, ArretPendantLaPause)
{
    auto membre = std::make_unique<Membre> ("Velto", "plugin", "1.0.0");
    membre->startThread();
    essai::pomper (500); // no leader: the scan has failed, the member pauses for 2 s

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    membre.reset();
    EXPECT_LT (essai::ecouleMs (debut), 500.0);
}

TEST (Membre, RefuseUneConnexionASoiMeme)
{
    // Binding a socket to a port and connecting it to that same port makes Linux join it to itself.
    essai::EcouteBrute libre (Membre::portBase() + 4);
    ASSERT_TRUE (libre.ok);
    const auto port = libre.socket.getBoundPort();
    libre.socket.close();

    const auto s = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (s, 0);
    const int oui = 1;
    ::setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof (oui));

    sockaddr_in adresse {};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons ((juce::uint16) port);
    adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (s, reinterpret_cast<sockaddr*> (&adresse), sizeof (adresse)), 0);
    ASSERT_EQ (::connect (s, reinterpret_cast<sockaddr*> (&adresse), sizeof (adresse)), 0);
    EXPECT_TRUE (connexionSurSoiMeme (s));
    ::close (s);

    // An ordinary loopback connection is not.
    essai::EcouteBrute ecoute (port);
    ASSERT_TRUE (ecoute.ok);
    auto pair = essai::PairBrut::connecter (port);
    ASSERT_NE (pair, nullptr);
    EXPECT_FALSE (connexionSurSoiMeme (pair->socket->getRawSocketHandle()));
}

TEST (Membre, PauseApresUneErreurOuUneConnexionBreve)
{
    // After a protocol error, or a connection that lasted under a second, the member waits 2 s
    // before it scans again, so that a broken leader or another service on the port does not get
    // a storm of connections. After a connection that lasted, it comes back at once.
    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);

    Membre membre ("Velto", "plugin", "1.0.0");
    membre.startThread();

    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);
    ASSERT_TRUE (pair->prochaineTrame (essai::delaiLarge));

    const struct { const char* nom; int dureeMs; std::string octets; bool pause; } cas[] = {
        { "mauvaise magie", 1300, essai::trame ("{}", 0x434F5257), true },
        { "longueur au-dela du plafond", 1300, essai::trame ({}, magieTrame, 0x7fffffff), true },
        { "fermee aussitot", 0, {}, true },
        { "fermee apres 1,3 s", 1300, {}, false },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        essai::pomper (c.dureeMs);

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        if (c.octets.empty())
            pair->fermer();
        else
            ASSERT_TRUE (pair->envoyer (c.octets));

        auto suivant = ecoute.accepter (essai::delaiLarge);
        ASSERT_NE (suivant, nullptr);
        const auto ecart = essai::ecouleMs (debut);

        const auto bonjour = suivant->prochainMessage (essai::delaiLarge);
        ASSERT_TRUE (bonjour);
        EXPECT_EQ (typeMessage (*bonjour), "bonjour");

        if (c.pause)
        {
            EXPECT_GE (ecart, 1900.0);
        }
        else
        {
            // A pause would make it 2 s at least.
            EXPECT_LT (ecart, 1500.0);
        }

        pair = std::move (suivant);
    }
}

TEST (Membre, UnReveilNEcourtePasLaPause)
{
    // Failed sends, the reader's end and the cadence all wake the member thread; one of those
    // wake-ups landing during the pause after a brief connection must not end the pause.
    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);

    Membre membre ("Velto", "plugin", "1.0.0");
    membre.startThread();

    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);
    ASSERT_TRUE (pair->prochaineTrame (essai::delaiLarge));

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    pair->fermer();
    ASSERT_TRUE (essai::attendre ([&] { return ! membre.connecte; }, essai::delaiLarge));

    std::unique_ptr<essai::PairBrut> suivant;
    essai::attendre ([&]
    {
        membre.notify();
        if (ecoute.socket.waitUntilReady (true, 0) == 1)
            suivant = ecoute.accepter (0);
        return suivant != nullptr;
    }, essai::delaiLarge);

    ASSERT_NE (suivant, nullptr);
    EXPECT_GE (essai::ecouleMs (debut), 1900.0);
}

TEST (Membre, UneConnexionRemplaceeNeCoupePasLaNouvelle)
{
    essai::EcouteBrute ecoute;
    ASSERT_TRUE (ecoute.ok);

    Membre membre ("Velto", "plugin", "1.0.0");
    membre.startThread();

    auto pair = ecoute.accepter (essai::delaiLarge);
    ASSERT_NE (pair, nullptr);
    ASSERT_TRUE (pair->prochaineTrame (essai::delaiLarge));
    ASSERT_TRUE (membre.connecte);

    // A connection that is not the member's current one reports its loss: nothing changes.
    {
        Membre::Connexion autre (membre);
        autre.connectionLost();
    }
    EXPECT_TRUE (membre.connecte);

    // The same with a real one: its loss is still waiting for the message thread when the member,
    // which learnt of it from its reader, has already connected again.
    {
        essai::FilDeMessagesArrete arret;
        pair->fermer();

        pair = ecoute.accepter (essai::delaiLarge);
        ASSERT_NE (pair, nullptr);
        ASSERT_TRUE (pair->prochaineTrame (essai::delaiLarge));
        ASSERT_TRUE (essai::attendre ([&] { return membre.connecte.load(); }, essai::delaiLarge));
    }

    essai::pomper (300);
    EXPECT_TRUE (membre.connecte);
    EXPECT_FALSE (pair->fermeParLePair (300));
    EXPECT_EQ (ecoute.accepter (300), nullptr) << "no new connection";
}

TEST (Membre, NomDePisteTronqueALaFrontiereDUnCaractere)
{
    auto chef = std::make_unique<Chef>();
    ASSERT_TRUE (essai::ecouterChef (*chef));

    VeltoProcessor p;
    const auto ficheDuMembre = [&]() -> const Chef::Fiche*
    {
        for (const auto& [client, f] : chef->fiches)
            if (f.id == p.membre.id)
                return &f;
        return nullptr;
    };
    ASSERT_TRUE (essai::attendre ([&] { return ficheDuMembre() != nullptr; }, essai::delaiLarge));

    // 1.2 MB of name, one byte then characters of two: the 1 KiB cut falls inside a character,
    // and the name keeps the 1023 bytes before it.
    std::string nom = "a";
    for (int i = 0; i < 600000; ++i)
        nom += "\xc3\xa9";
    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = juce::String::fromUTF8 (nom.data(), (int) nom.size());
    p.updateTrackProperties (proprietes);

    const auto attendu = juce::String::fromUTF8 (nom.data(), 1023);
    ASSERT_EQ (attendu.length(), 512);
    EXPECT_TRUE (essai::attendre ([&] { auto* f = ficheDuMembre(); return f != nullptr && f->piste == attendu; }, essai::delaiLarge));
    EXPECT_TRUE (p.membre.connecte);
    {
        const std::lock_guard<std::mutex> l (p.membre.verrou);
        EXPECT_TRUE (p.membre.piste == attendu) << p.membre.piste.length();
    }

    // A new leader gets it with "bonjour".
    chef = std::make_unique<Chef>();
    ASSERT_TRUE (essai::ecouterChef (*chef));
    EXPECT_TRUE (essai::attendre ([&] { auto* f = ficheDuMembre(); return f != nullptr && f->piste == attendu; }, essai::delaiLarge));
}

//==================================================================================================
// Settings from the leader

TEST (Membre, Regler)
{
    essai::ProcesseurSurChefBrut essai;
    ASSERT_TRUE (essai.pret());
    auto& p = *essai.processeur;

    Gestes gestes;
    p.addListener (&gestes);

    enum { inchange = -1000 };
    const struct { const char* id; float depart; std::string message; float attendu; } cas[] = {
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": 7.3})", 7.3f },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "valeur": 0.5})", 15.0f },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": 6, "valeur": 0.9})", 6.0f },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "valeur": 1.7})", 30.0f },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "valeur": -3})", 0.0f },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": 99})", 30.0f },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": 1e300})", 30.0f },
        { "seuil", -20.0f, R"({"type": "regler", "parametre": "seuil", "brut": -12.34})", -12.3f },
        { "mode", 1.0f, R"({"type": "regler", "parametre": "mode", "brut": 1.6})", 2.0f },
        { "mode", 1.0f, R"({"type": "regler", "parametre": "mode", "brut": 0.4})", 0.0f },
        { "compression", 1.0f, R"({"type": "regler", "parametre": "compression", "brut": false})", 0.0f },
        { "externe", 0.0f, R"({"type": "regler", "parametre": "externe", "brut": true})", 1.0f },
        // Only a finite number reaches a known parameter named by a string.
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": "12"})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "valeur": "0.5"})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": null})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": [1]})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain"})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": 1e999})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": -1e999})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "gain", "brut": NaN})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "inconnu", "brut": 1})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": "", "brut": 1})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "parametre": 4, "brut": 1})", inchange },
        { "gain", 3.0f, R"({"type": "regler", "brut": 1})", inchange },
        // Other types change nothing.
        { "gain", 3.0f, R"({"type": "bienvenue"})", inchange },
        { "gain", 3.0f, R"({"type": "mesures", "reduction": 1.0, "reductionCrete": 2.0})", inchange },
        { "gain", 3.0f, R"({"type": "bonjour", "parametres": [{"id": "gain", "brut": 20.0}]})", inchange },
        { "gain", 3.0f, R"(["regler", "gain", 20])", inchange },
    };

    float temoin = 0.0f;

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.message);
        auto* parametre = p.parametres.getParameter (c.id);
        const auto index = parametre->getParameterIndex();

        parametre->setValueNotifyingHost (parametre->convertTo0to1 (c.depart));
        gestes.debuts.clear();
        gestes.fins.clear();

        ASSERT_TRUE (essai.pair->envoyerMessage (c.message));

        // Messages are handled in order: once the witness setting has landed, so has the case.
        temoin = temoin == 0.0f ? 1.0f : 0.0f;
        ASSERT_TRUE (essai.pair->envoyerMessage (R"({"type": "regler", "parametre": "vu", "brut": )"
                                                  + std::to_string ((int) temoin) + "}"));
        ASSERT_TRUE (essai::attendre ([&] { return brut (p, "vu") == temoin; }, essai::delaiLarge));

        const auto attendu = c.attendu == inchange ? c.depart : c.attendu;
        EXPECT_NEAR (brut (p, c.id), attendu, 1e-4f);

        const int gestesAttendus = c.attendu == inchange ? 0 : 1;
        EXPECT_EQ (gestes.debuts[index], gestesAttendus);
        EXPECT_EQ (gestes.fins[index], gestesAttendus);

        // Beside the witness, no other parameter saw a gesture.
        int autres = 0;
        for (const auto& [i, n] : gestes.debuts)
            if (i != index && i != p.parametres.getParameter ("vu")->getParameterIndex())
                autres += n;
        EXPECT_EQ (autres, 0);
    }

    for (auto* parametre : p.getParameters())
        EXPECT_TRUE (std::isfinite (parametre->getValue()));

    EXPECT_FALSE (essai.pair->ferme);
    p.removeListener (&gestes);
}
