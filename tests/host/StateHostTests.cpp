#include "HostFixture.h"

#include <gtest/gtest.h>

namespace orvane::test
{

namespace
{
    // The host's chunk wraps the plug-in's component state (base64 inside an XML
    // element); the plug-in's own chunk leads that state.
    std::unique_ptr<juce::XmlElement> hostXml (const juce::MemoryBlock& hostChunk)
    {
        return juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), (int) hostChunk.getSize());
    }

    juce::MemoryBlock componentState (const juce::MemoryBlock& hostChunk)
    {
        juce::MemoryBlock state;
        if (auto xml = hostXml (hostChunk))
            if (auto* component = xml->getChildByName ("IComponent"))
                state.fromBase64Encoding (component->getAllSubText());
        return state;
    }

    std::unique_ptr<juce::XmlElement> settingsXml (const juce::MemoryBlock& hostChunk)
    {
        const auto state = componentState (hostChunk);
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    // The host chunk with the plug-in's settings replaced.
    juce::MemoryBlock withSettings (const juce::MemoryBlock& hostChunk, const juce::XmlElement& settings)
    {
        juce::MemoryBlock inner;
        juce::AudioProcessor::copyXmlToBinary (settings, inner);
        auto xml = hostXml (hostChunk);
        xml->getChildByName ("IComponent")->deleteAllTextElements();
        xml->getChildByName ("IComponent")->addTextElement (inner.toBase64Encoding());
        juce::MemoryBlock result;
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
        for (int i = 0; i < juce::jmin (70, params.size()); ++i)
            texts.add (params[i]->getName (64) + " " + params[i]->getCurrentValueAsText());
        return texts;
    }
} // namespace

using HostState = HostedPlugin;

// Without an editor open, a headless host hears of parameter changes the plug-in
// makes itself only through output parameter changes, which the framework's
// hosting does not apply to its own values: the plug-in's saved state shows them.
TEST_F (HostState, SixteenProgramsAndSwitchingChangesTheParameters)
{
    ASSERT_EQ (plugin->getNumPrograms(), 16);
    EXPECT_EQ (plugin->getProgramName (0), "Default");
    EXPECT_EQ (plugin->getProgramName (5), "Toms - Gated");
    EXPECT_EQ (plugin->getProgramName (15), "Analogue Desk Only");

    auto value = [] (const juce::XmlElement& settings, const char* id)
    {
        auto* param = settings.getChildByAttribute ("id", id);
        return param != nullptr ? param->getDoubleAttribute ("value") : -1.0e9;
    };

    setParameter ("Compressor", "On");
    plugin->setCurrentProgram (5);
    auto toms = settingsXml (save (*plugin)); // saving also delivers the switch to the plug-in
    ASSERT_NE (toms, nullptr);
    EXPECT_EQ (plugin->getCurrentProgram(), 5);
    EXPECT_EQ (toms->getStringAttribute ("presetName"), "Toms - Gated");
    EXPECT_EQ (toms->getStringAttribute ("program"), "5");
    EXPECT_EQ (value (*toms, "gateOn"), 1.0);
    EXPECT_EQ (value (*toms, "gateThr"), -32.0);
    EXPECT_EQ (value (*toms, "gateKeyLpf"), 2000.0);
    EXPECT_EQ (value (*toms, "compOn"), 0.0);

    plugin->setCurrentProgram (0);
    auto defaults = settingsXml (save (*plugin));
    ASSERT_NE (defaults, nullptr);
    EXPECT_EQ (defaults->getStringAttribute ("presetName"), "Default");
    EXPECT_EQ (value (*defaults, "gateOn"), 0.0);
    EXPECT_EQ (value (*defaults, "gateThr"), -45.0);
    EXPECT_EQ (value (*defaults, "gateKeyLpf"), 20000.0);
}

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
    auto slotA = std::make_unique<juce::XmlElement> (*settings);
    slotA->setAttribute ("order", "012345");
    settings->setAttribute ("order", "453120");
    settings->setAttribute ("program", 11);
    settings->setAttribute ("presetName", juce::String::fromUTF8 ("Voice \xe2\x80\x93 Take 3?"));
    settings->setAttribute ("slot", 1);
    settings->createNewChildElement ("OTHER_SLOT")->addChildElement (slotA.release());
    const auto injected = withSettings (save (*plugin), *settings);
    plugin->setStateInformation (injected.getData(), (int) injected.getSize());

    const auto saved = save (*plugin);
    const auto texts = hostTexts (*plugin);

    juce::PluginDescription description;
    juce::String error;
    auto fresh = host::loadVst3 (bundle(), 48000.0, 512, description, error);
    ASSERT_NE (fresh, nullptr) << error;
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (hostTexts (*fresh), texts);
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

    auto* trim = fresh->getParameters()[5];
    EXPECT_EQ (trim->getName (64), "Input Trim");
    EXPECT_EQ (trim->getCurrentValueAsText(), "+3.5 dB");
    fresh->releaseResources();
}

TEST_F (HostState, CorruptChunksThroughTheHostChangeNothing)
{
    setParameter ("De-Esser Threshold", -37.0f);
    const auto good = save (*plugin);
    auto settings = settingsXml (good);
    ASSERT_NE (settings, nullptr);

    juce::MemoryBlock truncatedInner;
    juce::AudioProcessor::copyXmlToBinary (*settings, truncatedInner);
    truncatedInner.setSize (truncatedInner.getSize() / 2);
    auto truncated = hostXml (good);
    truncated->getChildByName ("IComponent")->deleteAllTextElements();
    truncated->getChildByName ("IComponent")->addTextElement (truncatedInner.toBase64Encoding());
    juce::MemoryBlock truncatedChunk;
    juce::AudioProcessor::copyXmlToBinary (*truncated, truncatedChunk);

    settings->setTagName ("Foreign");
    for (const auto& chunk : { truncatedChunk, withSettings (good, *settings) })
    {
        plugin->setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (parameterNamed ("De-Esser Threshold")->getCurrentValueAsText(), "-37.0 dB");
        EXPECT_TRUE (save (*plugin) == good);
    }
}

} // namespace orvane::test
