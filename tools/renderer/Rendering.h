#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace orvane::render
{

// Peak and mean square of everything it is shown.
struct LevelMeter
{
    double peak = 0.0;
    double sumSquares = 0.0;
    juce::int64 samples = 0;

    void add (const float* const* channels, int numChannels, int numSamples) noexcept;
    // dBFS, or -inf for silence.
    double peakDb() const noexcept;
    double rmsDb() const noexcept;
};

// Mean-square level of the mono sum in consecutive windows, optionally after a
// fourth-order high-pass (for measuring a band).
class WindowLevels
{
public:
    WindowLevels (double sampleRate, double windowSeconds, double highPassHz);
    void add (const float* const* channels, int numChannels, int numSamples);
    // dB per finished window (-200 for silence).
    const std::vector<float>& levels() const noexcept { return windows; }

private:
    std::vector<juce::IIRFilter> highPass;
    int windowLength = 1, filled = 0;
    double sum = 0.0;
    std::vector<float> windows;
};

struct RenderInput
{
    juce::AudioFormatReader* audio = nullptr;
    juce::AudioFormatReader* sideChain = nullptr; // may be null
    int block = 512;
    bool align = false;
};

// Called with each piece of output (already aligned when asked); returns false to stop with an error.
using OutputSink = std::function<bool (const float* const* channels, int numChannels, int numSamples, juce::String& error)>;
// Called after each block with the input samples done so far.
using ProgressCallback = std::function<void (juce::int64 done)>;

// Runs the whole input through the plug-in as a host does: the layout of the input's
// channel count (and the side-chain's), prepared for the block size, blocks of that
// size. The output has the input's length; with align, the plug-in's latency is cut
// from its start and made up with silence fed in after the input's end. False with a
// one-line error when the plug-in refuses the layout, the sink fails or stop is set.
bool renderThrough (juce::AudioPluginInstance& plugin, const RenderInput& input, const OutputSink& sink,
                    const ProgressCallback& progress, const std::atomic<bool>& stop, juce::String& error);

// Progress on the terminal: a bar on one line, redrawn at each whole percent.
class ProgressBar
{
public:
    ProgressBar (bool enabled, juce::int64 total);
    ~ProgressBar();
    void show (const juce::String& stage, juce::int64 done);
    void finish();

private:
    bool enabled;
    juce::int64 total;
    int lastPercent = -1;
    juce::String lastStage;
};

} // namespace orvane::render
