#include "ConsoleStage.h"

namespace orvane
{

void ConsoleStage::prepare (double newSampleRate, std::uint32_t)
{
    sampleRate = newSampleRate;
}

void ConsoleStage::reset() noexcept {}

void ConsoleStage::update (const ConsoleSettings& newSettings, const ConsoleTolerances&, int newStage) noexcept
{
    settings = newSettings;
    stage = newStage;
    analogue = settings.analogue;
}

void ConsoleStage::process (float*, float*, int) noexcept {}

} // namespace orvane
