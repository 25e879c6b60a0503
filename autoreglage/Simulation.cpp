/*
 * Estimates the gain reduction the compressor would apply to a buffer by running a fresh engine
 * over it in 64-sample blocks, grouped into windows of about 300 ms. Each window accumulates input
 * energy and the engine's reduction. Only windows loud enough are averaged into the result.
 * `dichotomie` bisects a monotonic function toward a target value. `reductionAuSeuil` writes a
 * threshold into the shared settings and simulates. `evaluerSeuil` answers the two range ends from
 * cached values instead.
 */
#include "autoreglage/Simulation.h"

#include <cmath>
#include <vector>

namespace corvane::autoreglage
{
    namespace
    {
        constexpr int tailleBlocSimulation = 64;
        constexpr double niveauMinimumDb = -60.0;  // quieter windows count as silence
        constexpr double ecartFortDb = 30.0;       // windows this far below the loudest do not count
        // Level given to windows too short to measure, far below both limits so they can never set
        // the loudest level.
        constexpr double niveauAbsentDb = -200.0;
    }

    Simulation simuler (const juce::AudioBuffer<float>& audio, double frequence, const Moteur::Reglages& reglages)
    {
        // Only the first one or two channels feed the engine, whatever the buffer holds.
        const int nc = juce::jlimit (1, 2, audio.getNumChannels());
        const int n = audio.getNumSamples();

        // A buffer without channels or a rate outside the accepted range leaves nothing to run.
        if (n <= 0 || audio.getNumChannels() < 1 || ! Moteur::frequenceAcceptee (frequence))
            return {};

        // Only the engine's reduction is measured here, so its gain-deciding side alone runs: the
        // same reduction, block for block, as processing the audio, without the tube stage.
        Moteur moteur;
        moteur.preparer (frequence, tailleBlocSimulation, nc);

        // Window length in samples, never shorter than one block: 14400 at 48 kHz, 13230 at 44.1
        // kHz.
        const auto w = juce::jmax (static_cast<std::int64_t> (std::llround (frequence * 0.3)),
                                   static_cast<std::int64_t> (tailleBlocSimulation));
        // One extra slot holds the trailing partial window, since t / w for t < n never exceeds n
        // / w.
        std::vector<Simulation::Fenetre> fenetres (static_cast<size_t> (n / w + 1));

        // A buffer the framework marks as cleared is silence, whatever its memory holds.
        std::vector<float> zeros;
        if (audio.hasBeenCleared())
            zeros.assign (tailleBlocSimulation, 0.0f);

        for (int t = 0; t < n; t += tailleBlocSimulation)
        {
            const int k = juce::jmin (n - t, tailleBlocSimulation);
            // A block that straddles a window edge counts wholly toward the window where it
            // starts.
            auto& fenetre = fenetres[static_cast<size_t> (t / w)];

            const float* canaux[2] = { nullptr, nullptr };
            for (int c = 0; c < nc; ++c)
            {
                canaux[c] = zeros.empty() ? audio.getReadPointer (c, t) : zeros.data();

                double energie = 0.0;
                for (int i = 0; i < k; ++i)
                    energie += static_cast<double> (canaux[c][i]) * static_cast<double> (canaux[c][i]);
                fenetre.energie += energie;
            }

            moteur.mesurerReduction (canaux, nc, k, reglages);

            // The engine's reduction as it stands after this block.
            const auto d = static_cast<double> (moteur.reduction.load());
            fenetre.reductionMax = juce::jmax (fenetre.reductionMax, d);
            fenetre.sommeReductions += d;
            fenetre.blocs += 1;
            fenetre.echantillons += static_cast<std::int64_t> (k) * nc;
        }

        // Level of each window holding at least a third of a full window.
        std::vector<double> niveaux (fenetres.size(), niveauAbsentDb);
        std::vector<bool> mesuree (fenetres.size(), false);
        double fort = niveauAbsentDb;
        for (size_t i = 0; i < fenetres.size(); ++i)
        {
            const auto& f = fenetres[i];
            // At 48 kHz stereo the window needs 9600 samples, that is 4800 frames or 100 ms.
            if (f.echantillons * 3 >= w * nc)
            {
                // The 1e-20 keeps silence finite, at -200 dB.
                niveaux[i] = 10.0 * std::log10 (f.energie / static_cast<double> (f.echantillons) + 1e-20);
                mesuree[i] = true;
                fort = juce::jmax (fort, niveaux[i]);
            }
        }

        Simulation resultat;
        double sommeMax = 0.0, sommeReductions = 0.0;
        std::int64_t blocs = 0;
        for (size_t i = 0; i < fenetres.size(); ++i)
        {
            // With the loudest window at -10 dB, a window at -45 dB is dropped even though it lies
            // above -60 dB.
            if (! mesuree[i] || niveaux[i] < niveauMinimumDb || niveaux[i] < fort - ecartFortDb)
                continue;

            resultat.fenetres += 1;
            sommeMax += fenetres[i].reductionMax;
            sommeReductions += fenetres[i].sommeReductions;
            blocs += fenetres[i].blocs;
        }

        if (resultat.fenetres > 0)
        {
            resultat.reductionMax = sommeMax / resultat.fenetres;
            resultat.reductionMoyenne = sommeReductions / static_cast<double> (juce::jmax (blocs, static_cast<std::int64_t> (1)));
        }
        return resultat;
    }

    double dichotomie (double bas, double haut, double cible, const std::function<double (double)>& g, double pas)
    {
        const double e = g (bas);
        const double h = g (haut);
        const bool croissante = h >= e;

        // A target outside [g(bas), g(haut)] returns the nearer end without bisecting.
        if ((croissante && cible <= e) || (! croissante && cible >= e))
            return bas;
        if ((croissante && cible >= h) || (! croissante && h >= cible))
            return haut;

        // Twelve halvings narrow the bracket by 4096: for [-40, 0] that leaves about 0.01 dB.
        for (int i = 0; i < 12; ++i)
        {
            const double m = (bas + haut) / 2.0;
            // The lower bound moves up while the target still lies beyond g(m) in the direction
            // the function grows.
            if ((cible > g (m)) == croissante)
                bas = m;
            else
                haut = m;
        }

        const double m = (bas + haut) / 2.0;
        // With pas 0.5, a midpoint of -17.23 becomes -17.0.
        return pas > 0.0 ? static_cast<double> (std::llround (m / pas)) * pas : m;
    }

    double reductionAuSeuil::operator() (double seuilDb) const
    {
        // The threshold stays written in the caller's settings after the call.
        reglages->seuil = static_cast<float> (seuilDb);
        return simuler (*audio, *frequence, *reglages).reductionMax;
    }

    double evaluerSeuil::operator() (double seuilDb) const
    {
        if (seuilDb <= -40.0)
            return *reductionA40;
        if (seuilDb >= 0.0)
            return *reductionA0;
        return (*reduction) (seuilDb);
    }
}
