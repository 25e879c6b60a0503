#include "autoreglage/Auto.h"
#include "commun/JuceGtest.h"
#include "processeur/VeltoProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace corvane::autoreglage;

namespace
{
    juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

    const juce::String pasPret = utf8 ("Auto : le plugin n'est pas encore pr\xc3\xaat : relance la lecture.");
    const juce::String rienEntendu = utf8 ("Auto : je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste "
                                           "joue, puis clique sur Auto.");
    const juce::String calculEchoue = utf8 ("Auto : le calcul a \xc3\xa9" "chou\xc3\xa9.");
    const juce::String arrete = utf8 ("Auto arr\xc3\xaat\xc3\xa9.");
    const juce::String remis = utf8 ("R\xc3\xa9glages d'avant l'Auto remis.");

    /** An auto-adjust whose clock the test moves, and whose worker can be made to fail to start. */
    class AutoEssai : public Auto
    {
    public:
        double tempsMs = 1000.0;
        bool filImpossible = false;

    protected:
        double maintenantMs() const override { return tempsMs; }

        void demarrerFil (double frequenceHz) override
        {
            if (filImpossible)
                throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
            Auto::demarrerFil (frequenceHz);
        }
    };

    /** What the stub analysis saw. */
    struct Appel
    {
        std::atomic<int> nombre { 0 };
        std::atomic<int> echantillons { 0 };
        std::atomic<int> canaux { 0 };
        std::atomic<double> frequence { 0.0 };
    };

    /** Feeds `secondes` of an audible sine through the capture, block by block. */
    void jouer (Auto& a, double secondes, double frequence, int canaux = 2, float amplitude = 0.5f)
    {
        constexpr int taille = 512;
        juce::AudioBuffer<float> bloc (canaux, taille);
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < taille; ++i)
                bloc.setSample (c, i, amplitude * std::sin (0.05f * (float) i));

        for (auto reste = (int) std::lround (secondes * frequence); reste > 0; reste -= taille)
        {
            juce::AudioBuffer<float> vue (bloc.getArrayOfWritePointers(), canaux, juce::jmin (reste, taille));
            a.capturer (vue);
        }
    }

    /** Ticks the timer until the worker's result has been taken, within a bounded time. */
    void attendreResultat (Auto& a)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (a.etat.load() == Auto::Etat::calcul && std::chrono::steady_clock::now() < limite)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            a.timerCallback();
        }
        ASSERT_NE (a.etat.load(), Auto::Etat::calcul) << "the analysis never finished";
    }

    float brut (VeltoProcessor& p, const char* id) { return p.parametres.getRawParameterValue (id)->load(); }

    /** Records every gesture and value change of the processor's parameters, in order. */
    struct Ecouteur : juce::AudioProcessorParameter::Listener
    {
        explicit Ecouteur (VeltoProcessor& p) : processeur (p)
        {
            for (auto* parametre : processeur.getParameters())
                parametre->addListener (this);
        }

        ~Ecouteur() override
        {
            for (auto* parametre : processeur.getParameters())
                parametre->removeListener (this);
        }

        void parameterValueChanged (int index, float) override { evenements.add ("v" + id (index)); }
        void parameterGestureChanged (int index, bool debut) override { evenements.add ((debut ? "b" : "e") + id (index)); }

        juce::String id (int index) const
        {
            return dynamic_cast<juce::RangedAudioParameter*> (processeur.getParameters()[index])->getParameterID();
        }

        VeltoProcessor& processeur;
        juce::StringArray evenements;
    };

    class Controleur : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            a.preparerEcoute (48000.0, 2);
            a.analyse = [this] (const juce::AudioBuffer<float>& audio, double f)
            {
                appel.nombre++;
                appel.echantillons = audio.getNumSamples();
                appel.canaux = audio.getNumChannels();
                appel.frequence = f;
                return reponse;
            };
            reponse.reglages = { { "seuil", -23.5f }, { "ratio", 3.0f }, { "gain", 2.0f } };
            reponse.message = "fait";
        }

        VeltoProcessor processeur;
        AutoEssai a;
        Appel appel;
        Resultat reponse;
    };
}

