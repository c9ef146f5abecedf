/*
 * Builds the strip's host parameters from one table of specs and supplies the texts they show.
 * specs() lists every parameter in layout order, and createParameterLayout cuts that list into
 * consecutive runs whose lengths come from groups. makeParameter turns each spec into a framework
 * parameter by its Kind, taking a skewed range from the centre value and a text function chosen by
 * Text. The choice lists and the text functions are also public, and moduleSwitchId maps a module
 * to the ID of its on switch.
 */
#include "Parameters.h"

#include <cmath>
#include <cstdio>

namespace orvane
{

namespace
{
    // printf-style formatting keeps the texts independent of the locale and of
    // the framework's own number formatting.
    juce::String format (const char* pattern, double value)
    {
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), pattern, value);
        // "-0.0" and "-0" are never shown: a value that rounds to zero reads as zero.
        juce::String text (buffer);
        // Only a leading minus is removed, and only when the rest is zeros and points. For
        // example, fixed (-0.04, 1) prints "-0.0" and returns "0.0", while "-0.1" is kept.
        if (text.startsWithChar ('-') && text.substring (1).containsOnly ("0."))
            text = text.substring (1);
        return text;
    }

    juce::String fixed (double value, int decimals)
    {
        // Any decimals other than 1 or 2 gives no decimals at all.
        return format (decimals == 1 ? "%.1f" : (decimals == 2 ? "%.2f" : "%.0f"), value);
    }

    // Nearest integer with exact halves going to the even neighbour.
    juce::String rounded (double value)
    {
        // With the default rounding mode, 2.5 gives "2" and 3.5 gives "4".
        return format ("%.0f", std::nearbyint (value));
    }

    // Shortest plain notation with at most six significant digits.
    juce::String general (double value)
    {
        return format ("%.6g", value);
    }

    // Chooses the framework class that makeParameter builds for a spec.
    enum class Kind
    {
        Float,
        Switch,
        Choice,
        Integer
    };

    // Chooses the string function given to a Float parameter. None gives an empty function, which
    // leaves the framework's own text.
    enum class Text
    {
        None,
        SignedDb,
        Db1,
        DbGeneral,
        Knee,
        Noise,
        Ms,
        Hz,
        HzOffBelow,
        HzOffAbove,
        Percent,
        BipolarPercent,
        Ratio,
        Q2,
        Pan
    };

    // One row of the table. Float uses start, end, step, centre, label, text and threshold.
    // Integer uses start, end and defaultValue. Choice uses choices and always defaults to index
    // 0. Switch uses defaultValue and automatable.
    struct Spec
    {
        const char* id;
        const char* name;
        Kind kind;
        float start = 0.0f, end = 1.0f, step = 0.0f, centre = 0.0f; // centre 0: linear
        float defaultValue = 0.0f;
        const char* label = "";
        Text text = Text::None;
        // The boundary at which the HzOffBelow and HzOffAbove texts read "Off". The other texts
        // ignore it.
        float threshold = 0.0f;
        // Points to one of the function-local static arrays below, which live until the program
        // ends.
        const juce::StringArray* choices = nullptr;
        bool automatable = true;
    };

    Spec floatParam (const char* id, const char* name, float start, float end, float step, float centre,
                     float defaultValue, const char* label, Text text, float threshold = 0.0f)
    {
        Spec s { id, name, Kind::Float };
        s.start = start;
        s.end = end;
        s.step = step;
        s.centre = centre;
        s.defaultValue = defaultValue;
        s.label = label;
        s.text = text;
        s.threshold = threshold;
        return s;
    }

    // The two listen switches pass automatable as false.
    Spec switchParam (const char* id, const char* name, bool defaultOn, bool automatable = true)
    {
        Spec s { id, name, Kind::Switch };
        s.defaultValue = defaultOn ? 1.0f : 0.0f;
        s.automatable = automatable;
        return s;
    }

    // Keeps only a pointer, so the array passed in must outlive the table. The static choice
    // arrays do.
    Spec choiceParam (const char* id, const char* name, const juce::StringArray& choices)
    {
        Spec s { id, name, Kind::Choice };
        s.choices = &choices;
        return s;
    }

    // size is the number of consecutive table rows that go into this group.
    struct Group
    {
        const char* id;
        const char* name;
        int size;
    };

    // The sizes add up to 70, which is numParameters. The table's row counts per group must stay
    // in step with them.
    constexpr Group groups[] = {
        { "console", "Console", 5 },
        { "input", "Input", 4 },
        { "gate", "Gate", 12 },
        { "transient", "Transient", 5 },
        { "comp", "Compressor", 13 },
        { "eq", "EQ", 15 },
        { "deesser", "De-Esser", 6 },
        { "drive", "Drive", 6 },
        { "output", "Output", 4 },
    };

    // The rows must follow the order of ORVANE_PARAMETER_IDS, because the group sizes and the
    // host's order depend on position. Only the total row count is asserted.
    const std::vector<Spec>& specs()
    {
        namespace P = ParamId;
        // A function-local static, built once on the first call. In the channel row the aggregate
        // gives start 1, end 72, step 1, centre 0 and default 1.
        static const std::vector<Spec> table = {
            // Console
            choiceParam (P::mode, "Mode", modeChoices()),
            choiceParam (P::consoleType, "Console", consoleTypeChoices()),
            floatParam (P::consoleDrive, "Console Drive", 0, 100, 1, 0, 30, "%", Text::Percent),
            floatParam (P::noise, "Console Noise", -120, -60, 1, 0, -120, "dB", Text::Noise),
            Spec { P::channel, "Console Channel", Kind::Integer, 1, 72, 1, 0, 1 },
            // Input
            floatParam (P::inGain, "Input Trim", -24, 24, 0.1f, 0, 0, "dB", Text::SignedDb),
            switchParam (P::polarity, "Polarity Invert", false),
            floatParam (P::hpf, "High-Pass", 16, 500, 1, 80, 16, "Hz", Text::HzOffBelow, 16.5f),
            floatParam (P::lpf, "Low-Pass", 1000, 22000, 10, 8000, 22000, "Hz", Text::HzOffAbove, 21000),
            // Gate
            switchParam (P::gateOn, "Gate", false),
            choiceParam (P::gateMode, "Gate Mode", gateModeChoices()),
            floatParam (P::gateThr, "Gate Threshold", -80, 0, 0.1f, 0, -45, "dB", Text::SignedDb),
            floatParam (P::gateRange, "Gate Range", 0, 80, 0.5f, 0, 40, "dB", Text::DbGeneral),
            floatParam (P::gateAttack, "Gate Attack", 0.05f, 50, 0.01f, 2, 0.5f, "ms", Text::Ms),
            floatParam (P::gateHold, "Gate Hold", 0, 500, 1, 60, 40, "ms", Text::Ms),
            floatParam (P::gateRelease, "Gate Release", 5, 4000, 1, 200, 150, "ms", Text::Ms),
            floatParam (P::gateHyst, "Gate Hysteresis", 0, 12, 0.1f, 0, 4, "dB", Text::Db1),
            floatParam (P::gateKeyHpf, "Gate Key High-Pass", 20, 4000, 1, 250, 20, "Hz", Text::HzOffBelow, 20.5f),
            floatParam (P::gateKeyLpf, "Gate Key Low-Pass", 500, 20000, 10, 4000, 20000, "Hz", Text::HzOffAbove, 19500),
            switchParam (P::gateListen, "Gate Key Listen", false, false),
            choiceParam (P::gateKey, "Gate Key", keySourceChoices()),
            // Transient
            switchParam (P::trOn, "Transient", false),
            floatParam (P::trAttack, "Transient Attack", -100, 100, 1, 0, 0, "%", Text::BipolarPercent),
            floatParam (P::trSustain, "Transient Sustain", -100, 100, 1, 0, 0, "%", Text::BipolarPercent),
            floatParam (P::trSpeed, "Transient Speed", 2, 100, 0.1f, 20, 20, "ms", Text::Ms),
            floatParam (P::trMix, "Transient Mix", 0, 100, 1, 0, 100, "%", Text::Percent),
            // Compressor
            switchParam (P::compOn, "Compressor", false),
            choiceParam (P::compChar, "Compressor Character", compCharChoices()),
            floatParam (P::compThr, "Compressor Threshold", -60, 0, 0.1f, 0, -20, "dB", Text::SignedDb),
            floatParam (P::compRatio, "Compressor Ratio", 1, 20, 0.01f, 4, 4, "", Text::Ratio),
            floatParam (P::compAttack, "Compressor Attack", 0.05f, 100, 0.01f, 8, 10, "ms", Text::Ms),
            floatParam (P::compRelease, "Compressor Release", 5, 2000, 1, 150, 120, "ms", Text::Ms),
            switchParam (P::compAutoRel, "Compressor Auto Release", false),
            floatParam (P::compKnee, "Compressor Knee", 0, 18, 0.1f, 0, 6, "dB", Text::Knee),
            floatParam (P::compMakeup, "Compressor Makeup", -12, 24, 0.1f, 0, 0, "dB", Text::SignedDb),
            switchParam (P::compAutoGain, "Compressor Auto Makeup", false),
            floatParam (P::compMix, "Compressor Mix", 0, 100, 1, 0, 100, "%", Text::Percent),
            floatParam (P::compScHpf, "Compressor Side-Chain HPF", 20, 500, 1, 100, 20, "Hz", Text::HzOffBelow, 20.5f),
            choiceParam (P::compKey, "Compressor Key", keySourceChoices()),
            // EQ
            switchParam (P::eqOn, "EQ", true),
            switchParam (P::eqLfBell, "EQ LF Bell", false),
            switchParam (P::eqHfBell, "EQ HF Bell", false),
            floatParam (P::eq1Freq, "EQ LF Freq", 20, 600, 1, 100, 100, "Hz", Text::Hz),
            floatParam (P::eq1Gain, "EQ LF Gain", -18, 18, 0.1f, 0, 0, "dB", Text::SignedDb),
            floatParam (P::eq1Q, "EQ LF Q / Slope", 0.3f, 6, 0.01f, 1, 0.7f, "", Text::Q2),
            floatParam (P::eq2Freq, "EQ LMF Freq", 60, 3000, 1, 400, 400, "Hz", Text::Hz),
            floatParam (P::eq2Gain, "EQ LMF Gain", -18, 18, 0.1f, 0, 0, "dB", Text::SignedDb),
            floatParam (P::eq2Q, "EQ LMF Q", 0.3f, 6, 0.01f, 1, 1, "", Text::Q2),
            floatParam (P::eq3Freq, "EQ HMF Freq", 400, 16000, 1, 2500, 2500, "Hz", Text::Hz),
            floatParam (P::eq3Gain, "EQ HMF Gain", -18, 18, 0.1f, 0, 0, "dB", Text::SignedDb),
            floatParam (P::eq3Q, "EQ HMF Q", 0.3f, 6, 0.01f, 1, 1, "", Text::Q2),
            floatParam (P::eq4Freq, "EQ HF Freq", 1500, 20000, 1, 7000, 8000, "Hz", Text::Hz),
            floatParam (P::eq4Gain, "EQ HF Gain", -18, 18, 0.1f, 0, 0, "dB", Text::SignedDb),
            floatParam (P::eq4Q, "EQ HF Q / Slope", 0.3f, 6, 0.01f, 1, 0.7f, "", Text::Q2),
            // De-esser
            switchParam (P::dsOn, "De-Esser", false),
            floatParam (P::dsFreq, "De-Esser Frequency", 2000, 16000, 10, 6500, 6500, "Hz", Text::Hz),
            floatParam (P::dsThr, "De-Esser Threshold", -60, 0, 0.1f, 0, -30, "dB", Text::SignedDb),
            floatParam (P::dsRange, "De-Esser Range", 0, 20, 0.1f, 0, 8, "dB", Text::Db1),
            choiceParam (P::dsMode, "De-Esser Mode", dsModeChoices()),
            switchParam (P::dsListen, "De-Esser Listen", false, false),
            // Drive
            switchParam (P::drvOn, "Drive", false),
            choiceParam (P::drvType, "Drive Type", drvTypeChoices()),
            floatParam (P::drvDrive, "Drive Amount", 0, 24, 0.1f, 0, 6, "dB", Text::SignedDb),
            floatParam (P::drvTone, "Drive Tone", -100, 100, 1, 0, 0, "%", Text::BipolarPercent),
            floatParam (P::drvMix, "Drive Mix", 0, 100, 1, 0, 100, "%", Text::Percent),
            floatParam (P::drvOut, "Drive Output", -12, 12, 0.1f, 0, 0, "dB", Text::SignedDb),
            // Output
            floatParam (P::outGain, "Output Gain", -24, 12, 0.1f, 0, 0, "dB", Text::SignedDb),
            floatParam (P::pan, "Pan", -100, 100, 1, 0, 0, "%", Text::Pan),
            floatParam (P::width, "Width", 0, 200, 1, 0, 100, "%", Text::Percent),
            floatParam (P::mix, "Mix", 0, 100, 1, 0, 100, "%", Text::Percent),
        };
        return table;
    }

    // Only the two HzOff kinds capture threshold, by value. Each lambda ignores the framework's
    // length argument.
    std::function<juce::String (float, int)> textFunction (Text text, float threshold)
    {
        switch (text)
        {
            case Text::SignedDb:       return [] (float v, int) { return signedDbText (v); };
            case Text::Db1:            return [] (float v, int) { return db1Text (v); };
            case Text::DbGeneral:      return [] (float v, int) { return dbGeneralText (v); };
            case Text::Knee:           return [] (float v, int) { return kneeText (v); };
            case Text::Noise:          return [] (float v, int) { return noiseText (v); };
            case Text::Ms:             return [] (float v, int) { return msText (v); };
            case Text::Hz:             return [] (float v, int) { return hzText (v); };
            case Text::HzOffBelow:     return [threshold] (float v, int) { return hzOffBelowText (v, threshold); };
            case Text::HzOffAbove:     return [threshold] (float v, int) { return hzOffAboveText (v, threshold); };
            case Text::Percent:        return [] (float v, int) { return percentText (v); };
            case Text::BipolarPercent: return [] (float v, int) { return bipolarPercentText (v); };
            case Text::Ratio:          return [] (float v, int) { return ratioText (v); };
            case Text::Q2:             return [] (float v, int) { return q2Text (v); };
            case Text::Pan:            return [] (float v, int) { return panText (v); };
            case Text::None:           break;
        }
        return nullptr;
    }

    juce::NormalisableRange<float> makeRange (const Spec& s)
    {
        // A centre of 0 leaves the range linear, even where 0 lies inside it, as with the bipolar
        // -100 to 100 rows.
        juce::NormalisableRange<float> range (s.start, s.end, s.step);
        // The centre value sits at the middle of the normalised range (computed in single precision).
        if (s.centre != 0.0f)
            range.skew = std::log (0.5f) / std::log ((s.centre - s.start) / (s.end - s.start));
        return range;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Spec& s)
    {
        // Every parameter carries version hint 1.
        const juce::ParameterID id { s.id, 1 };
        switch (s.kind)
        {
            case Kind::Float:
                return std::make_unique<juce::AudioParameterFloat> (
                    id, s.name, makeRange (s), s.defaultValue,
                    juce::AudioParameterFloatAttributes().withLabel (s.label).withStringFromValueFunction (textFunction (s.text, s.threshold)));

            case Kind::Switch:
                return std::make_unique<SwitchParameter> (
                    id, s.name, s.defaultValue > 0.5f,
                    juce::AudioParameterBoolAttributes().withAutomatable (s.automatable));

            case Kind::Choice:
                // The default is the first entry of the list.
                return std::make_unique<juce::AudioParameterChoice> (id, s.name, *s.choices, 0);

            case Kind::Integer:
                // Only the channel row is an Integer, so this text is always "Ch n".
                return std::make_unique<juce::AudioParameterInt> (
                    id, s.name, (int) s.start, (int) s.end, (int) s.defaultValue,
                    juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int) { return channelText (v); }));
        }
        return nullptr;
    }
} // namespace

