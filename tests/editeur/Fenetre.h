#pragma once

// The editor's fixture: a real processor and its editor, with the editor's meter clock in the
// test's hands and, when asked, a window that only records what the editor asks to repaint.

#include "Peinture.h"
#include "editeur/Bouton.h"
#include "editeur/BoutonAuto.h"
#include "editeur/Inverseur.h"
#include "editeur/Selecteur.h"
#include "editeur/VeltoEditor.h"

#include <memory>
#include <optional>
#include <vector>

namespace fenetre
{
    /** A window for a component that draws nothing and only keeps the areas it is asked to
        repaint, in the component's coordinates and in the order asked: what JUCE would hand to a
        native window between two paints. */
    class FenetreEspion : public juce::ComponentPeer
    {
    public:
        explicit FenetreEspion (juce::Component& c) : juce::ComponentPeer (c, 0) {}

        std::vector<juce::Rectangle<int>> zones;

        void repaint (const juce::Rectangle<int>& zone) override { zones.push_back (zone); }

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& r, bool) override { bornes = r; }
        juce::Rectangle<int> getBounds() const override { return bornes; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bornes.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bornes.getPosition().toFloat(); }
        using juce::ComponentPeer::localToGlobal;
        using juce::ComponentPeer::globalToLocal;
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bornes.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return {}; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    private:
        juce::Rectangle<int> bornes;
    };

    /** The editor with two seams: the clock of its meter steps, fixed by the test when
        `instantMs` holds a value, and its window, a FenetreEspion once `espionner` is called. */
    class EditeurEssai : public VeltoEditor
    {
    public:
        using VeltoEditor::VeltoEditor;

        ~EditeurEssai() override { removeFromDesktop(); }

        std::optional<double> instantMs;

        /** Puts the editor in a window that records repaint requests; returns that window. */
        FenetreEspion& espionner()
        {
            addToDesktop (0);
            return *static_cast<FenetreEspion*> (getPeer());
        }

        juce::ComponentPeer* createNewPeer (int, void*) override { return new FenetreEspion (*this); }

    protected:
        double maintenantMs() const override { return instantMs ? *instantMs : VeltoEditor::maintenantMs(); }
    };

    /** A fresh processor, prepared at 48 kHz, and an editor on it. */
    class AvecEditeur : public peinture::AvecProcesseur
    {
    protected:
        static constexpr double fs = 48000.0;
        static constexpr int tailleBloc = 512;

        void SetUp() override
        {
            processeur.prepareToPlay (fs, tailleBloc);
            ouvrir();
        }

        void TearDown() override { editeur.reset(); }

        /** A new editor in place of the current one, as when the host reopens the window. */
        EditeurEssai& ouvrir()
        {
            editeur.reset();
            editeur = std::make_unique<EditeurEssai> (processeur);
            // As the host shows it: only a visible component takes the mouse.
            editeur->setVisible (true);
            return *editeur;
        }

        /** One meter step `dt` seconds after the previous one, on the test's clock. */
        void pas (double dt)
        {
            const double avant = editeur->instantMs.value_or (editeur->dernierInstantMs);
            editeur->dernierInstantMs = avant;
            editeur->instantMs = avant + dt * 1000.0;
            editeur->animerMesures();
        }

        std::unique_ptr<EditeurEssai> editeur;
    };
}
