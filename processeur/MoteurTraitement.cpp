#include "processeur/Moteur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    // ln 10 / 20: turns decibels into the natural exponent, so exp (k * dB) = 10^(dB / 20).
    constexpr float dbVersNeper = 0.115129254758358f;

    /** A setting that is not a finite number (a damaged project, a bad automation value) falls back
        to its default: one NaN in a coefficient would otherwise stay in the engine's state and
        silence it until the next preparation. */
    float finiOuDefaut (float valeur, float defaut) noexcept
    {
        return std::isfinite (valeur) ? valeur : defaut;
    }

    Moteur::Reglages reglagesFinis (const Moteur::Reglages& r) noexcept
    {
        const Moteur::Reglages defauts;
        auto sains = r;
        sains.seuil = finiOuDefaut (r.seuil, defauts.seuil);
        sains.ratio = finiOuDefaut (r.ratio, defauts.ratio);
        sains.attaque = finiOuDefaut (r.attaque, defauts.attaque);
        sains.relache = finiOuDefaut (r.relache, defauts.relache);
        sains.gain = finiOuDefaut (r.gain, defauts.gain);
        sains.mix = finiOuDefaut (r.mix, defauts.mix);
        sains.filtre = finiOuDefaut (r.filtre, defauts.filtre);
        return sains;
    }

    // Where the glide into or out of the bypass ends: the processed share is then within this of
    // its target (-120 dB), and the output becomes exactly the one or the other. The share is a
    // double: in single precision, its last steps toward 1 (a 20 ms glide's step is about a
    // thousandth of the distance left) round to nothing while still 3e-5 away, and the glide out
    // of the bypass would never end.
    constexpr double finGlissementContournement = 1.0e-6;

    /** A sample as the engine reads it in the detector, the wet path and the dry delay line. One
        that is not a finite number (a damaged file, a faulty plug-in before this one) is
        silence: one NaN or infinity would otherwise stay in the envelope and the recursive
        filters and silence every later block. One beyond the ceiling is the ceiling: no stage
        can then overflow, and the detector's level stays within what a sample at the ceiling
        gives, so that one absurd sample costs no more than the release from there. A real
        signal is read as it is. */
    inline float lu (float echantillon) noexcept
    {
        return std::isfinite (echantillon)
                   ? std::clamp (echantillon, -Moteur::plafondEchantillon, Moteur::plafondEchantillon)
                   : 0.0f;
    }

    /** A value of the wet path that is not a finite number, read as silence. */
    inline float sain (float echantillon) noexcept
    {
        return std::isfinite (echantillon) ? echantillon : 0.0f;
    }

    /** One step of a one-pole DC blocker. */
    inline double bloquerContinu (Moteur::AntiContinu& b, double v) noexcept
    {
        const auto y = v - b.x1 + b.r * b.y1;
        b.x1 = v;
        b.y1 = y;
        return y;
    }
}

//==================================================================================================

float Moteur::calculReduction (float depassement, float ratio) noexcept
{
    const auto pente = 1.0f - 1.0f / std::max (ratio, 1.0f);

    if (depassement <= -5.0f)
        return 0.0f;

    if (depassement >= 5.0f)
        return pente * depassement;

    const auto dansLeGenou = depassement + 5.0f;
    return pente * dansLeGenou * dansLeGenou / 20.0f;
}

float Moteur::saturationLampe (float x) noexcept
{
    return 2.0f * std::tanh ((x * 0.08f * x + x) * 0.5f);
}

