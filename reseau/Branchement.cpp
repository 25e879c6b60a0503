/*
 * Connects a processor's parameters to its network member. A listener counts every parameter
 * change in the member's counter. The list functions build one record per ranged parameter for the
 * member to send. Two setters let the member change a parameter by its normalised value or by its
 * plain value.
 */
#include "reseau/Branchement.h"
#include "reseau/Messages.h"

#include <cmath>

namespace corvane::reseau
{
    namespace
    {
        /** Bumps the member's change counter whenever a parameter of the processor moves, from
            whichever thread moves it (the host's, the audio thread, the message thread), with one
            atomic increment. Removed from every parameter when the member drops it, before the
            parameters go. */
        class EcouteParametres : public Membre::Abonnement,
                                 private juce::AudioProcessorParameter::Listener
        {
        public:
            // The parameter array is copied here, so the destructor removes the listener from
            // exactly the parameters it was added to.
            EcouteParametres (Membre& m, const juce::AudioProcessor& processeur)
                : membre (m), parametres (processeur.getParameters())
            {
                for (auto* p : parametres)
                    p->addListener (this);
            }

            ~EcouteParametres() override
            {
                for (auto* p : parametres)
                    p->removeListener (this);
            }

        private:
            // Index and new value are ignored; only the count moves.
            void parameterValueChanged (int, float) override { ++membre.changementsParametres; }
            void parameterGestureChanged (int, bool) override {}

            Membre& membre;
            const juce::Array<juce::AudioProcessorParameter*> parametres;
        };
    }

    juce::var enregistrementParametre (const juce::RangedAudioParameter& parametre)
    {
        const auto valeur = parametre.getValue();
        const auto& plage = parametre.getNormalisableRange();
        // The normalised value is clamped to 0..1 before conversion, then snapped. On a linear
        // range 0..10 with step 1, a value of 0.43 gives 4.3, which snaps to 4.
        const auto brut = plage.snapToLegalValue (plage.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, valeur)));

        auto texte = parametre.getCurrentValueAsText();
        const auto etiquette = parametre.getLabel();
        // The label is appended only when the text lacks it. Text "80" with label "Hz" becomes "80
        // Hz", while "80 Hz" stays as it is.
        if (etiquette.isNotEmpty() && ! texte.endsWith (etiquette))
            texte << " " << etiquette;

        return creerObjet ({ { "id", parametre.getParameterID() },
                             { "nom", parametre.getName (40) },
                             { "valeur", (double) valeur },
                             { "brut", (double) brut },
                             { "texte", texte },
                             { "pas", parametre.getNumSteps() } });
    }

    juce::var listeDesParametres (const juce::AudioProcessor& processeur)
    {
        juce::Array<juce::var> liste;

        // Parameters that are not ranged are skipped, so the list can be shorter than
        // getParameters().
        for (const auto* p : processeur.getParameters())
            if (const auto* parametre = dynamic_cast<const juce::RangedAudioParameter*> (p))
                liste.add (enregistrementParametre (*parametre));

        return liste;
    }

    void brancherMembre (Membre& membre, juce::AudioProcessorValueTreeState& parametres)
    {
        membre.logiciel = juce::PluginHostType().getHostDescription();

        membre.listeParametres = [&parametres]
        {
            return listeDesParametres (parametres.processor);
        };
        membre.abonnement = std::make_unique<EcouteParametres> (membre, parametres.processor);

        // Both setters make exactly one change gesture per accepted setting, and nothing at all
        // for an unknown id.
        membre.reglerNormalise = [&parametres] (const juce::String& id, float valeur)
        {
            auto* parametre = parametres.getParameter (id);
            // NaN is refused before clamping because jlimit would let NaN through, since every
            // comparison with it is false. Infinities are clamped to 0 or 1 instead.
            if (parametre == nullptr || std::isnan (valeur))
                return;

            parametre->beginChangeGesture();
            parametre->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, valeur));
            parametre->endChangeGesture();
        };

        membre.reglerBrut = [&parametres] (const juce::String& id, float valeur)
        {
            auto* parametre = parametres.getParameter (id);
            if (parametre == nullptr || std::isnan (valeur))
                return;

            parametre->beginChangeGesture();
            const auto& plage = parametre->getNormalisableRange();
            // The plain value is clamped to the range's ends, snapped to a legal step, and only
            // then normalised for the host. On a range 0..10 with step 1, a value of 12.7 becomes
            // 10 and is sent as 1.
            const auto brut = plage.snapToLegalValue (juce::jlimit (plage.start, plage.end, valeur));
            parametre->setValueNotifyingHost (plage.convertTo0to1 (brut));
            parametre->endChangeGesture();
        };

        // Started last, so the member's thread never runs before its callbacks and subscription
        // are installed.
        membre.startThread (juce::Thread::Priority::low);
    }
}
