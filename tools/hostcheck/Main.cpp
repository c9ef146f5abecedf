// orvane-hostcheck: loads a built Orvane.vst3 through the framework's VST3
// hosting and reports what a DAW sees. Exits non-zero when anything differs
// from what the plug-in promises its hosts.

#include "ExpectedParameters.h"
#include "PluginHost.h"
#include "QuietXErrors.h"
#include "ScreenAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

using namespace orvane;

// Counts the failed lines, and run turns a non-zero count into exit code 1. Each check prints one
// aligned row: what was checked, what was seen, and ok or FAILED.
struct Checker
{
    int failures = 0;

    void line (const juce::String& what, const juce::String& seen, bool ok)
    {
        // printf field widths are minimums, so a longer text pushes the row wider rather than
        // being cut.
        std::printf ("  %-26s %-44s %s\n", what.toRawUTF8(), seen.toRawUTF8(), ok ? "ok" : "FAILED");
        if (! ok)
            ++failures;
    }

    // A note never counts as a failure. Notes carry detail under a failed line, or information
    // only.
    void note (const juce::String& text) { std::printf ("  %s\n", text.toRawUTF8()); }
};

void checkIdentity (Checker& c, juce::AudioPluginInstance& plugin)
{
    // The description is the one the hosting framework built from the loaded bundle, so these
    // lines test what a DAW reads.
    const auto& d = plugin.getPluginDescription();
    c.line ("name", d.name, d.name == hostcheck::expectedName);
    c.line ("vendor", d.manufacturerName, d.manufacturerName == hostcheck::expectedVendor);
    c.line ("version", d.version, d.version == hostcheck::expectedVersion);
    c.line ("category", d.category, d.category == hostcheck::expectedCategory);
    // MIDI passes only when the plug-in declares neither MIDI input nor MIDI output.
    c.line ("MIDI in / out", juce::String (plugin.acceptsMidi() ? "yes" : "no") + " / " + (plugin.producesMidi() ? "yes" : "no"),
            ! plugin.acceptsMidi() && ! plugin.producesMidi());
    c.line ("editor", plugin.hasEditor() ? "yes" : "no", plugin.hasEditor());
}

void checkParameters (Checker& c, juce::AudioPluginInstance& plugin, bool verbose)
{
    // The count passes at 70 or more, because a wrapper may add parameters after the plug-in's
    // own. Names and automation flags are checked only over the first min(count, 70), so a shorter
    // list never reads past the expected array.
    const auto& params = plugin.getParameters();
    const int count = params.size();
    c.line ("parameters", juce::String (count) + " in all", count >= hostcheck::expectedParameterCount);

    int wrongNames = 0;
    juce::StringArray notAutomatable;
    for (int i = 0; i < juce::jmin (count, hostcheck::expectedParameterCount); ++i)
    {
        auto* p = params[i];
        const auto name = p->getName (128);
        const bool nameOk = name == hostcheck::expectedParameterNames[i];
        if (! nameOk)
        {
            ++wrongNames;
            c.note ("    parameter " + juce::String (i) + " is \"" + name + "\", expected \""
                    + hostcheck::expectedParameterNames[i] + "\"");
        }
        // Collected in layout order, because the comparison below is ordered.
        if (! p->isAutomatable())
            notAutomatable.add (name);
        if (verbose)
            std::printf ("    %2d %-28s %-12s%s\n", i, name.toRawUTF8(), p->getCurrentValueAsText().toRawUTF8(),
                         p->isAutomatable() ? "" : "  (not automatable)");
    }
    // Each differing name has already been printed as a note. This line gives their total.
    c.line ("names in layout order", wrongNames == 0 ? "all 70 match" : juce::String (wrongNames) + " differ", wrongNames == 0);

    juce::StringArray expectedNotAutomatable;
    for (auto* name : hostcheck::notAutomatable)
        expectedNotAutomatable.add (name);
    // StringArray equality compares element by element, so both the names and their order must
    // match. An empty result fails, because two names are expected.
    c.line ("not automatable", notAutomatable.joinIntoString (", "), notAutomatable == expectedNotAutomatable);

    // Parameters beyond the first 70 are printed as a note and never fail the check.
    juce::StringArray extra;
    for (int i = hostcheck::expectedParameterCount; i < count; ++i)
        extra.add ("\"" + params[i]->getName (64) + "\"");
    if (! extra.isEmpty())
        c.note ("added by the VST3 wrapper after them: " + extra.joinIntoString (", "));
}

