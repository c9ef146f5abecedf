/*
 * Drives the plug-in through the fixture's hosted instance to check its programs, the saving and
 * restoring of its state, and its rejection of bad chunks. The helpers unpack the host's chunk in
 * two layers. The outer XML comes from getXmlFromBinary. Its IComponent child's text is decoded
 * from base64, and that binary is parsed again as the plug-in's settings XML. withSettings runs
 * the same path backwards to build a chunk a host could hand back. Each test sets parameters,
 * pumps the message loop so the asynchronous notifications arrive, and then compares parameter
 * texts, program indices or whole saved chunks.
 */
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::test
{

namespace
{
    // The host's chunk wraps the plug-in's component state (base64 inside an XML
    // element); the plug-in's own chunk leads that state.
    std::unique_ptr<juce::XmlElement> hostXml (const juce::MemoryBlock& hostChunk)
    {
        // Returns null when the bytes are not a block that copyXmlToBinary wrote.
        return juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    }

    juce::MemoryBlock componentState (const juce::MemoryBlock& hostChunk)
    {
        // Stays empty when the chunk has no XML or no IComponent child, so settingsXml then has
        // nothing to parse and returns null.
        juce::MemoryBlock state;
        if (auto xml = hostXml (hostChunk))
            if (auto* component = xml->getChildByName ("IComponent"))
                state.fromBase64Encoding (component->getAllSubText());
        return state;
    }

    std::unique_ptr<juce::XmlElement> settingsXml (const juce::MemoryBlock& hostChunk)
    {
        // Second layer: the decoded component state is itself a copyXmlToBinary block. An empty
        // state yields null, which the tests catch with ASSERT_NE before dereferencing.
        const auto state = componentState (hostChunk);
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    // The host chunk with the plug-in's settings replaced.
    juce::MemoryBlock withSettings (const juce::MemoryBlock& hostChunk, const juce::XmlElement& settings)
    {
        // The settings are encoded the same way the plug-in encodes them, so the result reads back
        // through settingsXml.
        juce::MemoryBlock inner;
        juce::AudioProcessor::copyXmlToBinary (settings, inner);
        auto xml = hostXml (hostChunk);
        // The old text is removed first. Adding without deleting would leave two base64 runs,
        // which getAllSubText would join into one undecodable text.
        xml->getChildByName ("IComponent")->deleteAllTextElements();
        xml->getChildByName ("IComponent")->addTextElement (inner.toBase64Encoding());
        juce::MemoryBlock result;
        // Re-wrapped in the outer binary layer, so setStateInformation gets the same shape the
        // host saved.
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    juce::MemoryBlock save (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    }

    // What the host shows for the 70 parameters.
    juce::StringArray hostTexts (juce::AudioPluginInstance& plugin)
    {
        juce::StringArray texts;
        const auto& params = plugin.getParameters();
        // Capped at 70, so a plug-in with fewer parameters gives a shorter list rather than an
        // out-of-range read. Each entry is the name and the shown value, e.g. "Compressor
        // Threshold -27.0 dB".
        for (int i = 0; i < juce::jmin (70, params.size()); ++i)
            texts.add (params[i]->getName (64) + " " + params[i]->getCurrentValueAsText());
        return texts;
    }
} // namespace

using HostState = HostedPlugin;

// A program change by the host, through the program-change parameter: once the
// plug-in's notification has arrived the host's own parameter objects show the program.
TEST_F (HostState, SixteenProgramsAndSwitchingChangesTheParameters)
{
    ASSERT_EQ (plugin->getNumPrograms(), 16);
    EXPECT_EQ (plugin->getProgramName (0), "Default");
    EXPECT_EQ (plugin->getProgramName (5), "Toms - Gated");
    EXPECT_EQ (plugin->getProgramName (15), "Analogue Desk Only");

    // Moved off the values program 5 sets (it wants Compressor Off and a -32 dB threshold), so the
    // later checks can only pass if the program change overwrote them.
    setParameter ("Compressor", "On");
    setParameter ("Gate Threshold", -60.0f);
    // Lets these notifications arrive before the program change, so none can land after it and
    // undo it.
    pumpMessageLoop();

    // The change reaches the host's parameter objects only through the plug-in's notification,
    // hence the wait on the shown text rather than an immediate check.
    plugin->setCurrentProgram (5);
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return parameterNamed ("Gate Threshold")->getCurrentValueAsText() == "-32.0 dB"; }));
    EXPECT_EQ (plugin->getCurrentProgram(), 5);
    EXPECT_EQ (parameterNamed ("Gate")->getCurrentValueAsText(), "On");
    EXPECT_EQ (parameterNamed ("Gate Threshold")->getCurrentValueAsText(), "-32.0 dB");
    EXPECT_EQ (parameterNamed ("Gate Key Low-Pass")->getCurrentValueAsText(), "2.00 kHz");
    EXPECT_EQ (parameterNamed ("Compressor")->getCurrentValueAsText(), "Off");
    // The saved settings carry both the program's name and its index as attributes.
    auto toms = settingsXml (save (*plugin));
    ASSERT_NE (toms, nullptr);
    EXPECT_EQ (toms->getStringAttribute ("presetName"), "Toms - Gated");
    EXPECT_EQ (toms->getStringAttribute ("program"), "5");

    // Switching back to program 0 must also reset values, e.g. Gate back to Off and Gate Key
    // Low-Pass back to Off.
    plugin->setCurrentProgram (0);
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return parameterNamed ("Gate Threshold")->getCurrentValueAsText() == "-45.0 dB"; }));
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_EQ (parameterNamed ("Gate")->getCurrentValueAsText(), "Off");
    EXPECT_EQ (parameterNamed ("Gate Threshold")->getCurrentValueAsText(), "-45.0 dB");
    EXPECT_EQ (parameterNamed ("Gate Key Low-Pass")->getCurrentValueAsText(), "Off");
}

