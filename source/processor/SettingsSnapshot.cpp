/*
 * Reads each parameter's plain value once into a local array with relaxed atomic loads, then fills
 * a StripSettings from it, converting to the units the engine uses. Percent values are scaled by
 * 0.01, switches count as on above 0.5, and choices and the channel are rounded and clamped to
 * their index range.
 */
#include "SettingsSnapshot.h"

#include <cmath>

namespace orvane
{

namespace
{
    // Nearest integer, halves away from zero, clamped; a NaN gives the lowest value.
    int roundClamped (float value, int lowest, int highest) noexcept
    {
        // Written as a negated comparison so that NaN, for which every comparison is false,
        // returns the lowest value. Values outside the range are caught here before std::lround:
        // 2.7 with highest 2 gives 2, and 1.5 rounds away from zero to 2.
        if (! (value >= (float) lowest))
            return lowest;
        if (value >= (float) highest)
            return highest;
        return (int) std::lround (value);
    }
} // namespace

StripSettings makeSettingsSnapshot (const RawParameterValues& raw) noexcept
{
    // Copied first, so every field comes from a single load of its parameter. The loads are
    // relaxed, so values changed by the host during the copy may come from different moments.
    float v[numParameters];
    for (int i = 0; i < numParameters; ++i)
        v[i] = raw[(size_t) i]->load (std::memory_order_relaxed);

    namespace I = ParamIndex;
    auto on = [&v] (int index) { return v[index] > 0.5f; };
    // A key source index is clamped to 0..2, so 2.7 or a NaN still gives a valid KeySource.
    auto key = [&v] (int index) { return (KeySource) roundClamped (v[index], 0, 2); };

    StripSettings s;
    s.inGain = v[I::inGain];
    s.polarity = on (I::polarity);
    s.hpf = v[I::hpf];
    s.lpf = v[I::lpf];

    s.console.analogue = roundClamped (v[I::mode], 0, 1) == 1;
    s.console.consoleType = roundClamped (v[I::consoleType], 0, 2);
    s.console.consoleDrive = v[I::consoleDrive] * 0.01f;
    s.console.noise = v[I::noise];
    // Channel is clamped to 1..72, not 0-based: 0.4 gives 1 and 80 gives 72.
    s.console.channel = roundClamped (v[I::channel], 1, 72);

    auto& g = s.gate;
    g.on = on (I::gateOn);
    g.expander = roundClamped (v[I::gateMode], 0, 1) == 1;
    g.threshold = v[I::gateThr];
    g.range = v[I::gateRange];
    g.attack = v[I::gateAttack];
    g.hold = v[I::gateHold];
    g.release = v[I::gateRelease];
    g.hysteresis = v[I::gateHyst];
    g.keyHpf = v[I::gateKeyHpf];
    g.keyLpf = v[I::gateKeyLpf];
    g.listen = on (I::gateListen);
    g.key = key (I::gateKey);

    auto& t = s.transient;
    t.on = on (I::trOn);
    t.attack = v[I::trAttack] * 0.01f;
    t.sustain = v[I::trSustain] * 0.01f;
    t.speed = v[I::trSpeed];
    t.mix = v[I::trMix] * 0.01f;

    auto& c = s.comp;
    c.on = on (I::compOn);
    c.character = roundClamped (v[I::compChar], 0, 3);
    c.threshold = v[I::compThr];
    c.ratio = v[I::compRatio];
    c.attack = v[I::compAttack];
    c.release = v[I::compRelease];
    c.autoRelease = on (I::compAutoRel);
    c.knee = v[I::compKnee];
    c.makeup = v[I::compMakeup];
    c.autoMakeup = on (I::compAutoGain);
    c.mix = v[I::compMix] * 0.01f;
    c.scHpf = v[I::compScHpf];
    c.key = key (I::compKey);

    auto& e = s.eq;
    e.on = on (I::eqOn);
    e.lfBell = on (I::eqLfBell);
    e.hfBell = on (I::eqHfBell);
    const int bandFreq[4] = { I::eq1Freq, I::eq2Freq, I::eq3Freq, I::eq4Freq };
    for (size_t b = 0; b < 4; ++b)
    {
        // Each band's Freq, Gain and Q follow each other in the layout.
        e.eqFreq[b] = v[bandFreq[b]];
        // This relies on layout adjacency: for band 0, eq1Freq + 1 is its gain and eq1Freq + 2 is
        // its Q. Reordering the layout breaks this mapping.
        e.eqGain[b] = v[bandFreq[b] + 1];
        e.eqQ[b] = v[bandFreq[b] + 2];
    }

    auto& d = s.deEsser;
    d.on = on (I::dsOn);
    d.frequency = v[I::dsFreq];
    d.threshold = v[I::dsThr];
    d.range = v[I::dsRange];
    d.wide = roundClamped (v[I::dsMode], 0, 1) == 1;
    d.listen = on (I::dsListen);

    auto& r = s.drive;
    r.on = on (I::drvOn);
    r.type = roundClamped (v[I::drvType], 0, 3);
    r.drive = v[I::drvDrive];
    r.tone = v[I::drvTone] * 0.01f;
    r.mix = v[I::drvMix] * 0.01f;
    r.output = v[I::drvOut];

    s.outGain = v[I::outGain];
    s.pan = v[I::pan] * 0.01f;
    s.width = v[I::width] * 0.01f;
    s.mix = v[I::mix] * 0.01f;
    return s;
}

} // namespace orvane