TEST_F (Controleur, PasPretAvantLaPreparationOuSansAnalyse)
{
    AutoEssai neuf;
    neuf.analyse = [] (const juce::AudioBuffer<float>&, double) { return Resultat(); };
    neuf.cliquer (processeur.parametres);
    EXPECT_EQ (neuf.etat.load(), Auto::Etat::echec);
    EXPECT_EQ (neuf.copierMessage(), pasPret);
    EXPECT_FALSE (neuf.isTimerRunning());

    // A click after the preparation starts listening.
    neuf.preparerEcoute (44100.0, 1);
    neuf.cliquer (processeur.parametres);
    EXPECT_EQ (neuf.etat.load(), Auto::Etat::ecoute);

    AutoEssai sansAnalyse;
    sansAnalyse.preparerEcoute (48000.0, 2);
    sansAnalyse.cliquer (processeur.parametres);
    EXPECT_EQ (sansAnalyse.etat.load(), Auto::Etat::echec);
    EXPECT_EQ (sansAnalyse.copierMessage(), pasPret);
}

TEST_F (Controleur, EcouteArreteeParUnClic)
{
    a.definirMessage ("ancien");
    a.position = 1234;
    a.cliquer (processeur.parametres);
    EXPECT_EQ (a.etat.load(), Auto::Etat::ecoute);
    EXPECT_TRUE (a.ecoute.load());
    EXPECT_EQ (a.position.load(), 0);
    EXPECT_EQ (a.copierMessage(), juce::String());
    EXPECT_TRUE (a.isTimerRunning());
    EXPECT_EQ (a.getTimerInterval(), 100);

    // Ticks before the end change nothing.
    jouer (a, 1.0, 48000.0);
    a.tempsMs += 5000.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::ecoute);

    a.cliquer (processeur.parametres);
    EXPECT_EQ (a.etat.load(), Auto::Etat::repos);
    EXPECT_FALSE (a.ecoute.load());
    EXPECT_FALSE (a.isTimerRunning());
    EXPECT_EQ (a.copierMessage(), arrete);
    EXPECT_EQ (appel.nombre.load(), 0);
}

TEST_F (Controleur, TamponPleinAnalyseEtApplique)
{
    a.cliquer (processeur.parametres);
    jouer (a, 7.0, 48000.0);
    EXPECT_FALSE (a.ecoute.load());  // the capture stopped itself when the buffer filled
    EXPECT_EQ (a.position.load(), 288000);

    a.timerCallback();  // long before 25 s
    EXPECT_EQ (a.etat.load(), Auto::Etat::calcul);

    // A click during the analysis does nothing.
    a.cliquer (processeur.parametres);
    EXPECT_EQ (a.etat.load(), Auto::Etat::calcul);

    attendreResultat (a);
    EXPECT_EQ (a.etat.load(), Auto::Etat::applique);
    EXPECT_FALSE (a.isTimerRunning());
    EXPECT_EQ (a.copierMessage(), juce::String ("fait"));
    EXPECT_EQ (appel.nombre.load(), 1);
    EXPECT_EQ (appel.echantillons.load(), 288000);
    EXPECT_EQ (appel.canaux.load(), 2);
    EXPECT_EQ (appel.frequence.load(), 48000.0);

    EXPECT_FLOAT_EQ (brut (processeur, "seuil"), -23.5f);
    EXPECT_FLOAT_EQ (brut (processeur, "ratio"), 3.0f);
    EXPECT_FLOAT_EQ (brut (processeur, "gain"), 2.0f);
}

TEST_F (Controleur, LimiteDeVingtCinqSecondes)
{
    // 1.5 s of sound, then the track stops: at 25 s, nothing worth analysing.
    a.cliquer (processeur.parametres);
    jouer (a, 1.5, 48000.0);
    a.tempsMs += 24999.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::ecoute);
    a.tempsMs += 1.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::echec);
    EXPECT_EQ (a.copierMessage(), rienEntendu);
    EXPECT_FALSE (a.ecoute.load());
    EXPECT_FALSE (a.isTimerRunning());
    EXPECT_EQ (appel.nombre.load(), 0);

    // From the failure a click listens again; 3 s of sound, then 25 s: the 3 s are analysed.
    a.cliquer (processeur.parametres);
    EXPECT_EQ (a.etat.load(), Auto::Etat::ecoute);
    jouer (a, 3.0, 48000.0, 1);
    a.tempsMs += 25000.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::calcul);
    attendreResultat (a);
    EXPECT_EQ (a.etat.load(), Auto::Etat::applique);
    EXPECT_EQ (appel.echantillons.load(), 144000);
}

