// CPU cost of the strip: stereo 48 kHz audio in 512-sample blocks through
// StripEngine. The counter "cpu_s_per_audio_s" is CPU seconds spent per second
// of audio (0.01 means 1 % of one core in real time).

#include "Denormals.h"
#include "EngineTestUtils.h"
#include "StripEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace orvane;

// All timing is against this rate: each block stands for 512 / 48000 s, about 10.7 ms of audio.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Chooses what makeSignal produces; every entry in configurations() runs Music, and
// quietConfigurations() adds the other two.
enum class Input
{
    Music,
    Silence,
    QuietNoise // white noise at -100 dBFS: where denormals would show
};

// One benchmark case: apply edits a default StripSettings, and the result is handed to the engine
// before prepare and again before every block.
struct Config
{
    const char* name;
    std::function<void (StripSettings&)> apply;
    Input input = Input::Music;
};

// A drum-and-voice-like test signal: decaying noise bursts over a sine with a
// slow level change, so that the dynamics modules have work to do.
std::vector<float> makeSignal (int channel, Input input)
{
    // Two seconds per channel, 96000 samples, looped by runStrip once the read position would pass
    // the end.
    const int length = (int) sampleRate * 2;
    std::vector<float> signal ((size_t) length);
    // Seed of a xorshift generator, different per channel so that left and right noise differ; it
    // is nonzero, so the generator never falls into zero.
    std::uint32_t noise = 0x1234567u + (std::uint32_t) channel * 977u;
    for (int i = 0; i < length; ++i)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // The top 24 bits of the state are scaled by 2 / 2^24 and shifted down by 1, giving white
        // noise in [-1, 1).
        const float white = (float) (noise >> 8) * (2.0f / 16777216.0f) - 1.0f;
        if (input != Input::Music)
        {
            // For quiet input, 1e-5 is -100 dBFS, so the noise peaks there; Silence writes zeros
            // but still steps the generator.
            signal[(size_t) i] = input == Input::Silence ? 0.0f : white * 1.0e-5f;
            continue;
        }
        const double t = i / sampleRate;
        // Phase within a quarter-second beat, so a burst starts four times a second and decays as
        // exp(-30 t), down to exp(-7.5), about 0.00055, by the beat's end.
        const double beat = std::fmod (t, 0.25);
        const double hit = std::exp (-beat * 30.0);
        // A 220 Hz sine of amplitude 0.2, its level swept between 0 and 1 over a period of about
        // 2.1 s; with the burst at 0.5, peaks stay within 0.7.
        const double tone = 0.2 * std::sin (2.0 * 3.14159265358979 * 220.0 * t) * (0.5 + 0.5 * std::sin (t * 3.0));
        signal[(size_t) i] = (float) (0.5 * hit * white + tone);
    }
    return signal;
}

