#include "editeur/VeltoEditor.h"
#include "editeur/Bouton.h"
#include "editeur/BoutonAuto.h"
#include "editeur/Dessin.h"
#include "editeur/Inverseur.h"
#include "editeur/Selecteur.h"
#include "editeur/Textes.h"
#include "editeur/VuMetre.h"
#include "processeur/VeltoProcessor.h"

#include <cmath>

namespace
{
    constexpr int largeurFenetre = 980;
    constexpr int hauteurFenetre = 520;
    constexpr int periodeMinuterieMs = 33;
    constexpr int delaiInfobullesMs = 500;

    const char* const sousTitre = "le compresseur optique \xc3\xa0 lampe";
    const juce::Colour couleurSousTitre { 0x8ce8e4dc };
    const juce::Colour couleurMessageAuto { 0xffc8c4bc };

    /** Share of the way a first-order follower with time constant tau covers in dt seconds,
        computed in double and applied in single precision. */
    float facteurSuivi (double dt, double tau)
    {
        return static_cast<float> (juce::jlimit (0.0, 1.0, dt / tau));
    }
}

VeltoEditor::VeltoEditor (VeltoProcessor& p)
    : AudioProcessorEditor (p),
      processeur (p),
      infobulles (this, delaiInfobullesMs)
{
    using Repere = Bouton::Repere;
    auto& arbre = processeur.parametres;

    boutonSeuil = std::make_unique<Bouton> (arbre, "seuil", "THRESHOLD",
        std::vector<Repere> { { -40.0, "-40" }, { -30.0, "-30" }, { -20.0, "-20" }, { -10.0, "-10" }, { 0.0, "0" } },
        true, afficherSeuil);
    boutonRatio = std::make_unique<Bouton> (arbre, "ratio", "RATIO",
        std::vector<Repere> { { 2.0, "2" }, { 3.0, "3" }, { 4.0, "4" }, { 6.0, "6" }, { 10.0, "10" } },
        true, afficherRatio);
    boutonAttaque = std::make_unique<Bouton> (arbre, "attaque", "ATTACK",
        std::vector<Repere> { { 0.5, ".5" }, { 3.0, "3" }, { 12.0, "12" }, { 60.0, "60" }, { 300.0, "300" } },
        true, afficherAttaque);
    boutonRelache = std::make_unique<Bouton> (arbre, "relache", "RELEASE",
        std::vector<Repere> { { 0.05, ".05" }, { 0.2, ".2" }, { 0.7, ".7" }, { 3.0, "3" }, { 10.0, "10" } },
        true, afficherRelache);
    boutonGain = std::make_unique<Bouton> (arbre, "gain", "GAIN",
        std::vector<Repere> { { 0.0, "0" }, { 10.0, "10" }, { 20.0, "20" }, { 30.0, "30" } },
        true, afficherGain);
    boutonMix = std::make_unique<Bouton> (arbre, "mix", "MIX",
        std::vector<Repere> { { 0.0, "0" }, { 50.0, "50" }, { 100.0, "100" } },
        false, afficherMix);
    boutonFiltre = std::make_unique<Bouton> (arbre, "filtre", "SC FILTER",
        std::vector<Repere> { { 20.0, "OFF" }, { 60.0, "60" }, { 120.0, "120" }, { 300.0, "300" } },
        false, afficherFiltre);

    Bouton* const boutons[] = { boutonSeuil.get(), boutonRatio.get(), boutonAttaque.get(), boutonRelache.get(),
                                boutonGain.get(), boutonMix.get(), boutonFiltre.get() };
    const Aide aides[] = { Aide::seuil, Aide::ratio, Aide::attaque, Aide::relache, Aide::gain, Aide::mix, Aide::filtre };
    for (size_t i = 0; i < std::size (boutons); ++i)
        boutons[i]->setTooltip (texteAide (aides[i]));
    for (auto* bouton : boutons)
        addAndMakeVisible (bouton);

    // The selector reports the parameter once while it is built, before `selecteurMode` is set:
    // that first report changes nothing; the knobs get their state below, once all exist.
    selecteurMode = std::make_unique<Selecteur> (*arbre.getParameter ("mode"), [this] { activerTempsManuels(); });
    selecteurMode->setTooltip (texteAide (Aide::mode));
    addAndMakeVisible (*selecteurMode);

    inverseurComp = std::make_unique<Inverseur> (*arbre.getParameter ("compression"), "COMP", "IN", "OUT", 1.0f);
    inverseurComp->voyant = [this] { return inverseurComp->allume ? 1.0f : 0.0f; };
    inverseurComp->setTooltip (texteAide (Aide::compression));

    // Lit only while the external sidechain is both chosen and actually connected by the host.
    inverseurExterne = std::make_unique<Inverseur> (*arbre.getParameter ("externe"), "SC EXT", "EXT", "INT", 1.0f);
    inverseurExterne->couleurVoyant = juce::Colour (0xff34d399);
    inverseurExterne->voyant = [this]
    {
        return inverseurExterne->allume && processeur.moteur.sidechainBranche.load() ? 1.0f : 0.0f;
    };
    inverseurExterne->setTooltip (texteAide (Aide::externe));

    // Upper position "GR" is the parameter's first choice.
    inverseurVu = std::make_unique<Inverseur> (*arbre.getParameter ("vu"), "METER", "GR", "OUT", 0.0f);
    inverseurVu->setTooltip (texteAide (Aide::vu));

    addAndMakeVisible (*inverseurComp);
    addAndMakeVisible (*inverseurExterne);
    addAndMakeVisible (*inverseurVu);

    boutonAuto = std::make_unique<BoutonAuto> (processeur);
    boutonAuto->surClic = [this] { repaint (zoneTexteAuto); };
    addAndMakeVisible (*boutonAuto);

    setSize (largeurFenetre, hauteurFenetre);

    activerTempsManuels();

    dernierInstantMs = juce::Time::getMillisecondCounterHiRes();
    animerMesures();
    startTimer (periodeMinuterieMs);
}