TEST_F (Controleur, DeuxSecondesExactementSuffisent)
{
    // The minimum is trunc (2 x rate) samples.
    a.preparerEcoute (44100.0, 2);
    a.cliquer (processeur.parametres);
    jouer (a, 1.0, 44100.0);
    a.position = 88199;
    a.tempsMs += 25000.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::echec);

    a.cliquer (processeur.parametres);
    jouer (a, 2.0, 44100.0);
    a.position = 88200;
    a.tempsMs += 25000.0;
    a.timerCallback();
    attendreResultat (a);
    EXPECT_EQ (appel.echantillons.load(), 88200);
}

TEST_F (Controleur, EchecsDeLAnalyse)
{
    struct Cas
    {
        const char* nom;
        std::function<Resultat (const juce::AudioBuffer<float>&, double)> analyse;
        juce::String message;
    };
    Resultat erreur;
    erreur.erreur = "rien de bon";
    erreur.reglages = { { "seuil", -5.0f } };
    const Cas cas[] = {
        { "error text", [erreur] (const juce::AudioBuffer<float>&, double) { return erreur; }, "Auto : rien de bon." },
        { "throws", [] (const juce::AudioBuffer<float>&, double) -> Resultat { throw std::runtime_error ("x"); }, calculEchoue },
        { "throws anything", [] (const juce::AudioBuffer<float>&, double) -> Resultat { throw 42; }, calculEchoue },
        { "emptied before the worker", {}, calculEchoue },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto seuilAvant = brut (processeur, "seuil");
        a.cliquer (processeur.parametres);
        ASSERT_EQ (a.etat.load(), Auto::Etat::ecoute);
        a.analyse = c.analyse;
        jouer (a, 6.0, 48000.0);
        a.timerCallback();
        attendreResultat (a);
        EXPECT_EQ (a.etat.load(), Auto::Etat::echec);
        EXPECT_EQ (a.copierMessage(), c.message);
        EXPECT_EQ (brut (processeur, "seuil"), seuilAvant);
        EXPECT_TRUE (a.reglagesAvant.empty());
        a.analyse = [] (const juce::AudioBuffer<float>&, double) { return Resultat(); };
    }
}

TEST_F (Controleur, FilImpossibleADemarrer)
{
    a.filImpossible = true;
    a.cliquer (processeur.parametres);
    jouer (a, 6.0, 48000.0);
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::echec);
    EXPECT_EQ (a.copierMessage(), calculEchoue);
    EXPECT_FALSE (a.isTimerRunning());
    EXPECT_FALSE (a.fil.joinable());
}

TEST_F (Controleur, ReglagesHorsPlageEtInconnus)
{
    reponse.reglages = { { "inconnu", 3.0f }, { "seuil", -100.0f }, { "attaque", 12.34f }, { "mode", 1.6f } };
    a.cliquer (processeur.parametres);
    jouer (a, 6.0, 48000.0);
    a.timerCallback();
    attendreResultat (a);

    EXPECT_FLOAT_EQ (brut (processeur, "seuil"), -40.0f);  // clamped to the range
    EXPECT_NEAR (brut (processeur, "attaque"), 12.3f, 1e-4f);  // snapped to the 0.1 ms step
    EXPECT_FLOAT_EQ (brut (processeur, "mode"), 2.0f);     // the nearest choice
    // Unknown ids get no undo entry either.
    ASSERT_EQ (a.reglagesAvant.size(), 3u);
    EXPECT_EQ (a.reglagesAvant[0].id, juce::String ("seuil"));
}

