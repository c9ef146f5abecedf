// The strip sleeps through digital silence: after the chain has rung out it writes
// exact zeros without running, and a non-zero sample wakes it within its block.
// Every render is compared with the same strip that may never sleep.

#include "Denormals.h"
#include "EngineTestUtils.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace orvane
{
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double toleranceDb = -100.0; // the golden renders' tolerance

    struct Setup
    {
        std::string name;
        std::function<void (StripSettings&)> apply;
        bool externalKey = false;
    };

    std::vector<Setup> setups()
    {
        return {
            { "default", [] (StripSettings&) {} },
            { "everything_digital", test::switchEverythingOn },
            { "everything_analogue", [] (StripSettings& s) { test::switchEverythingOn (s); s.console.analogue = true; s.hpf = 60.0f; s.lpf = 15000.0f; } },
            { "expander_deep", [] (StripSettings& s) { s.gate.on = s.gate.expander = true; s.gate.threshold = -70.0f; s.gate.range = 80.0f; } },
            { "opto_auto_makeup", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 2; s.comp.autoMakeup = true; s.comp.threshold = -30.0f; } },
            { "fet_feedback_auto_release", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 1; s.comp.autoRelease = true; s.console.analogue = true; } },
            { "varimu_colour", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 3; s.comp.scHpf = 120.0f; s.console.analogue = true; } },
            { "eq_keyed", [] (StripSettings& s) { test::switchEverythingOn (s); s.gate.key = KeySource::Eq; s.comp.key = KeySource::Eq; } },
            { "external_key", [] (StripSettings& s) { s.gate.on = s.comp.on = true; s.gate.key = s.comp.key = KeySource::External; s.gate.keyHpf = 200.0f; }, true },
            { "drives", [] (StripSettings& s) { s.drive = { true, 2, 18.0f, -0.7f, 0.8f, 6.0f }; s.transient = { true, -0.5f, 0.8f, 60.0f, 0.7f }; } },
        };
    }

    // Music-like audio: decaying noise bursts over a swelling tone.
    void addMusic (std::vector<float>& x, int from, int count, unsigned seed)
    {
        const auto white = test::noise (count, 1.0f, seed);
        for (int i = 0; i < count; ++i)
        {
            const double t = i / sampleRate;
            const double hit = std::exp (-std::fmod (t, 0.11) * 35.0);
            const double tone = 0.4 * std::sin (2.0 * 3.14159265358979 * (130.0 + 20.0 * seed) * t) * std::min (1.0, 4.0 * t);
            x[(size_t) (from + i)] = (float) (0.5 * hit * white[(size_t) i] + tone);
        }
    }

    // Music, a long silence, a single click (placed off any block boundary), a short silence, music.
    struct Programme
    {
        std::vector<float> left, right;
        int silenceStart = 0, click = 0;
    };

    Programme makeProgramme (double silenceSeconds)
    {
        const int music = (int) (0.3 * sampleRate), silence = (int) (silenceSeconds * sampleRate), gap = (int) (0.2 * sampleRate);
        Programme p;
        p.silenceStart = music;
        p.click = music + silence + 37;
        const int length = p.click + gap + music;
        p.left.assign ((size_t) length, 0.0f);
        p.right.assign ((size_t) length, 0.0f);
        addMusic (p.left, 0, music, 1);
        addMusic (p.right, 0, music, 2);
        p.left[(size_t) p.click] = 0.5f;
        p.right[(size_t) p.click] = -0.25f;
        addMusic (p.left, p.click + gap, music, 3);
        addMusic (p.right, p.click + gap, music, 4);
        return p;
    }

    struct Render
    {
        std::vector<float> left, right;
        int firstAsleepSample = -1; // end of the first block after which the strip slept
        bool awakeAfterClickBlock = false;
        bool zerosWhileAsleep = true;
        int asleepBlocks = 0;
    };

    Render render (const StripSettings& settings, const Programme& p, int blockSize, bool sleepAllowed, bool externalKey)
    {
        StripEngine engine;
        engine.setSleepAllowed (sleepAllowed);
        test::prepareEngine (engine, settings, sampleRate, blockSize);
        Render run { p.left, p.right };
        // The key: the programme itself, so that a silent programme means a silent key.
        const auto keyLeft = p.left, keyRight = p.right;
        const int length = (int) run.left.size();
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min (blockSize, length - start);
            float* channels[2] = { run.left.data() + start, run.right.data() + start };
            const float* key[2] = { keyLeft.data() + start, keyRight.data() + start };
            const bool wasAsleep = engine.isAsleep();
            engine.updateSettings (settings);
            engine.process (channels, 2, n, externalKey ? key : nullptr, nullptr);
            if (engine.isAsleep())
            {
                ++run.asleepBlocks;
                if (run.firstAsleepSample < 0)
                    run.firstAsleepSample = start + n;
                // A block slept through (asleep before and after) is written as exact zeros.
                for (int i = start; wasAsleep && i < start + n; ++i)
                    run.zerosWhileAsleep = run.zerosWhileAsleep && run.left[(size_t) i] == 0.0f && run.right[(size_t) i] == 0.0f;
            }
            if (start <= p.click && p.click < start + n)
                run.awakeAfterClickBlock = ! engine.isAsleep();
        }
        return run;
    }

    double peakDifferenceDb (const Render& a, const Render& b)
    {
        double peak = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
            peak = std::max ({ peak, std::abs ((double) a.left[i] - b.left[i]), std::abs ((double) a.right[i] - b.right[i]) });
        return peak > 0.0 ? 20.0 * std::log10 (peak) : -400.0;
    }

    class StripSleep : public ::testing::Test
    {
    protected:
        void SetUp() override { test::flushDenormals(); }
    };
} // namespace

