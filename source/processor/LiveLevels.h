#pragma once

#include "StripTypes.h"

#include <atomic>

namespace orvane
{

// Levels of the last host block, written by the audio thread after each block
// and read by the editor. The two peaks are held until a reader takes them
// with takeInputPeak/takeOutputPeak (an exchange with 0).
struct LiveLevels
{
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> inputRmsDb { -120.0f };
    std::atomic<float> outputRmsDb { -120.0f };
    std::atomic<float> gateGrDb { 0.0f };
    std::atomic<float> compGrDb { 0.0f };
    std::atomic<float> deEssGrDb { 0.0f };
    std::atomic<float> transientDb { 0.0f };
    std::atomic<float> gateKeyDb { -120.0f };
    std::atomic<float> compKeyDb { -120.0f };
    std::atomic<float> deEssKeyDb { -120.0f };
    std::atomic<float> autoMakeupDb { 0.0f };
    std::atomic<bool> gateOpen { true };
    std::atomic<bool> eqKeying { false };
    std::atomic<bool> sideChainActive { false };

    // Audio thread, once per host block.
    void publish (const EngineReport& r) noexcept
    {
        raise (inputPeak, r.inputPeak);
        raise (outputPeak, r.outputPeak);
        inputRmsDb.store (r.inputRmsDb);
        outputRmsDb.store (r.outputRmsDb);
        gateGrDb.store (r.gateGrDb);
        compGrDb.store (r.compGrDb);
        deEssGrDb.store (r.deEssGrDb);
        transientDb.store (r.transientDb);
        gateKeyDb.store (r.gateKeyDb);
        compKeyDb.store (r.compKeyDb);
        deEssKeyDb.store (r.deEssKeyDb);
        autoMakeupDb.store (r.autoMakeupDb);
        gateOpen.store (r.gateOpen);
        eqKeying.store (r.eqKeying);
    }

    // Reader side: the largest peak since the previous take.
    float takeInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }

private:
    // Load-compare-store: a peak raised between a reader's exchange and this store may be lost (one reading).
    static void raise (std::atomic<float>& held, float value) noexcept
    {
        if (value > held.load())
            held.store (value);
    }
};

} // namespace orvane