// Every one of the 70 parameters as the host holds it, after a host program change
// and the plug-in's notification, against the program's table: listed values
// read through the plug-in's own text parser, everything else at its default.
TEST_F (HostState, HostProgramChangeShowsEveryParameterOfTheProgram)
{
    // A program index and the parameters it sets, as name and text; every parameter not listed
    // must be at its default.
    struct Program
    {
        int index;
        std::vector<std::pair<const char*, const char*>> values;
    };
    // Program 0 lists nothing, so all 70 parameters must come back to their defaults.
    const Program programs[] = {
        { 5, { { "High-Pass", "50" }, { "Gate", "On" }, { "Gate Threshold", "-32" }, { "Gate Range", "40" },
               { "Gate Attack", "0.2" }, { "Gate Hold", "80" }, { "Gate Release", "300" }, { "Gate Key High-Pass", "60" },
               { "Gate Key Low-Pass", "2000" }, { "EQ LMF Freq", "400" }, { "EQ LMF Gain", "-4" }, { "EQ HMF Freq", "4000" },
               { "EQ HMF Gain", "2" } } },
        { 14, { { "Mode", "Analogue" }, { "Console", "British" }, { "Console Drive", "40" }, { "Console Noise", "-100" },
                { "High-Pass", "25" }, { "Compressor", "On" }, { "Compressor Threshold", "-18" }, { "Compressor Ratio", "2" },
                { "Compressor Attack", "10" }, { "Compressor Auto Release", "On" }, { "Compressor Makeup", "1" },
                { "EQ HF Freq", "12000" }, { "EQ HF Gain", "1" } } },
        { 0, {} },
    };

    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 70);
    // For each program: push every parameter away from its default (a default of 0.2 goes to 1.0,
    // one of 0.8 to 0.0), switch programs, wait, then compare all 70.
    for (const auto& program : programs)
    {
        // Everything away from its default first, so that nothing matches by accident.
        for (int i = 0; i < 70; ++i)
            params[i]->setValueNotifyingHost (params[i]->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
        // Lets those changes reach the plug-in before the switch, so none of them overrides the
        // program afterwards.
        pumpMessageLoop();

        plugin->setCurrentProgram (program.index);

        // The expected normalised value is the default, unless the program lists the parameter;
        // then its text goes through the plug-in's own getValueForText, so a listed "-32" is
        // compared in the plug-in's normalised scale.
        auto expectedValue = [&program] (juce::AudioProcessorParameter* p)
        {
            float expected = p->getDefaultValue();
            for (const auto& [name, text] : program.values)
                if (p->getName (64) == name)
                    expected = p->getValueForText (text);
            return expected;
        };
        auto countDiffering = [&]
        {
            int count = 0;
            for (int i = 0; i < 70; ++i)
                count += std::abs (params[i]->getValue() - expectedValue (params[i])) > 1.0e-5f ? 1 : 0;
            return count;
        };
        // The result is ignored on purpose: if the wait times out, the loop below reports each
        // differing parameter by name and value.
        pumpMessageLoopUntil ([&] { return countDiffering() == 0; });

        int differing = 0;
        for (int i = 0; i < 70; ++i)
        {
            auto* p = params[i];
            const float expected = expectedValue (p);
            if (std::abs (p->getValue() - expected) > 1.0e-5f)
            {
                ++differing;
                ADD_FAILURE() << "program " << program.index << ": " << p->getName (64) << " shows "
                              << p->getCurrentValueAsText() << " (" << p->getValue() << "), expected " << expected;
            }
        }
        EXPECT_EQ (differing, 0);
        // The program index must follow the switch as well.
        EXPECT_EQ (plugin->getCurrentProgram(), program.index);
    }
}

