#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::test
{

// Loads a fresh instance of the built Orvane.vst3 for each test.
class HostedPlugin : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the layout (main in/out channels, side-chain channels) and prepares.
    void prepare (double sampleRate, int maximumBlock, int inChannels = 2, int outChannels = 2, int sideChainChannels = 0);

    // Processes whole signals in host blocks: input channels first, then the
    // side-chain channels; returns the main output channels.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, int hostBlock,
                                             const std::vector<std::vector<float>>& sideChain = {});

    // Sets a parameter by its display name from a text the plug-in parses (a number,
    // "On"/"Off", or a choice name), as a host does when the user types a value.
    void setParameter (const juce::String& name, const juce::String& text);
    void setParameter (const juce::String& name, float plainValue);
    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const;

    // The plug-in's audio component as the host holds it.
    Steinberg::Vst::IComponent* component() const;

    // The bundle under test: the one built with the tests, or ORVANE_TEST_VST3_BUNDLE.
    static juce::File bundle();

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

using host::pumpMessageLoop;
using host::pumpMessageLoopUntil;

std::vector<float> testNoise (int length, float amplitude, unsigned seed);

} // namespace orvane::test
