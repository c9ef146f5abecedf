// The editor's painting cost: each control and a full section painted into an
// image at 1x and 2x, as a repaint of the window would; the spectrum display's
// analysis of one tick and the paint of the spectrum and dynamics displays after
// six seconds of the demo signal; the chain view and the meters with a tick's
// update before each paint. Counters:
//   core_at_30fps      the fraction of one core spent if it were repainted every
//                      33 ms frame (seconds per paint x 30);
//   allocs_per_paint   heap allocations made by one paint.
// The whole editor: a steady-state frame (the panel's tick, then the paint of
// everything that tick invalidates) while the demo signal plays, and the
// editor's construction.

#include "AllocationCounter.h"
#include "DemoSignal.h"
#include "DisplayScene.h"

#include "displays/ChainStrip.h"
#include "displays/LevelMeters.h"
#include "displays/VuMeters.h"

#include "editor/StripEditor.h"
#include "look/BandStrip.h"
#include "look/Choice.h"
#include "look/Knob.h"
#include "look/LayoutGrid.h"
#include "look/Palette.h"
#include "look/ParamPill.h"
#include "look/PillButton.h"
#include "look/PowerButton.h"
#include "look/Section.h"
#include "look/StripLookAndFeel.h"
#include "processor/StripProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace orvane
{

namespace
{
struct Editor
{
    StripProcessor processor;
    StripLookAndFeel lookAndFeel;
    // The displays after real audio, made on first use.
    std::unique_ptr<DisplayScene> spectrum, dynamics;
};
Editor* editor = nullptr;

// The compressor section as the panel fills it: two choices, eight knobs, two pills.
struct CompressorSection
{
    explicit CompressorSection (juce::AudioProcessorValueTreeState& state)
        : section ("Compressor", &state, "compOn", Palette::rose), character (state, "compChar", "Character"),
          key (state, "compKey", "Key"), autoRelease (state, "compAutoRel", "AUTO REL", Palette::rose),
          autoGain (state, "compAutoGain", "AUTO GAIN", Palette::aqua)
    {
        const std::tuple<const char*, const char*, juce::Colour, bool> table[] = {
            {"compThr", "Thresh", Palette::orange, false},  {"compRatio", "Ratio", Palette::rose, false},
            {"compAttack", "Attack", Palette::rose, false}, {"compRelease", "Release", Palette::rose, false},
            {"compKnee", "Knee", Palette::rose, false},     {"compMakeup", "Makeup", Palette::aqua, true},
            {"compMix", "Mix", Palette::rose, false},       {"compScHpf", "SC HPF", Palette::sky, false},
        };
        std::vector<juce::Component*> cells;
        for (const auto& [id, label, accent, bipolar] : table)
        {
            knobs.push_back (std::make_unique<Knob> (state, id, label, accent, bipolar));
            section.addAndMakeVisible (*knobs.back());
            cells.push_back (knobs.back().get());
        }
        section.setBounds (0, 0, 348, 338);
        for (auto* c : std::initializer_list<juce::Component*>{&character, &key, &autoRelease, &autoGain})
            section.addAndMakeVisible (c);
        character.setBounds (12, 32, 158, 46);
        key.setBounds (178, 32, 158, 46);
        layoutGrid (cells, 4, {8, 84, 332, 224});
        autoRelease.setBounds (41, 310, 100, 22);
        autoGain.setBounds (207, 310, 100, 22);
    }

    Section section;
    Choice character, key;
    ParamPill autoRelease, autoGain;
    std::vector<std::unique_ptr<Knob>> knobs;
};

// One paint of the component (with its children) into the image, as a repaint
// does; with a dirty area only that part (in the component's pixels).
void paintInto (juce::Image& image, juce::Component& component, float scale, juce::Rectangle<int> dirty)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    if (!dirty.isEmpty())
        g.reduceClipRegion (dirty);
    component.paintEntireComponent (g, true);
}

// With a tick, it runs before every paint (the displays' per-frame update).
void measure (benchmark::State& state, juce::Component& component, juce::Rectangle<int> dirty = {}, const std::function<void()>& tick = {})
{
    const float scale = (float)state.range (0) / 10.0f;
    component.setLookAndFeel (&editor->lookAndFeel);
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)component.getWidth() * scale),
                       juce::roundToInt ((float)component.getHeight() * scale), true, juce::SoftwareImageType());
    paintInto (image, component, scale, dirty); // glyphs and the grain are made on first use

    for (auto _ : state)
    {
        if (tick)
            tick();
        paintInto (image, component, scale, dirty);
        benchmark::ClobberMemory();
    }

    long allocations = 0;
    {
        test::ScopedAllocationCounter counter;
        if (tick)
            tick();
        paintInto (image, component, scale, dirty);
        allocations = counter.count();
    }
    state.counters["allocs_per_paint"] = (double)allocations;
    // (iterations / 30) per second, inverted: 30 x the seconds per paint.
    state.counters["core_at_30fps"] =
        benchmark::Counter ((double)state.iterations() / 30.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    component.setLookAndFeel (nullptr);
}