TEST_F (Controleur, AppliquerPuisRemettreGesteParGeste)
{
    // Values away from the result's, some between the parameters' steps.
    processeur.parametres.getParameter ("seuil")->setValueNotifyingHost (0.3f);  // -28 dB
    processeur.parametres.getParameter ("ratio")->setValueNotifyingHost (0.77f);
    processeur.parametres.getParameter ("gain")->setValueNotifyingHost (0.5f);
    const float avant[] = { brut (processeur, "seuil"), brut (processeur, "ratio"), brut (processeur, "gain") };

    Ecouteur ecouteur (processeur);
    a.cliquer (processeur.parametres);
    jouer (a, 6.0, 48000.0);
    a.timerCallback();
    attendreResultat (a);

    const juce::StringArray gestes { "bseuil", "vseuil", "eseuil", "bratio", "vratio", "eratio", "bgain", "vgain", "egain" };
    EXPECT_EQ (ecouteur.evenements, gestes);
    ASSERT_EQ (a.reglagesAvant.size(), 3u);
    EXPECT_FLOAT_EQ (a.reglagesAvant[0].valeur, avant[0]);
    EXPECT_FLOAT_EQ (a.reglagesAvant[1].valeur, avant[1]);
    EXPECT_FLOAT_EQ (a.reglagesAvant[2].valeur, avant[2]);

    ecouteur.evenements.clear();
    a.cliquer (processeur.parametres);
    EXPECT_EQ (a.etat.load(), Auto::Etat::repos);
    EXPECT_EQ (a.copierMessage(), remis);
    EXPECT_EQ (ecouteur.evenements, gestes);
    EXPECT_TRUE (a.reglagesAvant.empty());
    EXPECT_FLOAT_EQ (brut (processeur, "seuil"), avant[0]);
    EXPECT_FLOAT_EQ (brut (processeur, "ratio"), avant[1]);
    EXPECT_FLOAT_EQ (brut (processeur, "gain"), avant[2]);

    // The next click listens again.
    a.cliquer (processeur.parametres);
    EXPECT_EQ (a.etat.load(), Auto::Etat::ecoute);
}

TEST_F (Controleur, RepreparationPendantLEcoute)
{
    a.cliquer (processeur.parametres);
    jouer (a, 2.5, 48000.0);
    a.preparerEcoute (44100.0, 2);
    EXPECT_FALSE (a.ecoute.load());
    EXPECT_EQ (a.position.load(), 0);

    // The state waits for the 25 s, then reports that nothing was heard.
    a.tempsMs += 10000.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::ecoute);
    a.tempsMs += 15000.0;
    a.timerCallback();
    EXPECT_EQ (a.etat.load(), Auto::Etat::echec);
    EXPECT_EQ (a.copierMessage(), rienEntendu);
}

TEST_F (Controleur, LaMinuterieSArreteHorsEcouteEtCalcul)
{
    for (const auto etat : { Auto::Etat::repos, Auto::Etat::applique, Auto::Etat::echec })
    {
        a.etat = etat;
        a.startTimer (100);
        a.timerCallback();
        EXPECT_FALSE (a.isTimerRunning());
        EXPECT_EQ (a.etat.load(), etat);
    }
}

TEST (ControleurDestruction, AttendLAnalyseEnCours)
{
    VeltoProcessor processeur;
    std::atomic<bool> commencee { false }, finie { false };
    {
        AutoEssai a;
        a.preparerEcoute (48000.0, 1);
        a.analyse = [&] (const juce::AudioBuffer<float>&, double)
        {
            commencee = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            finie = true;
            return Resultat();
        };
        a.cliquer (processeur.parametres);
        jouer (a, 6.0, 48000.0, 1);
        a.timerCallback();
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! commencee && std::chrono::steady_clock::now() < limite)
            std::this_thread::yield();
        ASSERT_TRUE (commencee.load());
    }
    EXPECT_TRUE (finie.load());
}

//==================================================================================================
// The controller against the threads that share its listening: the audio thread capturing
// without a lock, and the thread on which the host prepares. Run under ThreadSanitizer too.

namespace
{
    /** The host's audio thread: captures blocks of `taille` samples back to back, each filled
        with `valeur` of its own number plus 1, so that every captured sample tells which call
        wrote it. */
    class FilAudio
    {
    public:
        /** Grows with the call's number, exactly for the first 2^24 calls, and stays audible and
            within +60 dBFS, beyond which the capture hears silence. */
        static float valeur (int numero)
        {
            return std::min (1000.0f, 1.0f + static_cast<float> (numero) / 65536.0f);
        }

