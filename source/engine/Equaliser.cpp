#include "Equaliser.h"

namespace orvane
{

void Equaliser::prepare (double newSampleRate) { sampleRate = newSampleRate; }
void Equaliser::reset() noexcept {}
void Equaliser::update (const EqSettings&, const ConsoleSettings&, const ConsoleTolerances&) noexcept {}
void Equaliser::process (float*, float*, int) noexcept {}

double eqResponseDb (double, const EqSettings&, const ConsoleSettings&, const ConsoleTolerances&, double) noexcept
{
    return 0.0;
}

} // namespace orvane
