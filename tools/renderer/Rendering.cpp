/*
 * Offline rendering helpers for a command-line host: level meters that accumulate statistics over
 * audio passed in any number of calls, a block loop that pushes a whole file (and an optional
 * side-chain file) through a plug-in, and a one-line terminal progress bar. renderThrough reads
 * each block from the readers into a process buffer sized for the plug-in, calls processBlock, and
 * hands the latency-trimmed part to the sink. A caller can feed that output into LevelMeter or
 * WindowLevels and report the progress callback's counts through ProgressBar::show.
 */
#include "Rendering.h"

#include "PluginHost.h"

#include <cmath>
#include <cstdio>

namespace orvane::render
{

void LevelMeter::add (const float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Widened to double so that squaring and summing many samples keeps precision.
            const double x = channels[ch][i];
            // NaN and infinite samples are left out of the peak and the sum.
            if (! std::isfinite (x))
                continue;
            peak = std::max (peak, std::abs (x));
            sumSquares += x * x;
        }
    }
    // The count covers every sample on every channel, so the RMS averages across channels as well
    // as time.
    samples += (juce::int64) numChannels * numSamples;
}

double LevelMeter::peakDb() const noexcept
{
    // Peak 0.5 gives 20 * log10 (0.5), about -6.02 dBFS.
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
}

double LevelMeter::rmsDb() const noexcept
{
    // sumSquares / samples is the mean square, so 10 * log10 of it equals 20 * log10 of the RMS.
    return samples > 0 && sumSquares > 0.0 ? 10.0 * std::log10 (sumSquares / (double) samples) : -HUGE_VAL;
}

// Rounding can give zero for very short windows, so the length is held at one sample or more.
WindowLevels::WindowLevels (double sampleRate, double windowSeconds, double highPassHz)
    : windowLength (std::max (1, (int) std::lround (windowSeconds * sampleRate)))
{
    if (highPassHz > 0.0)
    {
        // A fourth-order Butterworth high-pass: two sections with these Q values.
        const double corner = std::min (highPassHz, 0.45 * sampleRate);
        for (const double q : { 0.5411961, 1.30656296 })
        {
            highPass.emplace_back();
            highPass.back().setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, corner, q));
        }
    }
}

void WindowLevels::add (const float* const* channels, int numChannels, int numSamples)
{
    // Channels are averaged into one mono sample, filtered, then squared into the running window.
    for (int i = 0; i < numSamples; ++i)
    {
        float x = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            x += channels[ch][i];
        x /= (float) std::max (1, numChannels);
        for (auto& filter : highPass)
            x = filter.processSingleSampleRaw (x);

        sum += (double) x * x;
        // Samples in an unfinished window stay in sum and filled and carry over to the next call,
        // and levels() never holds a partial window.
        if (++filled == windowLength)
        {
            const double meanSquare = sum / windowLength;
            windows.push_back (meanSquare > 1.0e-20 ? (float) (10.0 * std::log10 (meanSquare)) : -200.0f);
            sum = 0.0;
            filled = 0;
        }
    }
}

bool renderThrough (juce::AudioPluginInstance& plugin, const RenderInput& input, const OutputSink& sink,
                    const ProgressCallback& progress, const std::atomic<bool>& stop, juce::String& error)
{
    auto& reader = *input.audio;
    const int channels = (int) reader.numChannels;
    const int sideChannels = input.sideChain != nullptr ? (int) input.sideChain->numChannels : 0;

    // Bus layouts are changed while the plug-in is not prepared.
    plugin.releaseResources();
    if (! host::setLayout (plugin, channels, channels, sideChannels))
    {
        error = "the plug-in refused " + juce::String (channels) + " channel(s)"
                + (sideChannels > 0 ? " with a " + juce::String (sideChannels) + "-channel side-chain" : juce::String());
        return false;
    }
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (reader.sampleRate, input.block);

    const juce::int64 total = reader.lengthInSamples;
    // With 1000 input samples, latency 100 and block 512, the loop runs over 1100 samples and
    // emits 412, 512 and 76 samples, which adds up to 1000.
    const int skip = input.align ? std::max (0, plugin.getLatencySamples()) : 0;
    const int bufferChannels = host::processBufferChannels (plugin);

    juce::AudioBuffer<float> buffer (bufferChannels, input.block);
    juce::AudioBuffer<float> in (channels, input.block);
    juce::AudioBuffer<float> side (std::max (1, sideChannels), input.block);
    juce::MidiBuffer midi;
    std::vector<const float*> outputs ((size_t) channels);

    bool ok = true;
    for (juce::int64 start = 0; ok && start < total + skip; start += input.block)
    {
        if (stop.load())
        {
            error = "interrupted";
            ok = false;
            break;
        }

        const int len = (int) std::min<juce::int64> (input.block, total + skip - start);
        buffer.setSize (bufferChannels, len, false, false, true);
        // Clearing zeroes the output-only channels and the unused side-chain slots before the
        // input is copied in.
        buffer.clear();

        // Past the end of a file the readers give silence, which also flushes the latency.
        in.setSize (channels, len, false, false, true);
        reader.read (&in, 0, len, start, true, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, in, ch, 0, len);
        if (sideChannels > 0)
        {
            side.setSize (sideChannels, len, false, false, true);
            input.sideChain->read (&side, 0, len, start, true, true);
            for (int c = 0; c < sideChannels; ++c)
            {
                // Side-chain channel c of input bus 1 is placed wherever the plug-in expects it in
                // the shared buffer, and it is skipped if that index is out of range.
                const int index = plugin.getChannelIndexInProcessBlockBuffer (true, 1, c);
                if (index >= 0 && index < bufferChannels)
                    buffer.copyFrom (index, 0, side, c, 0, len);
            }
        }

        plugin.processBlock (buffer, midi);
        midi.clear();

        // Output sample t belongs to position t - skip of the result.
        const juce::int64 first = std::max<juce::int64> (start, skip);
        const juce::int64 last = std::min<juce::int64> (start + len, total + skip);
        if (last > first)
        {
            for (int ch = 0; ch < channels; ++ch)
                outputs[(size_t) ch] = buffer.getReadPointer (ch, (int) (first - start));
            ok = sink (outputs.data(), channels, (int) (last - first), error);
        }

        if (progress)
            progress (std::min (total, start + len));
    }

    // The plug-in is also released on every early exit from the loop.
    plugin.releaseResources();
    return ok;
}

ProgressBar::ProgressBar (bool shouldShow, juce::int64 totalWork) : enabled (shouldShow && totalWork > 0), total (totalWork) {}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::show (const juce::String& stage, juce::int64 done)
{
    if (! enabled)
        return;
    // Because enabled requires total > 0, no division by zero can happen here. Done 250 of 1000
    // gives 25%.
    const int percent = (int) std::min<juce::int64> (100, done * 100 / total);
    // The bar is redrawn only when the whole percent or the stage text changes.
    if (percent == lastPercent && stage == lastStage)
        return;
    lastPercent = percent;
    lastStage = stage;

    constexpr int width = 30;
    // At 25% the bar has 25 * 30 / 100 = 7 '#' characters and 23 '-' characters.
    const int filled = percent * width / 100;
    std::fprintf (stderr, "\r%-24s [%s%s] %3d%%", stage.toRawUTF8(), juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString ("-", width - filled).toRawUTF8(), percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (enabled && lastPercent >= 0)
    {
        std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", 64).toRawUTF8());
        std::fflush (stderr);
    }
    // Resetting this makes a second finish, such as the one from the destructor, write nothing.
    lastPercent = -1;
}

} // namespace orvane::render
