/*
 * Checks the parameters a VeltoProcessor shows to a host: the order, identity, default and text of
 * each one, the centres of the skewed ranges, the text functions for values between steps and for
 * values that are not finite, and the raw values the choice parameters store. A fresh processor is
 * built for each test, and the fixture looks its parameters up by id in the processor's parameter
 * tree. The table of expected entries is read by host position, so its order must match the
 * processor's own list.
 */
#include "commun/JuceGtest.h"
#include "processeur/VeltoProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    struct AttenduParametre
    {
        const char* id;
        const char* nom;
        float defaut;        // plain value
        const char* texte;   // value text of the default, as the host shows it
        const char* etiquette;
    };

    // Order, ids, names, defaults, default texts and labels as the host lists them.
    const AttenduParametre attendus[] = {
        { "seuil", "Threshold", -20.0f, "-20.0", "dB" },
        { "ratio", "Ratio", 4.0f, "4.0:1", "" },
        { "attaque", "Attack", 10.0f, "10.0", "ms" },
        { "relache", "Release", 0.5f, "0.50", "s" },
        { "gain", "Gain", 0.0f, "0.0", "dB" },
        { "mode", "Mode", 1.0f, "Manual", "" },
        { "compression", "Comp", 1.0f, "On", "" },
        { "mix", "Mix", 100.0f, "100", "%" },
        { "filtre", "SC Filter", 20.0f, "Off", "" },
        { "externe", "SC Ext", 0.0f, "Off", "" },
        { "vu", "VU", 0.0f, "GR", "" },
    };

    class Parametres : public ::testing::Test
    {
    protected:
        VeltoProcessor processeur;

        // Looks a parameter up by id in the tree; if the lookup fails, the failure message carries
        // the id.
        juce::RangedAudioParameter& parametre (const char* id)
        {
            auto* p = processeur.parametres.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }
    };
}

TEST_F (Parametres, OrdreIdentiteEtDefauts)
{
    const auto& liste = processeur.getParameters();
    // The expected table also holds 11 entries, so this check keeps attendus[i] inside the table.
    ASSERT_EQ (liste.size(), 11);

    for (int i = 0; i < liste.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (liste[i]);
        ASSERT_NE (p, nullptr);
        const auto& a = attendus[i];
        SCOPED_TRACE (a.id);
        EXPECT_EQ (p->getParameterID(), juce::String (a.id));
        EXPECT_EQ (p->getName (100), juce::String (a.nom));
        EXPECT_EQ (p->getLabel(), juce::String (a.etiquette));
        // The normalised value is turned back into plain units before it is compared with the
        // default, to within 1e-6.
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), a.defaut, 1e-6f);
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (a.texte));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        // The tree's raw value equals the plain default exactly: for a choice such as mode it is
        // the index, 1.0 for "Manual".
        EXPECT_EQ (*processeur.parametres.getRawParameterValue (a.id), a.defaut);
    }
}

TEST_F (Parametres, CentresDesPlagesAsymetriques)
{
    // The middle of the normalised range falls on the centre each skew was chosen for.
    const std::pair<const char*, float> centres[] = { { "ratio", 4.0f }, { "attaque", 12.0f },
                                                      { "relache", 0.7f }, { "filtre", 80.0f } };
    // The tolerance is relative to each centre: 80 Hz allows 8e-4, and 0.7 s allows 7e-6.
    for (const auto& [id, centre] : centres)
        EXPECT_NEAR (parametre (id).getNormalisableRange().convertFrom0to1 (0.5f), centre, centre * 1e-5f) << id;

    // The skew factors themselves, computed from ln 0.5 / ln fraction.
    EXPECT_NEAR (parametre ("ratio").getNormalisableRange().skew, 0.5f, 1e-6f);
    EXPECT_NEAR (parametre ("attaque").getNormalisableRange().skew, 0.212637f, 1e-6f);
    EXPECT_NEAR (parametre ("relache").getNormalisableRange().skew, 0.254053f, 1e-6f);
    EXPECT_NEAR (parametre ("filtre").getNormalisableRange().skew, 0.449966f, 1e-6f);
}

TEST_F (Parametres, TextesDeValeur)
{
    struct Cas { const char* id; float valeur; const char* texte; };
    // Legal values, through the parameter as the host asks for its text.
    const Cas legaux[] = {
        { "ratio", 2.0f, "2.0:1" },  { "ratio", 2.5f, "2.5:1" },  { "ratio", 10.0f, "10.0:1" },
        { "filtre", 20.0f, "Off" },  { "filtre", 21.0f, "21 Hz" }, { "filtre", 300.0f, "300 Hz" },
    };
    for (const auto& c : legaux)
    {
        const auto& p = parametre (c.id);
        // Each plain value goes through the normalised range and back, so its text is requested
        // the way a host asks for it, with a maximum length of 0.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.valeur), 0), juce::String (c.texte)) << c.id << " " << c.valeur;
    }

    // Values between the steps, given straight to the text functions (rounding, threshold, truncation).
    EXPECT_EQ (VeltoProcessor::texteRatio (9.96f, 2), juce::String ("10.0:1"));
    // One decimal is kept with rounding: 2.44 reads 2.4, and 9.96 rounds up to 10.0.
    EXPECT_EQ (VeltoProcessor::texteRatio (2.44f, 0), juce::String ("2.4:1"));
    EXPECT_EQ (VeltoProcessor::texteFiltre (20.5f, 1), juce::String ("Off"));
    // Only values above 20.5 leave "Off", and the Hz figure is truncated: 20.51 reads 20 and 80.9
    // reads 80.
    EXPECT_EQ (VeltoProcessor::texteFiltre (20.51f, 1), juce::String ("20 Hz"));
    EXPECT_EQ (VeltoProcessor::texteFiltre (80.9f, 1), juce::String ("80 Hz"));

    // A value that is not a finite number reads "Off" (it never becomes an integer).
    for (const auto v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (VeltoProcessor::texteFiltre (v, 1), juce::String ("Off")) << v;
}

TEST_F (Parametres, ValeursBrutesDesChoix)
{
    auto& modeParam = parametre ("mode");
    // A normalised 1.0 on a choice selects its last entry: mode stores index 2.0, "Fixed-Manual",
    // so mode has three choices.
    modeParam.setValueNotifyingHost (1.0f);
    EXPECT_EQ (*processeur.parametres.getRawParameterValue ("mode"), 2.0f);
    EXPECT_EQ (modeParam.getCurrentValueAsText(), juce::String ("Fixed-Manual"));

    auto& vu = parametre ("vu");
    // The VU choice has two entries, so its top value stores index 1, "Output".
    vu.setValueNotifyingHost (1.0f);
    EXPECT_EQ (*processeur.parametres.getRawParameterValue ("vu"), 1.0f);
    EXPECT_EQ (vu.getCurrentValueAsText(), juce::String ("Output"));
}
