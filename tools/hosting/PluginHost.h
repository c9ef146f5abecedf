#pragma once

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace juce
{
// The framework's step of its message loop; only public where modal loops are enabled.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orvane::host
{

// Loads the first effect in a VST3 bundle folder (or, on Windows, a bare
// module DLL) through the framework's VST3 hosting. Must be called on the message thread. On failure returns null and
// fills error with one line.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::PluginDescription& description, juce::String& error);

// Applies main input/output channel counts and, when sideChainChannels > 0,
// enables the side-chain bus with that many channels. False when refused.
bool setLayout (juce::AudioPluginInstance& plugin, int inputChannels, int outputChannels, int sideChainChannels = 0);

// One pass of the message loop, as a host's loop makes between its calls: what
// is pending (the plug-in's requests to restart, the hosting's own updates) is
// dispatched. Message thread only.
void pumpMessageLoop();

// Passes of the message loop until done() holds, at most maximumPasses, with a
// moment between them: what the plug-in tells a host after a call (a restart
// after a program change) it tells from its own message thread once the call
// has returned, and a host without the plug-in's window open does not run that
// thread's loop itself. False when done() never held.
bool pumpMessageLoopUntil (const std::function<bool()>& done, int maximumPasses = 2000);

// The number of channels the process buffer must have for the current layout.
int processBufferChannels (const juce::AudioPluginInstance& plugin);

} // namespace orvane::host
