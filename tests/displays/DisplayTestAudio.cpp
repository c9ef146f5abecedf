/*
 * Test helpers that drive a prepared StripProcessor and inspect what the displays draw. Signals go
 * through the processor block by block, as a host would send them, so that it fills its own
 * analyser and meter queues. Where a test needs exact control, samples go straight into an
 * analyser queue instead. Queued meter frames are moved into a DynamicsDisplay one at a time. Path
 * helpers let tests check drawn curves point by point and for non-finite values.
 */
#include "DisplayTestAudio.h"

#include "displays/DynamicsDisplay.h"

#include <cmath>

namespace orvane::test
{

std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    // Only subpath starts and straight line ends are collected; curve and close elements add no
    // points.
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);
    return points;
}

bool isFinite (const juce::Path& path)
{
    for (const auto& p : pointsOf (path))
        if (!std::isfinite (p.x) || !std::isfinite (p.y))
            return false;
    // The bounds also cover curve elements that pointsOf skips.
    const auto b = path.getBounds();
    return std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getWidth()) && std::isfinite (b.getHeight());
}

void prepareStereo (StripProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

std::vector<float> runThrough (StripProcessor& processor, const std::vector<float>& input, int blockSize)
{
    const int total = (int)input.size();
    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    std::vector<float> left ((size_t)total);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be short: 1000 samples in 480-sample blocks run as 480, 480 and 40.
        const int length = juce::jmin (blockSize, total - start);
        buffer.setSize (channels, length, false, false, true);
        buffer.clear();
        // The same signal goes into at most the first two input channels; any others stay cleared.
        for (int ch = 0; ch < juce::jmin (2, processor.getMainBusNumInputChannels()); ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, length);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + length, left.begin() + start);
    }
    return left;
}

void setParameter (StripProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

int writeToQueue (juce::AbstractFifo& fifo, std::vector<float>& storage, const float* samples, int count)
{
    int start1, size1, start2, size2;
    // A write can wrap around the ring, so it lands in two runs. With less free space than count,
    // fewer samples are written and the return value says how many.
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    std::copy (samples, samples + size1, storage.begin() + start1);
    std::copy (samples + size1, samples + size1 + size2, storage.begin() + start2);
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int drainMeterFrames (StripProcessor& processor, DynamicsDisplay& display)
{
    int frames = 0;
    MeterFrame frame;
    // Stops at the first read that does not return exactly one frame.
    while (processor.readMeterFrames (&frame, 1) == 1)
    {
        display.pushFrame (frame);
        ++frames;
    }
    return frames;
}

std::vector<float> sine (double sampleRate, double frequency, float amplitude, int length)
{
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    return x;
}

} // namespace orvane::test