// A switch a host sets to an in-between value holds exactly 0 or 1, and a restore
// brings back exactly what was saved, whatever the switch held in between.
TEST_F (HostState, SwitchesComeBackExactlyAfterARestore)
{
    std::vector<juce::AudioProcessorParameter*> switches;
    // Switches are found by their texts at the two ends of the range: Off at 0 and On at 1.
    for (int k = 0; k < 70; ++k)
        if (auto* p = plugin->getParameters()[k]; p->getText (0.0f, 16) == "Off" && p->getText (1.0f, 16) == "On")
            switches.push_back (p);
    // Exactly 13 such switches are expected among the first 70 parameters.
    ASSERT_EQ (switches.size(), 13u);

    for (const float stored : { 0.3f, 0.7f })
    {
        // 0.3 must snap to 0 and 0.7 to 1.
        const float exact = stored < 0.5f ? 0.0f : 1.0f;
        for (auto* p : switches)
            p->setValueNotifyingHost (stored);
        pumpMessageLoop();
        const auto saved = save (*plugin);

        // Everything changed: the switches alternately to the same side and to the other.
        int i = 0;
        for (int k = 0; k < 70; ++k)
        {
            auto* p = plugin->getParameters()[k];
            // Each parameter is pushed across the middle, below 0.5 to 0.9 and otherwise to 0.1,
            // so the restore has something to undo everywhere.
            p->setValueNotifyingHost (p->getValue() < 0.5f ? 0.9f : 0.1f);
        }
        // Even switches get an off-centre value on the saved side (0.1 for a saved 0, 0.9 for a
        // saved 1); odd ones get the other side exactly. The restore must overwrite both kinds.
        for (auto* p : switches)
            p->setValueNotifyingHost ((i++ % 2) == 0 ? (exact == 0.0f ? 0.1f : 0.9f) : 1.0f - exact);
        pumpMessageLoop();

        // After the restore each switch must hold exactly 0 or 1, compared with EXPECT_EQ rather
        // than a tolerance.
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        pumpMessageLoop();
        for (auto* p : switches)
            EXPECT_EQ (p->getValue(), exact) << p->getName (64).toStdString() << " set to " << stored;
        // A second save equal byte for byte shows that nothing else drifted.
        EXPECT_TRUE (save (*plugin) == saved) << "set to " << stored;
    }
}

