#include "autoreglage/Auto.h"
#include "processeur/Moteur.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace corvane::autoreglage
{
    namespace
    {
        constexpr double dureeEcouteSecondes = 6.0;

        // -60 dBFS: quieter blocks are not worth analysing and are skipped.
        constexpr float seuilAudible = 0.001f;

        /** A sample the analysis may hear: finite and within the engine's ceiling. */
        inline bool echantillonRecevable (float x) noexcept
        {
            return std::abs (x) <= Moteur::plafondEchantillon; // false for NaN and infinities
        }

        constexpr int periodeMinuterieMs = 100;
        constexpr double dureeEcouteMaxSecondes = 25.0;
        constexpr double dureeMinimaleSecondes = 2.0;

        juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

        const char* const texteCalculEchoue = "le calcul a \xc3\xa9" "chou\xc3\xa9";
    }

    Auto::~Auto()
    {
        stopTimer();
        rejoindreFil();
    }

    double Auto::maintenantMs() const
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    void Auto::rejoindreFil()
    {
        if (fil.joinable())
            fil.join();
    }

    void Auto::demarrerFil (double frequenceHz)
    {
        fil = std::thread ([this, frequenceHz] { calculer (frequenceHz); });
    }

    //==============================================================================================

    void Auto::cliquer (juce::AudioProcessorValueTreeState& arbre)
    {
        parametres = &arbre;

        switch (etat.load())
        {
            case Etat::repos:
            case Etat::echec:
            {
                bool pret = false;
                {
                    // The length changes only under the lock, on the thread that prepares.
                    const std::lock_guard<std::mutex> garde (verrou);
                    pret = tamponEcoute.getNumSamples() > 0;
                }

                if (! pret || ! analyse)
                {
                    echouer (utf8 ("le plugin n'est pas encore pr\xc3\xaat : relance la lecture"));
                    return;
                }

                position.store (0);
                definirMessage ({});
                debutMs = maintenantMs();
                etat.store (Etat::ecoute);
                ecoute.store (true);  // last: the audio thread starts from position 0
                startTimer (periodeMinuterieMs);
                return;
            }

            case Etat::ecoute:
                ecoute.store (false);
                etat.store (Etat::repos);
                stopTimer();
                definirMessage (utf8 ("Auto arr\xc3\xaat\xc3\xa9."));
                return;

            case Etat::applique:
                appliquer (reglagesAvant);
                reglagesAvant.clear();
                etat.store (Etat::repos);
                definirMessage (utf8 ("R\xc3\xa9glages d'avant l'Auto remis."));
                return;

            case Etat::calcul:
                return;
        }
    }

    void Auto::timerCallback()
    {
        switch (etat.load())
        {
            case Etat::ecoute: terminerEcoute(); return;
            case Etat::calcul: recevoirResultat(); return;
            case Etat::repos:
            case Etat::applique:
            case Etat::echec:
                break;
        }
        stopTimer();
    }

    void Auto::terminerEcoute()
    {
        {
            const std::lock_guard<std::mutex> garde (verrou);
            if (position.load() < tamponEcoute.getNumSamples()
                && (maintenantMs() - debutMs) / 1000.0 < dureeEcouteMaxSecondes)
                return;
        }

        ecoute.store (false);

        // The rate is written under the lock by a preparation, possibly on another thread.
        double frequenceEcoute = 0.0;
        {
            const std::lock_guard<std::mutex> garde (verrou);
            frequenceEcoute = frequence;
        }

        // From here on the position is read again: a block added meanwhile counts.
        if (position.load() < static_cast<std::int64_t> (dureeMinimaleSecondes * frequenceEcoute))
        {
            echouer (utf8 (texteRienEntendu));
            return;
        }

        etat.store (Etat::calcul);

        // A previous worker is finished with `tamponCalcul` before it is overwritten.
        rejoindreFil();

        double frequenceCalcul = 0.0;
        {
            // A host may re-prepare on another thread while this copy runs. The samples are
            // copied from the channels' memory: the buffer object's own flags are written by the
            // audio thread, which may still be inside a capture that began before the end.
            const std::lock_guard<std::mutex> garde (verrou);
            const int n = juce::jmin (position.load(), tamponEcoute.getNumSamples());
            tamponCalcul.setSize (tamponEcoute.getNumChannels(), n, false, false, true);
            for (int c = 0; c < tamponEcoute.getNumChannels(); ++c)
                tamponCalcul.copyFrom (c, 0, tamponEcoute.getReadPointer (c), n);
            frequenceCalcul = frequence;
        }

        try
        {
            demarrerFil (frequenceCalcul);
        }
        catch (const std::exception&)
        {
            // No thread for the analysis (std::system_error, or no memory for it): a failure
            // like any other, never an exception out of the timer.
            echouer (utf8 (texteCalculEchoue));
        }
    }

    void Auto::recevoirResultat()
    {
        if (! calculFini.load())
            return;

        rejoindreFil();
        calculFini.store (false);

        if (resultat.erreur.isNotEmpty())
        {
            echouer (resultat.erreur);
            return;
        }

        // Keep the current plain values of the parameters the result changes.
        reglagesAvant.clear();
        if (parametres != nullptr)
        {
            for (const auto& r : resultat.reglages)
            {
                if (auto* p = parametres->getParameter (r.id))
                {
                    const auto& plage = p->getNormalisableRange();
                    const auto valeur = plage.snapToLegalValue (plage.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())));
                    reglagesAvant.push_back ({ r.id, valeur });
                }
            }
        }

        appliquer (resultat.reglages);
        definirMessage (resultat.message);
        etat.store (Etat::applique);
        stopTimer();
    }

    void Auto::appliquer (const std::vector<Reglage>& reglages)
    {
        if (parametres == nullptr)
            return;

        for (const auto& r : reglages)
        {
            auto* p = parametres->getParameter (r.id);
            if (p == nullptr)
                continue;

            const auto& plage = p->getNormalisableRange();
            p->beginChangeGesture();
            const auto valeur = juce::jlimit (plage.start, plage.end, r.valeur);
            p->setValueNotifyingHost (plage.convertTo0to1 (plage.snapToLegalValue (valeur)));
            p->endChangeGesture();
        }
    }

    void Auto::echouer (const juce::String& texte)
    {
        ecoute.store (false);
        definirMessage ("Auto : " + texte + ".");
        etat.store (Etat::echec);
        stopTimer();
    }

    void Auto::definirMessage (const juce::String& texte)
    {
        const std::lock_guard<std::mutex> garde (verrou);
        message = texte;
    }

    juce::String Auto::copierMessage()
    {
        const std::lock_guard<std::mutex> garde (verrou);
        return message;
    }

    void Auto::calculer (double frequenceHz)
    {
        // The offline engine relies on denormals being flushed, as on the audio thread.
        juce::ScopedNoDenormals sansDenormaux;

        Resultat r;
        try
        {
            r = analyse (tamponCalcul, frequenceHz);  // an empty function throws bad_function_call
        }
        catch (...)
        {
            r = Resultat();
            r.erreur = utf8 (texteCalculEchoue);
        }

        resultat = std::move (r);
        calculFini.store (true);
    }

    void Auto::preparerEcoute (double frequenceHz, int nbCanauxEntree)
    {
        const std::lock_guard<std::mutex> garde (verrou);

        const int canaux = std::clamp (nbCanauxEntree, 1, 2);

        // A rate outside the accepted range leaves a buffer of no samples, which no listening can
        // start with, rather than a length computed from NaN, a negative number or gigabytes.
        const bool frequenceValide = Moteur::frequenceAcceptee (frequenceHz);
        const double f = frequenceValide ? frequenceHz : 0.0;
        const int longueur = frequenceValide ? static_cast<int> (std::ceil (frequenceHz * dureeEcouteSecondes)) : 0;

        const bool memeTaille = canaux == tamponEcoute.getNumChannels() && longueur == tamponEcoute.getNumSamples();

        if (std::abs (f - frequence) <= 0.5 && memeTaille)
            return;

        ecoute.store (false);

        if (! memeTaille)
            tamponEcoute.setSize (canaux, longueur, false, false, false);

        frequence = f;
        position.store (0);

        // Published last: a reader that sees the new length sees the position it goes with.
        longueurEcoute.store (tamponEcoute.getNumSamples());
    }

    void Auto::capturer (const juce::AudioBuffer<float>& bloc) noexcept
    {
        if (! ecoute.load())
            return;

        const int n = bloc.getNumSamples();
        const int debut = position.load();
        const int libre = tamponEcoute.getNumSamples() - debut;
        const int canauxBloc = bloc.getNumChannels();

        if (n <= 0 || libre <= 0 || canauxBloc <= 0)
            return;

        // A sample that is not a finite number, or one beyond the engine's ceiling (+60 dBFS, far
        // above any real signal), is captured as silence: one such sample would otherwise decide
        // the analysis (a NaN poisons the loudness filters, an infinity or a 1e10 makes its
        // window the only loud one and its peak the only one). A block the framework marks as
        // cleared is silence too.
        float crete = 0.0f;
        if (! bloc.hasBeenCleared())
            for (int c = 0; c < canauxBloc; ++c)
                for (const auto* x = bloc.getReadPointer (c), * fin = x + n; x != fin; ++x)
                    if (echantillonRecevable (*x))
                        crete = std::max (crete, std::abs (*x));

        if (crete < seuilAudible)
            return;

        const int k = std::min (n, libre);
        for (int j = 0; j < tamponEcoute.getNumChannels(); ++j)
        {
            const auto* source = bloc.getReadPointer (std::min (j, canauxBloc - 1));
            auto* destination = tamponEcoute.getWritePointer (j) + debut;
            for (int i = 0; i < k; ++i)
                destination[i] = echantillonRecevable (source[i]) ? source[i] : 0.0f;
        }

        // Published after the samples it covers: a reader that sees it may read all of them. A
        // listening restarted meanwhile (position back to 0) keeps its own position: this
        // block belonged to the previous one.
        const int fin = debut + k;
        auto attendu = debut;
        if (! position.compare_exchange_strong (attendu, fin))
            return;

        if (fin >= tamponEcoute.getNumSamples())
            ecoute.store (false);
    }
}
