/*
 * Builds each channel's record from a fixed xorshift sequence seeded by the channel number, so a
 * channel always gets the same deviations. The neutral record gives identity values, and equality
 * compares every field.
 */
#include "ConsoleTolerances.h"

#include "DspCore.h"

#include <cstdint>

namespace orvane
{

bool ConsoleTolerances::operator== (const ConsoleTolerances& o) const noexcept
{
    return eqFreqMul == o.eqFreqMul && eqGainDb == o.eqGainDb && eqQMul == o.eqQMul
        && filterFreqMul == o.filterFreqMul && balanceDb == o.balanceDb
        && harmonicMul == o.harmonicMul && thresholdDb == o.thresholdDb;
}

ConsoleTolerances makeTolerances (int channel) noexcept
{
    const auto c = (std::uint32_t) (channel < 1 ? 1 : channel);
    std::uint32_t state = 0x7F4A7C15u - c * 0x61C88647u;
    // Xorshift never leaves a zero state, so zero is replaced.
    if (state == 0)
        state = 1;

    for (int i = 0; i < 8; ++i)
        xorshift32 (state);

    auto deviation = [&state] (float halfWidth)
    {
        const float u = unitFromXorshift (xorshift32 (state));
        // Maps a unit draw u to (2u − 1)·halfWidth; for example, u = 0.75 with a half-width of 0.4
        // gives 0.2.
        return (2.0f * u - 1.0f) * halfWidth;
    };

    ConsoleTolerances t {};
    // The draws are consumed in this exact order, so reordering the loops changes every channel's
    // record.
    for (int band = 0; band < 4; ++band)
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto i = (size_t) (band * 2 + side);
            t.eqFreqMul[i] = 1.0f + deviation (0.03f);
            t.eqGainDb[i] = deviation (0.4f);
            t.eqQMul[i] = 1.0f + deviation (0.05f);
        }
    }
    for (size_t side = 0; side < 2; ++side)
    {
        t.filterFreqMul[side] = 1.0f + deviation (0.04f);
        t.balanceDb[side] = deviation (0.08f);
        t.harmonicMul[side] = 1.0f + deviation (0.15f);
    }
    t.thresholdDb = deviation (0.4f);
    return t;
}

ConsoleTolerances neutralTolerances() noexcept
{
    ConsoleTolerances t {};
    t.eqFreqMul.fill (1.0f);
    t.eqGainDb.fill (0.0f);
    t.eqQMul.fill (1.0f);
    t.filterFreqMul.fill (1.0f);
    t.balanceDb.fill (0.0f);
    t.harmonicMul.fill (1.0f);
    t.thresholdDb = 0.0f;
    return t;
}

} // namespace orvane