void checkLayouts (Checker& c, juce::AudioPluginInstance& plugin)
{
    // The plug-in is released so that no layout is tried while it is prepared. Each case starts
    // from the original layout, and that layout is set back at the end so the later checks start
    // from it.
    plugin.releaseResources();
    const auto original = plugin.getBusesLayout();

    struct Case
    {
        const char* label;
        int in, out, sideChain;
        bool expected;
    };
    const Case cases[] = {
        { "mono -> mono", 1, 1, 0, true },
        { "mono -> stereo", 1, 2, 0, true },
        { "stereo -> stereo", 2, 2, 0, true },
        { "stereo -> mono", 2, 1, 0, false },
        { "side-chain mono", 2, 2, 1, true },
        { "side-chain stereo", 2, 2, 2, true },
    };

    for (const auto& k : cases)
    {
        auto layout = original;
        // Only the main input and main output are changed, each to mono or stereo.
        layout.inputBuses.getReference (0) = k.in == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (0) = k.out == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // The side-chain bus, when the plug-in has a second input, is set to disabled, mono or
        // stereo according to the case.
        if (layout.inputBuses.size() > 1)
            layout.inputBuses.getReference (1) = k.sideChain == 0 ? juce::AudioChannelSet::disabled()
                                                 : (k.sideChain == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        // Without a second input bus a side-chain case cannot be expressed, so it counts as
        // refused without asking the plug-in. The stereo -> mono case expects a refusal.
        const bool accepted = layout.inputBuses.size() > 1 || k.sideChain == 0 ? plugin.checkBusesLayoutSupported (layout) : false;
        c.line (juce::String ("layout ") + k.label, accepted ? "accepted" : "refused", accepted == k.expected);
    }
    plugin.setBusesLayout (original);
}

// Runs one second of noise at default settings and returns the largest
// difference from the input delayed by the expected latency.
double identityError (juce::AudioPluginInstance& plugin, double rate, int maximumBlock, int hostBlock, int inChannels, int outChannels)
{
    // Each call sets the layout and prepares the plug-in from scratch, so every rate and block
    // size starts from fresh state. The first samples, up to the latency, are compared with
    // silence.
    plugin.releaseResources();
    host::setLayout (plugin, inChannels, outChannels);
    plugin.prepareToPlay (rate, maximumBlock);

    // One second of audio: 48000 samples at 48 kHz, 44100 at 44.1 kHz.
    const int total = (int) rate;
    // A fixed seed, so every run and every block size sees the same noise, spread over ±0.8.
    juce::Random random (0x5eed);
    std::vector<std::vector<float>> input ((size_t) inChannels, std::vector<float> ((size_t) total));
    for (auto& channel : input)
        for (auto& x : channel)
            x = random.nextFloat() * 1.6f - 0.8f;

    // The buffer has as many channels as host::processBufferChannels gives. Channels beyond the
    // inputs are zeroed by clear in each block.
    const int bufferChannels = host::processBufferChannels (plugin);
    juce::AudioBuffer<float> buffer (bufferChannels, hostBlock);
    juce::MidiBuffer midi;
    double worst = 0.0;
    const int latency = hostcheck::expectedLatency;

    for (int start = 0; start < total; start += hostBlock)
    {
        // The last block may be short: at 44.1 kHz with 2048-sample blocks, 44100 - 21 × 2048 =
        // 1092 samples.
        const int len = juce::jmin (hostBlock, total - start);
        buffer.setSize (bufferChannels, len, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < inChannels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, len);

        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < outChannels; ++ch)
        {
            // When there are more outputs than inputs, the extra outputs are compared with the
            // last input, so mono -> stereo expects the mono signal on both sides.
            const auto& source = input[(size_t) juce::jmin (ch, inChannels - 1)];
            const float* out = buffer.getReadPointer (ch);
            for (int i = 0; i < len; ++i)
            {
                // The expected output lags the input by 15 samples, so the first 15 output samples
                // must be silent.
                const int t = start + i - latency;
                const double expected = t >= 0 ? source[(size_t) t] : 0.0;
                const double error = std::abs ((double) out[i] - expected);
                // Written as !(error <= worst) so that a NaN, which fails every comparison, also
                // takes this branch. A non-finite error is stored as 1e9, which fails the 1e-6
                // limit.
                if (! (error <= worst))
                    worst = std::isfinite (error) ? error : 1.0e9;
            }
        }
    }
    plugin.releaseResources();
    return worst;
}

void checkTiming (Checker& c, juce::AudioPluginInstance& plugin)
{
    plugin.releaseResources();
    host::setLayout (plugin, 2, 2);
    // Latency and tail are read after preparing stereo at 48 kHz with 512-sample blocks.
    plugin.prepareToPlay (48000.0, 512);
    c.line ("latency", juce::String (plugin.getLatencySamples()) + " samples", plugin.getLatencySamples() == hostcheck::expectedLatency);
    const double tail = plugin.getTailLengthSeconds();
    // The tail passes when it is within 1 ms of the expected 0.05 s.
    c.line ("tail", juce::String (tail, 3) + " s", std::abs (tail - hostcheck::expectedTailSeconds) < 1.0e-3);
    plugin.releaseResources();
}

void checkDelayIdentity (Checker& c, juce::AudioPluginInstance& plugin)
{
    struct Layout
    {
        int in, out;
        const char* label;
    };
    // Three layouts at two rates give six lines, each covering four block sizes. A single block
    // size over 1e-6 fails its line, and that size's error is printed to nine decimals.
    for (const Layout layout : { Layout { 2, 2, "stereo" }, Layout { 1, 2, "mono->stereo" }, Layout { 1, 1, "mono" } })
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            juce::StringArray results;
            bool ok = true;
            for (const int block : { 1, 64, 512, 2048 })
            {
                // VST3 forbids blocks above the announced maximum (the framework's wrapper sizes
                // its buffers by it), so the largest block is announced; the plug-in's own
                // splitting of oversized blocks is tested on the processor directly.
                const int maximum = juce::jmax (512, block);
                // Blocks of 1, 64 and 512 run with a maximum of 512 announced; the 2048 block runs
                // with 2048 announced.
                const double error = identityError (plugin, rate, maximum, block, layout.in, layout.out);
                ok = ok && error < 1.0e-6;
                results.add (juce::String (block) + (error < 1.0e-6 ? "" : " (error " + juce::String (error, 9) + ")"));
            }
            c.line ("15-sample identity", juce::String (layout.label) + " " + juce::String (rate / 1000.0, 1)
                                             + " kHz, blocks " + results.joinIntoString (" "), ok);
        }
    }
}

