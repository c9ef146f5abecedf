// orvane-render end to end: the program runs as a user runs it, on audio files the
// tests write, and its output files are read back and compared sample by sample.

#include "processor/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace orvane::test
{

namespace
{
    using Channels = std::vector<std::vector<float>>;
    // Delay in samples between input and output when `--align` is not given. The unaligned test
    // checks that shifting the reference by this amount matches within 1e-6.
    constexpr int latency = 15;

    // The result of one renderer run. `exitCode` stays -1 when the process cannot be started, so
    // every `ASSERT_EQ (exitCode, 0)` fails instead of passing on an empty run.
    struct RunResult
    {
        int exitCode = -1;
        juce::String output; // stdout and stderr together
        // `trimEnd` drops the final newline first, so a one-line message gives one element rather
        // than two. Several tests compare `lines()` or its size exactly.
        juce::StringArray lines() const { return juce::StringArray::fromLines (output.trimEnd()); }
    };

    // Runs the renderer binary named by `ORVANE_TEST_RENDERER`, always passing `--plugin` with the
    // test VST3 bundle ahead of the caller's arguments. A test's own `--plugin` therefore comes
    // later on the command line. The working directory belongs to the whole process, so it is
    // switched only for the launch and restored before returning, whether or not the process
    // started.
    RunResult runRenderer (const juce::StringArray& arguments, const juce::File& workingDirectory)
    {
        juce::StringArray command { juce::String (ORVANE_TEST_RENDERER), "--plugin", juce::String (ORVANE_TEST_VST3_BUNDLE) };
        command.addArray (arguments);
        // The renderer resolves relative paths against its working directory.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        workingDirectory.setAsCurrentWorkingDirectory();
        juce::ChildProcess process;
        RunResult run;
        // Both streams go into one string, so the tests can check warnings and errors without
        // knowing which stream the renderer used.
        if (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            // Debug builds of the framework announce themselves ("JUCE v7.0.5") from the
            // program and from the plug-in: that is not the renderer's output.
            auto lines = juce::StringArray::fromLines (process.readAllProcessOutput());
            // Walks backwards so that removing line i does not shift the next line still to be
            // checked into position i.
            for (int i = lines.size(); --i >= 0;)
                if (lines[i].startsWith ("JUCE v"))
                    lines.remove (i);
            run.output = lines.joinIntoString ("\n");
            // `readAllProcessOutput` has already read until the pipes closed. This wait, bounded
            // at 120 s, lets the exit code become available before it is read.
            process.waitForProcessToFinish (120000);
            run.exitCode = (int) process.getExitCode();
        }
        previous.setAsCurrentWorkingDirectory();
        return run;
    }

    // A decoded file, plus the rate, bit depth and sample kind the reader reports. Tests compare
    // these with what was asked of the renderer.
    struct Audio
    {
        Channels channels;
        double rate = 0.0;
        int bits = 0;
        bool isFloat = false;
        // Frame count taken from the first channel. It is 0 when `readAudio` failed, which makes
        // size checks fail rather than index out of range.
        int size() const { return channels.empty() ? 0 : (int) channels[0].size(); }
    };

    bool isAiff (const juce::File& file)
    {
        return file.hasFileExtension ("aif;aiff");
    }

    // Writes float channels to a file. The extension chooses AIFF for `.aif`/`.aiff` and WAV for
    // anything else. All channels must be as long as the first one, since that length is used as
    // the frame count for every channel.
    void writeAudio (const juce::File& file, const Channels& channels, double rate, int bits)
    {
        std::unique_ptr<juce::AudioFormat> format;
        if (isAiff (file))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        // `juce::FileOutputStream` opens an existing file positioned at its end. Deleting first
        // keeps a rewrite from appending to an earlier file of the same name.
        file.deleteFile();
        auto* stream = new juce::FileOutputStream (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, rate, (unsigned int) channels.size(), bits, {}, 0));
        // A fatal assertion in a void helper only returns from the helper. The calling test goes
        // on, and its later reads of the file then fail.
        ASSERT_NE (writer, nullptr) << file.getFullPathName();
        std::vector<const float*> pointers;
        for (const auto& c : channels)
            pointers.push_back (c.data());
        ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size()));
    }

    // Reads any WAV or AIFF file into floats. When no registered format accepts the file, it
    // returns an empty `Audio` with rate 0, bits 0 and no channels.
    Audio readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Audio audio;
        if (reader == nullptr)
            return audio;
        // The buffer holds the whole file. The 64-bit length is narrowed to int, which the short
        // files written here fit.
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            audio.channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
        audio.rate = reader->sampleRate;
        audio.bits = (int) reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        return audio;
    }

    // Deterministic uniform noise in [-amplitude, amplitude) per sample, so the same seed always
    // gives the same signal. Its RMS is amplitude/√3; for example, 0.5 gives about 0.289, or -10.8
    // dBFS, which the summary test relies on.
    Channels noise (int channels, int length, float amplitude, unsigned seed)
    {
        juce::Random random ((juce::int64) seed);
        Channels x ((size_t) channels, std::vector<float> ((size_t) length));
        for (auto& c : x)
            for (auto& v : c)
                v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
        return x;
    }

    // Largest difference between two signals from sample `from` on, output sample i against reference sample i - shift.
    double maxError (const Channels& output, const Channels& reference, int shift = 0, int from = 0)
    {
        // A channel-count or length mismatch returns 1e9. That fails every tolerance used here, so
        // a wrong shape can never pass as a small error.
        if (output.size() != reference.size())
            return 1.0e9;
        double worst = 0.0;
        for (size_t ch = 0; ch < output.size(); ++ch)
        {
            if (output[ch].size() != reference[ch].size())
                return 1.0e9;
            for (int i = from; i < (int) output[ch].size(); ++i)
            {
                // With shift 15, output sample 15 is compared with reference sample 0. Output
                // samples 0 to 14 must be silent, because a negative index compares against 0.
                const int t = i - shift;
                const double expected = t >= 0 ? reference[ch][(size_t) t] : 0.0;
                const double error = std::abs ((double) output[ch][(size_t) i] - expected);
                // Written as `!(error <= worst)` so that a NaN error also enters. A NaN or
                // infinite error is then recorded as 1e9 instead of being skipped by an ordinary
                // `>` test.
                if (! (error <= worst))
                    worst = std::isfinite (error) ? error : 1.0e9;
            }
        }
        return worst;
    }

    // Takes the channels by value and returns the scaled copy, leaving the caller's reference
    // intact.
    Channels scaled (Channels x, float gain)
    {
        for (auto& c : x)
            for (auto& v : c)
                v *= gain;
        return x;
    }

    float dbToGain (double db)
    {
        // Decibels to linear gain: -6 dB gives about 0.501, +12 dB about 3.98.
        return (float) std::pow (10.0, db / 20.0);
    }

    // Every file in a folder, hidden ones included.
    std::set<juce::String> listing (const juce::File& folder)
    {
        // A set makes the before/after comparison independent of directory order. It also catches
        // any stray temporary file the renderer might leave.
        std::set<juce::String> names;
        // Non-recursive, files and folders alike, so a leftover folder also shows up.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.insert (entry.getFile().getFileName());
        return names;
    }

    // Whether a (binary) file holds the text.
    bool fileContains (const juce::File& file, const juce::String& text)
    {
        // A missing or unreadable file leaves the block empty. The search then covers an empty
        // range and the function returns false.
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* begin = static_cast<const char*> (data.getData());
        const std::string needle = text.toStdString();
        // `std::search` returns the end of the range when the byte sequence never occurs, so any
        // match anywhere in the binary preset counts.
        return std::search (begin, begin + data.getSize(), needle.begin(), needle.end()) != begin + data.getSize();
    }

    // The numbers after "peak" and "RMS" on the summary line starting with label.
    bool summaryLevels (const RunResult& run, const juce::String& label, double& peak, double& rms)
    {
        // Takes the first line whose text, after leading spaces, starts with label. Then it parses
        // the number directly after "peak " and after "RMS ". A missing keyword yields an empty
        // string, which `getDoubleValue` reads as 0. When no line matches, it returns false and
        // leaves peak and rms unchanged.
        for (const auto& line : run.lines())
        {
            if (! line.trimStart().startsWith (label))
                continue;
            peak = line.fromFirstOccurrenceOf ("peak ", false, false).getDoubleValue();
            rms = line.fromFirstOccurrenceOf ("RMS ", false, false).getDoubleValue();
            return true;
        }
        return false;
    }
} // namespace

