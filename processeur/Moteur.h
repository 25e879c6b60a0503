#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** The whole signal path of the compressor, for one or two linked channels.

    Detection (main input or external sidechain, optionally high-passed), a soft-knee static curve,
    three timing behaviours (optical cell, attack/release envelope, or the larger of both), make-up
    gain, a tube stage run at twice the sample rate, and a dry/wet mix against a dry signal delayed
    by the latency of the wet path.

    Cycle: construct, `preparer` (allocates everything), then `traiter` any number of times from one
    thread. `traiter` never allocates. The meters are atomics that other threads may read at any
    time; everything else belongs to the thread that prepares and processes.
*/
class Moteur
{
public:
    /** Timing mode; the order of the choices of the "mode" parameter. */
    enum class Mode : std::int32_t
    {
        fixe = 0,       // optical-cell model
        manuel = 1,     // attack/release envelope
        fixeManuel = 2  // the larger reduction of the two
    };

    /** Settings of one call of `traiter`; the defaults equal the parameter defaults. */
    struct Reglages
    {
        float seuil = -20.0f;    // threshold, dB
        float ratio = 4.0f;      // n:1
        float attaque = 10.0f;   // ms
        float relache = 0.5f;    // s
        float gain = 0.0f;       // make-up gain, dB
        Mode mode = Mode::manuel;
        bool compression = true; // false fades the reduction out
        float mix = 100.0f;      // wet share, percent
        float filtre = 20.0f;    // sidechain high-pass, Hz; off at 20.5 or below
        bool externe = false;    // detect from the external sidechain when one is connected
    };

    /** One second-order section, transposed direct form II. Default: identity. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        /** Second-order high-pass (Q = 1/sqrt 2) at f for the rate fs; coefficients only. */
        void passeHaut (double f, double fs) noexcept;
    };

    /** One-pole DC blocker: y = x - x1 + r * y1. */
    struct AntiContinu
    {
        double r = 0.0, x1 = 0.0, y1 = 0.0;
    };

    Moteur() noexcept;
    ~Moteur();

    /** The sample rates the plug-in works at, Hz: every rate a host uses, and none that would
        turn a coefficient into NaN or a buffer length into gigabytes. The engine, the listening
        buffer and the analysis all take this one range. */
    static constexpr double frequenceMin = 1000.0;
    static constexpr double frequenceMax = 1.0e6;

    /** The largest sample magnitude the engine reads, +60 dBFS: far above any real signal (which
        stays within +24 dBFS even after a hot chain of plug-ins). A finite sample beyond it (a
        damaged file, a faulty plug-in before this one) is read as the ceiling itself, so that no
        stage overflows and one absurd sample drives the detector no further than a sample at the
        ceiling would. The auto-adjust's capture drops such samples as it drops non-finite ones. */
    static constexpr float plafondEchantillon = 1000.0f;

    /** True for a finite rate within [frequenceMin, frequenceMax]. */
    static constexpr bool frequenceAcceptee (double frequenceHz) noexcept
    {
        return frequenceHz >= frequenceMin && frequenceHz <= frequenceMax; // false for NaN
    }

    /** Prepares for a sample rate, a largest block and a channel count (limited to 1..2). A rate
        outside the accepted range counts as 48 kHz. Allocates everything `traiter` needs and
        returns the signal state to silence; the meters keep their values. May be called again
        at any time between processing calls. */
    void preparer (double frequenceHz, int tailleMax, int nbCanaux);

    /** Processes one block in place: the first min(nbCanaux, canaux) channels (at least one).
        `sidechain` may be null; when given, it holds nbCanauxSidechain channels of at least
        nbEchantillons samples. Settings are limited to their ranges, and one that is not a finite
        number counts as its default; a sample that is not a finite number counts as silence.
        Before the first preparation the call leaves everything, audio and meters, as it was.
        Allocation-free. */
    void traiter (float* const* canauxBloc, int nbCanaux, int nbEchantillons, const Reglages& reglages,
                  const float* const* sidechain, int nbCanauxSidechain) noexcept;

    /** Runs only the side of `traiter` that decides the gain reduction, on channels it does not
        modify, without a sidechain, and publishes the `reduction` meter: the same reduction,
        sample for sample, as `traiter` with the same input and settings, at a fraction of the
        cost (no tube stage, no mix). For offline measurements on an engine that then serves
        nothing else: the wet and dry paths' states do not advance. Allocation-free. */
    void mesurerReduction (const float* const* canauxBloc, int nbCanaux, int nbEchantillons,
                           const Reglages& reglages) noexcept;

    /** Bypass: the first min(nbCanaux, canaux) channels leave as the dry input delayed by
        `latence` samples, through the dry path's delay lines (a sample is read as `traiter` reads
        it), so that a bypassed engine keeps the latency it reports. The engine goes on processing
        with `reglages` and the sidechain all through the bypass, its processed output unused:
        entering the bypass glides from the processed output to the delayed input over the 20 ms
        glide of the parameters, after which the output is exactly the delayed input; the next
        `traiter` glides back the same way, from the delayed input to a processed output that has
        been running all along. A bypass that follows a preparation starts at once; should the
        processing resume sooner than twice the latency after the preparation, the output stays
        on the delayed input until then (the wet path's first samples are its filters filling
        up). A bypassed call therefore costs what a processing one does. Allocation-free; the meters
        follow the processing while it is still heard and keep their values afterwards, apart
        from `sidechainBranche`, which follows the sidechain bus, since detection goes on. */
    void contourner (float* const* canauxBloc, int nbCanaux, int nbEchantillons, const Reglages& reglages,
                     const float* const* sidechain, int nbCanauxSidechain) noexcept;

    /** Static soft-knee curve: reduction in dB for an overshoot in dB (10 dB quadratic knee). */
    static float calculReduction (float depassement, float ratio) noexcept;

    /** The tube's asymmetric waveshaper, unity gain near zero. */
    static float saturationLampe (float x) noexcept;

    //==============================================================================================
    // Meters, published at the end of each call (`sidechainBranche` at its start) whose output
    // holds some of the processed sound.
    std::atomic<float> reduction { 0.0f };       // gain reduction at the last sample, dB (>= 0)
    std::atomic<float> niveauEntree { -100.0f }; // mean-square input level of the last call, dB
    std::atomic<float> niveauSortie { -100.0f }; // mean-square output level of the last call, dB
    std::atomic<float> lampe { 0.0f };           // tube drive, 0..1
    std::atomic<bool> sidechainBranche { false };// the last call received a sidechain

    /** Latency of the wet path in samples (the dry delay). Written by `preparer` only; atomic
        because the editor and the network read it from their own threads. */
    std::atomic<std::int32_t> latence { 0 };

    //==============================================================================================
    // Preparation results, written by `preparer` only.
    double frequence = 48000.0;       // sample rate, Hz
    std::int32_t canaux = 2;          // channels prepared for, 1 or 2
    std::int32_t tailleBloc = 512;    // longest sub-block processed at once

