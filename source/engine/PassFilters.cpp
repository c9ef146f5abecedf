#include "PassFilters.h"

namespace orvane
{

void PassFilters::prepare (double newSampleRate) { sampleRate = newSampleRate; }
void PassFilters::reset() noexcept {}
void PassFilters::update (float, float, const ConsoleSettings&, const ConsoleTolerances&) noexcept {}
void PassFilters::process (float*, float*, int) noexcept {}
double PassFilters::responseDb (double) const noexcept { return 0.0; }

} // namespace orvane