juce::AudioProcessorValueTreeState& parameters()
{
    return editor->processor.parameters;
}
} // namespace

static void BM_Knob (benchmark::State& state)
{
    Knob knob (parameters(), "compThr", "Thresh", Palette::orange, false);
    knob.setBounds (0, 0, 91, 83);
    measure (state, knob);
}

static void BM_KnobBipolarDisabled (benchmark::State& state)
{
    Knob knob (parameters(), "compMakeup", "Makeup", Palette::aqua, true);
    knob.setBounds (0, 0, 91, 83);
    knob.setEnabled (false);
    measure (state, knob);
}

static void BM_Choice (benchmark::State& state)
{
    Choice choice (parameters(), "compChar", "Character");
    choice.setBounds (0, 0, 158, 46);
    measure (state, choice);
}

static void BM_PillUnlit (benchmark::State& state)
{
    PillButton pill ("AUTO GAIN", Palette::aqua);
    pill.setBounds (0, 0, 100, 22);
    measure (state, pill);
}

static void BM_PillLit (benchmark::State& state)
{
    PillButton pill ("AUTO GAIN", Palette::aqua);
    pill.setBounds (0, 0, 100, 22);
    pill.setToggleState (true, juce::dontSendNotification);
    measure (state, pill);
}

static void BM_PowerButton (benchmark::State& state)
{
    // In a parent, so that the glow is painted as on the panel.
    juce::Component parent;
    PowerButton power;
    power.setToggleState (true, juce::dontSendNotification);
    parent.setBounds (0, 0, 30, 30);
    parent.addAndMakeVisible (power);
    power.setBounds (6, 6, 18, 18);
    measure (state, parent);
}

static void BM_SectionEmpty (benchmark::State& state)
{
    Section section ("Compressor", &parameters(), "compOn", Palette::rose);
    section.setBounds (0, 0, 348, 338);
    measure (state, section);
}

static void BM_BandStrip (benchmark::State& state)
{
    auto& p = parameters();
    BandStrip band ("LF", Palette::orange);
    Knob freq (p, "eq1Freq", "Freq", Palette::orange, false), gain (p, "eq1Gain", "Gain", Palette::orange, true),
        q (p, "eq1Q", "Q / Slope", Palette::orange, false);
    ParamPill bell (p, "eqLfBell", "BELL", Palette::orange);
    for (auto* c : std::initializer_list<juce::Component*>{&freq, &gain, &q, &bell})
        band.addAndMakeVisible (c);
    band.items = {&freq, &gain, &q};
    band.pill = &bell;
    band.setBounds (0, 0, 109, 302);
    measure (state, band);
}

static void BM_FullCompressorSection (benchmark::State& state)
{
    CompressorSection compressor (parameters());
    measure (state, compressor.section);
}

// What a knob moved by automation costs: the section's paint clipped to the knob.
static void BM_KnobChangeInSection (benchmark::State& state)
{
    CompressorSection compressor (parameters());
    measure (state, compressor.section, compressor.knobs.front()->getBounds());
}

DisplayScene& spectrumScene()
{
    if (editor->spectrum == nullptr)
        editor->spectrum = DisplayScene::spectrum (DisplayScene::Mode::digital, 6.0);
    return *editor->spectrum;
}

DisplayScene& dynamicsScene()
{
    if (editor->dynamics == nullptr)
        editor->dynamics = DisplayScene::dynamics (DisplayScene::Mode::digital, 6.0);
    return *editor->dynamics;
}

