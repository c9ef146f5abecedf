/*
 * Holds the values the host check compares a loaded plug-in against: 70 parameter names in layout
 * order, the two parameters that must not be automatable, the identity strings, the latency, the
 * tail and the 16 program names. The arrays are indexed in the order the plug-in reports them, so
 * name i is compared with parameter i, and a reordering on either side shows up as a mismatch.
 */
#pragma once

// What a host must see, written out independently of the plug-in's own
// tables so that the check catches a change on either side.

namespace orvane::hostcheck
{

// Sets the size of the names array. The check also uses it to stop before any parameters that a
// VST3 wrapper appends after the plug-in's own.
constexpr int expectedParameterCount = 70;

constexpr const char* expectedParameterNames[expectedParameterCount] = {
    "Mode", "Console", "Console Drive", "Console Noise", "Console Channel",
    "Input Trim", "Polarity Invert", "High-Pass", "Low-Pass",
    "Gate", "Gate Mode", "Gate Threshold", "Gate Range", "Gate Attack", "Gate Hold", "Gate Release",
    "Gate Hysteresis", "Gate Key High-Pass", "Gate Key Low-Pass", "Gate Key Listen", "Gate Key",
    "Transient", "Transient Attack", "Transient Sustain", "Transient Speed", "Transient Mix",
    "Compressor", "Compressor Character", "Compressor Threshold", "Compressor Ratio", "Compressor Attack",
    "Compressor Release", "Compressor Auto Release", "Compressor Knee", "Compressor Makeup",
    "Compressor Auto Makeup", "Compressor Mix", "Compressor Side-Chain HPF", "Compressor Key",
    "EQ", "EQ LF Bell", "EQ HF Bell",
    "EQ LF Freq", "EQ LF Gain", "EQ LF Q / Slope", "EQ LMF Freq", "EQ LMF Gain", "EQ LMF Q",
    "EQ HMF Freq", "EQ HMF Gain", "EQ HMF Q", "EQ HF Freq", "EQ HF Gain", "EQ HF Q / Slope",
    "De-Esser", "De-Esser Frequency", "De-Esser Threshold", "De-Esser Range", "De-Esser Mode", "De-Esser Listen",
    "Drive", "Drive Type", "Drive Amount", "Drive Tone", "Drive Mix", "Drive Output",
    "Output Gain", "Pan", "Width", "Mix",
};

// Compared as an ordered list, so these names must appear in the same order as the parameters
// themselves.
constexpr const char* notAutomatable[] = { "Gate Key Listen", "De-Esser Listen" };

constexpr const char* expectedName = "Orvane";
constexpr const char* expectedVendor = "Brenmark";
constexpr const char* expectedVersion = ORVANE_PROJECT_VERSION; // the project's one version, from the build
constexpr const char* expectedCategory = "Fx|Dynamics|EQ";
// Measured in samples. The delay-identity and bypass checks compare the output with the input
// shifted by this many samples.
constexpr int expectedLatency = 15;
// Matched within 1 ms.
constexpr double expectedTailSeconds = 0.05;

constexpr int expectedProgramCount = 16;

constexpr const char* expectedProgramNames[expectedProgramCount] = {
    "Default", "Lead Vocal - Clean", "Lead Vocal - Analogue Warm", "Kick - Punch", "Snare - Crack", "Toms - Gated",
    "Overheads - Air", "Bass DI - Solid", "Electric Guitar", "Acoustic Guitar", "Piano - Natural",
    "Podcast / Voice-Over", "Synth Bass - Glue", "Drums - Parallel Crush", "Console Bus - Analogue",
    "Analogue Desk Only",
};

} // namespace orvane::hostcheck