// The host's bypass toggled mid-stream with the output gain at -6 dB: bypassed, the
// output is the input delayed by the latency; back on, the gain returns in place.
void checkHostBypass (Checker& c, juce::AudioPluginInstance& plugin)
{
    // A missing bypass fails this line. If either bypass or Output Gain is missing, the check then
    // stops without printing the mid-stream line.
    auto* bypass = plugin.getBypassParameter();
    c.line ("host bypass parameter", bypass != nullptr ? "\"" + bypass->getName (64) + "\"" : juce::String ("none"), bypass != nullptr);
    juce::AudioProcessorParameter* outputGain = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == "Output Gain")
            outputGain = p;
    if (bypass == nullptr || outputGain == nullptr)
        return;

    const double rate = 48000.0;
    // Three seconds at 48 kHz in blocks of 256: the first second is processed, the second is
    // bypassed, and the third is processed again.
    const int second = (int) rate, block = 256, latency = hostcheck::expectedLatency;
    plugin.releaseResources();
    host::setLayout (plugin, 2, 2);
    // Set from text, so the parameter's own conversion turns -6 into a normalised value. It is set
    // before prepareToPlay.
    outputGain->setValueNotifyingHost (outputGain->getValueForText ("-6"));
    plugin.prepareToPlay (rate, block);

    juce::Random random (0xb1a5);
    // One noise source in ±0.5, with a fixed seed, copied to both channels.
    std::vector<float> input ((size_t) (3 * second));
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    // Half a second after each switch is left before the exact comparisons begin. Bypassed output
    // is measured from 1.5 s to 2 s, and resumed output from 2.5 s to 3 s.
    const int settle = second / 2;
    juce::AudioBuffer<float> buffer (host::processBufferChannels (plugin), block);
    juce::MidiBuffer midi;
    double bypassed = 0.0, resumed = 0.0, outside = 0.0;
    for (int start = 0; start < 3 * second; start += block)
    {
        const int len = juce::jmin (block, 3 * second - start);
        // Bypass is set once per block, so a switch lands on a block boundary. 48000 / 256 =
        // 187.5, so the first bypassed block starts at sample 48128. 96000 is a multiple of 256,
        // so processing resumes exactly at 2 s.
        bypass->setValueNotifyingHost (start >= second && start < 2 * second ? 1.0f : 0.0f);
        buffer.setSize (buffer.getNumChannels(), len, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, len);
        plugin.processBlock (buffer, midi);

        for (int i = 0; i < len; ++i)
        {
            const int t = start + i;
            // dry is the input delayed by the latency, and zero for the first 15 samples. Only
            // channel 0 is examined.
            const float dry = t >= latency ? input[(size_t) (t - latency)] : 0.0f;
            const float out = buffer.getSample (0, i);
            if (t >= second + settle && t < 2 * second)
                bypassed = std::max (bypassed, (double) std::abs (out - dry));
            if (t >= 2 * second + settle)
                resumed = std::max (resumed, (double) std::abs (out - gain * dry));
            // Inside a crossfade the output stays between the two aligned signals.
            const float low = std::min (dry, gain * dry) - 1.0e-4f, high = std::max (dry, gain * dry) + 1.0e-4f;
            // Records how far any sample of the whole three seconds lies outside the band between
            // dry and -6 dB dry, with 1e-4 of slack. Inside the band both differences are
            // negative, so outside stays at 0, and any positive value fails.
            outside = std::max (outside, (double) std::max (low - out, out - high));
        }
    }
    // Bypass and output gain go back to their defaults so the later checks see default settings.
    bypass->setValueNotifyingHost (0.0f);
    outputGain->setValueNotifyingHost (outputGain->getDefaultValue());
    plugin.releaseResources();

    // Bypassed output must match to 1e-6; resumed output is allowed 1e-4.
    const bool ok = bypassed < 1.0e-6 && resumed < 1.0e-4 && outside <= 0.0;
    c.line ("host bypass mid-stream", ok ? juce::String ("input delayed by ") + juce::String (latency) + ", gain back in place"
                                         : "error " + juce::String (bypassed, 7) + " / " + juce::String (resumed, 7) + " / " + juce::String (outside, 7),
            ok);
}

juce::MemoryBlock savedState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block); // also delivers pending parameter changes to the plug-in
    return block;
}

