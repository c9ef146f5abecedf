#include "TransientShaper.h"

namespace orvane
{

void TransientShaper::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void TransientShaper::reset() noexcept { largestGainDb = 0.0f; }
void TransientShaper::update (const TransientSettings& newSettings) noexcept { settings = newSettings; }
void TransientShaper::process (float*, float*, int) noexcept {}

} // namespace orvane