// A stored normalised value that reads as on, such as 0.7, is replaced by exactly 1.0. The nested
// call then finds getValue equal to the exact value and stops.
void SwitchParameter::valueChanged (bool on)
{
    // Called once the framework has stored the value it was given. Storing the exact
    // one (through the base interface, the framework's setter being private) calls
    // this again with the same state, which then finds nothing to do. Only atomic
    // stores: hosts set parameters from the audio thread too.
    const float exact = on ? 1.0f : 0.0f;
    auto& base = static_cast<juce::AudioProcessorParameter&> (*this);
    if (base.getValue() != exact)
        base.setValue (exact);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto& table = specs();
    // This check exists only in debug builds. In release the next < table.size() guard stops
    // reading at the end of the table.
    jassert ((int) table.size() == numParameters);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    size_t next = 0;
    for (const auto& g : groups)
    {
        // "|" is the separator the framework uses when it joins group names.
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (g.id, g.name, "|");
        // Takes the next g.size rows in order. A short table leaves the later groups with fewer
        // rows or none.
        for (int i = 0; i < g.size && next < table.size(); ++i)
            group->addChild (makeParameter (table[next++]));
        layout.add (std::move (group));
    }
    return layout;
}

juce::String signedDbText (float value, int)
{
    // The plus sign starts above 0.05, so 0.06 reads "+0.1 dB", 0.04 reads "0.0 dB" and -0.04 also
    // reads "0.0 dB".
    return (value > 0.05f ? "+" : "") + fixed (value, 1) + " dB";
}

