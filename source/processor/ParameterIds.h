#pragma once

// The one place where the 70 parameter IDs are spelled. The list is in layout
// order, which is also the host's parameter order and the index into the
// processor's raw value table. Saved sessions refer to these IDs: never rename one.

#define ORVANE_PARAMETER_IDS(X)                                                                 \
    X (mode) X (consoleType) X (consoleDrive) X (noise) X (channel)                             \
    X (inGain) X (polarity) X (hpf) X (lpf)                                                     \
    X (gateOn) X (gateMode) X (gateThr) X (gateRange) X (gateAttack) X (gateHold)               \
    X (gateRelease) X (gateHyst) X (gateKeyHpf) X (gateKeyLpf) X (gateListen) X (gateKey)       \
    X (trOn) X (trAttack) X (trSustain) X (trSpeed) X (trMix)                                   \
    X (compOn) X (compChar) X (compThr) X (compRatio) X (compAttack) X (compRelease)            \
    X (compAutoRel) X (compKnee) X (compMakeup) X (compAutoGain) X (compMix) X (compScHpf)      \
    X (compKey)                                                                                 \
    X (eqOn) X (eqLfBell) X (eqHfBell)                                                          \
    X (eq1Freq) X (eq1Gain) X (eq1Q) X (eq2Freq) X (eq2Gain) X (eq2Q)                           \
    X (eq3Freq) X (eq3Gain) X (eq3Q) X (eq4Freq) X (eq4Gain) X (eq4Q)                           \
    X (dsOn) X (dsFreq) X (dsThr) X (dsRange) X (dsMode) X (dsListen)                           \
    X (drvOn) X (drvType) X (drvDrive) X (drvTone) X (drvMix) X (drvOut)                        \
    X (outGain) X (pan) X (width) X (mix)

namespace orvane
{

// Layout position of each parameter (ParamIndex::compThr, ...).
namespace ParamIndex
{
    enum : int
    {
#define ORVANE_PARAMETER_INDEX(name) name,
        ORVANE_PARAMETER_IDS (ORVANE_PARAMETER_INDEX)
#undef ORVANE_PARAMETER_INDEX
        count
    };
} // namespace ParamIndex

// The ID strings (ParamId::compThr is "compThr", ...).
namespace ParamId
{
#define ORVANE_PARAMETER_ID(name) constexpr const char* name = #name;
    ORVANE_PARAMETER_IDS (ORVANE_PARAMETER_ID)
#undef ORVANE_PARAMETER_ID
} // namespace ParamId

constexpr int numParameters = ParamIndex::count;
static_assert (numParameters == 70, "the strip has exactly 70 parameters");

// IDs in layout order.
constexpr const char* parameterIds[numParameters] = {
#define ORVANE_PARAMETER_ID_ENTRY(name) #name,
    ORVANE_PARAMETER_IDS (ORVANE_PARAMETER_ID_ENTRY)
#undef ORVANE_PARAMETER_ID_ENTRY
};

} // namespace orvane
