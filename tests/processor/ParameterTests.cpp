/*
 * Checks the processor's parameter set from several sides: the order, ids and grouping of all 70
 * parameters, their names, defaults, labels, ranges and skew centres, the texts a host shows for
 * values near range edges, that switches snap to exactly 0 or 1 and survive a save and restore,
 * and that makeSettingsSnapshot turns the raw plain values into engine units. Each test builds its
 * own StripProcessor, so no parameter change carries from one test to the next. The two helpers
 * find parameters by id in the processor's parameter state and format plain values the way a host
 * would.
 */
#include "processor/Parameters.h"
#include "processor/SettingsSnapshot.h"
#include "processor/StripProcessor.h"

#include <gtest/gtest.h>

namespace orvane
{

namespace
{
    // Throws rather than asserting so that it can return a reference; an unknown id ends the test
    // with a message naming that id.
    juce::RangedAudioParameter& param (StripProcessor& p, const char* id)
    {
        auto* parameter = p.parameters.getParameter (id);
        if (parameter == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *parameter;
    }

    // getText expects the normalised 0..1 value, so the plain value is converted first; 64 is the
    // longest text allowed.
    juce::String textAt (StripProcessor& p, const char* id, float plain)
    {
        auto& parameter = param (p, id);
        return parameter.getText (parameter.convertTo0to1 (plain), 64);
    }
} // namespace

TEST (ParameterLayoutTest, NineGroupsOfSeventyParametersInLayoutOrder)
{
    StripProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 70);
    for (int i = 0; i < 70; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        // The host-facing order must match parameterIds index by index, since rawValues below is
        // indexed the same way.
        EXPECT_EQ (withId->getParameterID(), parameterIds[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
        // rawValues must hold the very atomic the state gives for that id, so makeSettingsSnapshot
        // reads live values without a lookup.
        EXPECT_EQ (p.rawValues[(size_t) i], p.parameters.getRawParameterValue (parameterIds[i]));
    }

    struct Group
    {
        const char* id;
        const char* name;
        int size;
    };
    // The sizes add up to 5+4+12+5+13+15+6+6+4 = 70, so every parameter sits in exactly one of
    // these groups.
    const Group expected[] = { { "console", "Console", 5 }, { "input", "Input", 4 }, { "gate", "Gate", 12 },
                               { "transient", "Transient", 5 }, { "comp", "Compressor", 13 }, { "eq", "EQ", 15 },
                               { "deesser", "De-Esser", 6 }, { "drive", "Drive", 6 }, { "output", "Output", 4 } };
    // false asks for direct children only, so a nested group would count as one entry here.
    const auto groups = p.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 9);
    for (int g = 0; g < 9; ++g)
    {
        EXPECT_EQ (groups[g]->getID(), expected[g].id);
        EXPECT_EQ (groups[g]->getName(), expected[g].name);
        EXPECT_EQ (groups[g]->getSeparator(), "|");
        EXPECT_EQ (groups[g]->getParameters (false).size(), expected[g].size);
    }
}

TEST (ParameterLayoutTest, NamesKindsDefaultsAndLabels)
{
    StripProcessor p;
    struct Case
    {
        const char* id;
        const char* name;
        float defaultPlain;
        const char* label;
    };
    const Case cases[] = {
        { "mode", "Mode", 0, "" },
        { "consoleDrive", "Console Drive", 30, "%" },
        { "noise", "Console Noise", -120, "dB" },
        { "channel", "Console Channel", 1, "" },
        { "inGain", "Input Trim", 0, "dB" },
        { "hpf", "High-Pass", 16, "Hz" },
        { "lpf", "Low-Pass", 22000, "Hz" },
        { "gateThr", "Gate Threshold", -45, "dB" },
        { "gateAttack", "Gate Attack", 0.5f, "ms" },
        { "gateKeyLpf", "Gate Key Low-Pass", 20000, "Hz" },
        { "trSpeed", "Transient Speed", 20, "ms" },
        { "compRatio", "Compressor Ratio", 4, "" },
        { "compAttack", "Compressor Attack", 10, "ms" },
        { "compScHpf", "Compressor Side-Chain HPF", 20, "Hz" },
        { "eqOn", "EQ", 1, "" },
        { "eq1Q", "EQ LF Q / Slope", 0.7f, "" },
        { "eq2Q", "EQ LMF Q", 1, "" },
        { "eq4Freq", "EQ HF Freq", 8000, "Hz" },
        { "dsFreq", "De-Esser Frequency", 6500, "Hz" },
        { "drvDrive", "Drive Amount", 6, "dB" },
        { "width", "Width", 100, "%" },
        { "mix", "Mix", 100, "%" },
    };
    for (const auto& c : cases)
    {
        auto& parameter = param (p, c.id);
        EXPECT_EQ (parameter.getName (64), c.name) << c.id;
        // Defaults are stored normalised; converting back and allowing 1e-4 absorbs rounding
        // through skewed ranges such as the 16 Hz to 22 kHz filters.
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getDefaultValue()), c.defaultPlain, 1e-4) << c.id;
        EXPECT_EQ (parameter.getLabel(), c.label) << c.id;
        // The raw value is in plain units, so it must equal the same default without conversion.
        EXPECT_NEAR (p.parameters.getRawParameterValue (c.id)->load(), c.defaultPlain, 1e-4) << c.id;
    }

