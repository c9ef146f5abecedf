#include "DeEsser.h"

namespace orvane
{

void DeEsser::prepare (double newSampleRate) { sampleRate = newSampleRate; reset(); }
void DeEsser::reset() noexcept { maxGr = 0.0f; keyLevel = -120.0f; }
void DeEsser::update (const DeEsserSettings& newSettings) noexcept { settings = newSettings; }
void DeEsser::process (float*, float*, int) noexcept {}

} // namespace orvane