juce::String db1Text (float value, int)
{
    return fixed (value, 1) + " dB";
}

juce::String dbGeneralText (float value, int)
{
    return general (value) + " dB";
}

juce::String kneeText (float value, int)
{
    // Values below 0.05, which would print as 0.0, read "Hard".
    return value < 0.05f ? juce::String ("Hard") : fixed (value, 1) + " dB";
}

juce::String noiseText (float value, int)
{
    // The default of -120 reads "Off", as does -119.
    return value <= -119.0f ? juce::String ("Off") : rounded (value) + " dB";
}

juce::String msText (float value, int)
{
    // Examples: 0.5 gives "0.50 ms", 2.5 gives "2.5 ms", 150 gives "150 ms" and 1500 gives "1.50
    // s".
    if (value >= 1000.0f)
        return fixed (value / 1000.0, 2) + " s";
    if (value < 10.0f)
        return fixed (value, value < 1.0f ? 2 : 1) + " ms";
    return rounded (value) + " ms";
}

juce::String hzText (float value, int)
{
    // 2500 gives "2.50 kHz" and 16000 gives "16.0 kHz". A value of 999.6 stays in this branch and
    // reads "1000 Hz".
    if (value >= 1000.0f)
        return fixed (value / 1000.0, value < 10000.0f ? 2 : 1) + " kHz";
    return rounded (value) + " Hz";
}