// Round trip through a second instance loaded fresh: whatever the first shows and saves after an
// injected state, the second must show and save identically.
TEST_F (HostState, StateRestoredIntoAFreshInstanceComesBackWhole)
{
    // Settings a host could only have stored: slot B active with A filed, an
    // order, a program index and a user preset name.
    setParameter ("Input Trim", 3.5f);
    setParameter ("Compressor", "On");
    setParameter ("Compressor Threshold", -27.0f);
    setParameter ("EQ HMF Gain", -4.5f);
    setParameter ("Mode", "Analogue");
    auto settings = settingsXml (save (*plugin));
    ASSERT_NE (settings, nullptr);
    // A copy of the current settings with its own order, filed below as the inactive slot.
    auto slotA = std::make_unique<juce::XmlElement> (*settings);
    slotA->setAttribute ("order", "012345");
    settings->setAttribute ("order", "453120");
    settings->setAttribute ("program", 11);
    // A name with a non-ASCII character checks that text survives both encoding layers.
    settings->setAttribute ("presetName", juce::String::fromUTF8 ("Voice \xe2\x80\x93 Take 3?"));
    settings->setAttribute ("slot", 1);
    settings->createNewChildElement ("OTHER_SLOT")->addChildElement (slotA.release());
    // Injected as a host would do it: the edited settings are repacked into a chunk the plug-in
    // itself saved, then restored.
    const auto injected = withSettings (save (*plugin), *settings);
    plugin->setStateInformation (injected.getData(), (int) injected.getSize());

    // The reference: what the first instance saves and shows after taking the injected state.
    const auto saved = save (*plugin);
    const auto texts = hostTexts (*plugin);

    juce::PluginDescription description;
    juce::String error;
    // A second instance from the same bundle; error carries the reason if loading fails.
    auto fresh = host::loadVst3 (bundle(), 48000.0, 512, description, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (hostTexts (*fresh), texts);
    // Guards against both instances agreeing on a wrong value: the set threshold must actually
    // show.
    EXPECT_TRUE (texts.contains ("Compressor Threshold -27.0 dB")) << texts.joinIntoString (", ");
    EXPECT_EQ (fresh->getCurrentProgram(), 11);
    const auto resaved = save (*fresh);
    EXPECT_TRUE (resaved == saved) << "the restored instance saves a different chunk";

    auto restored = settingsXml (resaved);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("order"), "453120");
    EXPECT_EQ (restored->getStringAttribute ("program"), "11");
    EXPECT_EQ (restored->getStringAttribute ("presetName"), juce::String::fromUTF8 ("Voice \xe2\x80\x93 Take 3?"));
    EXPECT_EQ (restored->getStringAttribute ("slot"), "1");
    auto* other = restored->getChildByName ("OTHER_SLOT");
    ASSERT_NE (other, nullptr);
    ASSERT_NE (other->getFirstChildElement(), nullptr);
    EXPECT_EQ (other->getFirstChildElement()->getStringAttribute ("order"), "012345");

    // The parameter at index 5 is checked by name first, so a reordering shows as a name mismatch
    // rather than a puzzling value.
    auto* trim = fresh->getParameters()[5];
    EXPECT_EQ (trim->getName (64), "Input Trim");
    EXPECT_EQ (trim->getCurrentValueAsText(), "+3.5 dB");
    fresh->releaseResources();
}

// Two bad chunks, one with the settings cut in half and one with the settings under an unknown
// tag, must each leave the plug-in as it was.
TEST_F (HostState, CorruptChunksThroughTheHostChangeNothing)
{
    setParameter ("De-Esser Threshold", -37.0f);
    const auto good = save (*plugin);
    auto settings = settingsXml (good);
    ASSERT_NE (settings, nullptr);

    juce::MemoryBlock truncatedInner;
    juce::AudioProcessor::copyXmlToBinary (*settings, truncatedInner);
    // Halved after encoding, so the inner block is a cut-off prefix of a real settings block.
    truncatedInner.setSize (truncatedInner.getSize() / 2);
    auto truncated = hostXml (good);
    truncated->getChildByName ("IComponent")->deleteAllTextElements();
    truncated->getChildByName ("IComponent")->addTextElement (truncatedInner.toBase64Encoding());
    juce::MemoryBlock truncatedChunk;
    juce::AudioProcessor::copyXmlToBinary (*truncated, truncatedChunk);

    // A renamed root tag gives well-formed XML that the plug-in must not take as its settings.
    settings->setTagName ("Foreign");
    for (const auto& chunk : { truncatedChunk, withSettings (good, *settings) })
    {
        plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (parameterNamed ("De-Esser Threshold")->getCurrentValueAsText(), "-37.0 dB");
        // A whole save comparing equal shows that no part of the state changed, not just the one
        // parameter checked above.
        EXPECT_TRUE (save (*plugin) == good);
    }
}

} // namespace orvane::test
