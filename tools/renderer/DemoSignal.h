#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvane::render
{

// A short stereo test signal that gives every part of the strip something to do:
// a drum pattern (kick, snare, hi-hat) at 120 BPM and a voice-like line with
// sibilant bursts, phrases with a quiet noise floor between them for the gate.
// The same every time: peak -3 dBFS.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);

} // namespace orvane::render
