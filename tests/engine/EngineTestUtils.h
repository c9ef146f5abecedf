#pragma once

// Signal helpers for the engine tests: generators, level measurements and a
// small harness that runs a StripEngine over whole signals in blocks.

#include "StripEngine.h"

#include <vector>

namespace orvane::test
{

std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude);
std::vector<float> noise (int length, float amplitude, unsigned seed = 1);

// RMS in dB of a range of samples.
double rmsDb (const std::vector<float>& x, int start, int end);
double peakAbs (const std::vector<float>& x, int start = 0, int end = -1);

// Amplitude in dB of one frequency component (single-bin DFT over [start, end)).
double toneDb (const std::vector<float>& x, double frequency, double sampleRate, int start, int end);

// Runs the engine over a stereo signal in blocks of blockSize, in place.
void runEngine (StripEngine& engine, std::vector<float>& left, std::vector<float>& right, int blockSize,
                const std::vector<float>* sideLeft = nullptr, const std::vector<float>* sideRight = nullptr,
                DynListener* listener = nullptr);

// Prepares a fresh engine with the given settings.
void prepareEngine (StripEngine& engine, const StripSettings& settings, double sampleRate, int blockSize);

// All six modules at work, in the mode the settings already hold: the golden
// renders, the sleep tests and the benchmark share these values.
inline void switchEverythingOn (StripSettings& s)
{
    s.gate.on = true;
    s.transient = { true, 0.6f, 0.4f, 20.0f, 1.0f };
    s.comp.on = true;
    s.eq.on = true;
    s.eq.eqGain = { 3.0f, -2.0f, 2.5f, 4.0f };
    s.deEsser = { true, 6500.0f, -30.0f, 8.0f, false, false };
    s.drive = { true, 0, 12.0f, 0.5f, 1.0f, 0.0f };
}

} // namespace orvane::test
