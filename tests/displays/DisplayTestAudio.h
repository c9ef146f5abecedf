#pragma once

// Audio for the display tests: runs signals through a real StripProcessor (which
// fills the analyser and meter queues as in a host) and writes samples into
// its queues directly where a test needs exact control of what arrives.

#include "processor/StripProcessor.h"

#include <vector>

namespace orvane
{
class DynamicsDisplay;
}

namespace orvane::test
{

// Prepares the processor for stereo at the rate and host block size.
void prepareStereo (StripProcessor& processor, double sampleRate, int blockSize);

// Runs a signal through both input channels in host blocks; returns the left output.
std::vector<float> runThrough (StripProcessor& processor, const std::vector<float>& input, int blockSize);

// Sets a parameter by ID to a plain value, notifying the host as a control would.
void setParameter (StripProcessor& processor, const char* id, float plain);

// Writes samples into an analyser queue as the audio thread would; returns the number written.
int writeToQueue (juce::AbstractFifo& fifo, std::vector<float>& storage, const float* samples, int count);

// What the panel's tick does first: every queued meter frame into the display, one at a time.
int drainMeterFrames (StripProcessor& processor, DynamicsDisplay& display);

// The points a path starts or draws lines to, in order.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path);

// True when every point and the bounds of the path are finite.
bool isFinite (const juce::Path& path);

// A sine of the amplitude at the frequency.
std::vector<float> sine (double sampleRate, double frequency, float amplitude, int length);

} // namespace orvane::test
