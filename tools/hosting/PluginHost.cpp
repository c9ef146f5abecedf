#include "PluginHost.h"

namespace orvane::host
{

namespace
{
    // The file the framework's VST3 hosting opens for a bundle. On Windows it
    // takes the module DLL itself, which sits inside the bundle folder.
    juce::File moduleFile (const juce::File& bundle)
    {
       #if JUCE_WINDOWS
        if (bundle.isDirectory())
            return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
       #endif
        return bundle;
    }

    juce::AudioChannelSet channelSet (int channels)
    {
        switch (channels)
        {
            case 0:  return juce::AudioChannelSet::disabled();
            case 1:  return juce::AudioChannelSet::mono();
            case 2:  return juce::AudioChannelSet::stereo();
            default: return juce::AudioChannelSet::discreteChannels (channels);
        }
    }
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::PluginDescription& description, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    const auto module = moduleFile (bundle);
    if (! module.exists())
    {
        error = "no plug-in module at " + module.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, module.getFullPathName());
    if (found.isEmpty())
    {
        error = "the VST3 module at " + bundle.getFullPathName() + " exposes no plug-in";
        return nullptr;
    }

    description = *found.getFirst();
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the VST3 module at " + bundle.getFullPathName() + " could not be instantiated";
    return instance;
}

bool setLayout (juce::AudioPluginInstance& plugin, int inputChannels, int outputChannels, int sideChainChannels)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    layout.inputBuses.getReference (0) = channelSet (inputChannels);
    layout.outputBuses.getReference (0) = channelSet (outputChannels);
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = channelSet (sideChainChannels);
    else if (sideChainChannels > 0)
        return false;

    return plugin.setBusesLayout (layout);
}

void pumpMessageLoop()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

bool pumpMessageLoopUntil (const std::function<bool()>& done, int maximumPasses)
{
    for (int pass = 0; pass < maximumPasses; ++pass)
    {
        pumpMessageLoop();
        if (done())
            return true;
        juce::Thread::sleep (1);
    }
    return false;
}

int processBufferChannels (const juce::AudioPluginInstance& plugin)
{
    return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

} // namespace orvane::host