    auto* keyChoice = dynamic_cast<juce::AudioParameterChoice*> (&param (p, "gateKey"));
    ASSERT_NE (keyChoice, nullptr);
    EXPECT_EQ (keyChoice->choices, juce::StringArray ({ "Internal", "EQ", "External" }));
    auto* drive = dynamic_cast<juce::AudioParameterChoice*> (&param (p, "drvType"));
    ASSERT_NE (drive, nullptr);
    EXPECT_EQ (drive->choices, juce::StringArray ({ "Tape", "Tube", "Transformer", "Transistor" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&param (p, "channel")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (p, "polarity")), nullptr);
}

// Whatever in-between value a host sends, a switch holds exactly 0 or 1; a restore
// then brings back exactly what was saved.
TEST (ParameterLayoutTest, SwitchesHoldExactlyOffOrOn)
{
    StripProcessor p;
    int switches = 0;
    for (auto* parameter : p.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) == nullptr)
            continue;
        ++switches;
        // The values sent fall below, on and above the midpoint: 0.49 must become off and 0.5 must
        // become on.
        for (const float sent : { 0.3f, 0.49f, 0.5f, 0.7f, 1.0f, 0.0f })
        {
            parameter->setValueNotifyingHost (sent);
            EXPECT_EQ (parameter->getValue(), sent < 0.5f ? 0.0f : 1.0f) << parameter->getName (64) << " sent " << sent;
        }
    }
    EXPECT_EQ (switches, 13);

    auto& gate = param (p, "gateOn");
    // 0.3 snaps to off, so the saved state must hold 0; after the restore both the parameter and
    // its raw value must read exactly 0, not 0.3.
    gate.setValueNotifyingHost (0.3f);
    const auto saved = p.makeStateTree();
    gate.setValueNotifyingHost (0.1f);
    p.loadStateTree (saved);
    EXPECT_EQ (gate.getValue(), 0.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("gateOn")->load(), 0.0f);
}

TEST (ParameterLayoutTest, OnlyTheListenSwitchesAreNotAutomatable)
{
    StripProcessor p;
    for (auto* parameter : p.getParameters())
    {
        // The cast relies on every parameter having an id, which the first layout test already
        // checks.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->getParameterID();
        EXPECT_EQ (parameter->isAutomatable(), id != "gateListen" && id != "dsListen") << id;
    }
}

TEST (ParameterLayoutTest, RangeEndsAndSkewCentres)
{
    StripProcessor p;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        // The ends are compared exactly, without a tolerance, so a range whose skew maps 0 or 1
        // slightly off its start or end fails here.
        EXPECT_EQ (ranged->convertFrom0to1 (0.0f), range.start) << ranged->getParameterID();
        EXPECT_EQ (ranged->convertFrom0to1 (1.0f), range.end) << ranged->getParameterID();
    }

    struct Centre
    {
        const char* id;
        float centre;
    };
    // Normalised 0.5 must land on each skew centre within 0.2 %: for hpf that is 80 Hz plus or
    // minus 0.16 Hz.
    for (const auto& c : { Centre { "hpf", 80 }, Centre { "eq4Freq", 7000 }, Centre { "lpf", 8000 }, Centre { "compRatio", 4 },
                           Centre { "gateRelease", 200 }, Centre { "dsFreq", 6500 } })
        EXPECT_NEAR (param (p, c.id).convertFrom0to1 (0.5f), c.centre, c.centre * 2e-3) << c.id;

    // A skew of 1 keeps the trim linear in dB, so its centre is the middle of its range.
    EXPECT_FLOAT_EQ (param (p, "inGain").getNormalisableRange().skew, 1.0f);
}

