// orvane-snapshot OUT.png [--page 0|1] [--scale S] [--preset N | --state FILE] [--seconds T] [--direct]
// The whole editor as a user sees it: a processor in this process, set from a
// factory preset or a saved state file, plays the demo signal for a while
// (8 s by default) while the editor is ticked as its timer would, then the
// editor is painted at the page and scale into a PNG.

#include "ComponentSnapshot.h"
#include "DemoSignal.h"

#include "editor/StripEditor.h"
#include "look/CachedLayer.h"
#include "processor/StripProcessor.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
// Prints the usage text to standard error and returns 2, the exit code this tool gives for any bad
// argument.
int usage()
{
    std::cerr << "usage: orvane-snapshot OUT.png [--page 0|1] [--scale S] [--preset N | --state FILE] [--seconds T] [--direct]\n"
                 "  S from 0.5 to 2 (default 1), N a factory preset from 1 (default: the defaults), T from 0 to 60 (default 8);\n"
                 "  --direct paints every cached layer directly\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String output, stateFile;
    int page = 0, preset = 0;
    float scale = 1.0f;
    double seconds = 8.0;
    // An option takes the next argument only when one remains, so a trailing "--page" starts with
    // "-" and ends up as an unknown argument. A second bare argument is unknown too. Numbers are
    // read with JUCE's lenient parsers, which give 0 for text that is not a number; "--scale abc"
    // therefore fails the range check below.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--page" && hasValue)
            page = juce::String (argv[++i]).getIntValue();
        else if (arg == "--scale" && hasValue)
            scale = juce::String (argv[++i]).getFloatValue();
        else if (arg == "--preset" && hasValue)
            preset = juce::String (argv[++i]).getIntValue();
        else if (arg == "--state" && hasValue)
            stateFile = argv[++i];
        else if (arg == "--seconds" && hasValue)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--direct")
            orvane::CachedLayer::setCachingEnabled (false);
        else if (output.isEmpty() && !arg.startsWith ("-"))
            output = arg;
        else
        {
            std::cerr << "orvane-snapshot: unknown argument " << arg << "\n";
            return usage();
        }
    }
    // The negated ranges also reject any value that compares false against both bounds. A preset
    // of 0 means the processor keeps its defaults.
    if (output.isEmpty() || (page != 0 && page != 1) || !(scale >= 0.5f && scale <= 2.0f) || !(seconds >= 0.0 && seconds <= 60.0) ||
        preset < 0)
        return usage();

    // The GUI framework has to exist before the processor and its editor, which are components,
    // are created. It is destroyed last, at the end of main.
    const juce::ScopedJuceInitialiser_GUI framework;
    constexpr double sampleRate = 48000.0;
    constexpr int hostBlock = 256;

    auto processor = std::make_unique<orvane::StripProcessor>();
    // Presets are numbered from 1 on the command line but from 0 in the processor. For example,
    // "--preset 3" selects program 2.
    if (preset > 0)
    {
        if (preset > processor->getNumPrograms())
        {
            std::cerr << "orvane-snapshot: there are " << processor->getNumPrograms() << " factory presets\n";
            return 2;
        }
        processor->setCurrentProgram (preset - 1);
    }
    // The state file is applied after any preset, so when both are given its values win.
    if (stateFile.isNotEmpty())
    {
        juce::MemoryBlock data;
        // A relative path resolves against the working directory. A file that cannot be read exits
        // with 1, not with the usage code 2.
        if (!juce::File::getCurrentWorkingDirectory().getChildFile (stateFile).loadFileAsData (data))
        {
            std::cerr << "orvane-snapshot: cannot read " << stateFile << "\n";
            return 1;
        }
        processor->setStateInformation (data.getData(), (int)data.getSize());
    }
    // The rate and block size are set before prepareToPlay, so the processor is prepared for 48
    // kHz in blocks of 256 samples.
    processor->setRateAndBufferSizeDetails (sampleRate, hostBlock);
    processor->prepareToPlay (sampleRate, hostBlock);

    int result = 0;
    {
        // The editor lives only in this block, so it is destroyed before releaseResources runs
        // below.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto* stripEditor = dynamic_cast<orvane::StripEditor*> (editor.get());
        if (stripEditor == nullptr)
            return 1;
        auto& panel = stripEditor->getPanel();
        panel.setPage (page);

        // The demo signal in host blocks, one tick of the editor per 33 ms of audio.
        const auto demo = orvane::render::makeDemoSignal (sampleRate, 8.0);
        // The loop below feeds this 8 s demo in a cycle. The number of seconds asked for may be
        // longer or shorter than the demo.
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        // 48000 × 0.033 rounds to 1584 samples per tick, which is six full 256-sample blocks plus
        // one of 48. With the default 8 s, ticks = ceil(8 / 0.033) = 243, so 384,912 samples pass.
        // When seconds is 0, no audio runs and the editor is never ticked.
        const int perTick = (int)std::lround (sampleRate * 0.033);
        const int ticks = (int)std::ceil (seconds / 0.033);
        int position = 0;
        for (int t = 0; t < ticks; ++t)
        {
            for (int done = 0; done < perTick;)
            {
                // Each block is capped by the host block, by what this tick still needs and by the
                // samples left before the demo's end. This keeps a copy from reading past the
                // demo, and the position then wraps back to 0.
                const int n = juce::jmin (hostBlock, perTick - done, demo.getNumSamples() - position);
                // The last argument keeps the allocated storage, so shrinking the buffer for a
                // short block does not reallocate it.
                buffer.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, demo, juce::jmin (ch, demo.getNumChannels() - 1), position, n);
                processor->processBlock (buffer, midi);
                done += n;
                position = (position + n) % demo.getNumSamples();
            }
            panel.timerTick();
        }

        // The editor is laid out at the logical size times the scale and then painted at scale 1,
        // so the editor's own layout does the scaling. For example, a scale of 2 doubles both
        // sides.
        editor->setSize (juce::roundToInt (orvane::MainPanel::logicalWidth * scale),
                         juce::roundToInt (orvane::MainPanel::logicalHeight * scale));
        const auto image = orvane::renderComponent (*editor, 1.0f);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (output);
        if (!orvane::writePng (image, file))
        {
            std::cerr << "orvane-snapshot: cannot write " << file.getFullPathName() << "\n";
            result = 1;
        }
    }
    // Runs only on the normal path, after the editor has gone.
    processor->releaseResources();
    return result;
}
