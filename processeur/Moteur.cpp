#include "processeur/Moteur.h"

#include <cmath>

namespace
{
    // -2 pi * 8: the DC blockers' corner at 8 Hz.
    constexpr double moinsDeuxPiHuit = -50.26548245743669;

    // Rate used when a caller gives one outside the accepted range (0, negative, NaN, infinite,
    // 1e-40 Hz, 5e8 Hz): every coefficient below divides by the rate, and one NaN there would
    // silence the engine until its next preparation.
    constexpr double frequenceParDefaut = 48000.0;
}

Moteur::Moteur() noexcept = default;

Moteur::~Moteur() = default;

void Moteur::preparer (double frequenceHz, int tailleMax, int nbCanaux)
{
    frequence = frequenceAcceptee (frequenceHz) ? frequenceHz : frequenceParDefaut;
    canaux = nbCanaux < 1 ? 1 : (nbCanaux > 2 ? 2 : nbCanaux);
    tailleBloc = juce::jmax (tailleMax, 32);

    // One 2x stage: half-band equiripple FIR, maximum quality, integer latency.
    surechantillonnage = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (canaux), 1,
        juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    surechantillonnage->initProcessing (static_cast<size_t> (tailleBloc));
    surechantillonnage->reset();

    const auto latenceSurechantillonnage = std::lround (surechantillonnage->getLatencyInSamples());
    latence.store (static_cast<std::int32_t> (latenceSurechantillonnage));

    tampon.setSize (canaux, tailleBloc);

    const auto longueurRetard = static_cast<size_t> (juce::jmax (latence.load(), 1));
    for (auto& ligne : retards)
        ligne.assign (longueurRetard, 0.0f);
    positionRetard = 0;

    for (auto& filtre : filtresSidechain)
        filtre.z1 = filtre.z2 = 0.0;
    frequenceFiltre = -1.0f;

    const auto poleAntiContinu = std::exp (moinsDeuxPiHuit / frequence);
    for (auto* bloqueurs : { &antiContinuHumide, &antiContinuSec })
        for (auto& bloqueur : *bloqueurs)
            bloqueur = { poleAntiContinu, 0.0, 0.0 };

    enveloppe = 0.0;
    coefDetecteur = 1.0 - std::exp (-1.0 / (0.005 * frequence));
    coefLissage = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * frequence)));

    reductionManuelle = 0.0f;
    optiqueRapide = 0.0f;
    optiqueLente = 0.0f;
    memoireOptique = 0.0f;
    compressionLissee = 1.0f;
    mixLisse = -1.0f;
    gainLisse = -1.0f;
    lampeLissee = 0.0f;
    partTraitee = -1.0;

    // The oversampler's whole response, up and down, spans about twice its latency.
    attenteHumide = 2 * latence.load();
    echantillonsDepuisPreparation = 0;
}