private:
    /** What one call computes once from its settings and the rate. */
    struct Constantes
    {
        bool filtreActif, detectionExterne;
        float ratio, kAttaque, kRelache, kOptique, memoireMonte, memoireDescend, baseMontee, fsFloat;
        float seuil, cibleCompression, cibleGain, cibleMix;
        Mode mode;
    };

    Constantes debutAppel (const Reglages& reglages, bool avecSidechain) noexcept;

    /** `traiter` with the processed share gliding toward `ciblePartTraitee` (1: processing,
        0: bypass), against the delayed dry signal. A call whose processed share stays at 0
        publishes no meter but `sidechainBranche`. */
    void traiterVers (float* const* canauxBloc, int nbCanaux, int nbEchantillons, const Reglages& reglages,
                      const float* const* sidechain, int nbCanauxSidechain, float ciblePartTraitee) noexcept;

    /** The squared detector sample of sample i (the largest over the channels, high-passed when
        the filter is on); adds the main input's squares to sommeEntree. */
    double detecter (const float* const* canauxBloc, int m, int i, const Constantes& k,
                     const float* const* sidechain, int nbCanauxSidechain, double& sommeEntree) noexcept;

    /** One sample of the gain computer: envelope, static curve, both timing models, the
        compression switch. Returns the reduction in dB. */
    float reductionSuivante (double detecte, const Constantes& k) noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> surechantillonnage;
    juce::AudioBuffer<float> tampon;                 // the wet sub-block
    std::array<std::vector<float>, 2> retards;       // per-channel dry delay lines
    std::int32_t positionRetard = 0;
    std::array<Biquad, 2> filtresSidechain;
    float frequenceFiltre = -1.0f;                   // -1: coefficients never computed
    std::array<AntiContinu, 2> antiContinuHumide;
    std::array<AntiContinu, 2> antiContinuSec;
    double enveloppe = 0.0;
    double coefDetecteur = 0.0;
    float reductionManuelle = 0.0f;
    float optiqueRapide = 0.0f;
    float optiqueLente = 0.0f;
    float memoireOptique = 0.0f;
    float compressionLissee = 1.0f;
    float gainLisse = -1.0f;                         // negative: not yet set
    float mixLisse = -1.0f;                          // negative: not yet set
    float coefLissage = 0.0f;
    float lampeLissee = 0.0f;
    double partTraitee = -1.0;                       // share of the processed output; negative: not yet set
    std::int32_t attenteHumide = 0;                  // samples the wet path needs from silence to give its output
    std::int32_t echantillonsDepuisPreparation = 0;  // samples processed since the preparation, up to attenteHumide

    JUCE_DECLARE_NON_COPYABLE (Moteur)
};