TEST_F (StripSleep, SleepsThroughSilenceWakesInTheBlockAndMatchesAStripThatNeverSleeps)
{
    const auto programme = makeProgramme (3.0);
    for (const auto& setup : setups())
    {
        StripSettings settings;
        setup.apply (settings);
        for (const int block : { 1, 64, 512, 8192, 31, 1000 })
        {
            const auto sleeping = render (settings, programme, block, true, setup.externalKey);
            const auto awake = render (settings, programme, block, false, setup.externalKey);
            const std::string where = setup.name + " block " + std::to_string (block);

            EXPECT_EQ (awake.asleepBlocks, 0) << where;
            // Asleep within the silence, and not before it began.
            EXPECT_GT (sleeping.firstAsleepSample, programme.silenceStart) << where;
            EXPECT_LT (sleeping.firstAsleepSample, programme.click - block) << where;
            EXPECT_TRUE (sleeping.zerosWhileAsleep) << where;
            EXPECT_TRUE (sleeping.awakeAfterClickBlock) << where;
            const double difference = peakDifferenceDb (sleeping, awake);
            EXPECT_LE (difference, toleranceDb) << where;
            if (block == 512)
                std::printf ("sleep %-28s asleep after %5.2f s of silence, peak difference %7.1f dBFS\n",
                             setup.name.c_str(), (sleeping.firstAsleepSample - programme.silenceStart) / sampleRate, difference);
        }
    }
}

TEST_F (StripSleep, TheConsoleNoiseKeepsTheStripAwake)
{
    StripSettings settings;
    settings.console.analogue = true;
    settings.console.noise = -90.0f;
    const auto programme = makeProgramme (1.0);
    const auto run = render (settings, programme, 512, true, false);
    EXPECT_EQ (run.asleepBlocks, 0);
    // The noise floor plays on through the silence.
    EXPECT_GT (test::peakAbs (run.left, programme.click - 4800, programme.click), 1.0e-6);
}