juce::String hzOffBelowText (float value, float threshold)
{
    // The high-pass threshold is 16.5, so its minimum and default of 16 read "Off" and 17 reads
    // "17 Hz".
    return value <= threshold ? juce::String ("Off") : hzText (value);
}

juce::String hzOffAboveText (float value, float threshold)
{
    // The low-pass threshold is 21000, so every value from 21000 to 22000 reads "Off".
    return value >= threshold ? juce::String ("Off") : hzText (value);
}

juce::String percentText (float value, int)
{
    return rounded (value) + " %";
}

juce::String bipolarPercentText (float value, int)
{
    // The plus sign appears only above 0.5, so a value that rounds to zero has no sign. 0.5 itself
    // rounds to even and reads "0 %".
    return (value > 0.5f ? "+" : "") + rounded (value) + " %";
}

juce::String ratioText (float value, int)
{
    // 4 gives "4.0:1", 12.5 gives "12.5:1" and 20 gives "20:1".
    return (value < 10.0f ? fixed (value, 1) : general (value)) + ":1";
}

juce::String q2Text (float value, int)
{
    return fixed (value, 2);
}

juce::String panText (float value, int)
{
    // Magnitudes under 0.5 read "C". Otherwise the side follows the sign, so -30 reads "30 L".
    if (std::abs (value) < 0.5f)
        return "C";
    return rounded (std::abs (value)) + (value < 0.0f ? " L" : " R");
}