void runStrip (benchmark::State& state, const Config& config)
{
    test::flushDenormals();

    StripSettings settings;
    config.apply (settings);

    StripEngine engine;
    engine.updateSettings (settings);
    engine.prepare (sampleRate, blockSize);

    const auto sourceLeft = makeSignal (0, config.input);
    const auto sourceRight = makeSignal (1, config.input);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    const int length = (int) sourceLeft.size();
    int position = 0;
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        // 96000 is not a multiple of 512: after 187 blocks the position is 95744 and the next
        // block would end past 96000, so it restarts at 0 and the last 256 samples are never
        // played.
        if (position + blockSize > length)
            position = 0;
        std::copy (sourceLeft.begin() + position, sourceLeft.begin() + position + blockSize, left.begin());
        std::copy (sourceRight.begin() + position, sourceRight.begin() + position + blockSize, right.begin());
        position += blockSize;

        float* channels[2] = { left.data(), right.data() };
        // This sits inside the timed loop, so the per-block cost of updateSettings with unchanged
        // settings is part of every figure.
        engine.updateSettings (settings);
        engine.process (channels, 2, blockSize, nullptr, nullptr);
        // Keeps the compiler from dropping the processing, since its output is otherwise never
        // read.
        benchmark::DoNotOptimize (left.data());
        audioSeconds += blockSize / sampleRate;
    }

    // kIsRate divides the audio seconds by the measured time and kInvert turns that over, giving
    // measured seconds per audio second.
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<Config> configurations()
{
    // Each case starts from a default StripSettings and changes only what its lambda sets; each
    // _analogue case differs from its _digital twin only by console.analogue.
    return {
        { "default", [] (StripSettings&) {} },
        { "gate_digital", [] (StripSettings& s) { s.gate.on = true; s.gate.threshold = -30.0f; } },
        { "gate_analogue", [] (StripSettings& s) { s.gate.on = true; s.gate.threshold = -30.0f; s.console.analogue = true; } },
        { "comp_vca_digital", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 0; } },
        { "comp_vca_analogue", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 0; s.console.analogue = true; } },
        { "comp_fet_digital", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 1; } },
        { "comp_fet_analogue", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 1; s.console.analogue = true; } },
        { "comp_opto_digital", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 2; } },
        { "comp_opto_analogue", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 2; s.console.analogue = true; } },
        { "comp_varimu_digital", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 3; } },
        { "comp_varimu_analogue", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 3; s.console.analogue = true; } },
        { "eq4_digital", [] (StripSettings& s) { s.eq.eqGain = { 4.0f, -3.0f, 2.5f, 5.0f }; } },
        { "eq4_analogue",
          [] (StripSettings& s)
          {
              s.eq.eqGain = { 4.0f, -3.0f, 2.5f, 5.0f }; // both shelves carry their dip
              s.console.analogue = true;
          } },
        { "analogue_console",
          [] (StripSettings& s)
          {
              s.console.analogue = true;
              s.console.consoleType = 2; // Vintage: bump, high-pass and roll-off all run
              s.console.noise = -80.0f;
          } },
        { "pass_filters", [] (StripSettings& s) { s.hpf = 80.0f; s.lpf = 12000.0f; } },
        // Drive at 12 dB with the tone shelves in: the heaviest path of each curve.
        { "drive_tape", [] (StripSettings& s) { s.drive = { true, 0, 12.0f, 0.5f, 1.0f, 0.0f }; } },
        { "drive_tube", [] (StripSettings& s) { s.drive = { true, 1, 12.0f, 0.5f, 1.0f, 0.0f }; } },
        { "drive_transformer", [] (StripSettings& s) { s.drive = { true, 2, 12.0f, 0.5f, 1.0f, 0.0f }; } },
        { "drive_transistor", [] (StripSettings& s) { s.drive = { true, 3, 12.0f, 0.5f, 1.0f, 0.0f }; } },
        { "deesser_split", [] (StripSettings& s) { s.deEsser = { true, 6500.0f, -30.0f, 8.0f, false, false }; } },
        { "deesser_wide", [] (StripSettings& s) { s.deEsser = { true, 6500.0f, -30.0f, 8.0f, true, false }; } },
        { "transient", [] (StripSettings& s) { s.transient = { true, 0.6f, 0.4f, 20.0f, 1.0f }; } },
        { "everything_on",
          [] (StripSettings& s)
          {
              test::switchEverythingOn (s);
              s.console.analogue = true;
          } },
        { "everything_on_digital", test::switchEverythingOn },
        // The host's bypass: every module keeps running under a dry/wet mix of 0 %.
        { "host_bypass_all_on", [] (StripSettings& s)
          {
              s.console.analogue = true;
              // Sets the on flag of gate, transient, comp, deEsser and drive, leaving their other
              // settings at their defaults.
              s.gate.on = s.transient.on = s.comp.on = s.deEsser.on = s.drive.on = true;
              s.mix = 0.0f;
          } },
    };
}

// Silence and -100 dBFS noise through the default strip and through everything on (in
// both modes, the console noise off): neither may cost more than music, and digital
// silence, which the strip sleeps through once it has rung out, should cost almost nothing.
std::vector<Config> quietConfigurations (const std::vector<Config>& all)
{
    std::vector<Config> quiet;
    for (const auto& config : all)
    {
        const std::string name = config.name;
        // Keeps the three cases named here; each yields a Silence and a QuietNoise entry, six in
        // all.
        if (name != "default" && name != "everything_on" && name != "everything_on_digital")
            continue;
        // The name is set after the push; both copies point at the same string literal from
        // configurations(), which lives for the whole program.
        quiet.push_back ({ nullptr, config.apply, Input::Silence });
        quiet.push_back ({ nullptr, config.apply, Input::QuietNoise });
        quiet[quiet.size() - 2].name = config.name;
        quiet.back().name = config.name;
    }
    return quiet;
}

} // namespace

int main (int argc, char** argv)
{
    const auto all = configurations();
    for (const auto& config : all)
        benchmark::RegisterBenchmark ((std::string ("strip/") + config.name).c_str(),
                                      [config] (benchmark::State& state) { runStrip (state, config); })
            ->Unit (benchmark::kMicrosecond);
    // Registered under the same names plus _silence or _quiet, so no name repeats one from the
    // first loop.
    for (const auto& config : quietConfigurations (all))
        benchmark::RegisterBenchmark ((std::string ("strip/") + config.name
                                       + (config.input == Input::Silence ? "_silence" : "_quiet"))
                                          .c_str(),
                                      [config] (benchmark::State& state) { runStrip (state, config); })
            ->Unit (benchmark::kMicrosecond);

    // Initialize parses and removes the library's own flags; anything left over is reported and
    // ends the run with 1.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
