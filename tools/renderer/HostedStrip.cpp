#include "HostedStrip.h"

#include "processor/ParameterIds.h"

#include <cmath>
#include <cstdio>

namespace orvane::render
{

namespace
{
    // The VST3 parameter ID the framework's VST3 client gives a parameter: the hash of
    // its string ID with the top bit cleared (hosts that dislike negative IDs). Hosts
    // see it as the parameter's ID, so it is a stable part of the plug-in's interface.
    juce::String vst3ParameterId (const char* stringId)
    {
        auto hash = (juce::uint32) juce::String (stringId).hashCode();
        hash &= 0x7fffffffu;
        return juce::String (hash);
    }

    juce::String plainText (double value)
    {
        char buffer[48];
        std::snprintf (buffer, sizeof (buffer), "%.9g", value);
        return buffer;
    }

    // The number a text starts with, if the rest is empty or the unit.
    bool readNumber (juce::String text, const juce::String& unit, double& value)
    {
        text = text.trim();
        if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
            text = text.dropLastCharacters (unit.length()).trimEnd();
        if (text.isEmpty())
            return false;

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        return end != nullptr && *end == '\0' && std::isfinite (value);
    }

    // The last number in a display text ("Ch 72" gives 72, "-24.0 dB" gives -24).
    bool lastNumberIn (const juce::String& text, double& value)
    {
        const auto tokens = juce::StringArray::fromTokens (text, " ", "");
        for (int i = tokens.size(); --i >= 0;)
            if (readNumber (tokens[i], {}, value))
                return true;
        return false;
    }
} // namespace

HostedStrip::HostedStrip (juce::AudioPluginInstance& pluginInstance) : instance (pluginInstance) {}

const std::vector<ParameterInfo>& HostedStrip::parameters()
{
    if (scanned)
        return infos;
    scanned = true;

    for (const char* id : parameterIds)
    {
        const auto hostId = vst3ParameterId (id);
        for (auto* p : instance.getParameters())
        {
            auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            if (withId == nullptr || withId->getParameterID() != hostId)
                continue;

            ParameterInfo info;
            info.parameter = p;
            info.id = id;
            info.name = p->getName (128);
            info.unit = p->getLabel();
            const int steps = p->getNumSteps();
            info.discrete = p->isDiscrete() && steps >= 2 && steps <= 1000;
            if (info.discrete)
            {
                for (int k = 0; k < steps; ++k)
                    info.choices.add (p->getText ((float) k / (float) (steps - 1), 128));
                info.minimum = 0.0;
                info.maximum = steps - 1;
            }
            else
            {
                findRange (info);
            }
            infos.push_back (info);
            break;
        }
    }
    return infos;
}

const ParameterInfo* HostedStrip::findParameter (const juce::String& id)
{
    for (const auto& info : parameters())
        if (info.id == id)
            return &info;
    return nullptr;
}

float HostedStrip::parse (const ParameterInfo& info, double plain) const
{
    return info.parameter->getValueForText (plainText (plain));
}

// The plug-in parses a typed number into a normalised value, clamped and snapped to
// its steps. Bisection finds where that value leaves 0 and where it reaches 1; the
// next crossing on each side gives the step, and the range ends lie half a step
// beyond the crossings. Where the plug-in's text for an end carries a number within
// a step of that estimate ("Ch 72"), the number is taken as exact.
void HostedStrip::findRange (ParameterInfo& info) const
{
    constexpr double far = 1.0e6;
    auto firstAbove = [&] (double from, float level)
    {
        double lo = from, hi = far;
        for (int i = 0; i < 200 && hi - lo > 1.0e-9 * std::max (1.0, std::abs (hi)); ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (parse (info, mid) > level ? hi : lo) = mid;
        }
        return hi;
    };
    auto lastBelow = [&] (double to, float level)
    {
        double lo = -far, hi = to;
        for (int i = 0; i < 200 && hi - lo > 1.0e-9 * std::max (1.0, std::abs (lo)); ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (parse (info, mid) < level ? lo : hi) = mid;
        }
        return lo;
    };

    const double bottom = firstAbove (-far, 0.0f);
    const double bottomStep = firstAbove (bottom, parse (info, bottom)) - bottom;
    const double top = lastBelow (far, 1.0f);
    const double topStep = top - lastBelow (top, parse (info, top));

    info.minimum = bottom - 0.5 * bottomStep;
    info.maximum = top + 0.5 * topStep;

    double exact = 0.0;
    if (lastNumberIn (info.parameter->getText (0.0f, 128), exact) && std::abs (exact - info.minimum) <= bottomStep)
        info.minimum = exact;
    if (lastNumberIn (info.parameter->getText (1.0f, 128), exact) && std::abs (exact - info.maximum) <= topStep)
        info.maximum = exact;

    // Float parsing leaves crumbs far below any step: round to a millionth of the span.
    const double span = info.maximum - info.minimum;
    const double grain = span > 0.0 ? std::pow (10.0, std::floor (std::log10 (span)) - 6.0) : 1.0e-9;
    info.minimum = std::round (info.minimum / grain) * grain + 0.0;
    info.maximum = std::round (info.maximum / grain) * grain + 0.0; // no "-0"
}

bool HostedStrip::resolve (const ParameterInfo& info, const juce::String& text, ResolvedValue& result, juce::String& error)
{
    result = {};
    const auto trimmed = text.trim();

    if (info.discrete)
    {
        const int last = info.choices.size() - 1;
        int index = info.choices.indexOf (trimmed, true);
        if (index < 0 && last == 1)
        {
            if (trimmed.equalsIgnoreCase ("on") || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes"))
                index = 1;
            else if (trimmed.equalsIgnoreCase ("off") || trimmed.equalsIgnoreCase ("false") || trimmed.equalsIgnoreCase ("no"))
                index = 0;
        }

        double number = 0.0;
        if (index < 0 && readNumber (trimmed, {}, number))
        {
            // Switches are on above 0.5; choices are indices.
            if (number < 0.0 || number > last)
            {
                const int clamped = number < 0.0 ? 0 : last;
                result.warning = info.id + "=" + trimmed + " is outside 0..." + juce::String (last) + "; using " + juce::String (clamped)
                                 + " (" + info.choices[clamped] + ")";
                number = clamped;
            }
            index = (int) std::ceil (number - 0.5);
        }

        if (index < 0)
        {
            error = "bad value \"" + text + "\" for " + info.id + ": one of " + info.choices.joinIntoString (", ")
                    + " or an index 0..." + juce::String (last);
            return false;
        }
        result.normalised = (float) index / (float) last;
        return true;
    }

    double plain = 0.0;
    if (! readNumber (trimmed, info.unit, plain))
    {
        error = "bad value \"" + text + "\" for " + info.id + ": expected a number"
                + (info.unit.isNotEmpty() ? " in " + info.unit : juce::String());
        return false;
    }

    const double tolerance = 1.0e-6 * std::max (1.0, std::max (std::abs (info.minimum), std::abs (info.maximum)));
    if (plain < info.minimum - tolerance || plain > info.maximum + tolerance)
    {
        const double clamped = plain < info.minimum ? info.minimum : info.maximum;
        result.warning = info.id + "=" + trimmed + " is outside " + plainText (info.minimum) + "..." + plainText (info.maximum)
                         + (info.unit.isNotEmpty() ? " " + info.unit : juce::String()) + "; using " + plainText (clamped);
        plain = clamped;
    }
    result.normalised = parse (info, plain);
    return true;
}

juce::StringArray HostedStrip::programNames()
{
    juce::StringArray names;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        names.add (instance.getProgramName (i));
    return names;
}

int HostedStrip::findProgram (const juce::String& text)
{
    const auto names = programNames();
    if (names.contains (text))
        return names.indexOf (text);
    if (names.contains (text, true))
        return names.indexOf (text, true);

    const auto trimmed = text.trim();
    if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789"))
    {
        const int index = trimmed.length() <= 6 ? trimmed.getIntValue() : -1;
        if (index >= 0 && index < names.size())
            return index;
    }
    return -1;
}

void HostedStrip::selectProgram (int index, double sampleRate, int blockSize)
{
    // The VST3 client applies a program only when it differs from the current one, and a
    // restored state may already carry the same number: pass through another program first.
    const int count = instance.getNumPrograms();
    if (index < 0 || index >= count)
        return;
    if (count > 1)
        instance.setCurrentProgram ((index + 1) % count);
    instance.setCurrentProgram (index);
    deliverPendingChanges (sampleRate, blockSize);
}

// A host hands parameter changes, the program number among them, to the plug-in's
// audio side with the next block: one silent sample delivers them.
void HostedStrip::deliverPendingChanges (double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 1);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    instance.releaseResources();
}

// The framework's VST3 hosting keeps the plug-in's component state, base64-encoded, in
// the element "IComponent" of its own chunk; the component state is the plug-in's chunk
// (binary XML of the state tree).
std::unique_ptr<juce::XmlElement> HostedStrip::readState (juce::String& error)
{
    juce::MemoryBlock chunk;
    instance.getStateInformation (chunk);
    auto head = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    juce::MemoryBlock component;
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
    {
        error = "the plug-in gave no state";
        return nullptr;
    }

    auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (state == nullptr || ! state->hasTagName ("Orvane"))
    {
        error = "the plug-in's state is not an Orvane state";
        return nullptr;
    }
    return state;
}

bool HostedStrip::writeState (const juce::XmlElement& state, juce::String& error)
{
    if (! state.hasTagName ("Orvane"))
    {
        error = "not an Orvane state (its root element is <" + state.getTagName() + ">)";
        return false;
    }

    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (state, component);
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (head, chunk);
    instance.setStateInformation (chunk.getData(), (int) chunk.getSize());
    return true;
}

namespace
{
    struct Vst3PresetAccess : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock* toLoad = nullptr;
        juce::MemoryBlock saved;
        bool found = false, loaded = false;

        void visitVST3Client (const VST3Client& client) override
        {
            found = true;
            if (toLoad != nullptr)
                loaded = client.setPreset (*toLoad);
            else
                saved = client.getPreset();
        }
    };
} // namespace

bool HostedStrip::loadVst3Preset (const juce::MemoryBlock& data, juce::String& error)
{
    Vst3PresetAccess access;
    access.toLoad = &data;
    instance.getExtensions (access);
    if (! access.loaded)
    {
        error = "the VST3 preset does not belong to this plug-in or is damaged";
        return false;
    }

    // The preset reached the plug-in behind the host's back: a state round trip brings
    // the host's view of the parameters up to date.
    juce::MemoryBlock chunk;
    instance.getStateInformation (chunk);
    instance.setStateInformation (chunk.getData(), (int) chunk.getSize());
    return true;
}

juce::MemoryBlock HostedStrip::saveVst3Preset()
{
    Vst3PresetAccess access;
    instance.getExtensions (access);
    return access.saved;
}

} // namespace orvane::render