VeltoEditor::~VeltoEditor()
{
    // Before any widget goes: no tick may see a half-destroyed editor.
    stopTimer();
}

double VeltoEditor::maintenantMs() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

void VeltoEditor::activerTempsManuels()
{
    if (selecteurMode == nullptr)
        return;

    // Position 0 is "Fixed", whose timing is the optical cell's own.
    const bool manuels = selecteurMode->position != 0;
    boutonAttaque->activer (manuels);
    boutonRelache->activer (manuels);
}

float VeltoEditor::largeurSousTitre()
{
    return largeurTexte (police (12.0f, juce::Font::plain), juce::String::fromUTF8 (sousTitre));
}

//==================================================================================================
// Layout

void VeltoEditor::resized()
{
    const int w = getWidth();
    zoneEntete = { 16, 12, w - 32, 36 };
    zoneFacade = { 16, 56, w - 32, 368 };
    zoneEtat = { 22, 432, w - 44, 20 };

    if (boutonSeuil == nullptr)
        return;

    const auto& e = zoneEntete;
    const auto& f = zoneFacade;

    boutonAuto->setBounds (e.getX() + e.getWidth() - 196, e.getY() + e.getHeight() / 2 - 15, 196, 30);

    // The message starts just after the subtitle, which is drawn from 114 px into the header.
    const int x0 = e.getX() + static_cast<int> (std::ceil (largeurSousTitre() + 114.54375f));
    zoneTexteAuto = { x0 + 18, e.getY(), juce::jmax (boutonAuto->getX() - x0 - 32, 0), e.getHeight() };

    zoneVu = { f.getX() + 54, f.getY() + 44, 200, 132 };
    inverseurVu->setBounds (f.getX() + 114, f.getY() + 196, 80, 138);

    // Five large knobs share the row right of the meter; neighbours overlap by 28 px.
    const int interieur = juce::jmax (f.getWidth() - 60, 0);
    const int pas = (interieur - 270) / 5;
    Bouton* const rangee[] = { boutonSeuil.get(), boutonRatio.get(), boutonAttaque.get(), boutonRelache.get(), boutonGain.get() };
    for (int i = 0; i < 5; ++i)
        rangee[i]->setBounds (f.getX() + 272 + i * pas, f.getY() + 26, pas + 28, 162);

    selecteurMode->setBounds (f.getX() + 292, f.getY() + 220, 128, 138);
    inverseurComp->setBounds (f.getX() + 432, f.getY() + 220, 80, 138);
    boutonMix->setBounds (f.getX() + 536, f.getY() + 230, 110, 128);
    boutonFiltre->setBounds (f.getX() + 648, f.getY() + 230, 110, 128);
    inverseurExterne->setBounds (f.getX() + 760, f.getY() + 220, 80, 138);

    zoneLampe = { f.getX() + interieur - 40, f.getY() + 224, 58, 126 };
}

