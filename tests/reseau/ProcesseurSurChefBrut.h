/*
 * Test fixture that listens as a raw leader, creates the processor, accepts the connection its
 * member opens and keeps the first message received. The destructor destroys the processor before
 * the raw peer and the listener go, and pret() is true only when that first message is of type
 * "bonjour".
 */
#pragma once

#include "commun/ReseauEssai.h"
#include "processeur/VeltoProcessor.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <memory>
#include <optional>

namespace essai
{
    /** A processor whose member is connected to a raw leader of the test, "bonjour" read. */
    struct ProcesseurSurChefBrut
    {
        ProcesseurSurChefBrut()
        {
            /* If listening failed, no processor is created and pret() stays false. */
            if (! ecoute.ok)
                return;
            processeur = std::make_unique<VeltoProcessor>();
            pair = ecoute.accepter (delaiLarge);
            /* accepter can return null once the delay passes, which leaves bonjour empty. */
            if (pair != nullptr)
                bonjour = pair->prochainMessage (delaiLarge);
        }

        ~ProcesseurSurChefBrut()
        {
            processeur.reset();
        }

        bool pret() const { return bonjour && corvane::reseau::typeMessage (*bonjour) == "bonjour"; }

        EcouteBrute ecoute;
        std::unique_ptr<VeltoProcessor> processeur;
        std::unique_ptr<PairBrut> pair;
        std::optional<juce::var> bonjour;
    };
}