void Moteur::Biquad::passeHaut (double f, double fs) noexcept
{
    const auto w = 2.0 * juce::MathConstants<double>::pi * std::min (f, 0.45 * fs) / fs;
    const auto c = std::cos (w);
    const auto alpha = std::sin (w) / 1.41421356;
    const auto a0 = 1.0 + alpha;

    b0 = (1.0 + c) * 0.5 / a0;
    b1 = -(1.0 + c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

//==================================================================================================

Moteur::Constantes Moteur::debutAppel (const Reglages& reglagesRecus, bool avecSidechain) noexcept
{
    const auto reglages = reglagesFinis (reglagesRecus);
    const auto fs = frequence;

    sidechainBranche.store (avecSidechain);

    Constantes k;
    k.detectionExterne = reglages.externe && avecSidechain;

    k.filtreActif = reglages.filtre > 20.5f;
    if (k.filtreActif && std::abs (reglages.filtre - frequenceFiltre) > 0.01f)
    {
        for (auto& section : filtresSidechain)
            section.passeHaut (reglages.filtre, fs);
        frequenceFiltre = reglages.filtre;
    }

    k.ratio = reglages.ratio < 1.0f ? 1.0f : std::min (reglages.ratio, 20.0f);
    k.kAttaque = static_cast<float> (1.0 - std::exp (-1.0 / (std::max (reglages.attaque, 0.5f) * 0.001 * fs)));
    k.kRelache = static_cast<float> (1.0 - std::exp (-1.0 / (std::max (reglages.relache, 0.05f) * fs)));

    // Optical cell: 60 ms fast release, memory charging in 3 s and discharging in 5 s.
    k.kOptique = static_cast<float> (1.0 - std::exp (-1.0 / (0.06 * fs)));
    k.memoireMonte = static_cast<float> (1.0 / (3.0 * fs));
    k.memoireDescend = static_cast<float> (1.0 / (5.0 * fs));
    k.baseMontee = static_cast<float> (0.01 * fs); // 10 ms attack, in samples
    k.fsFloat = static_cast<float> (fs);

    k.seuil = reglages.seuil;
    k.mode = reglages.mode;
    k.cibleCompression = reglages.compression ? 1.0f : 0.0f;
    k.cibleGain = std::exp (dbVersNeper * juce::jlimit (0.0f, 30.0f, reglages.gain));
    k.cibleMix = juce::jlimit (0.0f, 1.0f, reglages.mix / 100.0f);

    // First call after a preparation: take the targets at once, no glide.
    if (gainLisse < 0.0f)
        gainLisse = k.cibleGain;
    if (mixLisse < 0.0f)
        mixLisse = k.cibleMix;

    return k;
}

inline double Moteur::detecter (const float* const* canauxBloc, int m, int i, const Constantes& k,
                                const float* const* sidechain, int nbCanauxSidechain, double& sommeEntree) noexcept
{
    double detecte = 0.0;

    for (int c = 0; c < m; ++c)
    {
        const auto x = static_cast<double> (lu (canauxBloc[c][i]));
        sommeEntree += x * x;

        auto u = k.detectionExterne ? static_cast<double> (lu (sidechain[std::min (c, nbCanauxSidechain - 1)][i])) : x;

        if (k.filtreActif)
        {
            auto& f = filtresSidechain[static_cast<size_t> (c)];
            const auto y = f.b0 * u + f.z1;
            f.z1 = f.b1 * u - f.a1 * y + f.z2;
            f.z2 = f.b2 * u - f.a2 * y;
            u = y;
        }

        detecte = std::max (detecte, u * u);
    }

    return detecte;
}

inline float Moteur::reductionSuivante (double detecte, const Constantes& k) noexcept
{
    enveloppe += (detecte - enveloppe) * coefDetecteur;

    // The factor 2 makes a steady sine read about its peak level. The envelope is a double: a
    // finite sample far beyond full scale (1e30) must not turn the level into an infinity, which
    // would leave NaN in every state below.
    const auto puissance = std::min (2.0 * enveloppe, static_cast<double> (std::numeric_limits<float>::max()));
    const auto niveau = 10.0f * std::log10 (static_cast<float> (puissance) + 1e-20f);
    const auto reductionStatique = calculReduction (niveau - k.seuil, k.ratio);

    const auto manuelle = reductionManuelle;
    reductionManuelle = manuelle + (reductionStatique - manuelle) * (reductionStatique > manuelle ? k.kAttaque : k.kRelache);

    // Optical cell: the attack speeds up with the distance to the cell's state; the slow state's
    // release lengthens from 0.5 s to 5 s with the memory of recent compression.
    const auto rapide = optiqueRapide;
    const auto lente = optiqueLente;
    const auto memoire = memoireOptique;
    const auto montee = std::min (1.0f, (1.0f + std::max (0.0f, reductionStatique - (rapide + lente) * 0.5f) / 6.0f)
                                            / k.baseMontee);
    optiqueRapide = rapide + (reductionStatique - rapide) * (reductionStatique > rapide ? montee : k.kOptique);
    optiqueLente = lente + (reductionStatique - lente)
                               * (reductionStatique > lente ? montee : 1.0f / ((4.5f * memoire + 0.5f) * k.fsFloat));
    const bool comprime = reductionStatique > 1.0f;
    memoireOptique = memoire + ((comprime ? 1.0f : 0.0f) - memoire) * (comprime ? k.memoireMonte : k.memoireDescend);
    const auto optique = (optiqueLente + optiqueRapide) * 0.5f;

    float choisie;
    switch (k.mode)
    {
        case Mode::fixe:   choisie = optique; break;
        case Mode::manuel: choisie = reductionManuelle; break;
        default:           choisie = std::max (optique, reductionManuelle); break;
    }

    compressionLissee += (k.cibleCompression - compressionLissee) * coefLissage;
    return compressionLissee * choisie;
}

void Moteur::traiter (float* const* canauxBloc, int nbCanaux, int nbEchantillons, const Reglages& reglages,
                      const float* const* sidechain, int nbCanauxSidechain) noexcept
{
    traiterVers (canauxBloc, nbCanaux, nbEchantillons, reglages, sidechain, nbCanauxSidechain, 1.0f);
}

void Moteur::traiterVers (float* const* canauxBloc, int nbCanaux, int nbEchantillons, const Reglages& reglages,
                          const float* const* sidechain, int nbCanauxSidechain, float ciblePartTraitee) noexcept
{
    // Nothing to process with before the first preparation (no oversampler, no buffers): a host
    // that calls too early gets its audio back as it was.
    if (surechantillonnage == nullptr)
        return;

    // First call after a preparation: nothing was heard before it, so nothing glides.
    if (partTraitee < 0.0)
        partTraitee = ciblePartTraitee;

    // The meters describe what is heard: a call whose output is the delayed input all through
    // leaves them as they are.
    const auto partAuDebut = partTraitee;

    const int m = nbCanaux < 1 ? 1 : std::min (nbCanaux, static_cast<int> (canaux));
    const int retard = latence.load (std::memory_order_relaxed);
    const auto k = debutAppel (reglages, sidechain != nullptr && nbCanauxSidechain > 0);

    double sommeEntree = 0.0;
    double sommeSortie = 0.0;
    float creteLampe = 0.0f;
    float derniereReduction = 0.0f;

    //----------------------------------------------------------------------------------------------
    // Sub-blocks of at most `tailleBloc` samples: the size `tampon` and the oversampler were
    // prepared for. All state carries over, so the split never shows in the audio.

    for (int debut = 0; debut < nbEchantillons; debut += tailleBloc)
    {
        const int n = std::min (static_cast<int> (tailleBloc), nbEchantillons - debut);

        // Gain stage: detection, static curve, timing, gain, into `tampon`.
        for (int j = 0; j < n; ++j)
        {
            const int i = debut + j;
            const auto detecte = detecter (canauxBloc, m, i, k, sidechain, nbCanauxSidechain, sommeEntree);
            derniereReduction = reductionSuivante (detecte, k);

            gainLisse += (k.cibleGain - gainLisse) * coefLissage;
            const auto facteur = std::exp (-dbVersNeper * derniereReduction) * gainLisse;

            for (int c = 0; c < m; ++c)
                tampon.getWritePointer (c)[j] = facteur * lu (canauxBloc[c][i]);
        }

        // Tube stage at twice the rate.
        juce::dsp::AudioBlock<float> humide (tampon.getArrayOfWritePointers(), static_cast<size_t> (m), 0,
                                             static_cast<size_t> (n));
        auto haut = surechantillonnage->processSamplesUp (humide).getSubsetChannelBlock (0, static_cast<size_t> (m));

        for (size_t c = 0; c < haut.getNumChannels(); ++c)
        {
            auto* v = haut.getChannelPointer (c);
            for (size_t e = 0; e < haut.getNumSamples(); ++e)
            {
                creteLampe = std::max (creteLampe, std::abs (v[e]));
                v[e] = saturationLampe (v[e]);
            }
        }

        surechantillonnage->processSamplesDown (humide);

        // Output stage: mix against the dry signal delayed by the wet path's latency.
        for (int j = 0; j < n; ++j)
        {
            const int i = debut + j;
            mixLisse += (k.cibleMix - mixLisse) * coefLissage;
            const auto partHumide = static_cast<double> (mixLisse);

            // Into the bypass and out of it: the processed output and the delayed dry signal
            // cross over the parameters' glide, which ends on the one or the other exactly. The
            // wet path runs all along, so both are steady signals whenever the glide starts. Only
            // its first samples after a preparation are not yet its real output (the oversampler
            // fills from silence): until then the processed share does not rise.
            auto cible = static_cast<double> (ciblePartTraitee);
            if (echantillonsDepuisPreparation < attenteHumide)
            {
                ++echantillonsDepuisPreparation;
                cible = std::min (cible, partTraitee);
            }
            if (partTraitee != cible)
            {
                partTraitee += (cible - partTraitee) * static_cast<double> (coefLissage);
                if (std::abs (cible - partTraitee) < finGlissementContournement)
                    partTraitee = cible;
            }
            const auto part = partTraitee;

            for (int c = 0; c < m; ++c)
            {
                const auto ligne = static_cast<size_t> (c);
                float sec = lu (canauxBloc[c][i]);
                if (retard > 0)
                {
                    // The line gives back the sample it took `latence` samples ago.
                    std::swap (sec, retards[ligne][static_cast<size_t> (positionRetard)]);
                }

                // The wet path's input is within the ceiling, so the oversampler cannot overflow;
                // a value that is still not a number there would stay in the recursive blocker.
                const auto humideBloque = bloquerContinu (antiContinuHumide[ligne], sain (tampon.getReadPointer (c)[j]));
                const auto secBloque = bloquerContinu (antiContinuSec[ligne], sec);
                auto sortie = partHumide * (humideBloque - secBloque) + secBloque;
                if (part <= 0.0)
                    sortie = sec; // the bypass itself: the delayed input, bit for bit
                else if (part < 1.0)
                    sortie = part * (sortie - sec) + sec;

                canauxBloc[c][i] = static_cast<float> (sortie);
                sommeSortie += sortie * sortie;
            }

            if (retard > 0 && ++positionRetard >= retard)
                positionRetard = 0;
        }
    }

    //----------------------------------------------------------------------------------------------
    // Meters.

    if (partAuDebut <= 0.0 && partTraitee <= 0.0)
        return;

    const auto nbValeurs = static_cast<double> (std::max<std::int64_t> (1, static_cast<std::int64_t> (m) * nbEchantillons));
    niveauEntree.store (static_cast<float> (10.0 * std::log10 (sommeEntree / nbValeurs + 1e-12)));
    niveauSortie.store (static_cast<float> (10.0 * std::log10 (sommeSortie / nbValeurs + 1e-12)));
    reduction.store (derniereReduction);

    // -24 dB of peak at the waveshaper gives 0, +6 dB gives 1.
    const auto entrainement = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (creteLampe + 1e-9f) + 24.0f) / 30.0f);
    lampeLissee += (entrainement - lampeLissee) * 0.3f;
    lampe.store (lampeLissee);
}

void Moteur::mesurerReduction (const float* const* canauxBloc, int nbCanaux, int nbEchantillons,
                               const Reglages& reglages) noexcept
{
    const int m = nbCanaux < 1 ? 1 : std::min (nbCanaux, static_cast<int> (canaux));
    const auto k = debutAppel (reglages, false);

    double sommeEntree = 0.0;
    float derniereReduction = 0.0f;
    for (int i = 0; i < nbEchantillons; ++i)
        derniereReduction = reductionSuivante (detecter (canauxBloc, m, i, k, nullptr, 0, sommeEntree), k);

    reduction.store (derniereReduction);
}

void Moteur::contourner (float* const* canauxBloc, int nbCanaux, int nbEchantillons, const Reglages& reglages,
                         const float* const* sidechain, int nbCanauxSidechain) noexcept
{
    // The processing goes on with the processed share gliding to nothing, so that the output
    // glides to the delayed input instead of jumping to it, and so that the wet path has its
    // steady output ready when the bypass ends.
    traiterVers (canauxBloc, nbCanaux, nbEchantillons, reglages, sidechain, nbCanauxSidechain, 0.0f);
}
