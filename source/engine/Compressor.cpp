#include "Compressor.h"

namespace orvane
{

void Compressor::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void Compressor::reset() noexcept { maxGr = 0.0f; keyLevel = -120.0f; autoMakeup = 0.0f; }
void Compressor::update (const CompSettings& newSettings, const ConsoleSettings&, const ConsoleTolerances&) noexcept { settings = newSettings; }
void Compressor::process (float*, float*, const float*, const float*, int) noexcept {}

float compEffectiveKnee (int, float knee) noexcept { return knee; }
float compEffectiveRatio (int, float ratio, float) noexcept { return ratio; }
float compGainReductionDb (float, float, float, float) noexcept { return 0.0f; }
float softKneeDb (float, float, float) noexcept { return 0.0f; }

} // namespace orvane
