#pragma once

// Records shared by the engine, the processor and the displays: the per-block
// settings snapshot (plain units), the module order, the report the engine
// leaves after each sub-block, the 10 ms meter frames and the assistant's
// histograms.

#include <array>
#include <cstdint>
#include <string>

namespace orvane
{

enum class ModuleId : std::int32_t
{
    Gate = 0,
    Transient = 1,
    Comp = 2,
    Eq = 3,
    DeEss = 4,
    Drive = 5
};

constexpr int numModules = 6;

// Slot 0 is processed first; always a permutation of the six modules when it
// comes from parseOrder or packOrder.
using ModuleOrder = std::array<ModuleId, numModules>;

enum class KeySource : std::int32_t
{
    Internal = 0,
    Eq = 1,
    External = 2
};

ModuleOrder defaultOrder() noexcept;
// "GATE", "TRANSIENT", ...; the empty string for values outside 0...5.
const char* moduleName (ModuleId id) noexcept;
// Six digits, one per slot: the default order is "012345".
std::string formatOrder (const ModuleOrder& order);
// Any fault (null, wrong length, other character, repeated digit) gives the default order.
ModuleOrder parseOrder (const char* text) noexcept;
ModuleOrder parseOrder (const std::string& text) noexcept;
// Slot i in bits 3i...3i+2, bit 31 set.
std::int32_t packOrder (const ModuleOrder& order) noexcept;
// Non-negative values (0 included) give the default order; digits are not validated.
ModuleOrder unpackOrder (std::int32_t packed) noexcept;

struct ConsoleSettings
{
    bool analogue = false;
    int consoleType = 0;       // 0 British, 1 American, 2 Vintage
    float consoleDrive = 0.3f; // 0...1
    float noise = -120.0f;     // dB
    int channel = 1;           // 1...72
};

struct GateSettings
{
    bool on = false;
    bool expander = false;
    float threshold = -45.0f;  // dB
    float range = 40.0f;       // dB
    float attack = 0.5f;       // ms
    float hold = 40.0f;        // ms
    float release = 150.0f;    // ms
    float hysteresis = 4.0f;   // dB
    float keyHpf = 20.0f;      // Hz
    float keyLpf = 20000.0f;   // Hz
    bool listen = false;
    KeySource key = KeySource::Internal;
};

struct TransientSettings
{
    bool on = false;
    float attack = 0.0f;   // -1...1
    float sustain = 0.0f;  // -1...1
    float speed = 20.0f;   // ms
    float mix = 1.0f;      // 0...1
};

struct CompSettings
{
    bool on = false;
    int character = 0;          // 0 VCA, 1 FET, 2 Opto, 3 Vari-Mu
    float threshold = -20.0f;   // dB
    float ratio = 4.0f;
    float attack = 10.0f;       // ms
    float release = 120.0f;     // ms
    bool autoRelease = false;
    float knee = 6.0f;          // dB
    float makeup = 0.0f;        // dB
    bool autoMakeup = false;
    float mix = 1.0f;           // 0...1
    float scHpf = 20.0f;        // Hz
    KeySource key = KeySource::Internal;
};

struct EqSettings
{
    bool on = true;
    std::array<float, 4> eqFreq { 100.0f, 400.0f, 2500.0f, 8000.0f }; // Hz; LF, LMF, HMF, HF
    std::array<float, 4> eqGain { 0.0f, 0.0f, 0.0f, 0.0f };           // dB
    std::array<float, 4> eqQ { 0.7f, 1.0f, 1.0f, 0.7f };
    bool lfBell = false;
    bool hfBell = false;
};

struct DeEsserSettings
{
    bool on = false;
    float frequency = 6500.0f; // Hz
    float threshold = -30.0f;  // dB
    float range = 8.0f;        // dB
    bool wide = false;
    bool listen = false;
};

struct DriveSettings
{
    bool on = false;
    int type = 0;           // 0 Tape, 1 Tube, 2 Transformer, 3 Transistor
    float drive = 6.0f;     // dB
    float tone = 0.0f;      // -1...1
    float mix = 1.0f;       // 0...1
    float output = 0.0f;    // dB
};

struct StripSettings
{
    float inGain = 0.0f;     // dB
    bool polarity = false;
    float hpf = 16.0f;       // Hz
    float lpf = 22000.0f;    // Hz
    ConsoleSettings console;
    GateSettings gate;
    TransientSettings transient;
    CompSettings comp;
    EqSettings eq;
    DeEsserSettings deEsser;
    DriveSettings drive;
    ModuleOrder order = defaultOrder();
    float outGain = 0.0f;    // dB
    float pan = 0.0f;        // -1...1
    float width = 1.0f;      // 0...2
    float mix = 1.0f;        // 0...1
    bool monoSource = false;
};

struct EngineReport
{
    float inputPeak = 0.0f;      // linear, raw input of the sub-block
    float outputPeak = 0.0f;     // linear, final output of the sub-block
    float inputRmsDb = -120.0f;
    float outputRmsDb = -120.0f;
    float gateGrDb = 0.0f;       // positive dB
    float compGrDb = 0.0f;
    float deEssGrDb = 0.0f;
    float transientDb = 0.0f;    // signed dB
    float gateKeyDb = -120.0f;
    float compKeyDb = -120.0f;
    float deEssKeyDb = -120.0f;
    float autoMakeupDb = 0.0f;
    bool gateOpen = false;
    bool eqKeying = false;
};

struct MeterFrame
{
    float inputPeakDb = -120.0f;
    float outputPeakDb = -120.0f;
    float compGrDb = 0.0f;
    float gateGrDb = 0.0f;
};

// Receives a MeterFrame every 10 ms of audio (called on the audio thread).
struct DynListener
{
    virtual ~DynListener() = default;
    virtual void onMeterFrame (const MeterFrame& frame) = 0;
};

constexpr int analysisBins = 200;

// Histogram bin i covers -100 + i/2 dB up to -100 + (i + 1)/2 dB.
struct AnalysisStats
{
    std::array<std::uint32_t, analysisBins> level {};
    std::array<std::uint32_t, analysisBins> peak {};
    std::array<std::uint32_t, analysisBins> sibilance {};
    std::uint32_t windows = 0;

    void clear() noexcept
    {
        level.fill (0);
        peak.fill (0);
        sibilance.fill (0);
        windows = 0;
    }
};

// floor((dB + 100) * 2) clamped to the histogram.
inline int analysisBin (float db) noexcept
{
    const float x = (db + 100.0f) * 2.0f;
    if (! (x >= 0.0f))
        return 0;
    if (x >= (float) (analysisBins - 1))
        return analysisBins - 1;
    return (int) x;
}

} // namespace orvane