// The plug-in's own chunk inside the host's: the component state, base64 in an XML element.
std::unique_ptr<juce::XmlElement> settingsOf (const juce::MemoryBlock& hostChunk)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    // Returns null when the chunk is not XML or has no IComponent element. The element's text is
    // decoded from base64 and parsed as the plug-in's own binary XML.
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};
    juce::MemoryBlock state;
    state.fromBase64Encoding (component->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock withSettings (const juce::MemoryBlock& hostChunk, const juce::XmlElement& settings)
{
    juce::MemoryBlock state, result;
    juce::AudioProcessor::copyXmlToBinary (settings, state);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    auto* component = head->getChildByName ("IComponent");
    // The old text is removed first, so the element holds only the new state.
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

void checkPrograms (Checker& c, juce::AudioPluginInstance& plugin, const juce::File& bundle, bool verbose)
{
    const int count = plugin.getNumPrograms();
    // Unlike the parameters, the programs must number exactly 16.
    c.line ("programs", juce::String (count) + " in all", count == hostcheck::expectedProgramCount);

    int wrongNames = 0;
    for (int i = 0; i < juce::jmin (count, hostcheck::expectedProgramCount); ++i)
    {
        const auto name = plugin.getProgramName (i);
        if (name != hostcheck::expectedProgramNames[i])
        {
            ++wrongNames;
            c.note ("    program " + juce::String (i) + " is \"" + name + "\", expected \"" + hostcheck::expectedProgramNames[i] + "\"");
        }
        if (verbose)
            std::printf ("    %2d %s\n", i, name.toRawUTF8());
    }
    c.line ("program names", wrongNames == 0 ? "all 16 match" : juce::String (wrongNames) + " differ", wrongNames == 0);

    // "Toms - Gated" turns the gate on at -32 dB with its key filters; "Default"
    // undoes it. Switched through the host's program-change parameter and read
    // from the host's own parameter objects once the plug-in's notification
    // (sent after the host's call has returned) has arrived.
    auto gateSettings = [&plugin] (const juce::String& expected)
    {
        juce::String shown;
        // Pumps messages until the three values read as expected. The string is rebuilt each
        // round, so if the wait ends without a match, the line shows the values last seen.
        host::pumpMessageLoopUntil ([&]
        {
            juce::StringArray values;
            for (auto* p : plugin.getParameters())
                for (const char* name : { "Gate", "Gate Threshold", "Gate Key Low-Pass" })
                    if (p->getName (64) == name)
                        values.add (juce::String (name) + " " + p->getCurrentValueAsText());
            shown = values.joinIntoString (", ");
            return shown == expected;
        });
        return shown;
    };

    const juce::String tomsGate = "Gate On, Gate Threshold -32.0 dB, Gate Key Low-Pass 2.00 kHz";
    // Index 5 is "Toms - Gated" in the expected list.
    plugin.setCurrentProgram (5);
    const auto toms = gateSettings (tomsGate);
    // Passes only when the plug-in reports program 5 and the host's parameters show its gate
    // settings.
    c.line ("program 5 switches", toms, plugin.getCurrentProgram() == 5 && toms == tomsGate);

    const juce::String defaultGate = "Gate Off, Gate Threshold -45.0 dB, Gate Key Low-Pass Off";
    // Index 0 is "Default".
    plugin.setCurrentProgram (0);
    const auto defaults = gateSettings (defaultGate);
    c.line ("program 0 switches back", defaults, plugin.getCurrentProgram() == 0 && defaults == defaultGate);

    // All 70 as the host holds them, against a second instance given the state the
    // first one saves (a restore, after which a host re-reads every value).
    plugin.setCurrentProgram (14);
    // Program 14 is "Console Bus - Analogue". Pumping lets its parameter notifications reach the
    // host's objects before the state is saved.
    host::pumpMessageLoop();
    juce::PluginDescription description;
    juce::String error;
    // A second instance of the same bundle serves as the reference. If it fails to load, differing
    // stays at 70 and the line fails.
    auto reference = host::loadVst3 (bundle, 48000.0, 512, description, error);
    int differing = hostcheck::expectedParameterCount;
    if (reference != nullptr)
    {
        // savedState also delivers pending changes, so the saved state holds program 14 as the
        // plug-in has applied it.
        const auto saved = savedState (plugin);
        reference->setStateInformation (saved.getData(), (int) saved.getSize());
        auto countDiffering = [&]
        {
            int total = 0;
            for (int i = 0; i < hostcheck::expectedParameterCount; ++i)
                total += plugin.getParameters()[i]->getValue() != reference->getParameters()[i]->getValue() ? 1 : 0;
            return total;
        };
        // Waits for the two instances to agree. The differences are then counted again, so each
        // one that remains is printed.
        host::pumpMessageLoopUntil ([&] { return countDiffering() == 0; });
        differing = 0;
        for (int i = 0; i < hostcheck::expectedParameterCount; ++i)
        {
            auto* shown = plugin.getParameters()[i];
            auto* restored = reference->getParameters()[i];
            if (shown->getValue() != restored->getValue())
            {
                ++differing;
                c.note ("    " + shown->getName (64) + ": the host shows " + shown->getCurrentValueAsText() + ", the program has "
                        + restored->getCurrentValueAsText());
            }
        }
    }
    c.line ("program 14: host's values", differing == 0 ? "all 70 match" : juce::String (differing) + " differ", differing == 0);
    // Program 0 is set again, so the plug-in is left on "Default" for the editor checks.
    plugin.setCurrentProgram (0);
    host::pumpMessageLoop();
}

void checkStateRoundTrip (Checker& c, const juce::File& bundle)
{
    juce::PluginDescription description;
    juce::String error;
    // Two fresh instances are loaded, so the extreme settings below never reach the instance the
    // other checks use.
    auto first = host::loadVst3 (bundle, 48000.0, 512, description, error);
    auto second = host::loadVst3 (bundle, 48000.0, 512, description, error);
    if (first == nullptr || second == nullptr)
    {
        c.line ("state round trip", "could not load two instances", false);
        return;
    }

    // Every parameter at the end of its range away from its default (a legal value
    // of every kind of parameter), then what only the state carries: the module
    // order, a program index, a preset name, slot B with A filed.
    const auto& params = first->getParameters();
    for (int i = 0; i < juce::jmin (params.size(), hostcheck::expectedParameterCount); ++i)
        params[i]->setValueNotifyingHost (params[i]->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    // The saved chunk is unwrapped so that attributes only the state carries can be added. With no
    // settings inside, the check ends on one failed line.
    auto settings = settingsOf (savedState (*first));
    if (settings == nullptr)
    {
        c.line ("state round trip", "no settings in the saved state", false);
        return;
    }
    // Slot A is a copy of the current settings with order 012345, filed under OTHER_SLOT while
    // slot 1, B, is the active one. Its order is checked after the round trip.
    auto slotA = std::make_unique<juce::XmlElement> (*settings);
    slotA->setAttribute ("order", "012345");
    settings->setAttribute ("order", "352014");
    settings->setAttribute ("program", 13);
    settings->setAttribute ("presetName", "Host Check");
    settings->setAttribute ("slot", 1);
    settings->createNewChildElement ("OTHER_SLOT")->addChildElement (slotA.release());
    // A fresh host chunk has its inner state replaced and is loaded into the first instance, so
    // the plug-in itself parses the injected attributes.
    const auto injected = withSettings (savedState (*first), *settings);
    first->setStateInformation (injected.getData(), (int) injected.getSize());

    // Saved from the first instance after that load, so it holds what the plug-in kept of the
    // injection.
    const auto saved = savedState (*first);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto resaved = savedState (*second);

    // Compares exact normalised values over the first 70 parameters of the two instances.
    int differing = 0;
    for (int i = 0; i < hostcheck::expectedParameterCount; ++i)
    {
        auto* a = first->getParameters()[i];
        auto* b = second->getParameters()[i];
        if (a->getValue() != b->getValue())
        {
            ++differing;
            c.note ("    " + a->getName (64) + ": " + a->getCurrentValueAsText() + " saved, " + b->getCurrentValueAsText() + " restored");
        }
    }
    c.line ("state: parameters", differing == 0 ? "all 70 restored" : juce::String (differing) + " differ", differing == 0);

    auto restored = settingsOf (resaved);
    const bool haveSettings = restored != nullptr;
    auto* other = haveSettings ? restored->getChildByName ("OTHER_SLOT") : nullptr;
    const auto seen = haveSettings ? "order " + restored->getStringAttribute ("order") + ", program "
                                         + restored->getStringAttribute ("program") + ", \""
                                         + restored->getStringAttribute ("presetName") + "\", slot "
                                         + restored->getStringAttribute ("slot")
                                   : juce::String ("no settings");
    // Order, program, name and slot must all survive the plug-in's own load and re-save, and the
    // second instance must report program 13.
    c.line ("state: order/program", seen, seen == "order 352014, program 13, \"Host Check\", slot 1" && second->getCurrentProgram() == 13);
    c.line ("state: other slot", other != nullptr && other->getFirstChildElement() != nullptr ? "restored" : "missing",
            other != nullptr && other->getFirstChildElement() != nullptr
                && other->getFirstChildElement()->getStringAttribute ("order") == "012345");
    // The second instance must save the same bytes it was loaded from, so a load followed by a
    // save loses or reorders nothing.
    c.line ("state: re-saved", resaved == saved ? "byte-identical" : "differs", resaved == saved);
}

// Parts of the editor's layout (1440 x 780, scaled as a whole to the window)
// that the screen checks look at.
namespace layout
{
// Positions are in the editor's 1440-wide design. changedPixels and isPlain scale them by picture
// width / 1440, so in a picture 1296 pixels wide the status line starts at 994 × 0.9 = 894.6.
constexpr float width = 1440.0f;
const juce::Rectangle<float> statusLine{994.0f, 4.0f, 434.0f, 38.0f};
const juce::Rectangle<float> vuMeters{1028.0f, 106.0f, 330.0f, 284.0f};
const juce::Rectangle<float> levelMeters{1366.0f, 110.0f, 62.0f, 276.0f};
const juce::Rectangle<float> pages{148.0f, 430.0f, 1124.0f, 338.0f}; // the sections a page switch replaces
// A point inside the COLOUR & CONSOLE page pill. It is scaled to the editor's size before the
// click.
const juce::Point<float> colourConsolePill{364.0f, 410.0f};
} // namespace layout

// A changed text or meter alters hundreds of pixels; a few stray ones are not a change.
constexpr int minimumChangedPixels = 12;

// The editor's window as it is on the screen (empty where the screen cannot be read).
juce::Image readEditorFromScreen (juce::Component& editor)
{
    // The screen is read in physical pixels, so the logical bounds are converted first. On a
    // display scaled 2×, the picture is twice the editor's logical size.
    const auto area = juce::Desktop::getInstance().getDisplays().logicalToPhysical (editor.getScreenBounds());
    std::vector<std::uint32_t> pixels;
    if (!hostcheck::readScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
        return {};
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            data.setPixelColour (x, y, juce::Colour (pixels[(size_t)y * (size_t)area.getWidth() + (size_t)x]));
    return image;
}

// The pixels of one part of the editor that differ between two pictures of it.
int changedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> part)
{
    // Returns 0 when either picture is invalid or the two sizes differ.
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return 0;
    // The part is scaled from the 1440 design to the picture's width, rounded outward to whole
    // pixels and clipped to the picture.
    const auto area = (part * ((float)a.getWidth() / layout::width)).getSmallestIntegerContainer().getIntersection (a.getBounds());
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // A pixel counts when its red, green and blue differences add up to more than 12 out
            // of a possible 765, so faint shading shifts are ignored.
            if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 12)
                ++changed;
        }
    return changed;
}

// True when one part of a picture is all of one colour (nothing drawn there).
bool isPlain (const juce::Image& picture, juce::Rectangle<float> part)
{
    const auto area =
        (part * ((float)picture.getWidth() / layout::width)).getSmallestIntegerContainer().getIntersection (picture.getBounds());
    // A part lying wholly outside the picture counts as plain.
    if (area.isEmpty())
        return true;
    const auto first = picture.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (picture.getPixelAt (x, y) != first)
                return false;
    return true;
}

void savePicture (const juce::File& folder, const char* name, const juce::Image& picture)
{
    // Nothing is written without a folder or a valid picture, or when the folder cannot be
    // created. An existing file is deleted first, because FileOutputStream would otherwise append
    // to it.
    if (folder == juce::File() || !picture.isValid() || !folder.createDirectory())
        return;
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out))
        std::printf ("  picture of the screen: %s\n", file.getFullPathName().toRawUTF8());
}