// Each test gets its own freshly made temporary folder. The folder is also the renderer's working
// directory, so the bare file names in arguments, inputs and outputs alike, resolve inside it.
// `TearDown` deletes it with everything the test wrote.
class RendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("orvane-render-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        // A fatal failure in `SetUp` stops GoogleTest from running the test body, so no test runs
        // without its folder.
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A path inside the test folder. Names with subfolders, or "..", resolve relative to it.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    // Every render runs inside this test's folder.
    RunResult render (const juce::StringArray& arguments) const { return runRenderer (arguments, folder); }

    // Writes a stereo noise file at 48 kHz, 32-bit float, and returns its samples.
    Channels writeNoise (const juce::String& name, int channels = 2, int length = 24000, float amplitude = 0.25f, unsigned seed = 1)
    {
        // The default length of 24000 frames is half a second at 48 kHz.
        auto x = noise (channels, length, amplitude, seed);
        writeAudio (file (name), x, 48000.0, 32);
        return x;
    }

    juce::File folder;
};

//==============================================================================
TEST_F (RendererTest, AlignedDefaultRenderReproducesTheInput)
{
    // One format round trip: input and output names, channel count, sample rate, bit depth, and
    // the `--block` size passed to the renderer.
    struct Case
    {
        const char* in;
        const char* out;
        int channels;
        double rate;
        int bits;
        int block;
    };
    // The cases cover mono and stereo and rates from 8 kHz to 384 kHz. They include block sizes of
    // 1 and 8192 and the odd size 333, WAV-to-AIFF and AIFF-to-WAV conversions, and 16-, 24- and
    // 32-bit files.
    const Case cases[] = {
        { "a.wav", "a-out.wav", 2, 48000.0, 32, 512 },   { "b.wav", "b-out.wav", 1, 44100.0, 24, 1 },
        { "c.aiff", "c-out.aif", 2, 96000.0, 16, 8192 }, { "d.wav", "d-out.aiff", 2, 8000.0, 24, 64 },
        { "e.wav", "e-out.wav", 1, 384000.0, 32, 333 },
    };
    for (const auto& c : cases)
    {
        // A quarter second at each rate, for example 12000 frames at 48 kHz or 96000 at 384 kHz.
        const auto input = noise (c.channels, (int) (c.rate / 4), 0.5f, 7);
        writeAudio (file (c.in), input, c.rate, c.bits);
        // Comparing with the file as read back removes the input's own quantisation from the
        // error. Only the renderer's changes remain.
        const auto written = readAudio (file (c.in)); // as quantised in the file

        const auto run = render ({ c.in, c.out, "--align", "--block", juce::String (c.block) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto output = readAudio (file (c.out));
        EXPECT_EQ (output.rate, c.rate) << c.out;
        EXPECT_EQ (output.bits, c.bits) << c.out;
        ASSERT_EQ (output.channels.size(), (size_t) c.channels) << c.out;
        ASSERT_EQ (output.size(), written.size()) << c.out;
        // Within float rounding, or one step of the integer format.
        const double tolerance = c.bits == 32 ? 1.0e-6 : 1.01 / (double) (1 << (c.bits - 1));
        EXPECT_LE (maxError (output.channels, written.channels), tolerance) << c.out;
    }
}

TEST_F (RendererTest, WithoutAlignTheOutputIsTheInputDelayedByTheLatency)
{
    const auto input = writeNoise ("in.wav");
    const auto run = render ({ "in.wav", "out.wav", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // With `--quiet` a successful run must print nothing at all, not even the summary.
    EXPECT_TRUE (run.output.isEmpty()) << run.output;
    const auto output = readAudio (file ("out.wav"));
    EXPECT_LE (maxError (output.channels, input, latency), 1.0e-6);
    // Without a shift the error must exceed 0.1. This proves the output really is delayed and not
    // already aligned.
    EXPECT_GT (maxError (output.channels, input, 0), 0.1);
}

TEST_F (RendererTest, ParameterValuesAreInPlainUnits)
{
    const auto input = writeNoise ("in.wav", 2, 24000, 0.1f);
    // The expected result for width 0: both channels replaced by the mean of left and right.
    auto monoSum = input;
    for (size_t i = 0; i < input[0].size(); ++i)
        monoSum[0][i] = monoSum[1][i] = 0.5f * (input[0][i] + input[1][i]);

    // The strip starts its trim gain without the polarity sign and glides to it in about
    // 20 ms (settling within float rounding of the smoother), so an inverted polarity is
    // compared from 0.3 s on.
    const int afterGlide = 14400;
    struct Case
    {
        juce::StringArray sets;
        Channels expected;
        double tolerance;
        int from = 0;
    };
    // The cases check that "dB" after a number is accepted, and that "On" and "1" both switch
    // polarity. They check that +12 dB in and -12 dB out cancel. With mix 0 the output must equal
    // the input exactly, with neither the output gain nor the polarity applied.
    const std::vector<Case> cases = {
        { { "outGain=-6" }, scaled (input, dbToGain (-6.0)), 1.0e-6 },
        { { "outGain=-6 dB" }, scaled (input, dbToGain (-6.0)), 1.0e-6 },
        { { "polarity=On" }, scaled (input, -1.0f), 1.0e-5, afterGlide },
        { { "polarity=1" }, scaled (input, -1.0f), 1.0e-5, afterGlide },
        { { "inGain=+12", "outGain=-12" }, input, 1.0e-5 },
        { { "width=0" }, monoSum, 1.0e-6 },
        { { "mix=0", "outGain=-20", "polarity=on" }, input, 0.0 }, // the dry signal alone, exactly
    };
    for (const auto& c : cases)
    {
        // Each setting becomes its own `--set ID=VALUE` pair, after the fixed arguments.
        juce::StringArray arguments { "in.wav", "out.wav", "--align", "--quiet" };
        for (const auto& s : c.sets)
            arguments.addArray ({ "--set", s });
        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.isEmpty()) << run.output;
        // Comparison starts at `c.from`. That is 0 except for the polarity cases, which skip the
        // glide.
        EXPECT_LE (maxError (readAudio (file ("out.wav")).channels, c.expected, 0, c.from), c.tolerance) << c.sets.joinIntoString (" ");
    }
}

TEST_F (RendererTest, OutOfRangeValuesAreClampedWithAWarning)
{
    const auto input = writeNoise ("in.wav", 2, 24000, 0.05f);
    struct Case
    {
        const char* set;
        double appliedDb;
        const char* warning;
    };
    // The applied gain is the nearer range limit. For example, 40 dB asked of `outGain` becomes
    // +12 dB, and the warning must be the run's only line, prefixed with the program name.
    for (const auto& c : { Case { "outGain=40", 12.0, "warning: outGain=40 is outside -24...12 dB; using 12" },
                           Case { "inGain=-100", -24.0, "warning: inGain=-100 is outside -24...24 dB; using -24" } })
    {
        const auto run = render ({ "in.wav", "out.wav", "--align", "--quiet", "--set", c.set });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.lines(), juce::StringArray (juce::String ("orvane-render: ") + c.warning)) << run.output;
        EXPECT_LE (maxError (readAudio (file ("out.wav")).channels, scaled (input, dbToGain (c.appliedDb))), 1.0e-5) << c.set;
    }

    // A choice index past the end takes the last choice.
    const auto run = render ({ "in.wav", "out.wav", "--quiet", "--set", "compChar=9", "--save-state", "s.vstpreset" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("compChar=9 is outside 0...3; using 3 (Vari-Mu)")) << run.output;
    EXPECT_TRUE (fileContains (file ("s.vstpreset"), "id=\"compChar\" value=\"3.0\""));
}

// Switches and choices by name, by index or as on/off give the same saved settings.
TEST_F (RendererTest, ChoicesAndSwitchesByNameOrIndex)
{
    // A short mono file (0.1 s at 48 kHz) is enough, because only the saved preset is compared.
    writeNoise ("in.wav", 1, 4800);
    struct Case
    {
        const char* byName;
        const char* byIndex;
        const char* saved;
    };
    // Each pair must store the same value. Switch values round: 0.7 is saved as 1.0 (on), 0.5 as
    // 0.0 (off).
    for (const auto& c : { Case { "compChar=Opto", "compChar=2", "id=\"compChar\" value=\"2.0\"" },
                           Case { "mode=analogue", "mode=1", "id=\"mode\" value=\"1.0\"" },
                           Case { "gateOn=On", "gateOn=0.7", "id=\"gateOn\" value=\"1.0\"" },
                           Case { "eqOn=off", "eqOn=0.5", "id=\"eqOn\" value=\"0.0\"" },
                           Case { "drvType=Transistor", "drvType=3", "id=\"drvType\" value=\"3.0\"" } })
    {
        for (const char* set : { c.byName, c.byIndex })
        {
            // Each render overwrites s.vstpreset, so the check right below sees only this setting.
            const auto run = render ({ "in.wav", "out.wav", "--quiet", "--set", set, "--save-state", "s.vstpreset" });
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (fileContains (file ("s.vstpreset"), c.saved)) << set;
        }
    }
}

TEST_F (RendererTest, ListParamsShowsEveryIdWithItsRangeAndDefault)
{
    const auto run = render ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = run.lines();
    // One line more than there are parameters. The first line is not matched against an ID, and
    // each later line i + 1 must start with `parameterIds[i]` and a space. The listing must
    // therefore follow that array's order.
    ASSERT_EQ (lines.size(), numParameters + 1) << run.output;
    for (int i = 0; i < numParameters; ++i)
        EXPECT_TRUE (lines[i + 1].startsWith (juce::String (parameterIds[i]) + " ")) << lines[i + 1];

    // Finds the row for an ID and drops its first 15 characters, where the ID column is expected.
    // It then collapses the column spacing to single spaces. An aligned row becomes, for example,
    // "Input Trim -24...24 dB 0.0 dB". A missing ID gives an empty string, which fails the
    // comparison.
    auto row = [&lines] (const char* id)
    {
        for (const auto& line : lines)
            if (line.startsWith (juce::String (id) + " "))
                return [&line]
                {
                    // With "" as the quote characters, every space splits, so runs of spaces leave
                    // empty tokens. The next line removes them.
                    auto words = juce::StringArray::fromTokens (line.substring (15), " ", "");
                    words.removeEmptyStrings();
                    return words.joinIntoString (" ");
                }();
        return juce::String();
    };
    // name, values, default as the plug-in shows them.
    struct Row
    {
        const char* id;
        const char* shown;
    };
    // Each expected row holds the name, the range or the choices joined by "|", and the default as
    // displayed, for example "4.0:1" or "Off".
    for (const auto& r : { Row { "inGain", "Input Trim -24...24 dB 0.0 dB" }, Row { "hpf", "High-Pass 16...500 Hz Off" },
                           Row { "gateRelease", "Gate Release 5...4000 ms 150 ms" }, Row { "compRatio", "Compressor Ratio 1...20 4.0:1" },
                           Row { "compKnee", "Compressor Knee 0...18 dB 6.0 dB" },
                           Row { "compChar", "Compressor Character VCA|FET|Opto|Vari-Mu VCA" },
                           Row { "channel", "Console Channel 1...72 Ch 1" }, Row { "pan", "Pan -100...100 % C" },
                           Row { "gateAttack", "Gate Attack 0.05...50 ms 0.50 ms" }, Row { "eqOn", "EQ Off|On On" },
                           Row { "noise", "Console Noise -120...-60 dB Off" } })
        EXPECT_EQ (row (r.id), juce::String (r.shown));
}

//==============================================================================
// The factory presets are the host's programs: listed, and chosen by name or index.
TEST_F (RendererTest, PresetsAreTheHostsPrograms)
{
    // The preset listing does not need the plug-in to open any audio.
    const auto list = render ({ "--list-presets" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    // Lines " 0  Default", " 1  ...", or one line saying there are none.
    juce::StringArray names;
    // A preset line has a right-aligned index in its first two characters and the name from
    // character 4 on. " 0  Default" gives index "0" and name "Default". Any other line, such as
    // the no-presets message, is skipped.
    for (const auto& line : list.lines())
        if (line.length() > 4 && line.substring (0, 2).trim().containsOnly ("0123456789"))
            names.add (line.substring (4));

    writeNoise ("in.wav");
    // With no presets, the listing must be exactly the one message, and `--preset 0` must fail
    // without creating the output.
    if (names.isEmpty())
    {
        EXPECT_EQ (list.lines(), juce::StringArray ("the plug-in offers no factory presets"));
        const auto run = render ({ "in.wav", "out.wav", "--preset", "0" });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.lines(), juce::StringArray ("orvane-render: unknown preset \"0\": the plug-in offers no factory presets"));
        EXPECT_FALSE (file ("out.wav").exists());
        return;
    }

    for (int i = 0; i < names.size(); ++i)
    {
        const auto byIndex = render ({ "in.wav", "by-index.wav", "--quiet", "--preset", juce::String (i) });
        // The name in capitals must pick the same preset, so name lookup ignores case.
        const auto byName = render ({ "in.wav", "by-name.wav", "--quiet", "--preset", names[i].toUpperCase() });
        ASSERT_EQ (byIndex.exitCode, 0) << byIndex.output;
        ASSERT_EQ (byName.exitCode, 0) << byName.output;
        // An error of exactly 0.0 requires sample-identical files from index and name.
        EXPECT_EQ (maxError (readAudio (file ("by-index.wav")).channels, readAudio (file ("by-name.wav")).channels), 0.0) << names[i];
    }
    // One past the last index must fail with a single error line.
    const auto pastTheEnd = render ({ "in.wav", "out.wav", "--preset", juce::String (names.size()) });
    EXPECT_NE (pastTheEnd.exitCode, 0);
    EXPECT_EQ (pastTheEnd.lines().size(), 1) << pastTheEnd.output;
    EXPECT_TRUE (pastTheEnd.output.startsWith ("orvane-render: unknown preset")) << pastTheEnd.output;
}

// Every factory preset but "Default" changes the audio, and the
// settings given after a preset are not undone by it.
TEST_F (RendererTest, AFactoryPresetChangesTheAudio)
{
    const auto list = render ({ "--list-presets" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    const auto lines = list.lines();
    // Sixteen lines, read as presets 0 to 15, with preset 0 as the reference.
    ASSERT_EQ (lines.size(), 16) << list.output;

    const auto input = writeNoise ("in.wav", 2, 48000, 0.3f);
    ASSERT_EQ (render ({ "in.wav", "default.wav", "--quiet", "--align", "--preset", "0" }).exitCode, 0);
    const auto reference = readAudio (file ("default.wav")).channels;
    // Aligned, preset 0 must reproduce the input within float rounding, so it serves as the
    // unprocessed reference.
    EXPECT_LE (maxError (reference, input), 1.0e-6);

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto run = render ({ "in.wav", "preset.wav", "--quiet", "--align", "--bits", "32", "--preset", juce::String (i) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Any difference above 1e-3 from the reference counts as the preset changing the sound.
        EXPECT_GT (maxError (readAudio (file ("preset.wav")).channels, reference), 1.0e-3) << lines[i];
    }

    // Output gain and polarity set after a preset hold: the preset's own output gain is replaced.
    const auto a = render ({ "in.wav", "a.wav", "--quiet", "--bits", "32", "--preset", "1", "--set", "outGain=0" });
    const auto b = render ({ "in.wav", "b.wav", "--quiet", "--bits", "32", "--preset", "1", "--set", "outGain=-6" });
    ASSERT_EQ (a.exitCode, 0) << a.output;
    ASSERT_EQ (b.exitCode, 0) << b.output;
    EXPECT_LE (maxError (readAudio (file ("b.wav")).channels, scaled (readAudio (file ("a.wav")).channels, dbToGain (-6.0))), 1.0e-5);
}

TEST_F (RendererTest, PresetFileAppliesTheStateTree)
{
    const auto input = writeNoise ("in.wav");
    // A preset file with CRLF line ends, an order attribute, and a parameter ID the plug-in does
    // not have. The run must still succeed.
    file ("vocal.orvane").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                           "<Orvane order=\"543210\" presetName=\"Vocal\">\r\n"
                                           "  <PARAM id=\"outGain\" value=\"-12.0\"/>\r\n"
                                           "  <PARAM id=\"polarity\" value=\"1.0\"/>\r\n"
                                           "  <PARAM id=\"noSuchParameter\" value=\"3.0\"/>\r\n"
                                           "</Orvane>\r\n");
    const auto run = render ({ "in.wav", "out.wav", "--align", "--preset-file", "vocal.orvane", "--save-state", "s.vstpreset" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("settings    preset file vocal.orvane; module order 543210")) << run.output;
    // Expected: -12 dB with polarity inverted, so the gain is negated. The comparison starts at
    // 14400 samples.
    EXPECT_LE (maxError (readAudio (file ("out.wav")).channels, scaled (input, -dbToGain (-12.0)), 0, 14400), 1.0e-5); // after the polarity glide
    EXPECT_TRUE (fileContains (file ("s.vstpreset"), "order=\"543210\""));
}

TEST_F (RendererTest, SavedStatesRestoreTheSettings)
{
    const auto input = writeNoise ("in.wav");
    // Several settings and a non-default module order, saved as a VST3 preset for the next render.
    const auto first = render ({ "in.wav", "first.wav", "--quiet", "--set", "outGain=-9", "--set", "width=50", "--set", "pan=-40",
                                 "--order", "210345", "--save-state", "first.vstpreset" });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    // A VST3 preset as written by --save-state (and by hosts).
    const auto second = render ({ "in.wav", "second.wav", "--state", "first.vstpreset" });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_TRUE (second.output.contains ("module order 210345")) << second.output;
    // The preset restores everything, so the second render must match the first exactly. Both are
    // unaligned, so their delays agree.
    EXPECT_EQ (maxError (readAudio (file ("second.wav")).channels, readAudio (file ("first.wav")).channels), 0.0);

    // The plug-in's own state chunk: the binary form of the state tree.
    juce::XmlElement state ("Orvane");
    state.setAttribute ("order", "012345");
    auto* param = state.createNewChildElement ("PARAM");
    param->setAttribute ("id", "outGain");
    param->setAttribute ("value", -3.0);
    juce::MemoryBlock chunk;
    // `copyXmlToBinary` produces the binary state format that `AudioProcessor::getXmlFromBinary`
    // reads back.
    juce::AudioProcessor::copyXmlToBinary (state, chunk);
    ASSERT_TRUE (file ("state.bin").replaceWithData (chunk.getData(), chunk.getSize()));
    const auto third = render ({ "in.wav", "third.wav", "--quiet", "--align", "--state", "state.bin" });
    ASSERT_EQ (third.exitCode, 0) << third.output;
    // Only outGain is set, so aligned output is the input at -3 dB.
    EXPECT_LE (maxError (readAudio (file ("third.wav")).channels, scaled (input, dbToGain (-3.0))), 1.0e-6);
}

//==============================================================================
TEST_F (RendererTest, ASideChainThatNothingHearsIsReported)
{
    writeNoise ("in.wav");
    writeNoise ("key.wav", 1, 24000, 0.5f, 9);
    // A side-chain file with no module keyed to it must succeed, with a single warning.
    const auto run = render ({ "in.wav", "out.wav", "--quiet", "--sidechain", "key.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.lines(), juce::StringArray ("orvane-render: warning: nothing listens to the side-chain: set gateKey or compKey "
                                               "to External (with the module on)"));

    // Once the compressor is on and keyed to External, the side-chain is used and `--quiet` output
    // is empty again.
    const auto keyed = render ({ "in.wav", "out.wav", "--quiet", "--sidechain", "key.wav", "--set", "compOn=On", "--set", "compKey=External" });
    ASSERT_EQ (keyed.exitCode, 0) << keyed.output;
    EXPECT_TRUE (keyed.output.isEmpty()) << keyed.output;
}

// A loud side-chain pulls a quiet track down, a silent one leaves it alone.
TEST_F (RendererTest, ASideChainFileKeysTheCompressor)
{
    // Two seconds at 48 kHz: 96000 frames, with `half` at 48000.
    const double rate = 48000.0;
    const int length = 2 * (int) rate;
    Channels track (2, std::vector<float> ((size_t) length));
    Channels key (1, std::vector<float> ((size_t) length, 0.0f));
    for (int i = 0; i < length; ++i)
    {
        // A steady 220 Hz tone at amplitude 0.03 on both channels. Its RMS is 0.03/√2, or about
        // -33.5 dBFS.
        track[0][(size_t) i] = track[1][(size_t) i] = 0.03f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
        // The key is silent for the first second and a 0.9-amplitude 100 Hz tone for the second.
        if (i >= length / 2)
            key[0][(size_t) i] = 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / rate);
    }
    writeAudio (file ("track.wav"), track, rate, 32);
    writeAudio (file ("key.wav"), key, rate, 32);
    writeAudio (file ("silence.wav"), Channels (1, std::vector<float> ((size_t) length, 0.0f)), rate, 32);

    const juce::StringArray compressor { "--set", "compOn=On", "--set", "compThr=-40", "--set", "compRatio=10",
                                         "--set", "compAttack=1", "--set", "compRelease=50" };
    // The extra arguments come after the common compressor settings. The internal case relies on
    // its later `compThr` and `compRatio` replacing the earlier ones.
    auto renderWith = [&] (const juce::StringArray& extra, const char* out)
    {
        juce::StringArray arguments { "track.wav", out, "--align", "--quiet" };
        arguments.addArray (compressor);
        arguments.addArray (extra);
        const auto run = render (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readAudio (file (out)).channels;
    };
    // RMS level in dB over samples [from, to). The 1e-30 floor turns silence into about -300 dB
    // instead of minus infinity.
    auto rmsDb = [] (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return 10.0 * std::log10 (sum / (to - from) + 1.0e-30);
    };

    // The track alone is far below the threshold: only the key can make the compressor act.
    const auto loudInternal = renderWith ({ "--set", "compThr=-60", "--set", "compRatio=20", "--set", "inGain=24" }, "internal.wav");
    // A sanity check that these settings do compress: with the internal key and +24 dB in, the
    // output must differ from a plain +24 dB gain.
    ASSERT_GT (maxError (loudInternal, scaled (track, dbToGain (24.0))), 1.0e-2) << "its own loud input compresses";

    const auto keyed = renderWith ({ "--set", "compKey=External", "--sidechain", "key.wav" }, "keyed.wav");
    const auto unkeyed = renderWith ({ "--set", "compKey=External", "--sidechain", "silence.wav" }, "unkeyed.wav");
    // `settle` is 9600 samples (0.2 s). It is skipped after the start and after the key turns on,
    // so attack and release transients stay out of the levels.
    const int half = length / 2, settle = (int) (0.2 * rate);
    EXPECT_NEAR (rmsDb (keyed[0], settle, half), rmsDb (track[0], settle, half), 0.5); // key silent: untouched
    EXPECT_LT (rmsDb (keyed[0], half + settle, length), rmsDb (track[0], half + settle, length) - 10.0); // key loud: pulled down
    // A silent key file must leave the second half within 0.5 dB of the dry track.
    EXPECT_NEAR (rmsDb (unkeyed[0], half + settle, length), rmsDb (track[0], half + settle, length), 0.5);
}

//==============================================================================
TEST_F (RendererTest, SummaryReportsLevelsAndReductions)
{
    // One second of stereo noise at amplitude 0.5.
    writeNoise ("in.wav", 2, 48000, 0.5f);
    const auto run = render ({ "in.wav", "out.wav", "--set", "outGain=-6" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    double inPeak = 0, inRms = 0, outPeak = 0, outRms = 0;
    ASSERT_TRUE (summaryLevels (run, "input", inPeak, inRms)) << run.output;
    ASSERT_TRUE (summaryLevels (run, "output", outPeak, outRms)) << run.output;
    // The peak of uniform noise at 0.5 comes within a hair of 0.5, which is -6.02 dBFS.
    EXPECT_NEAR (inPeak, 20.0 * std::log10 (0.5), 0.05);
    // RMS is 0.5/√3, about 0.289, or -10.8 dBFS.
    EXPECT_NEAR (inRms, 20.0 * std::log10 (0.5 / std::sqrt (3.0)), 0.1);
    EXPECT_NEAR (outPeak, inPeak - 6.0, 0.05);
    EXPECT_NEAR (outRms, inRms - 6.0, 0.05);
    // With the defaults, every dynamics module reports itself as off.
    EXPECT_TRUE (run.output.contains ("reduction   compressor off, gate off, de-esser off")) << run.output;
}

// The measured reductions follow the settings.
TEST_F (RendererTest, SummaryMeasuresTheReductions)
{
    writeNoise ("in.wav", 2, 48000, 0.5f);
    // Renders with the given settings and returns the number after the module name on the
    // "reduction" line. A missing line or module yields 0, which fails the checks below.
    auto reduction = [this] (const juce::StringArray& sets, const char* module)
    {
        juce::StringArray arguments { "in.wav", "out.wav" };
        for (const auto& s : sets)
            arguments.addArray ({ "--set", s });
        const auto run = render (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto line = run.output.fromFirstOccurrenceOf ("reduction   ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.fromFirstOccurrenceOf (juce::String (module) + " ", false, false).getDoubleValue();
    };
    const double compressor = reduction ({ "compOn=On", "compThr=-40", "compRatio=20", "compKnee=0" }, "compressor");
    // A 0 dB threshold lies above the noise's -6 dB peak, so the gate never opens.
    const double gate = reduction ({ "gateOn=On", "gateThr=0", "gateRange=30" }, "gate");
    // Noise at -11 dBFS RMS into 20:1 above -40 dB: about 28 dB; the gate, closed throughout, takes its range.
    EXPECT_GT (compressor, 20.0);
    EXPECT_NEAR (gate, 30.0, 1.0);
}

//==============================================================================
TEST_F (RendererTest, BadInputFailsWithOneLineAndLeavesNoOutput)
{
    writeNoise ("in.wav");
    writeNoise ("in-44k.wav", 1, 4410);
    // Overwrites the 48 kHz copy just written under the same name with a 44.1 kHz, 24-bit file,
    // giving a side-chain whose rate differs from in.wav.
    writeAudio (file ("in-44k.wav"), noise (1, 4410, 0.1f, 3), 44100.0, 24);
    writeAudio (file ("three.wav"), noise (3, 4800, 0.1f, 4), 48000.0, 24);
    // 4000 Hz is below the renderer's lowest accepted rate.
    writeAudio (file ("slow.wav"), noise (1, 400, 0.1f, 5), 4000.0, 16);
    file ("text.wav").replaceWithText ("this is not audio");
    file ("not-xml.orvane").replaceWithText ("order=012345");
    file ("other.orvane").replaceWithText ("<?xml version=\"1.0\"?><Preset><PARAM id=\"outGain\" value=\"0\"/></Preset>");
    file ("junk.state").replaceWithText ("VC2!junk");
    ASSERT_TRUE (file ("sub").createDirectory());
   #if ! JUCE_WINDOWS
    // A symbolic link to the input, so the same-file check can be tested through a second path.
    ASSERT_EQ (symlink (file ("in.wav").getFullPathName().toRawUTF8(), file ("link.wav").getFullPathName().toRawUTF8()), 0);
   #endif

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
        // Exit code 1 for bad files and values. The usage errors at the end expect 2.
        int exitCode = 1;
    };
    const std::vector<Case> cases = {
        { { "missing.wav", "out.wav" }, "IN " + file ("missing.wav").getFullPathName() + " does not exist" },
        { { "text.wav", "out.wav" }, "not a readable WAV or AIFF file" },
        { { "sub", "out.wav" }, "is a folder" },
        { { "three.wav", "out.wav" }, "has 3 channels; Orvane takes mono or stereo" },
        { { "slow.wav", "out.wav" }, "is at 4000 Hz; Orvane runs at 8000 to 384000 Hz" },
        { { "in.wav", "in.wav" }, "is the input file" },
        { { "in.wav", "sub/../in.wav" }, "is the input file" },
       #if ! JUCE_WINDOWS
        { { "in.wav", "link.wav" }, "is the input file" },
        { { "link.wav", "in.wav" }, "is the input file" },
       #endif
        { { "in.wav", "out.mp3" }, "must end in .wav, .aif or .aiff" },
        { { "in.wav", "nowhere/out.wav" }, "does not exist" },
        { { "in.wav", "sub" }, "is a folder" },
        { { "in.wav", "out.wav", "--preset", "No Such Preset" }, "unknown preset \"No Such Preset\"" },
        { { "in.wav", "out.wav", "--set", "compThreshold=-20" }, "unknown parameter ID \"compThreshold\"" },
        { { "in.wav", "out.wav", "--set", "compThr" }, "--set needs ID=VALUE" },
        { { "in.wav", "out.wav", "--set", "compThr=loud" }, "bad value \"loud\" for compThr: expected a number in dB" },
        { { "in.wav", "out.wav", "--set", "compChar=Tube" }, "bad value \"Tube\" for compChar" },
        { { "in.wav", "out.wav", "--sidechain", "in-44k.wav" }, "is at 44100 Hz, IN at 48000 Hz; they must match" },
        { { "in.wav", "out.wav", "--sidechain", "three.wav" }, "has 3 channels" },
        { { "in.wav", "out.wav", "--sidechain", "missing.wav" }, "side-chain " + file ("missing.wav").getFullPathName() + " does not exist" },
        { { "in.wav", "out.wav", "--order", "01234" }, "bad module order \"01234\"" },
        { { "in.wav", "out.wav", "--order", "012344" }, "bad module order" },
        { { "in.wav", "out.wav", "--block", "0" }, "--block must be 1...8192" },
        { { "in.wav", "out.wav", "--block", "8193" }, "--block must be 1...8192" },
        { { "in.wav", "out.aiff", "--bits", "32" }, "32-bit AIFF file is not offered" },
        { { "in.wav", "out.wav", "--preset-file", "not-xml.orvane" }, "not an XML file" },
        { { "in.wav", "out.wav", "--preset-file", "other.orvane" }, "is not an Orvane preset (its root is <Preset>)" },
        { { "in.wav", "out.wav", "--preset-file", "missing.orvane" }, "does not exist" },
        { { "in.wav", "out.wav", "--state", "junk.state" }, "neither a VST3 preset nor an Orvane state chunk" },
        { { "in.wav", "out.wav", "--plugin", "nowhere/Orvane.vst3" }, "cannot load the plug-in" },
        { { "in.wav", "out.wav", "--bogus" }, "unknown option --bogus", 2 },
        { { "in.wav", "out.wav", "--block" }, "--block needs a value", 2 },
        { { "in.wav" }, "expected IN and OUT", 2 },
    };

    // Every case runs twice: first with no output file present, then with an earlier file already
    // at the output path.
    for (const bool outExists : { false, true })
    {
        for (const auto& c : cases)
        {
            // Cases with only one argument have no output path and are never prepared.
            const auto target = c.arguments.size() > 1 ? file (c.arguments[1]) : juce::File();
            // An existing target, the input, or a folder such as "sub" are left alone, and so is a
            // missing parent such as "nowhere". Only a fresh file in an existing folder is
            // prepared.
            const bool prepared = outExists && c.arguments.size() > 1 && target.getParentDirectory().isDirectory() && ! target.exists();
            if (prepared)
            {
                ASSERT_TRUE (target.replaceWithText ("an earlier render"));
            }
            // Taken after preparing, so the earlier file is part of the expected listing.
            const auto before = listing (folder);

            const auto run = render (c.arguments);
            const auto label = c.arguments.joinIntoString (" ");
            EXPECT_EQ (run.exitCode, c.exitCode) << label << "\n" << run.output;
            // Exactly one line, which must be the error, never a warning.
            ASSERT_EQ (run.lines().size(), 1) << label << "\n" << run.output;
            EXPECT_TRUE (run.output.startsWith ("orvane-render: ")) << run.output;
            EXPECT_FALSE (run.output.contains ("warning")) << run.output;
            EXPECT_TRUE (run.output.contains (c.message)) << label << "\n" << run.output;

            // Nothing written: no output, no temporary file, an earlier file untouched.
            EXPECT_EQ (listing (folder), before) << label;
            if (prepared)
            {
                EXPECT_EQ (target.loadFileAsString(), "an earlier render") << label;
                // Removed so the next case starts without it and is judged on its own.
                target.deleteFile();
            }
        }
    }
    // No case may overwrite or truncate in.wav, including those that name it as output directly,
    // through "sub/..", or through the link.
    EXPECT_EQ (readAudio (file ("in.wav")).size(), 24000); // the input survived every attempt
}

TEST_F (RendererTest, DemoSignalIsAShortDrumAndVoiceLikeSignal)
{
    const auto first = render ({ "--demo", "demo.wav" });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_EQ (render ({ "--demo", "again.wav", "--quiet" }).exitCode, 0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (file ("demo.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("again.wav").loadFileAsData (b));
    // `MemoryBlock` equality compares every byte, header included, so the demo must be reproduced
    // exactly.
    EXPECT_TRUE (a == b); // the same every time

    const auto demo = readAudio (file ("demo.wav"));
    EXPECT_EQ (demo.rate, 48000.0);
    EXPECT_EQ (demo.bits, 24);
    ASSERT_EQ (demo.channels.size(), 2u);
    // Eight seconds at 48 kHz.
    EXPECT_EQ (demo.size(), 8 * 48000);

    // Peak -3 dBFS; low (kick) and high (hi-hat, sibilance) content; quieter stretches between phrases.
    float peak = 0.0f;
    double low = 0.0, high = 0.0, total = 0.0;
    float previous = 0.0f, lowState = 0.0f;
    std::vector<double> windows;
    double window = 0.0;
    for (int i = 0; i < demo.size(); ++i)
    {
        // The analysis uses the mid signal. The peak below is taken over both channels separately.
        const float x = 0.5f * (demo.channels[0][(size_t) i] + demo.channels[1][(size_t) i]);
        ASSERT_TRUE (std::isfinite (x));
        peak = std::max (peak, std::max (std::abs (demo.channels[0][(size_t) i]), std::abs (demo.channels[1][(size_t) i])));
        lowState += 0.01f * (x - lowState); // one pole at about 80 Hz
        low += (double) lowState * lowState;
        high += (double) (x - previous) * (x - previous); // a rising slope: the top octaves weigh most
        previous = x;
        total += (double) x * x;
        window += (double) x * x;
        // 4800-sample windows are 0.1 s each, giving 80 window levels over the eight seconds.
        if ((i + 1) % 4800 == 0)
        {
            windows.push_back (10.0 * std::log10 (window / 4800.0 + 1.0e-30));
            window = 0.0;
        }
    }
    EXPECT_NEAR (20.0 * std::log10 (peak), -3.0, 0.01);
    // At least 5 % of the energy must pass the low-pass.
    EXPECT_GT (low / total, 0.05);
    // The first-difference energy must be at least 1 % of the total.
    EXPECT_GT (high / total, 0.01);
    const auto [quietest, loudest] = std::minmax_element (windows.begin(), windows.end());
    // Loudest and quietest tenth-second windows must differ by more than 12 dB.
    EXPECT_GT (*loudest - *quietest, 12.0);
}

} // namespace orvane::test
