#include "autoreglage/Sonde.h"
#include "processeur/Moteur.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace corvane::autoreglage
{
    namespace
    {
        constexpr double pi = 3.14159265358979323846;

        /** x rounded to the nearest integer, halves away from zero; x must be finite. */
        std::int32_t arrondiBloc (double x) { return (std::int32_t) std::floor (x + 0.5); }
    }

    //==============================================================================================
    void Sonde::ponderationK48k (Biquad& plateau, Biquad& passeHaut)
    {
        plateau = {};
        plateau.b0 = 1.53512485958697;
        plateau.b1 = -2.69169618940638;
        plateau.b2 = 1.19839281085285;
        plateau.a1 = -1.69065929318241;
        plateau.a2 = 0.73248077421585;

        passeHaut = {};
        passeHaut.b0 = 1.0;
        passeHaut.b1 = -2.0;
        passeHaut.b2 = 1.0;
        passeHaut.a1 = -1.99004745483398;
        passeHaut.a2 = 0.99007225036621;
    }

    void Sonde::calculerPonderationK (double fa, Biquad& plateau, Biquad& passeHaut)
    {
        // Pre-filter: a high shelf of +4 dB around 1.68 kHz, the acoustic effect of the head.
        {
            const double K = std::tan (5284.078578647628 / fa); // π × 1681.974450955533 Hz / fa
            const double Vh = std::pow (10.0, 0.19999219269866736);
            const double Vb = std::pow (Vh, 0.4996667741545416);
            const double Q = 0.7071752369554196;
            const double a0 = 1.0 + K / Q + K * K;

            plateau = {};
            plateau.b0 = (Vh + Vb * K / Q + K * K) / a0;
            plateau.b1 = 2.0 * (K * K - Vh) / a0;
            plateau.b2 = (Vh - Vb * K / Q + K * K) / a0;
            plateau.a1 = 2.0 * (K * K - 1.0) / a0;
            plateau.a2 = (1.0 - K / Q + K * K) / a0;
        }

        // RLB weighting: a second-order high-pass at 38 Hz; its numerator is left unnormalised, as
        // the published coefficients have it.
        {
            const double K = std::tan (119.8061151453059 / fa); // π × 38.13547087602444 Hz / fa
            const double Q = 0.5003270373238773;
            const double a0 = 1.0 + K / Q + K * K;

            passeHaut = {};
            passeHaut.b0 = 1.0;
            passeHaut.b1 = -2.0;
            passeHaut.b2 = 1.0;
            passeHaut.a1 = 2.0 * (K * K - 1.0) / a0;
            passeHaut.a2 = (1.0 - K / Q + K * K) / a0;
        }
    }

    //==============================================================================================
    void Sonde::preparer (double frequenceEntree, int nbCanaux)
    {
        frequence = frequenceEntree > 0.0 ? frequenceEntree : 48000.0;
        canaux = nbCanaux > 1 ? 2 : 1;
        reechantillonne = false;
        frequenceAnalyse = frequence;

        // Outside the engine's accepted rates nothing is measured (the block geometry needs a
        // 400 ms step of at least one sample; a rate that no host uses is no rate to trust).
        mesurable = Moteur::frequenceAcceptee (frequence);

        if (! mesurable)
            return;

        // Analysis rate: the member of the 48 kHz family nearest in octaves.
        const auto octave = std::clamp (std::lround (std::log2 (frequence / 48000.0)), -2L, 2L);
        const double cible = 48000.0 * std::pow (2.0, (double) octave);

        if (std::abs (frequence - cible) > 0.5 && std::abs (frequence - (double) std::lround (frequence)) < 1.0e-6)
        {
            const long c = std::lround (cible);
            const long f = std::lround (frequence);
            const long g = std::gcd (c, f);
            const long L = c / g;
            const long M = f / g;

            if (L <= 1024 && M <= 1024)
            {
                for (auto& r : reechantillonneurs)
                    r.preparer ((int) L, (int) M);

                reechantillonne = true;
                frequenceAnalyse = cible;
            }
        }

        const double fa = frequenceAnalyse;

        // K-weighting: the published coefficients at 48 kHz, the same design computed elsewhere.
        Biquad plateau, passeHaut;

        if (std::abs (fa - 48000.0) < 0.5)
            ponderationK48k (plateau, passeHaut);
        else
            calculerPonderationK (fa, plateau, passeHaut);

        filtresK[0] = filtresK[1] = plateau;
        filtresK[2] = filtresK[3] = passeHaut;

        // 400 ms blocks every 100 ms, 3 s blocks every 1.02 s.
        bloc400 = arrondiBloc (fa * 400.0 / 1000.0);
        pas400 = arrondiBloc (bloc400 * 0.25);
        bloc3s = arrondiBloc (fa * 3000.0 / 1000.0);
        pas3s = arrondiBloc (bloc3s * 0.34);

        // The K rings grow with what is fed, up to 3 s (see `traiter`).
        for (auto& anneau : anneauxK)
            anneau.clear();

        // FFT: 4096 points at 48 kHz, scaled with the rate so that the bins keep their width.
        const auto octaveFft = std::clamp (std::lround (std::log2 (fa / 48000.0)), -2L, 3L);
        tailleFft = (std::int32_t) std::lround (4096.0 * std::pow (2.0, (double) octaveFft));
        pasFft = tailleFft / 2;

        const auto N = (size_t) tailleFft;
        fenetre.resize (N);

        for (size_t i = 0; i < N; ++i)
            fenetre[i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (N - 1)));

        anneauMilieu.assign (N, 0.0f);
        anneauCote.assign (N, 0.0f);
        re.assign (N, 0.0);
        im.assign (N, 0.0);

        cosinus.assign (N, 0.0);
        sinus.assign (N, 0.0);

        for (size_t etage = 1; etage < N; etage *= 2)
        {
            for (size_t i = 0; i < etage; ++i)
            {
                const double angle = -pi * (double) i / (double) etage;
                cosinus[etage + i - 1] = std::cos (angle);
                sinus[etage + i - 1] = std::sin (angle);
            }
        }

        blocs400.reserve (40000);
        blocs3s.reserve (4000);

        reinitialiser();
    }

    void Sonde::reinitialiser()
    {
        if (reechantillonne)
            for (auto& r : reechantillonneurs)
                r.reinitialiser();

        for (auto& filtre : filtresK)
            filtre.effacer();

        for (auto& anneau : anneauxK)
            std::fill (anneau.begin(), anneau.end(), 0.0f);

        positionK = 0;
        blocs400.clear();
        blocs3s.clear();

        for (auto& h : historiques)
            std::fill (std::begin (h), std::end (h), 0.0f);

        crete = 0.0;
        sommeMilieu = sommeCote = sommeLR = sommeL = sommeR = 0.0;
        std::fill (anneauMilieu.begin(), anneauMilieu.end(), 0.0f);
        std::fill (anneauCote.begin(), anneauCote.end(), 0.0f);
        positionFft = 0;
        trames = 0;
        echantillons = 0;
        spectreMilieu.assign ((size_t) (tailleFft / 2), 0.0);
        spectreCote.assign ((size_t) (tailleFft / 2), 0.0);
    }

    //==============================================================================================
    void Sonde::ajouter (const float* gauche, const float* droite, int n)
    {
        if (! mesurable || gauche == nullptr || n < 1)
            return;

        if (! reechantillonne)
        {
            traiter (gauche, droite, n);
            return;
        }

        // Room for every output the feed can complete, so the resamplers only append.
        const auto attendus = (size_t) ((double) n * reechantillonneurs[0].haut / reechantillonneurs[0].bas) + 2;

        tamponsReech[0].clear();
        tamponsReech[0].reserve (attendus);
        reechantillonneurs[0].traiter (gauche, n, tamponsReech[0]);

        const float* droiteReech = nullptr;
        tamponsReech[1].clear();

        if (canaux == 2 && droite != nullptr)
        {
            tamponsReech[1].reserve (attendus);
            reechantillonneurs[1].traiter (droite, n, tamponsReech[1]);
            droiteReech = tamponsReech[1].data();
        }

        traiter (tamponsReech[0].data(), droiteReech, (int) tamponsReech[0].size());
    }

    void Sonde::traiter (const float* gauche, const float* droite, int n)
    {
        if (! mesurable || gauche == nullptr || n < 1)
            return;

        const bool deuxCanaux = canaux == 2;
        const float* sourceDroite = deuxCanaux && droite != nullptr ? droite : gauche;
        const auto N = tailleFft;

        // The K rings keep the last 3 s, but never more than was fed: a short buffer at a high
        // rate does not reserve 3 s of samples. Until a ring reaches 3 s it has not wrapped, so
        // growing it keeps every sample in place.
        const auto voulu = (size_t) std::min<std::int64_t> (bloc3s, echantillons + n);

        for (int c = 0; c < canaux; ++c)
            if (anneauxK[(size_t) c].size() < voulu)
                anneauxK[(size_t) c].resize (voulu, 0.0f);

        for (int i = 0; i < n; ++i)
        {
            const double L = gauche[i];
            const double R = sourceDroite[i];

            const double milieu = (L + R) * 0.5;
            const double cote = (L - R) * 0.5;
            sommeMilieu += milieu * milieu;
            sommeCote += cote * cote;
            sommeLR += L * R;
            sommeL += L * L;
            sommeR += R * R;

            // K-weighting; the shelf's output is rounded to single precision before the high-pass.
            anneauxK[0][(size_t) positionK] = (float) filtresK[2].traiter ((float) filtresK[0].traiter (L));

            if (deuxCanaux)
                anneauxK[1][(size_t) positionK] = (float) filtresK[3].traiter ((float) filtresK[1].traiter (R));

            positionK = positionK + 1 == bloc3s ? 0 : positionK + 1;

            // Interpolated peak: the sample x1 and three points of the Catmull-Rom segment from x1
            // to x2, once four samples are known.
            for (int c = 0; c < (deuxCanaux ? 2 : 1); ++c)
            {
                float* h = historiques[c];
                h[0] = h[1];
                h[1] = h[2];
                h[2] = h[3];
                h[3] = c == 0 ? gauche[i] : sourceDroite[i];

                if (echantillons >= 3)
                {
                    const double x0 = h[0], x1 = h[1], x2 = h[2], x3 = h[3];
                    const double a = 2.0 * x1;
                    const double b = x2 - x0;
                    const double c2 = 2.0 * x0 - 5.0 * x1 + 4.0 * x2 - x3;
                    const double c3 = 3.0 * x1 - x0 - 3.0 * x2 + x3;
                    const auto p = [&] (double t) { return 0.5 * (a + b * t + c2 * t * t + c3 * t * t * t); };

                    const double candidat = std::max ({ std::abs (x1), std::abs (p (0.25)),
                                                        std::abs (p (0.5)), std::abs (p (0.75)) });
                    crete = std::max (crete, candidat);
                }
            }

            anneauMilieu[(size_t) positionFft] = (float) milieu;
            anneauCote[(size_t) positionFft] = (float) cote;
            ++echantillons;
            positionFft = positionFft + 1 == N ? 0 : positionFft + 1;

            if (echantillons >= bloc400 && (echantillons - bloc400) % pas400 == 0)
                blocs400.push_back (moyenneCarree (bloc400));

            if (echantillons >= bloc3s && (echantillons - bloc3s) % pas3s == 0)
                blocs3s.push_back (moyenneCarree (bloc3s));

            if (echantillons >= N && (echantillons - N) % pasFft == 0)
            {
                analyserTrame (anneauMilieu, spectreMilieu);

                if (deuxCanaux)
                    analyserTrame (anneauCote, spectreCote);

                ++trames;
            }
        }
    }

    double Sonde::moyenneCarree (int n) const
    {
        const int taille = (int) anneauxK[0].size();

        if (n < 1 || n > taille)
            return 0.0;

        // The last n ring samples, oldest first, in at most two contiguous runs. A ring shorter
        // than 3 s has not wrapped; what lies before its first sample reads as zeros.
        const int debut = positionK - n < 0 ? positionK - n + taille : positionK - n;
        const int premier = std::min (n, taille - debut);
        double z = 0.0;

        for (int c = 0; c < canaux; ++c)
        {
            const float* anneau = anneauxK[(size_t) c].data();
            double somme = 0.0;

            for (int i = 0; i < premier; ++i)
                somme += (double) anneau[debut + i] * (double) anneau[debut + i];

            for (int i = 0; i < n - premier; ++i)
                somme += (double) anneau[i] * (double) anneau[i];

            z += somme / n;
        }

        return z;
    }

    //==============================================================================================
    void Sonde::analyserTrame (const std::vector<float>& anneau, std::vector<double>& spectre)
    {
        const int N = tailleFft;
        const int premier = N - positionFft;

        for (int i = 0; i < premier; ++i)
            re[(size_t) i] = (double) anneau[(size_t) (positionFft + i)] * (double) fenetre[(size_t) i];

        for (int i = premier; i < N; ++i)
            re[(size_t) i] = (double) anneau[(size_t) (i - premier)] * (double) fenetre[(size_t) i];

        std::fill (im.begin(), im.end(), 0.0);
        fft (re, im);

        for (int i = 0; i < N / 2; ++i)
            spectre[(size_t) i] += re[(size_t) i] * re[(size_t) i] + im[(size_t) i] * im[(size_t) i];
    }

    void Sonde::fft (std::vector<double>& reel, std::vector<double>& imaginaire) const
    {
        const int N = tailleFft;
        double* xr = reel.data();
        double* xi = imaginaire.data();

        // Bit-reversal permutation with a mirrored counter.
        for (int i = 0, j = 0; i < N - 1; ++i)
        {
            if (i < j)
            {
                std::swap (xr[i], xr[j]);
                std::swap (xi[i], xi[j]);
            }

            int m = N / 2;

            while (m >= 1 && j >= m)
            {
                j -= m;
                m /= 2;
            }

            j += m;
        }

        // Butterflies, stage by stage, with the precomputed twiddles of each stage. The butterflies
        // of one stage are independent; walking them group by group keeps the accesses contiguous.
        for (int etage = 1; etage < N; etage *= 2)
        {
            const double* c = cosinus.data() + (etage - 1);
            const double* s = sinus.data() + (etage - 1);

            for (int groupe = 0; groupe < N; groupe += 2 * etage)
            {
                double* ar = xr + groupe;
                double* ai = xi + groupe;
                double* br = ar + etage;
                double* bi = ai + etage;

                for (int i = 0; i < etage; ++i)
                {
                    const double tr = br[i] * c[i] - bi[i] * s[i];
                    const double ti = br[i] * s[i] + bi[i] * c[i];
                    br[i] = ar[i] - tr;
                    bi[i] = ai[i] - ti;
                    ar[i] += tr;
                    ai[i] += ti;
                }
            }
        }
    }

    //==============================================================================================
    Profil analyserSon (const juce::AudioBuffer<float>& tampon, double frequence)
    {
        // Nothing to read, or no time base to read it with: an invalid profile.
        if (tampon.getNumChannels() < 1 || ! std::isfinite (frequence))
            return {};

        Sonde sonde;
        sonde.preparer (frequence, tampon.getNumChannels());

        const float* gauche = tampon.getReadPointer (0);
        const float* droite = tampon.getNumChannels() >= 2 ? tampon.getReadPointer (1) : nullptr;
        sonde.ajouter (gauche, droite, tampon.getNumSamples());

        return sonde.resultat();
    }
}