// One tick's analysis: 33 ms of audio arrives in both analyser queues (copied in
// as the audio thread would, a small part of the time), then two 4096-point
// transforms and the smoothing of both spectra.
static void BM_SpectrumTick (benchmark::State& state)
{
    auto& scene = spectrumScene();
    auto& processor = scene.getProcessor();
    auto& display = *scene.getSpectrum();
    const int perTick = (int)std::lround (DisplayScene::sampleRate * 0.033);
    std::vector<float> audio ((size_t)perTick);
    juce::Random random (7);
    for (auto& v : audio)
        v = random.nextFloat() - 0.5f;

    auto tick = [&]
    {
        for (auto* queue : {&processor.preSpectrumFifo, &processor.postSpectrumFifo})
        {
            auto& storage = queue == &processor.preSpectrumFifo ? processor.preSpectrum : processor.postSpectrum;
            int start1, size1, start2, size2;
            queue->prepareToWrite (perTick, start1, size1, start2, size2);
            std::copy (audio.begin(), audio.begin() + size1, storage.begin() + start1);
            std::copy (audio.begin() + size1, audio.begin() + size1 + size2, storage.begin() + start2);
            queue->finishedWrite (size1 + size2);
        }
        display.updateAnalysis();
    };
    for (auto _ : state)
        tick();

    long allocations = 0;
    {
        test::ScopedAllocationCounter counter;
        tick();
        allocations = counter.count();
    }
    state.counters["allocs_per_tick"] = (double)allocations;
    state.counters["core_at_30fps"] =
        benchmark::Counter ((double)state.iterations() / 30.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

static void BM_SpectrumDisplayPaint (benchmark::State& state)
{
    measure (state, *spectrumScene().getSpectrum());
}

static void BM_DynamicsDisplayPaint (benchmark::State& state)
{
    measure (state, *dynamicsScene().getDynamics());
}

//==============================================================================
// The displays as the panel's tick drives them: the tick's update, then a paint,
// with the levels moving from frame to frame. Each on a processor of its own.
namespace
{
struct LiveProcessor
{
    LiveProcessor()
    {
        for (const char* on : {"gateOn", "trOn", "compOn", "dsOn", "drvOn"})
        {
            auto* parameter = processor.parameters.getParameter (on);
            parameter->setValueNotifyingHost (1.0f);
        }
    }

    // Levels of a moving signal, different at every frame.
    void nextFrame()
    {
        const float t = (float)(frame++ % 90) / 90.0f;
        const float level = -30.0f + 20.0f * std::sin (t * juce::MathConstants<float>::twoPi);
        auto& live = processor.liveLevels;
        live.inputRmsDb = level;
        live.outputRmsDb = level - 2.0f;
        live.inputPeak = std::pow (10.0f, (level + 8.0f) / 20.0f);
        live.outputPeak = std::pow (10.0f, (level + 6.0f) / 20.0f);
        live.compGrDb = 6.0f + 5.0f * std::cos (t * juce::MathConstants<float>::twoPi);
        live.deEssGrDb = 2.0f * t;
        live.gateGrDb = 10.0f * t;
        live.gateOpen = t < 0.5f;
        live.transientDb = 3.0f - 6.0f * t;
    }

    StripProcessor processor;
    int frame = 0;
};
} // namespace

static void BM_ChainStripTick (benchmark::State& state)
{
    LiveProcessor live;
    ChainStrip chain (live.processor);
    chain.setBounds (0, 0, 1416, 44);
    measure (state, chain, {},
             [&]
             {
                 live.nextFrame();
                 chain.refreshFromProcessor();
             });
}

// A card carried by the mouse: it is painted on its own, off the kept layer.
static void BM_ChainStripDragging (benchmark::State& state)
{
    LiveProcessor live;
    ChainStrip chain (live.processor);
    chain.setBounds (0, 0, 1416, 44);
    const juce::Point<float> from (440.0f, 30.0f);
    const auto event = [&] (juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &chain, &chain, now, from, now, 1, true);
    };
    chain.mouseDown (event (from));
    float x = from.x;
    measure (state, chain, {},
             [&]
             {
                 live.nextFrame();
                 x = x > 900.0f ? from.x + 6.0f : x + 7.0f;
                 chain.mouseDrag (event ({x, 30.0f}));
                 chain.refreshFromProcessor();
             });
}

static void BM_VuMetersTick (benchmark::State& state)
{
    LiveProcessor live;
    auto* mode = live.processor.parameters.getParameter ("mode");
    mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f)); // the lit Analogue face
    VuMeters vu (live.processor);
    vu.setBounds (0, 0, 330, 284);
    measure (state, vu, {},
             [&]
             {
                 live.nextFrame();
                 vu.update();
             });
}