// What the user sees follows the editor's state: a click on the page pill
// "COLOUR & CONSOLE" brings the other sections to the screen, and when the host
// switches the plug-in to Analogue and the audio to silence, the status line
// and both meters change there. The pixels are read from the screen, not
// painted afresh for the check, so an editor whose repaints never reach the
// screen fails; each step waits for at most five seconds of audio.
void checkEditorOnScreen (Checker& c, juce::AudioPluginInstance& plugin, juce::Component& editor, const std::function<void (int)>& runFor,
                          float& level, const juce::File& pictures)
{
    // When a first reading fails, the screen cannot be read here, so the check is noted and
    // skipped rather than failed.
    if (!readEditorFromScreen (editor).isValid())
    {
        c.note ("editor on screen: the screen is not read on this system");
        return;
    }

    // Each try runs 100 ms of audio and messages, then reads the screen, for up to 50 tries (five
    // seconds). The pair holds whether the test passed and the last picture read.
    const auto waitForScreen = [&] (const std::function<bool (const juce::Image&)>& shows)
    {
        juce::Image now;
        for (int step = 0; step < 50; ++step)
        {
            runFor (100);
            now = readEditorFromScreen (editor);
            if (shows (now))
                return std::make_pair (true, now);
        }
        return std::make_pair (false, now);
    };

    // The picture to compare with: the sections drawn (not a window still empty,
    // which any first paint would change) and the same in two readings in a row.
    juce::Image previous;
    const auto steady = waitForScreen (
        [&] (const juce::Image& now)
        {
            // Needs two readings in a row with no change in the pages area and something drawn
            // there. The first try only records a picture.
            const bool same = previous.isValid() && changedPixels (previous, now, layout::pages) == 0 && !isPlain (now, layout::pages);
            previous = now;
            return same;
        });
    const bool shown = steady.first;
    const juce::Image settled = steady.second;
    c.line ("editor: shown on screen", shown ? "yes" : "no steady picture of the sections in 5 s", shown);
    if (!shown)
        return;
    savePicture (pictures, "editor-1x-eq-dynamics.png", settled);

    // Maps the pill from design coordinates to the editor's current size, then to physical pixels.
    // At 1296 wide the pill lies 327.6, 369 from the editor's top-left corner.
    const auto scale = (float)editor.getWidth() / layout::width;
    const auto pill = juce::Desktop::getInstance()
                          .getDisplays()
                          .logicalToPhysical (editor.getScreenPosition().toFloat() + layout::colourConsolePill * scale)
                          .roundToInt();
    // Move, press and release, with 50 ms of running between them. clicked stays true only if all
    // three sends succeeded.
    bool clicked = hostcheck::sendMouse (hostcheck::Mouse::move, pill.x, pill.y);
    runFor (50);
    clicked = hostcheck::sendMouse (hostcheck::Mouse::press, pill.x, pill.y) && clicked;
    runFor (50);
    clicked = hostcheck::sendMouse (hostcheck::Mouse::release, pill.x, pill.y) && clicked;
    // Off the window, so that no tooltip or hover comes into the pictures.
    const auto away = juce::Desktop::getInstance().getDisplays().logicalToPhysical (editor.getScreenBounds().getBottomRight() +
                                                                                    juce::Point<int> (40, 40));
    hostcheck::sendMouse (hostcheck::Mouse::move, away.x, away.y);
    // The page switch counts once the pages area differs from the settled picture by at least 12
    // pixels.
    const bool switched =
        waitForScreen ([&] (const juce::Image& now) { return changedPixels (settled, now, layout::pages) >= minimumChangedPixels; }).first;
    c.line ("editor: page on screen",
            !clicked   ? "click not sent"
            : switched ? "switched"
                       : "unchanged 5 s after the click",
            clicked && switched);

    // Found by its display name, with the last match kept.
    juce::AudioProcessorParameter* mode = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == "Mode")
            mode = p;
    if (mode == nullptr)
    {
        c.line ("editor: state on screen", "no Mode parameter", false);
        return;
    }
    const auto before = readEditorFromScreen (editor);
    const float previousMode = mode->getValue();
    // Mode goes to its top normalised value, and level 0 makes runFor feed silence. The status
    // line, VU meters and level bars must each then change by 12 pixels or more.
    mode->setValueNotifyingHost (1.0f);
    level = 0.0f;
    int status = 0, vu = 0, bars = 0;
    const auto [changed, afterChange] = waitForScreen (
        [&] (const juce::Image& now)
        {
            status = changedPixels (before, now, layout::statusLine);
            vu = changedPixels (before, now, layout::vuMeters);
            bars = changedPixels (before, now, layout::levelMeters);
            return status >= minimumChangedPixels && vu >= minimumChangedPixels && bars >= minimumChangedPixels;
        });
    c.line ("editor: state on screen",
            changed ? juce::String ("status line and meters changed")
                    : "pixels changed 5 s later: status " + juce::String (status) + ", VU " + juce::String (vu) + ", bars " +
                          juce::String (bars),
            changed);
    savePicture (pictures, "editor-1x-colour-console.png", afterChange);

    // Mode and level are set back, so the resize rounds run with the earlier setting and audio.
    mode->setValueNotifyingHost (previousMode);
    level = 0.3f;
}

