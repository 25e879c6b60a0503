/*
 * Turns the captured audio into a full compressor setting and a status line. The material class
 * sets the ratio and a target for the mean peak reduction. Simulations at the -40 dB and 0 dB ends
 * of the threshold range settle whether a bisection search between them is needed at all. A final
 * simulation at the chosen threshold gives the makeup gain and the reported peak reduction.
 * `analyseAuto` only copies the track name under the processor's lock, then hands the work to
 * `calculerReglages`.
 */
#include "autoreglage/Decision.h"

#include "autoreglage/Classification.h"
#include "autoreglage/Simulation.h"
#include "processeur/Moteur.h"
#include "processeur/VeltoProcessor.h"

#include <cmath>

namespace corvane::autoreglage
{
    namespace
    {
        juce::String utf8 (const char* texte) { return juce::String::fromUTF8 (texte); }

        constexpr double seuilMinDb = -40.0;
        constexpr double seuilMaxDb = 0.0;
        // Step handed to `dichotomie` for the threshold search.
        constexpr double pasSeuilDb = 0.5;

        struct Classe
        {
            const char* etiquette;
            float ratio;
            double cibleDb;  // target of the mean peak reduction
        };

        // Any class not listed falls to the instrument settings after the switch.
        Classe classe (Matiere m)
        {
            switch (m)
            {
                case Matiere::voix: return { "Voix", 3.0f, 4.0 };
                case Matiere::bus: return { "Bus / mix", 2.0f, 2.0 };
                case Matiere::instrument: break;
            }
            return { "Instrument", 3.0f, 3.0 };
        }

        juce::String detail (Matiere m, bool parNom, const juce::String& piste)
        {
            if (m == Matiere::voix)
                return " sur les phrases";
            if (m == Matiere::bus)
                return " de colle";

            // The percussive wording is used only when the name decided, because the sound
            // analysis does not tell drums apart.
            if (parNom)
            {
                switch (categoriePiste (piste.trim().toStdString()))
                {
                    case CategoriePiste::kick:
                    case CategoriePiste::caisseClaire:
                    case CategoriePiste::percussions:
                    case CategoriePiste::batterie:
                        return " sur les coups";
                    default:
                        break;
                }
            }
            return " sur les notes";
        }

        // Rounds to the nearest half dB: 2.3 → llround(4.6) = 5 → 2.5; -1.2 → llround(-2.4) = -2 →
        // -1.0; and a halfway case like 0.25 → llround(0.5) = 1 → 0.5.
        double auDemiDb (double valeur) { return static_cast<double> (std::llround (2.0 * valeur)) / 2.0; }

        /** A measured reduction made safe to round to an integer (which is undefined for a NaN,
            an infinity or a value beyond the integer's range): one that is not a finite number
            counts as 0 dB, and none lies beyond 1000 dB. */
        double arrondissable (double reductionDb)
        {
            return std::isfinite (reductionDb) ? juce::jlimit (-1000.0, 1000.0, reductionDb) : 0.0;
        }
    }

    juce::String texteDb (double niveauDb, bool signe)
    {
        // Traced example: -3.26 rounds to -3.5, and since 3.5 is not whole it prints with one
        // decimal and a comma as "−3,5 dB". With `signe`, 12 prints "+12 dB".
        const double v = auDemiDb (niveauDb);
        const double absolu = std::abs (v);
        const bool demi = std::abs (absolu - std::round (absolu)) > 0.01;
        auto chiffres = demi ? juce::String (absolu, 1) : juce::String (static_cast<long long> (std::llround (absolu)));
        chiffres = chiffres.replaceCharacter ('.', ',');

        juce::String prefixe;
        // The 0.01 margins make a value that rounds to zero print as "0 dB" with no sign.
        if (v < -0.01)
            prefixe = utf8 ("\xe2\x88\x92");  // U+2212 MINUS SIGN
        else if (signe && v > 0.01)
            prefixe = "+";

        return prefixe + chiffres + " dB";
    }

    Resultat analyseAuto (VeltoProcessor& processeur, const juce::AudioBuffer<float>& audio, double frequence)
    {
        juce::String piste;
        {
            // The name is copied under the lock, so the long analysis that follows runs without
            // holding it.
            const std::lock_guard<std::mutex> garde (processeur.membre.verrou);
            piste = processeur.membre.piste;
        }
        return calculerReglages (audio, frequence, piste);
    }