TEST (ParameterTextTest, ValueTextsAtTheEdges)
{
    StripProcessor p;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The cases pin the text thresholds: lpf reads Off at 21000 but 21.0 kHz at 20990, and
    // compRatio 9.99 reads 10.0:1 with one decimal while exactly 10 reads 10:1, so the format is
    // picked from the value before it is rounded, as eq3Freq 9999 giving 10.00 kHz also shows.
    const Case cases[] = {
        { "hpf", 16, "Off" },           { "hpf", 17, "17 Hz" },            { "hpf", 80, "80 Hz" },
        { "lpf", 22000, "Off" },        { "lpf", 21000, "Off" },           { "lpf", 20990, "21.0 kHz" },
        { "lpf", 12000, "12.0 kHz" },   { "gateKeyHpf", 20, "Off" },       { "compScHpf", 20, "Off" },
        { "compScHpf", 21, "21 Hz" },   { "gateKeyLpf", 20000, "Off" },    { "gateKeyLpf", 19500, "Off" },
        { "gateKeyLpf", 2000, "2.00 kHz" },
        { "noise", -120, "Off" },       { "noise", -119, "Off" },          { "noise", -118, "-118 dB" },
        { "inGain", 0, "0.0 dB" },      { "inGain", 0.1f, "+0.1 dB" },     { "inGain", -0.1f, "-0.1 dB" },
        { "inGain", 3, "+3.0 dB" },     { "inGain", -20, "-20.0 dB" },
        { "compRatio", 9.99f, "10.0:1" }, { "compRatio", 10, "10:1" },     { "compRatio", 12.5f, "12.5:1" },
        { "compRatio", 4, "4.0:1" },    { "compRatio", 20, "20:1" },
        { "gateAttack", 0.5f, "0.50 ms" }, { "gateAttack", 2, "2.0 ms" },  { "gateAttack", 10, "10 ms" },
        { "gateRelease", 4000, "4.00 s" }, { "gateRelease", 1500, "1.50 s" }, { "gateRelease", 150, "150 ms" },
        { "eq3Freq", 9999, "10.00 kHz" }, { "eq3Freq", 10000, "10.0 kHz" }, { "eq3Freq", 2500, "2.50 kHz" },
        { "eq1Freq", 80, "80 Hz" },     { "eq4Freq", 16000, "16.0 kHz" },
        { "pan", -100, "100 L" },       { "pan", 30, "30 R" },            { "pan", 0, "C" },
        { "compKnee", 0, "Hard" },      { "compKnee", 0.1f, "0.1 dB" },    { "compKnee", 6, "6.0 dB" },
        { "gateRange", 40, "40 dB" },   { "gateRange", 40.5f, "40.5 dB" }, { "gateHyst", 4, "4.0 dB" },
        { "trAttack", 25, "+25 %" },    { "trAttack", 0, "0 %" },          { "trAttack", -40, "-40 %" },
        { "mix", 100, "100 %" },        { "eq1Q", 0.7f, "0.70" },          { "channel", 12, "Ch 12" },
        { "drvTone", -100, "-100 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textAt (p, c.id, c.value), c.text) << c.id << " at " << c.value;

    // Values between the steps that the host cannot set still read sensibly.
    EXPECT_EQ (signedDbText (0.04f), "0.0 dB");
    // Tiny negative gains must not print as -0.0 dB.
    EXPECT_EQ (signedDbText (-0.04f), "0.0 dB");
    // A pan of -0.4 rounds to zero and must read C, not 0 L.
    EXPECT_EQ (panText (-0.4f), "C");
    EXPECT_EQ (bipolarPercentText (-0.4f), "0 %");
    EXPECT_EQ (percentText (2.5f), "2 %"); // exact half to even
    EXPECT_EQ (percentText (3.5f), "4 %");
    // 16.6 is printed rounded to 17 Hz rather than Off when 16.5 is the second argument.
    EXPECT_EQ (hzOffBelowText (16.6f, 16.5f), "17 Hz");
}

TEST (ParameterTextTest, SwitchesAndChoicesUseTheFrameworkTexts)
{
    StripProcessor p;
    EXPECT_EQ (textAt (p, "compChar", 3), "Vari-Mu");
    EXPECT_EQ (textAt (p, "mode", 1), "Analogue");
    EXPECT_EQ (textAt (p, "consoleType", 2), "Vintage");
    EXPECT_EQ (textAt (p, "dsMode", 1), "Wide");
    // The framework's switch text is compared in lower case, so its capitalisation does not matter
    // here.
    EXPECT_EQ (textAt (p, "gateOn", 1).toLowerCase(), "on");
}

TEST (SettingsSnapshotTest, ConvertsEveryParameterToEngineUnits)
{
    StripProcessor p;
    // Converts plain to normalised before sending, the same path a host takes, so the raw value
    // read later is the plain number again.
    auto set = [&p] (const char* id, float plain) { param (p, id).setValueNotifyingHost (param (p, id).convertTo0to1 (plain)); };
    set ("mode", 1);
    set ("consoleType", 2);
    set ("consoleDrive", 45);
    set ("channel", 12);
    set ("trAttack", -40);
    set ("compChar", 3);
    set ("compMix", 40);
    set ("compKey", 2);
    set ("gateKey", 1);
    set ("eq3Gain", -4.5f);
    set ("eq4Q", 2.5f);
    set ("dsMode", 1);
    set ("drvType", 2);
    set ("pan", -30);
    set ("width", 150);
    set ("polarity", 1);

    // The snapshot is built only from rawValues, so it sees exactly the values set above.
    const auto s = makeSettingsSnapshot (p.rawValues);
    EXPECT_TRUE (s.console.analogue);
    EXPECT_EQ (s.console.consoleType, 2);
    // Percent values become fractions: 45 % gives 0.45, and below -40 % gives -0.4, -30 pan gives
    // -0.3, 150 % width gives 1.5.
    EXPECT_FLOAT_EQ (s.console.consoleDrive, 0.45f);
    EXPECT_EQ (s.console.channel, 12);
    EXPECT_FLOAT_EQ (s.transient.attack, -0.4f);
    EXPECT_EQ (s.comp.character, 3);
    EXPECT_FLOAT_EQ (s.comp.mix, 0.4f);
    // Choice indices map to KeySource in the listed order Internal, EQ, External: compKey 2 is
    // External, gateKey 1 is Eq.
    EXPECT_EQ (s.comp.key, KeySource::External);
    EXPECT_EQ (s.gate.key, KeySource::Eq);
    // Band arrays start at 0, so eq3Gain lands in eqGain[2] and eq4Q in eqQ[3].
    EXPECT_FLOAT_EQ (s.eq.eqGain[2], -4.5f);
    EXPECT_FLOAT_EQ (s.eq.eqQ[3], 2.5f);
    // eq4Freq was never set, so its 8000 Hz default passes through unchanged.
    EXPECT_FLOAT_EQ (s.eq.eqFreq[3], 8000.0f);
    EXPECT_TRUE (s.deEsser.wide);
    EXPECT_EQ (s.drive.type, 2);
    EXPECT_FLOAT_EQ (s.pan, -0.3f);
    EXPECT_FLOAT_EQ (s.width, 1.5f);
    EXPECT_TRUE (s.polarity);
    EXPECT_TRUE (s.eq.on);
    // Untouched parameters keep their defaults: the gate stays off, mix 100 % becomes 1.0, and lpf
    // stays 22000 Hz in the snapshot even though its text reads Off.
    EXPECT_FALSE (s.gate.on);
    EXPECT_FLOAT_EQ (s.mix, 1.0f);
    EXPECT_FLOAT_EQ (s.lpf, 22000.0f);
}

} // namespace orvane
