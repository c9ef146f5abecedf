#include "Gate.h"

namespace orvane
{

void Gate::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void Gate::reset() noexcept { maxAttenuation = 0.0f; keyLevel = -120.0f; open = false; }
void Gate::update (const GateSettings& newSettings, const ConsoleTolerances&) noexcept { settings = newSettings; }
void Gate::process (float*, float*, const float*, const float*, int) noexcept { open = true; }

float gateAttenuationDb (bool, float, float, float) noexcept { return 0.0f; }

} // namespace orvane