    Resultat calculerReglages (const juce::AudioBuffer<float>& audio, double frequence, const juce::String& piste)
    {
        Resultat resultat;

        bool parNom = true;
        const auto matiere = classerMatiere (piste, audio, frequence, parNom);
        const auto c = classe (matiere);

        // The settings of every simulation; the threshold is filled in before each one.
        Moteur::Reglages reglages;
        reglages.ratio = c.ratio;
        reglages.attaque = 10.0f;
        reglages.relache = 0.4f;
        reglages.gain = 0.0f;
        reglages.mode = Moteur::Mode::manuel;
        reglages.compression = true;
        reglages.mix = 100.0f;
        reglages.filtre = 80.0f;
        reglages.externe = false;

        const reductionAuSeuil reduction { &reglages, &audio, &frequence };
        const double reductionA40 = reduction (seuilMinDb);
        const double reductionA0 = reduction (seuilMaxDb);

        double s = 0.0;
        // The lower the threshold, the more reduction these checks expect. With a voice target of
        // 4 dB, a reduction of 3 dB at -40 gives -40, and a reduction of 5 dB at 0 gives 0.
        if (c.cibleDb >= reductionA40)
            s = seuilMinDb;  // even the lowest threshold does not reach the target
        else if (reductionA0 >= c.cibleDb)
            s = seuilMaxDb;  // the highest threshold already does
        else
            s = dichotomie (seuilMinDb, seuilMaxDb, c.cibleDb,
                            evaluerSeuil { &reductionA40, &reductionA0, &reduction }, pasSeuilDb);

        // The search result is clamped to the range again before it becomes the parameter value.
        const auto seuil = static_cast<float> (juce::jlimit (seuilMinDb, seuilMaxDb, s));
        reglages.seuil = seuil;
        const auto finale = simuler (audio, frequence, reglages);

        // No measured window in the final simulation means nothing was heard, so no setting is
        // returned.
        if (finale.fenetres == 0)
        {
            resultat.erreur = utf8 (texteRienEntendu);
            return resultat;
        }

        // The makeup gain equals the mean reduction, rounded to half a dB and held to 0 … 30: 4.3
        // → 4.5, -2 → 0, NaN → 0.
        const auto gain = juce::jlimit (0.0, 30.0, auDemiDb (arrondissable (finale.reductionMoyenne)));

        // Plain parameter values, which `Auto::appliquer` clamps and snaps. Ratio, attack,
        // release, filter and mix repeat the simulated settings.
        resultat.reglages = {
            { "compression", 1.0f },
            { "mode", 1.0f },
            { "ratio", c.ratio },
            { "attaque", 10.0f },
            { "relache", 0.4f },
            { "seuil", seuil },
            { "gain", static_cast<float> (gain) },
            { "filtre", 80.0f },
            { "externe", 0.0f },
            { "mix", 100.0f },
        };

        auto message = juce::String (c.etiquette);
        // The two endings agree in gender with their labels: the feminine one goes with "Voix",
        // the masculine with the other two.
        if (! parNom)
            message << (matiere == Matiere::voix ? " (reconnue au son)" : " (reconnu au son)");
        // For example: "Voix : Threshold −18 dB, 3:1 → ~6 dB sur les phrases, Gain +4 dB". The
        // ratio prints as a whole number and the peak reduction is rounded to a whole dB.
        message << " : Threshold " << texteDb (seuil, false) << ", "
                << juce::String (static_cast<int> (c.ratio))
                << utf8 (":1 \xe2\x86\x92 ~")  // U+2192 RIGHTWARDS ARROW
                << juce::String (static_cast<long long> (std::llround (arrondissable (finale.reductionMax)))) << " dB"
                << detail (matiere, parNom, piste)
                << ", Gain " << texteDb (gain, true);

        // The note is added only when the threshold sits at the floor and the peak reduction still
        // falls more than 1 dB short of the target: with a target of 4, a peak of 2.5 adds it.
        if (s <= -39.99 && finale.reductionMax < c.cibleDb - 1.0)
            message << utf8 (" (piste tr\xc3\xa8s douce : Threshold au plus bas)");

        resultat.message = message;
        return resultat;
    }
}