        FilAudio (Auto& a, int taille) : fil ([this, &a, taille] { tourner (a, taille); }) {}

        ~FilAudio()
        {
            arret = true;
            fil.join();
        }

        /** Returns once a capture call that began after this one was made has begun: every call
            that started before has then finished. */
        void attendreUnAppelEntier()
        {
            const auto suivant = appels.load() + 1;
            while (appels.load() <= suivant)
                std::this_thread::yield();
        }

        std::atomic<int> appels { 0 };

    private:
        void tourner (Auto& a, int taille)
        {
            juce::AudioBuffer<float> bloc (2, taille);
            while (! arret.load())
            {
                const auto numero = appels.fetch_add (1);
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (bloc.getWritePointer (c), valeur (numero + 1), taille);
                a.capturer (bloc);
            }
        }

        std::atomic<bool> arret { false };
        std::thread fil;
    };

    /** Waits, within a bounded time, until the position reaches `echantillons`. */
    bool attendrePosition (Auto& a, int echantillons)
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (a.position.load() < echantillons)
        {
            if (std::chrono::steady_clock::now() > limite)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
}

TEST_F (Controleur, RedemarrageAuMilieuDUneCapture)
{
    // A stop and a start clicked while the audio thread is inside a capture call (it hardly
    // leaves them here): the new listening starts at 0 and holds only audio heard after the
    // click, never the position the interrupted call was moving to.
    a.preparerEcoute (1.0e6, 2);  // 6e6 samples: room for thousands of calls
    a.cliquer (processeur.parametres);
    FilAudio audio (a, 1024);

    for (int essai = 0; essai < 300; ++essai)
    {
        ASSERT_TRUE (attendrePosition (a, 3 * 1024));
        const auto premierNouveau = FilAudio::valeur (audio.appels.load());
        a.cliquer (processeur.parametres);
        a.cliquer (processeur.parametres);
        ASSERT_EQ (a.etat.load(), Auto::Etat::ecoute);

        ASSERT_TRUE (attendrePosition (a, 1024));
        a.cliquer (processeur.parametres);
        audio.attendreUnAppelEntier();
        ASSERT_GE (a.tamponEcoute.getSample (0, 0), premierNouveau) << "try " << essai;
        a.cliquer (processeur.parametres);
    }
}

TEST_F (Controleur, FinDEcoutePendantLaCapture)
{
    // The end of a listening while captures go on: the analysis gets a consistent copy of at
    // least the 2 s that decided it.
    a.preparerEcoute (1.0e6, 2);  // 6e6 samples: 2 s are 2e6
    a.cliquer (processeur.parametres);
    FilAudio audio (a, 4096);

    for (int essai = 0; essai < 50; ++essai)
    {
        ASSERT_TRUE (attendrePosition (a, 2000000));
        a.tempsMs += 25000.0;
        a.timerCallback();
        attendreResultat (a);
        ASSERT_EQ (a.etat.load(), Auto::Etat::applique) << a.copierMessage();
        EXPECT_GE (appel.echantillons.load(), 2000000);
        a.cliquer (processeur.parametres);  // puts the values back
        a.cliquer (processeur.parametres);  // listens again
        ASSERT_EQ (a.etat.load(), Auto::Etat::ecoute);
    }
}

TEST_F (Controleur, PreparationPendantLaFinDEcoute)
{
    // The host prepares on its own thread (no audio meanwhile) while the message thread ends
    // listenings: the rate and the buffer the end reads are those of one preparation.
    std::atomic<bool> fini { false };
    std::thread hote ([&]
    {
        for (int i = 0; i < 2000; ++i)
            a.preparerEcoute (i % 2 == 0 ? 44100.0 : 48000.0, 1 + i % 2);
        fini = true;
    });

    while (! fini.load())
    {
        a.cliquer (processeur.parametres);
        a.tempsMs += 25000.0;
        a.timerCallback();
        EXPECT_NE (a.etat.load(), Auto::Etat::ecoute);
    }
    hote.join();
    EXPECT_EQ (appel.nombre.load(), 0);
}