juce::String channelText (int value, int)
{
    return "Ch " + juce::String (value);
}

// The position of each entry is the choice parameter's index value, and every choice parameter
// starts at index 0.
const juce::StringArray& modeChoices()
{
    static const juce::StringArray choices { "Digital", "Analogue" };
    return choices;
}

const juce::StringArray& consoleTypeChoices()
{
    static const juce::StringArray choices { "British", "American", "Vintage" };
    return choices;
}

const juce::StringArray& gateModeChoices()
{
    static const juce::StringArray choices { "Gate", "Expander" };
    return choices;
}

// Shared by the gate key and the compressor key, so both offer the same three sources in the same
// order.
const juce::StringArray& keySourceChoices()
{
    static const juce::StringArray choices { "Internal", "EQ", "External" };
    return choices;
}

const juce::StringArray& compCharChoices()
{
    static const juce::StringArray choices { "VCA", "FET", "Opto", "Vari-Mu" };
    return choices;
}

const juce::StringArray& dsModeChoices()
{
    static const juce::StringArray choices { "Split", "Wide" };
    return choices;
}

const juce::StringArray& drvTypeChoices()
{
    static const juce::StringArray choices { "Tape", "Tube", "Transformer", "Transistor" };
    return choices;
}

// Only the six modules with an on switch are mapped. A value outside the listed enumerators
// returns an empty ID.
const char* moduleSwitchId (ModuleId module) noexcept
{
    switch (module)
    {
        case ModuleId::Gate:      return ParamId::gateOn;
        case ModuleId::Transient: return ParamId::trOn;
        case ModuleId::Comp:      return ParamId::compOn;
        case ModuleId::Eq:        return ParamId::eqOn;
        case ModuleId::DeEss:     return ParamId::dsOn;
        case ModuleId::Drive:     return ParamId::drvOn;
    }
    return "";
}

} // namespace orvane