static void BM_LevelMetersTick (benchmark::State& state)
{
    LiveProcessor live;
    LevelMeters levels;
    levels.setBounds (0, 0, 62, 276);
    measure (state, levels, {},
             [&]
             {
                 live.nextFrame();
                 levels.update (live.processor.liveLevels);
             });
}

//==============================================================================
// The whole editor at 30 frames per second: 33 ms of the demo signal through the
// processor (not timed: the audio thread's work), then one tick of the panel and
// the paint of what a tick invalidates in the steady state - the chain view, the
// spectrum and dynamics displays, the VU and level meters (the header repaints
// only when its text changes, a section only while it flashes) - into an image
// of the window at the scale.
namespace
{
struct PlayingEditor
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int hostBlock = 512;

    PlayingEditor()
    {
        processor.setCurrentProgram (1);
        processor.setRateAndBufferSizeDetails (sampleRate, hostBlock);
        processor.prepareToPlay (sampleRate, hostBlock);
        demo = render::makeDemoSignal (sampleRate, 8.0);
        buffer.setSize (2, hostBlock);
        editor = std::make_unique<StripEditor> (processor);
    }
    ~PlayingEditor()
    {
        editor.reset();
        processor.releaseResources();
    }

    void playOneTick()
    {
        const int perTick = (int)std::lround (sampleRate * 0.033);
        for (int done = 0; done < perTick;)
        {
            const int n = juce::jmin (hostBlock, perTick - done, demo.getNumSamples() - position);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, demo, ch % demo.getNumChannels(), position, n);
            processor.processBlock (buffer, midi);
            done += n;
            position = (position + n) % demo.getNumSamples();
        }
    }

    StripProcessor processor;
    juce::AudioBuffer<float> demo, buffer;
    juce::MidiBuffer midi;
    int position = 0;
    std::unique_ptr<StripEditor> editor;
};
} // namespace

static void BM_EditorFrame (benchmark::State& state)
{
    const float scale = (float)state.range (0) / 10.0f;
    PlayingEditor playing;
    auto& editorWindow = *playing.editor;
    editorWindow.setSize (juce::roundToInt (MainPanel::logicalWidth * scale), juce::roundToInt (MainPanel::logicalHeight * scale));
    auto& panel = editorWindow.getPanel();

    juce::RectangleList<int> dirty;
    for (auto* c : std::initializer_list<juce::Component*>{&panel.getChainStrip(), &panel.getSpectrumDisplay(), &panel.getDynamicsDisplay(),
                                                           &panel.getVuMeters(), &panel.getLevelMeters()})
        dirty.add (editorWindow.getLocalArea (c, c->getLocalBounds()));

    juce::Image image (juce::Image::ARGB, editorWindow.getWidth(), editorWindow.getHeight(), true, juce::SoftwareImageType());
    const auto frame = [&]
    {
        panel.timerTick();
        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        editorWindow.paintEntireComponent (g, true);
    };
    // Two seconds of audio first, so that the meters, history and analysis are full.
    for (int i = 0; i < 60; ++i)
    {
        playing.playOneTick();
        frame();
    }
    {
        juce::Graphics g (image);
        editorWindow.paintEntireComponent (g, true);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        playing.playOneTick();
        state.ResumeTiming();
        frame();
        benchmark::ClobberMemory();
    }

    long allocations = 0;
    playing.playOneTick();
    {
        test::ScopedAllocationCounter counter;
        frame();
        allocations = counter.count();
    }
    state.counters["allocs_per_frame"] = (double)allocations;
    state.counters["core_at_30fps"] =
        benchmark::Counter ((double)state.iterations() / 30.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Opening the editor: the panel with every control, display and attachment, then closing it.
static void BM_EditorConstruction (benchmark::State& state)
{
    StripProcessor processor;
    for (auto _ : state)
    {
        auto created = std::make_unique<StripEditor> (processor);
        benchmark::DoNotOptimize (created.get());
    }
}

// Scales 1.0 and 2.0, given in tenths.
BENCHMARK (BM_Knob)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobBipolarDisabled)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Choice)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PillUnlit)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PillLit)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PowerButton)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SectionEmpty)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BandStrip)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FullCompressorSection)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobChangeInSection)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrumTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrumDisplayPaint)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DynamicsDisplayPaint)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ChainStripTick)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ChainStripDragging)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VuMetersTick)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LevelMetersTick)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorFrame)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorConstruction)->Unit (benchmark::kMillisecond);

} // namespace orvane

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    orvane::Editor editor;
    orvane::editor = &editor;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orvane::editor = nullptr;
    return 0;
}
