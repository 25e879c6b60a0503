// Cost of the compressor engine, as a real-time factor (seconds of audio per second of CPU), and
// of the floor under it: the framework's 2x oversampler with the tube's waveshaper alone, on the
// same blocks. The engine's own work is the difference between the two. Also the cost of a
// bypassed block, once the glide into the bypass is over: the engine processes on, unheard.

#include "processeur/Moteur.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
    /** One second of a program-like signal per channel: noise and a tone, loud enough to compress. */
    std::vector<std::vector<float>> signalSource (int nbCanaux, double frequence)
    {
        std::mt19937 generateur (42);
        std::normal_distribution<float> bruit (0.0f, 0.1f);
        const auto n = static_cast<size_t> (frequence);
        std::vector<std::vector<float>> s (static_cast<size_t> (nbCanaux), std::vector<float> (n));
        for (size_t c = 0; c < s.size(); ++c)
            for (size_t i = 0; i < n; ++i)
                s[c][i] = bruit (generateur)
                          + 0.4f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 220.0 * static_cast<double> (i + c) / frequence));
        return s;
    }

    /** Copies the next block of the source into the working block, cycling through the source. */
    struct Lecteur
    {
        std::vector<std::vector<float>> source;
        std::vector<std::vector<float>> bloc;
        std::vector<float*> canaux;
        size_t position = 0;

        Lecteur (int nbCanaux, double frequence, int taille)
            : source (signalSource (nbCanaux, frequence)),
              bloc (static_cast<size_t> (nbCanaux), std::vector<float> (static_cast<size_t> (taille)))
        {
            for (auto& c : bloc)
                canaux.push_back (c.data());
        }

        void suivant()
        {
            const auto taille = bloc.front().size();
            if (position + taille > source.front().size())
                position = 0;
            for (size_t c = 0; c < bloc.size(); ++c)
                std::memcpy (bloc[c].data(), source[c].data() + position, taille * sizeof (float));
            position += taille;
        }
    };

    void compteurs (benchmark::State& etat, double frequence, int taille)
    {
        etat.counters["tempsReel"] = benchmark::Counter (static_cast<double> (taille) / frequence,
                                                         benchmark::Counter::kIsIterationInvariantRate);
    }

    /** Settings that keep every stage of the engine busy: compression, make-up gain, the mix and
        the sidechain filter. */
    Moteur::Reglages reglagesMesures()
    {
        Moteur::Reglages reglages;
        reglages.seuil = -24.0f;
        reglages.gain = 6.0f;
        reglages.mix = 80.0f;
        reglages.filtre = 80.0f;
        return reglages;
    }

    // Arguments: channels, sample rate (Hz), block size, mode.
    void BM_Moteur (benchmark::State& etat)
    {
        const auto nbCanaux = static_cast<int> (etat.range (0));
        const auto frequence = static_cast<double> (etat.range (1));
        const auto taille = static_cast<int> (etat.range (2));

        Moteur moteur;
        moteur.preparer (frequence, taille, nbCanaux);
        auto reglages = reglagesMesures();
        reglages.mode = static_cast<Moteur::Mode> (etat.range (3));

        Lecteur lecteur (nbCanaux, frequence, taille);
        juce::ScopedNoDenormals sansDenormaux;

        for (auto _ : etat)
        {
            lecteur.suivant();
            moteur.traiter (lecteur.canaux.data(), nbCanaux, taille, reglages, nullptr, 0);
            benchmark::ClobberMemory();
        }
        compteurs (etat, frequence, taille);
    }

    // Arguments: channels, sample rate (Hz), block size.
    void BM_MoteurContourne (benchmark::State& etat)
    {
        const auto nbCanaux = static_cast<int> (etat.range (0));
        const auto frequence = static_cast<double> (etat.range (1));
        const auto taille = static_cast<int> (etat.range (2));

        Moteur moteur;
        moteur.preparer (frequence, taille, nbCanaux);
        const auto reglages = reglagesMesures();

        Lecteur lecteur (nbCanaux, frequence, taille);
        juce::ScopedNoDenormals sansDenormaux;

        // Past the glide into the bypass (within 0.3 s).
        for (double duree = 0.0; duree < 0.5; duree += static_cast<double> (taille) / frequence)
        {
            lecteur.suivant();
            moteur.contourner (lecteur.canaux.data(), nbCanaux, taille, reglages, nullptr, 0);
        }

        for (auto _ : etat)
        {
            lecteur.suivant();
            moteur.contourner (lecteur.canaux.data(), nbCanaux, taille, reglages, nullptr, 0);
            benchmark::ClobberMemory();
        }
        compteurs (etat, frequence, taille);
    }

    // Arguments: channels, sample rate (Hz), block size.
    void BM_Plancher (benchmark::State& etat)
    {
        const auto nbCanaux = static_cast<int> (etat.range (0));
        const auto frequence = static_cast<double> (etat.range (1));
        const auto taille = static_cast<int> (etat.range (2));

        juce::dsp::Oversampling<float> surechantillonnage (static_cast<size_t> (nbCanaux), 1,
                                                           juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                           true, true);
        surechantillonnage.initProcessing (static_cast<size_t> (taille));
        surechantillonnage.reset();

        Lecteur lecteur (nbCanaux, frequence, taille);
        juce::ScopedNoDenormals sansDenormaux;

        for (auto _ : etat)
        {
            lecteur.suivant();
            juce::dsp::AudioBlock<float> bloc (lecteur.canaux.data(), static_cast<size_t> (nbCanaux),
                                               static_cast<size_t> (taille));
            auto haut = surechantillonnage.processSamplesUp (bloc);
            for (size_t c = 0; c < haut.getNumChannels(); ++c)
            {
                auto* v = haut.getChannelPointer (c);
                for (size_t i = 0; i < haut.getNumSamples(); ++i)
                    v[i] = Moteur::saturationLampe (v[i]);
            }
            surechantillonnage.processSamplesDown (bloc);
            benchmark::ClobberMemory();
        }
        compteurs (etat, frequence, taille);
    }
}

BENCHMARK (BM_Moteur)
    ->ArgNames ({ "canaux", "fs", "bloc", "mode" })
    ->ArgsProduct ({ { 1, 2 }, { 44100, 48000, 96000 }, { 64, 512, 2048 }, { 0, 1, 2 } });

BENCHMARK (BM_MoteurContourne)
    ->ArgNames ({ "canaux", "fs", "bloc" })
    ->ArgsProduct ({ { 1, 2 }, { 44100, 48000, 96000 }, { 64, 512, 2048 } });

BENCHMARK (BM_Plancher)
    ->ArgNames ({ "canaux", "fs", "bloc" })
    ->ArgsProduct ({ { 1, 2 }, { 44100, 48000, 96000 }, { 64, 512, 2048 } });

BENCHMARK_MAIN();
