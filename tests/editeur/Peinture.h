#pragma once

// What the editor's tests share: a processor to attach widgets to, painting a component
// into an image (no display needed), writing that image as a PNG into the build tree, comparing
// images byte for byte, and mouse gestures delivered as JUCE delivers them.

#include "commun/JuceGtest.h"
#include "processeur/VeltoProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace peinture
{
    //==============================================================================================
    // Images

    /** The component and its children painted into a transparent ARGB image, `echelle` image
        pixels per component pixel, alpha and all, as a window would composite it. */
    inline juce::Image peindre (juce::Component& composant, float echelle = 1.0f)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) composant.getWidth() * echelle),
                           juce::roundToInt ((float) composant.getHeight() * echelle), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (echelle));
        composant.paintEntireComponent (g, false);
        return image;
    }

    /** The same over an opaque background: what a user sees of the widget on its panel. */
    inline juce::Image peindreSurFond (juce::Component& composant, juce::Colour fond, float echelle = 1.0f)
    {
        auto image = peindre (composant, echelle);
        juce::Image resultat (juce::Image::ARGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());
        juce::Graphics g (resultat);
        g.fillAll (fond);
        g.drawImageAt (image, 0, 0);
        return resultat;
    }

    /** Where the tests leave their pictures: `images/` in the test's build folder. */
    inline juce::File dossierImages()
    {
        return juce::File (VELTO_DOSSIER_IMAGES);
    }

    /** Writes the image as `<nom>.png` into the build tree; returns the file. */
    inline juce::File ecrirePng (const juce::Image& image, const juce::String& nom)
    {
        auto dossier = dossierImages();
        dossier.createDirectory();
        auto fichier = dossier.getChildFile (nom + ".png");
        fichier.deleteFile();
        juce::FileOutputStream flux (fichier);
        EXPECT_TRUE (flux.openedOk()) << fichier.getFullPathName();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, flux));
        return fichier;
    }

    /** Same size, and every byte of every pixel row equal. */
    inline bool memesOctets (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;
        return true;
    }

    /** Pixels in a rectangle whose alpha is above `alphaMin`: how much was drawn there. */
    inline int pixelsPeints (const juce::Image& image, juce::Rectangle<int> zone, int alphaMin = 0)
    {
        int n = 0;
        zone = zone.getIntersection (image.getBounds());
        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > alphaMin)
                    ++n;
        return n;
    }

    /** The colour at the pixel whose area contains the point, as 0xAARRGGBB. */
    inline juce::uint32 argb (const juce::Image& image, float x, float y)
    {
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y)).getARGB();
    }

    /** Each channel within `ecart` of the expected colour's. */
    inline ::testing::AssertionResult procheDe (juce::uint32 attendu, juce::uint32 obtenu, int ecart = 1)
    {
        for (int decalage = 0; decalage < 32; decalage += 8)
        {
            const int a = (int) ((attendu >> decalage) & 0xff);
            const int o = (int) ((obtenu >> decalage) & 0xff);
            if (std::abs (a - o) > ecart)
                return ::testing::AssertionFailure() << juce::String::toHexString ((juce::int64) obtenu).toStdString()
                                                     << " instead of " << juce::String::toHexString ((juce::int64) attendu).toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    /** One fill made by a painting: what it was filled with (colour or gradient, opacity
        included) and the area of the shape, in the painting's coordinates. */
    struct Remplissage
    {
        juce::FillType type;
        juce::Rectangle<float> zone;

        juce::uint32 couleur() const { return type.colour.getARGB(); }
        bool degrade() const { return type.isGradient(); }
        juce::uint32 couleurDegrade (int i) const { return type.gradient->getColour (i).getARGB(); }
    };

    /** A software renderer that also keeps every fill it makes, in order (lines, ellipses,
        rectangles and outlines are all fills of a shape), and the colour of every text glyph. */
    class Releve : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        explicit Releve (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

        std::vector<Remplissage> remplissages;
        std::vector<juce::uint32> couleursGlyphes;

        void drawGlyph (int glyphe, const juce::AffineTransform& t) override
        {
            couleursGlyphes.push_back (stack->fillType.colour.getARGB());
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphe, t);
        }

        void fillPath (const juce::Path& chemin, const juce::AffineTransform& t) override
        {
            garder (chemin.getBoundsTransformed (t));
            juce::LowLevelGraphicsSoftwareRenderer::fillPath (chemin, t);
        }

        void fillRect (const juce::Rectangle<float>& r) override
        {
            garder (r);
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
        }

        void fillRect (const juce::Rectangle<int>& r, bool remplacer) override
        {
            garder (r.toFloat());
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, remplacer);
        }

    private:
        void garder (juce::Rectangle<float> zone) { remplissages.push_back ({ stack->fillType, zone }); }
    };

    /** Paints with `dessin` into a transparent image of the given size and returns the fills made. */
    template <typename Dessin>
    std::vector<Remplissage> relever (int largeur, int hauteur, Dessin&& dessin)
    {
        juce::Image image (juce::Image::ARGB, largeur, hauteur, true, juce::SoftwareImageType());
        Releve releve (image);
        juce::Graphics g (releve);
        dessin (g);
        return releve.remplissages;
    }

    /** The component painted through a Releve: its fills and glyph colours. */
    inline std::unique_ptr<Releve> releverComposant (juce::Component& composant, juce::Image& image)
    {
        image = juce::Image (juce::Image::ARGB, composant.getWidth(), composant.getHeight(), true, juce::SoftwareImageType());
        auto releve = std::make_unique<Releve> (image);
        juce::Graphics g (*releve);
        composant.paintEntireComponent (g, false);
        return releve;
    }

    /** The two rectangles agree to within `ecart` on every edge. */
    inline ::testing::AssertionResult memeZone (juce::Rectangle<float> attendue, juce::Rectangle<float> obtenue,
                                                float ecart = 1e-4f)
    {
        if (std::abs (attendue.getX() - obtenue.getX()) <= ecart && std::abs (attendue.getY() - obtenue.getY()) <= ecart
            && std::abs (attendue.getRight() - obtenue.getRight()) <= ecart
            && std::abs (attendue.getBottom() - obtenue.getBottom()) <= ecart)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << obtenue.toString().toStdString() << " instead of "
                                             << attendue.toString().toStdString();
    }

    //==============================================================================================
    // Mouse

    /** Mouse gestures over a component tree, delivered as JUCE delivers them from a window: the
        press goes to the component under the pointer (the one `getComponentAt` finds, so children
        that take no clicks let them through), and the drags and the release go to that same
        component, in its own coordinates, wherever the pointer is by then. A double-click is a
        press and a release that count two clicks, followed by mouseDoubleClick. */
    class Souris
    {
    public:
        explicit Souris (juce::Component& racineArbre) : racine (racineArbre) {}

        /** Presses at `point` (in the root's coordinates); returns the component that took it. */
        juce::Component* appuyer (juce::Point<float> point, juce::ModifierKeys touches = {}, int clics = 1)
        {
            cible = racine.getComponentAt (point);
            if (cible == nullptr)
                return nullptr;

            debut = point;
            modificateurs = touches.withFlags (juce::ModifierKeys::leftButtonModifier);
            nombreClics = clics;
            debutTemps = juce::Time::getCurrentTime();
            glisse = false;
            cible->mouseDown (evenement (point, modificateurs));
            return cible;
        }

        void glisser (juce::Point<float> point)
        {
            if (cible == nullptr)
                return;
            glisse = true;
            cible->mouseDrag (evenement (point, modificateurs));
        }

        void relacher (juce::Point<float> point)
        {
            if (cible == nullptr)
                return;
            auto* c = cible.getComponent();
            const auto e = evenement (point, modificateurs.withoutMouseButtons());
            c->mouseUp (e);
            if (nombreClics >= 2 && cible != nullptr)
                c->mouseDoubleClick (e);
            cible = nullptr;
        }

        /** Press and release at the same point. */
        juce::Component* cliquer (juce::Point<float> point, juce::ModifierKeys touches = {}, int clics = 1)
        {
            auto* c = appuyer (point, touches, clics);
            relacher (point);
            return c;
        }

        /** A double-click: a first click, then a press and release counting two. */
        juce::Component* doubleCliquer (juce::Point<float> point)
        {
            cliquer (point);
            return cliquer (point, {}, 2);
        }

        /** Press at `de`, drag through `pas` even steps to `a`, release there. */
        void tirer (juce::Point<float> de, juce::Point<float> a, int pas = 10)
        {
            if (appuyer (de) == nullptr)
                return;
            for (int i = 1; i <= pas; ++i)
                glisser (de + (a - de) * ((float) i / (float) pas));
            relacher (a);
        }

        /** The pointer enters or leaves a component. */
        static void entrer (juce::Component& c) { c.mouseEnter (evenementPour (c, c.getLocalBounds().getCentre().toFloat())); }
        static void sortir (juce::Component& c) { c.mouseExit (evenementPour (c, { -10.0f, -10.0f })); }

    private:
        juce::MouseEvent evenement (juce::Point<float> pointRacine, juce::ModifierKeys touches) const
        {
            const auto local = cible->getLocalPoint (&racine, pointRacine);
            const auto localDebut = cible->getLocalPoint (&racine, debut);
            return { juce::Desktop::getInstance().getMainMouseSource(), local, touches,
                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                     juce::MouseInputSource::defaultTiltY, cible.getComponent(), cible.getComponent(), juce::Time::getCurrentTime(),
                     localDebut, debutTemps, nombreClics, glisse };
        }

        static juce::MouseEvent evenementPour (juce::Component& c, juce::Point<float> local)
        {
            const auto maintenant = juce::Time::getCurrentTime();
            return { juce::Desktop::getInstance().getMainMouseSource(), local, {},
                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                     juce::MouseInputSource::defaultTiltY, &c, &c, maintenant, local, maintenant, 0, false };
        }

        juce::Component& racine;
        juce::Component::SafePointer<juce::Component> cible;
        juce::Point<float> debut;
        juce::ModifierKeys modificateurs;
        juce::Time debutTemps;
        int nombreClics = 1;
        bool glisse = false;
    };

    //==============================================================================================
    // A processor to attach widgets to

    /** Records the change gestures and value changes of one parameter, as a host that records
        automation sees them. */
    class Gestes : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit Gestes (juce::AudioProcessorParameter& p) : parametre (p) { parametre.addListener (this); }
        ~Gestes() override { parametre.removeListener (this); }

        int debuts = 0, fins = 0, changements = 0, changementsHorsGeste = 0;

    private:
        void parameterValueChanged (int, float) override
        {
            ++changements;
            if (debuts == fins)
                ++changementsHorsGeste;
        }

        void parameterGestureChanged (int, bool debut) override { ++(debut ? debuts : fins); }

        juce::AudioProcessorParameter& parametre;
    };

    /** A fresh processor, its parameters at their defaults. */
    class AvecProcesseur : public ::testing::Test
    {
    protected:
        VeltoProcessor processeur;

        juce::RangedAudioParameter& parametre (const char* id)
        {
            auto* p = processeur.parametres.getParameter (id);
            if (p == nullptr)
                throw std::runtime_error (std::string ("no parameter ") + id);
            return *p;
        }

        /** The parameter's plain value, as the processor's tree holds it. */
        float valeur (const char* id) { return processeur.parametres.getRawParameterValue (id)->load(); }

        /** Sets a plain value as the host would. */
        void regler (const char* id, float plain)
        {
            auto& p = parametre (id);
            p.setValueNotifyingHost (p.convertTo0to1 (plain));
        }
    };
}