//==================================================================================================
// Meters

void VeltoEditor::animerMesures()
{
    const double maintenant = maintenantMs();
    const double dt = juce::jlimit (0.0, 0.2, (maintenant - dernierInstantMs) / 1000.0);
    dernierInstantMs = maintenant;

    auto& moteur = processeur.moteur;
    const bool sortie = inverseurVu != nullptr && ! inverseurVu->allume;
    // On output, -18 dBFS reads 0 VU; on gain reduction the needle falls as the reduction grows.
    const float cible = juce::jlimit (-24.0f, 6.0f, sortie ? moteur.niveauSortie.load() + 18.0f : -moteur.reduction.load());

    // A meter without a number leaves the display where it is: a follower that took one in would
    // keep it for the rest of the editor's life.
    if (! std::isnan (cible))
        aiguille += (cible - aiguille) * facteurSuivi (dt, 0.3);

    const float lampe = moteur.lampe.load();
    if (std::isfinite (lampe))
        lueur += (lampe - lueur) * facteurSuivi (dt, 0.4);

    // Only what moves: the meter with its bezel, the tube with all of its glow, the status line and
    // the SC EXT lamp.
    repaint (zoneVu.expanded (8));
    repaint (zoneRepeinteLampe (zoneLampe));
    repaint (zoneEtat);
    if (inverseurExterne != nullptr)
        inverseurExterne->repaint();
}

void VeltoEditor::timerCallback()
{
    animerMesures();
    boutonAuto->rafraichir();

    const auto message = processeur.reglageAuto.copierMessage();
    if (message != texteAuto)
    {
        texteAuto = message;
        repaint (zoneTexteAuto);
    }
}

//==================================================================================================
// Painting

void VeltoEditor::paint (juce::Graphics& g)
{
    g.fillAll (couleurFond);

    const auto& e = zoneEntete;
    dessinerLogo (g, { static_cast<float> (e.getX()), static_cast<float> (e.getY() + e.getHeight() / 2) }, 15.0f, blanc, 1.0f);

    g.setColour (couleurSousTitre);
    g.setFont (police (12.0f, juce::Font::plain));
    g.drawText (juce::String::fromUTF8 (sousTitre),
                juce::Rectangle<float> (static_cast<float> (e.getX() + 114), static_cast<float> (e.getY()),
                                        static_cast<float> (juce::jmax (e.getWidth() - 114, 0)), static_cast<float> (e.getHeight())),
                juce::Justification::centredLeft, false);

    if (texteAuto.isNotEmpty() && ! zoneTexteAuto.isEmpty())
    {
        const bool echec = processeur.reglageAuto.etat.load() == corvane::autoreglage::Auto::Etat::echec;
        g.setColour (echec ? ambre : couleurMessageAuto);
        g.setFont (police (12.0f, echec ? juce::Font::plain : juce::Font::bold));
        g.drawFittedText (texteAuto, zoneTexteAuto, juce::Justification::centredRight, 2, 0.85f);
    }

    dessinerFacade (g);

    auto& moteur = processeur.moteur;
    g.setColour (couleurSousTitre);
    g.setFont (police (11.0f, juce::Font::plain));
    g.drawFittedText (texteEtat (moteur.reduction.load(), moteur.latence.load(), processeur.getSampleRate(),
                                 inverseurExterne->allume, moteur.sidechainBranche.load()),
                      zoneEtat, juce::Justification::centredLeft, 1, 0.85f);
}