// A DAW's window around the editor: opaque, as a DAW's is (a window that is not
// would be a layered one on Windows, which shows no child window).
struct HostWindow : juce::Component
{
    HostWindow() : juce::Component ("host window") { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// The editor as a DAW shows it: in a top-level window, ticking for a second while
// audio runs, what it shows on the screen following its state (where the
// screen can be read), resized by the host to the limits and beyond (the
// plug-in constrains each size), then closed and opened again ten times.
// With a folder for pictures, what the screen showed is kept there as PNGs.
void checkEditor (Checker& c, juce::AudioPluginInstance& plugin, const juce::File& pictures)
{
    // Prepared once for all ten rounds. runFor shares the buffer, phase and level with
    // checkEditorOnScreen, which changes level through its reference.
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (host::processBufferChannels (plugin), 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    float level = 0.3f;
    // Runs for wall-clock time, not a sample count. Each pass processes one block of sine, pumps
    // messages and sleeps 10 ms. The phase step of 0.06 per sample at 48 kHz gives about 458 Hz.
    const std::function<void (int)> runFor = [&] (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.06)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, level * (float)std::sin (phase));
            plugin.processBlock (buffer, midi);
            host::pumpMessageLoop();
            juce::Thread::sleep (10);
        }
    };

    int opened = 0;
    juce::String sizes;
    bool sizesOk = true;
    for (int round = 0; round < 10; ++round)
    {
        // Each round deletes its editor, so every round creates a fresh one. A null editor ends
        // the rounds, and opened then falls short of 10.
        auto* editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            break;
        ++opened;
        HostWindow window;
        window.addAndMakeVisible (editor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        window.setVisible (true);
        if (round == 0)
        {
            sizes << editor->getWidth() << "x" << editor->getHeight();
            // The first size must be 1296 × 702, which is 0.9 of the 1440 × 780 design.
            sizesOk = editor->getWidth() == 1296 && editor->getHeight() == 702;
            runFor (1000);
            checkEditorOnScreen (c, plugin, *editor, runFor, level, pictures);
            // Sizes the plug-in must constrain: 1 × 1 becomes 720 × 390, 100000 × 100000 becomes
            // 2880 × 1560, 2000 × 700 must keep the 1440:780 shape, and 1440 × 780 is kept as
            // asked.
            const struct
            {
                int w, h, expectW, expectH;
                const char* picture;
            } asked[] = {
                {1, 1, 720, 390, nullptr},
                {100000, 100000, 2880, 1560, "editor-2x-colour-console.png"},
                {2000, 700, -1, -1, nullptr},
                {1440, 780, 1440, 780, "editor-1440x780-colour-console.png"},
            };
            for (const auto& a : asked)
            {
                editor->setSize (a.w, a.h);
                // As a DAW does, the window follows the editor's size.
                window.setSize (editor->getWidth(), editor->getHeight());
                runFor (50);
                sizes << " " << editor->getWidth() << "x" << editor->getHeight();
                // Cases marked -1 check only the aspect ratio, 1440 / 780 ≈ 1.846, within 0.01.
                // jmax keeps a zero height from dividing by zero.
                if (a.expectW > 0)
                    sizesOk = sizesOk && editor->getWidth() == a.expectW && editor->getHeight() == a.expectH;
                else
                    sizesOk = sizesOk && std::abs ((double) editor->getWidth() / juce::jmax (1, editor->getHeight()) - 1440.0 / 780.0) < 0.01;
                if (a.picture != nullptr && pictures != juce::File())
                {
                    // Above the editor at its new size (on the window's title bar), so that
                    // no tooltip comes into the picture.
                    const auto above = juce::Desktop::getInstance().getDisplays().logicalToPhysical (
                        editor->getScreenPosition() + juce::Point<int> (editor->getWidth() / 2, -8));
                    // jmax keeps the pointer on the screen when the editor's top is within 8
                    // pixels of the screen's top edge.
                    hostcheck::sendMouse (hostcheck::Mouse::move, above.x, juce::jmax (0, above.y));
                    runFor (1000);
                    savePicture (pictures, a.picture, readEditorFromScreen (*editor));
                }
            }
        }
        else
        {
            // Later rounds show the editor for only 60 ms before closing it.
            runFor (60);
        }
        // The editor is taken out of the window before it is deleted. The window goes out of scope
        // at the end of the round.
        window.removeChildComponent (editor);
        delete editor;
        host::pumpMessageLoop();
    }
    c.line ("editor: window sizes", sizes, sizesOk);
    // Passes only when all ten rounds opened an editor and none is left active on the plug-in.
    c.line ("editor: opened and closed", juce::String (opened) + " times", opened == 10 && plugin.getActiveEditor() == nullptr);
    plugin.releaseResources();
}

int run (const juce::File& bundle, bool verbose, bool editor, const juce::File& pictures)
{
    std::printf ("Orvane host check: %s\n", bundle.getFullPathName().toRawUTF8());

    juce::PluginDescription description;
    juce::String error;
    // One instance, loaded at 48 kHz with 512-sample blocks, serves every check except the state
    // round trip, which loads its own two. A failed load exits with 1 before any check runs.
    auto plugin = host::loadVst3 (bundle, 48000.0, 512, description, error);
    if (plugin == nullptr)
    {
        std::printf ("  could not load the plug-in: %s\nRESULT: FAILED\n", error.toRawUTF8());
        return 1;
    }

    Checker c;
    checkIdentity (c, *plugin);
    checkParameters (c, *plugin, verbose);
    checkLayouts (c, *plugin);
    checkTiming (c, *plugin);
    checkDelayIdentity (c, *plugin);
    checkHostBypass (c, *plugin);
    checkPrograms (c, *plugin, bundle, verbose);
    checkStateRoundTrip (c, bundle);
    if (editor)
        checkEditor (c, *plugin, pictures);

    // The instance is destroyed here, while the GUI initialiser in main is still alive.
    plugin.reset();
    if (c.failures == 0)
        std::printf ("RESULT: all checks passed\n");
    else
        std::printf ("RESULT: %d check(s) FAILED\n", c.failures);
    // Exits 0 only when no line failed, and 1 otherwise.
    return c.failures == 0 ? 0 : 1;
}

} // namespace