TEST_F (StripSleep, AnyNonZeroInputOrUsedKeySampleWakesTheStrip)
{
    // A strip asleep wakes for any input sample that is not an exact zero, however small,
    // and for a key sample when a running module reads that key.
    StripSettings settings;
    settings.comp.on = true;
    settings.comp.key = KeySource::External;
    StripEngine engine;
    test::prepareEngine (engine, settings, sampleRate, 256);
    std::vector<float> left (256), right (256), keyLeft (256), keyRight (256);
    const float* key[2] = { keyLeft.data(), keyRight.data() };
    auto block = [&] (float inputSample, float keySample)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        std::fill (keyLeft.begin(), keyLeft.end(), 0.0f);
        std::fill (keyRight.begin(), keyRight.end(), 0.0f);
        left[100] = inputSample;
        keyRight[200] = keySample;
        float* channels[2] = { left.data(), right.data() };
        engine.process (channels, 2, 256, key, nullptr);
        return engine.isAsleep();
    };
    int blocks = 0;
    while (! block (0.0f, 0.0f) && ++blocks < 2000) {}
    ASSERT_TRUE (engine.isAsleep());
    EXPECT_FALSE (block (1.0e-20f, 0.0f));
    while (! block (0.0f, 0.0f) && ++blocks < 4000) {}
    ASSERT_TRUE (engine.isAsleep());
    EXPECT_FALSE (block (0.0f, 0.5f));
    // The same key with the module that reads it switched off is ignored.
    settings.comp.on = false;
    engine.updateSettings (settings);
    while (! block (0.0f, 0.0f) && ++blocks < 6000) {}
    ASSERT_TRUE (engine.isAsleep());
    EXPECT_TRUE (block (0.0f, 0.5f));
}

TEST_F (StripSleep, SettingsChangedWhileAsleepTakeEffectWithoutAClick)
{
    // Both strips change settings at the same block, in the middle of the silence: the
    // sleeping one jumps its gains there, the other glides. After the glides have ended
    // (well before the click) both must give the same output; and the sleeping strip's
    // first output after waking must be what the new settings make of the click.
    StripSettings before;
    test::switchEverythingOn (before);
    StripSettings after = before;
    after.outGain = 6.0f;
    after.pan = -0.4f;
    after.inGain = -5.0f;
    after.gate.range = 50.0f;
    after.gate.expander = true;
    after.comp.makeup = 4.0f;
    after.comp.character = 1;
    after.transient.mix = 0.5f;
    after.drive = { true, 1, 6.0f, -0.3f, 0.6f, 3.0f };
    after.deEsser.range = 12.0f;
    after.eq.eqGain = { -3.0f, 4.0f, 0.0f, 6.0f };

    // The gate's gain takes the longest to glide (150 ms release, 10 dB).
    const auto programme = makeProgramme (6.0);
    const int change = programme.click - (int) (2.6 * sampleRate);
    for (const int block : { 64, 512 })
    {
        std::vector<Render> runs;
        for (const bool sleepAllowed : { true, false })
        {
            StripEngine engine;
            engine.setSleepAllowed (sleepAllowed);
            test::prepareEngine (engine, before, sampleRate, block);
            Render run { programme.left, programme.right };
            bool asleepAtChange = false;
            for (int start = 0; start < (int) run.left.size(); start += block)
            {
                const int n = std::min (block, (int) run.left.size() - start);
                if (start >= change && start < change + block)
                    asleepAtChange = engine.isAsleep();
                engine.updateSettings (start >= change ? after : before);
                if (sleepAllowed && start >= change && start + n <= programme.click)
                {
                    EXPECT_TRUE (engine.isAsleep()) << "a change with nothing to ring out keeps the strip asleep";
                }
                float* channels[2] = { run.left.data() + start, run.right.data() + start };
                engine.process (channels, 2, n, nullptr, nullptr);
            }
            if (sleepAllowed)
            {
                EXPECT_TRUE (asleepAtChange) << "block " << block;
            }
            runs.push_back (run);
        }
        EXPECT_LE (peakDifferenceDb (runs[0], runs[1]), toleranceDb) << "block " << block;
    }
}

} // namespace orvane
