#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace orvane
{

// One entry of the factory table: the parameters it sets (every other parameter
// takes its default) and the module order ("" is the default order).
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<const char*, float>> values; // parameter ID, plain value
    juce::String order;
};

constexpr int numFactoryPresets = 16;

// The 16 factory presets in program order; built on first use, never changed.
const std::vector<FactoryPreset>& factoryPresets();

} // namespace orvane