int main (int argc, char* argv[])
{
    // The GUI initialiser lives until main returns, so every plug-in instance and editor is
    // destroyed before it.
    juce::ScopedJuceInitialiser_GUI juce;
    orvane::quietXErrors();

    juce::String path;
    bool verbose = false, editor = false;
    juce::File pictures;
    // Any argument that is not an option is taken as the bundle path, and the last one wins. A
    // --pictures with nothing after it is taken as the path. Relative paths are resolved against
    // the working directory.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--verbose" || arg == "-v")
            verbose = true;
        else if (arg == "--editor")
            editor = true;
        else if (arg == "--pictures" && i + 1 < argc)
            pictures = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            path = arg;
    }

    if (path.isNotEmpty())
        return run (juce::File::getCurrentWorkingDirectory().getChildFile (path), verbose, editor, pictures);

    // Without a path, the bundle where hosts look for it: the framework's list of
    // VST3 folders (on Windows %CommonProgramFiles%\VST3 among them), first found.
    const auto folders = juce::VST3PluginFormat().getDefaultLocationsToSearch();
    // Folders are tried in the framework's order, and the first one holding an Orvane.vst3
    // directory is used. Exit code 2 marks that no bundle was found, as distinct from 1 for failed
    // checks.
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto bundle = folders[i].getChildFile ("Orvane.vst3");
        if (bundle.isDirectory())
        {
            std::printf ("found %s in the VST3 folders hosts search\n", bundle.getFullPathName().toRawUTF8());
            return run (bundle, verbose, editor, pictures);
        }
    }
    std::fprintf (stderr,
                  "usage: orvane-hostcheck [--verbose] [--editor [--pictures FOLDER]] [PATH/TO/Orvane.vst3]\n"
                  "no Orvane.vst3 in the VST3 folders hosts search: %s\n",
                  folders.toString().toRawUTF8());
    return 2;
}
