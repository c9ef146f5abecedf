#include "Assistant.h"
#include "StripProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace orvane
{

namespace
{
    // floor((dB + 100) * 2) clamped to the histogram; NaN gives the first bin.
    int binAt (double db) noexcept
    {
        const double x = std::floor ((db + 100.0) * 2.0);
        if (! (x >= 0.0))
            return 0;
        return x >= (double) (analysisBins - 1) ? analysisBins - 1 : (int) x;
    }

    double binCentre (int k) noexcept
    {
        return -100.0 + k * 0.5 + 0.25;
    }

    float clampTo (float value, float low, float high) noexcept
    {
        return std::min (high, std::max (low, value));
    }

    void setMessage (AssistantResult& result, const char* text) noexcept
    {
        std::snprintf (result.message, sizeof (result.message), "%s", text);
    }

    // The stop hand-shake waits at most about 200 ms.
    constexpr int stopPollMilliseconds = 5;
    constexpr int stopPolls = 40;
} // namespace

float histogramLevel (const AnalysisHistogram& histogram, float fraction, float floorDb) noexcept
{
    const int start = binAt (floorDb);

    std::uint64_t total = 0;
    for (int k = start; k < analysisBins; ++k)
        total += histogram[(size_t) k];
    if (total == 0)
        return -120.0f;

    // The target in single precision, which can round above the count itself.
    const float q = std::isnan (fraction) ? 0.0f : clampTo (fraction, 0.0f, 1.0f);
    const auto target = (std::uint64_t) std::max (1.0f, std::ceil ((float) total * q));

    std::uint64_t sum = 0;
    for (int k = start; k < analysisBins; ++k)
    {
        sum += histogram[(size_t) k];
        if (sum >= target)
            return (float) binCentre (k);
    }
    return -0.25f;
}

AssistantResult analyseStats (const AnalysisStats& stats, float compRatio) noexcept
{
    AssistantResult result;

    if (stats.windows < 100)
    {
        setMessage (result, "not enough audio");
        return result;
    }

    const float loud = histogramLevel (stats.level, 0.99f, -100.0f);
    const float floorDb = std::max (loud - 30.0f, -90.0f);
    if (loud < -75.0f)
    {
        setMessage (result, "not enough audio (input is silent)");
        return result;
    }

    // Body: the power average of the windows above the floor, from the bin centres.
    double count = 0.0, energy = 0.0;
    for (int k = binAt (floorDb); k < analysisBins; ++k)
    {
        const double n = (double) stats.level[(size_t) k];
        count += n;
        energy += n * std::pow (10.0, binCentre (k) / 10.0);
    }
    const double body = count > 0.0 ? 10.0 * std::log10 (energy / count) : -120.0;

    // Half-decibel steps: round (halves away from zero) in units of 0.5 dB.
    const float trim = clampTo ((float) (std::round ((-18.0 - body) * 2.0) / 2.0), -24.0f, 24.0f);

    const float noise = histogramLevel (stats.level, 0.1f, -100.0f);
    const float lowPeak = histogramLevel (stats.peak, 0.1f, floorDb);
    const float lowLevel = histogramLevel (stats.level, 0.1f, floorDb);

    result.gateOn = (lowLevel - noise) > 14.0f;
    result.gateThreshold = clampTo ((lowPeak + noise) / 2.0f + trim, -80.0f, -10.0f);

    // A peak at the 80th percentile lies 5 / (1 - 1/r) dB above the threshold,
    // which the static curve reduces by 5 dB.
    const float ratio = compRatio >= 1.5f ? compRatio : 1.5f; // NaN too
    result.compThreshold = clampTo (histogramLevel (stats.peak, 0.8f, floorDb) + trim - 5.0f / (1.0f - 1.0f / ratio), -50.0f, -3.0f);

    const float sibilance = histogramLevel (stats.sibilance, 0.95f, floorDb - 20.0f);
    result.deEssOn = (sibilance - (float) body) > -12.0f;
    result.deEssThreshold = clampTo (trim + sibilance - 5.0f, -50.0f, -6.0f);

    result.trim = trim;
    result.valid = true;
    std::snprintf (result.message, sizeof (result.message),
                   "trim %+.1f dB (body %.1f dBFS RMS -> -18), compressor threshold %.1f dB%s%s", (double) trim, body,
                   (double) result.compThreshold, result.gateOn ? ", gate on" : "", result.deEssOn ? ", de-esser on" : "");
    return result;
}

int StripProcessor::startAssistant()
{
    const int state = assistantState.load();
    if (state != 0)
        return state;
    assistantSamples.store (0);
    assistantSeconds.store (0.0);
    assistantRun.fetch_add (1);
    return assistantState.exchange (1);
}

juce::String StripProcessor::finishAssistant()
{
    if (assistantState.load() != 1)
        return {};
    const int run = assistantRun.load();

    // Stop hand-shake: the audio thread answers 3 at its next block. Nobody answers
    // while the transport is stopped, nor in time when the host stalls or its
    // blocks last longer than the wait, so the wait is bounded; the run then ends
    // with the copy made after its last whole block.
    assistantState.exchange (2);
    for (int poll = 0; poll < stopPolls && assistantState.load() != 3; ++poll)
        juce::Thread::sleep (stopPollMilliseconds);
    assistantState.exchange (0);

    // Only this run's statistics: none at all when no block of it was heard.
    while (handOverBusy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
    if (handOverRun == run)
        finishedStats = handOverStats;
    else
        finishedStats.clear();
    handOverBusy.store (false, std::memory_order_release);

    const auto& stats = finishedStats;
    const auto result = analyseStats (stats, rawValues[ParamIndex::compRatio]->load());

    if (! result.valid)
        return juce::String ("Assistant: ") + result.message + " - play the track for 5-30 seconds";

    setParameterValue (ParamId::inGain, result.trim);
    if (result.gateOn)
    {
        setParameterValue (ParamId::gateOn, 1.0f);
        setParameterValue (ParamId::gateThr, result.gateThreshold);
    }
    setParameterValue (ParamId::compOn, 1.0f);
    setParameterValue (ParamId::compThr, result.compThreshold);
    if (result.deEssOn)
    {
        setParameterValue (ParamId::dsThr, result.deEssThreshold);
        if (rawValues[ParamIndex::dsOn]->load() < 0.5f)
            setParameterValue (ParamId::dsOn, 1.0f);
    }

    return juce::String ("Assistant: ") + result.message;
}

} // namespace orvane
