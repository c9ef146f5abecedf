// What an open editor costs a host: the built VST3 bundle loaded through the
// framework's VST3 hosting, its editor in a real top-level window (run it under
// Xvfb with a screen larger than the window, e.g.
//   xvfb-run -a -s "-screen 0 3000x1700x24" orvane-editor-host-bench),
// audio on a thread of its own at real-time pace (512-sample blocks at 48 kHz,
// each block's deadline kept with a sleep until it), and the message loop run
// on the main thread as an application's loop runs it.
//
// For each case it reports the message thread's CPU time per second of wall
// time, read with the thread's own CPU clock (CLOCK_THREAD_CPUTIME_ID) on the
// message thread itself; beside it the CPU time of every other thread of the
// process except the audio thread (the plug-in's timer thread, the X event
// threads), from /proc/self/task/*/schedstat, and the audio thread's own.
// Cases: editor closed; open and playing the demo signal (drums and a voice);
// open with digital silence coming in; open with no process calls at all (a
// stopped transport) - at the editor's opening size and at its largest
// (scale 2). Each case runs after a settling time; the stopped cases settle
// longer, so that the needles, bars, traces and the six-second history have
// come to rest. Each case is repeated and the median is shown.

#include "DemoSignal.h"
#include "PluginHost.h"
#include "QuietXErrors.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::bench
{

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double threadCpuSeconds() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

int currentThreadId() noexcept
{
    return (int)syscall (SYS_gettid);
}

// CPU seconds of every thread of the process except the two given, from the
// scheduler's own per-thread account (nanoseconds on the CPU).
double otherThreadsCpuSeconds (int skipA, int skipB)
{
    double total = 0.0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const int tid = entry.getFile().getFileName().getIntValue();
        if (tid == skipA || tid == skipB)
            continue;
        const auto fields = juce::StringArray::fromTokens (entry.getFile().getChildFile ("schedstat").loadFileAsString(), true);
        if (!fields.isEmpty())
            total += fields[0].getLargeIntValue() * 1.0e-9;
    }
    return total;
}

// The host's audio thread: the demo signal (looped), silence, or no process
// call at all, one 512-sample block per 10.67 ms of wall time.
class AudioThread
{
public:
    enum class Feed
    {
        music,
        silence,
        none
    };

    AudioThread (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& demoSignal)
        : plugin (p), demo (demoSignal), buffer (juce::jmax (2, host::processBufferChannels (p)), blockSize)
    {
        worker = std::thread ([this] { run(); });
        while (tid.load() == 0)
            std::this_thread::yield();
    }

    ~AudioThread()
    {
        stop = true;
        worker.join();
    }

    void setFeed (Feed f) noexcept { feed = f; }
    int threadId() const noexcept { return tid.load(); }
    long blocksProcessed() const noexcept { return blocks.load(); }
    long deadlinesMissed() const noexcept { return missed.load(); }
    double cpuSeconds() const noexcept { return cpu.load(); }

private:
    void run()
    {
        tid = currentThreadId();
        juce::MidiBuffer midi;
        const auto period = std::chrono::nanoseconds ((long long)(1.0e9 * blockSize / sampleRate));
        auto deadline = std::chrono::steady_clock::now();
        int position = 0;
        while (!stop.load())
        {
            const auto f = feed.load();
            if (f != Feed::none)
            {
                if (f == Feed::music)
                {
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (ch, i, demo.getSample (ch % demo.getNumChannels(), (position + i) % demo.getNumSamples()));
                    position = (position + blockSize) % demo.getNumSamples();
                }
                else
                {
                    buffer.clear();
                }
                plugin.processBlock (buffer, midi);
                ++blocks;
            }
            cpu = threadCpuSeconds();

            deadline += period;
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline + period)
            {
                // More than a block late (the machine is busy): count it and start afresh.
                ++missed;
                deadline = now;
            }
            std::this_thread::sleep_until (deadline);
        }
    }

    juce::AudioPluginInstance& plugin;
    const juce::AudioBuffer<float>& demo;
    juce::AudioBuffer<float> buffer;
    std::thread worker;
    std::atomic<Feed> feed{Feed::none};
    std::atomic<bool> stop{false};
    std::atomic<int> tid{0};
    std::atomic<long> blocks{0};
    std::atomic<long> missed{0};
    std::atomic<double> cpu{0.0};
};

// A host's own housekeeping timer: it also bounds how long the message loop
// sleeps when nothing else happens (the editor closed).
class HostTimer : public juce::Timer
{
public:
    HostTimer() { startTimer (100); }
    ~HostTimer() override { stopTimer(); }
    void timerCallback() override {}
};

// The message loop as an application runs it: blocked until something arrives.
void runMessageLoop (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct Figures
{
    double messageMs = 0.0, otherMs = 0.0, audioMs = 0.0; // CPU milliseconds per second of wall time
};

Figures measure (AudioThread& audio, double seconds)
{
    const int messageTid = currentThreadId();
    // Reading /proc costs the message thread a little: it is left out of its figure.
    const double otherStart = otherThreadsCpuSeconds (messageTid, audio.threadId());
    const double audioStart = audio.cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    const double messageStart = threadCpuSeconds();

    runMessageLoop (seconds);

    const double messageEnd = threadCpuSeconds();
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    Figures f;
    f.messageMs = 1000.0 * (messageEnd - messageStart) / wall;
    f.otherMs = 1000.0 * (otherThreadsCpuSeconds (messageTid, audio.threadId()) - otherStart) / wall;
    f.audioMs = 1000.0 * (audio.cpuSeconds() - audioStart) / wall;
    return f;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Options
{
    juce::File bundle;
    double seconds = 4.0;    // measured per case
    double settle = 1.0;     // before a playing case
    double restSettle = 8.0; // before a stopped case: the history scrolls six seconds
    int repeats = 3;
    int program = 1; // "Lead Vocal - Clean": compressor, EQ and de-esser at work
    juce::String only; // run only the cases whose name contains this (for profiling one)
    std::vector<std::pair<int, int>> sizes{{1296, 702}, {2880, 1560}};
};

struct Case
{
    juce::String name;
    int width = 0, height = 0; // 0: the editor is closed
    AudioThread::Feed feed = AudioThread::Feed::music;
    std::vector<double> message, other, audio;
};

// A host's plug-in window: the editor in a top-level window that follows its size.
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (juce::AudioProcessorEditor& e) : juce::Component ("host window"), editor (e)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        setVisible (true);
    }

    ~HostWindow() override { removeChildComponent (&editor); }

    bool resizeEditor (int width, int height)
    {
        editor.setSize (width, height);
        setSize (editor.getWidth(), editor.getHeight());
        return editor.getWidth() == width && editor.getHeight() == height;
    }

private:
    juce::AudioProcessorEditor& editor;
};

int run (const Options& options)
{
    juce::PluginDescription description;
    juce::String error;
    auto plugin = host::loadVst3 (options.bundle, sampleRate, blockSize, description, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "could not load %s: %s\n", options.bundle.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return 1;
    }
    host::setLayout (*plugin, 2, 2);
    plugin->setCurrentProgram (options.program);
    plugin->prepareToPlay (sampleRate, blockSize);
    host::pumpMessageLoop();

    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto screen = display != nullptr ? display->totalArea : juce::Rectangle<int>();
    // The framework's windows repaint on a timer at the screen's refresh rate (100 Hz when it reports none).
    const double refresh = display != nullptr ? display->verticalFrequencyHz.value_or (0.0) : 0.0;
    std::printf ("%s, program %d \"%s\"; screen %d x %d at %.0f Hz; %.1f s per case after %.1f s (stopped: %.1f s), median of %d\n",
                 options.bundle.getFullPathName().toRawUTF8(), plugin->getCurrentProgram(),
                 plugin->getProgramName (plugin->getCurrentProgram()).toRawUTF8(), screen.getWidth(), screen.getHeight(), refresh,
                 options.seconds, options.settle, options.restSettle, options.repeats);

    const auto demo = render::makeDemoSignal (sampleRate, 8.0);
    AudioThread audio (*plugin, demo);
    HostTimer hostTimer;

    std::vector<Case> cases;
    cases.push_back ({"closed, playing", 0, 0, AudioThread::Feed::music, {}, {}, {}});
    for (const auto& [w, h] : options.sizes)
    {
        if (w > screen.getWidth() || h > screen.getHeight())
            std::printf ("warning: %d x %d is larger than the screen\n", w, h);
        cases.push_back ({"open, playing", w, h, AudioThread::Feed::music, {}, {}, {}});
        cases.push_back ({"open, silence in", w, h, AudioThread::Feed::silence, {}, {}, {}});
        cases.push_back ({"open, no process calls", w, h, AudioThread::Feed::none, {}, {}, {}});
    }

    if (options.only.isNotEmpty())
        cases.erase (std::remove_if (cases.begin(), cases.end(), [&] (const Case& c) { return !c.name.contains (options.only); }),
                     cases.end());

    bool ok = true;
    for (int repeat = 0; repeat < options.repeats && ok; ++repeat)
    {
        for (auto& c : cases)
        {
            // Each open case starts from a freshly opened editor that has seen music, as after playback stops.
            audio.setFeed (AudioThread::Feed::music);
            std::unique_ptr<HostWindow> window;
            juce::AudioProcessorEditor* editor = nullptr;
            if (c.width > 0)
            {
                editor = plugin->createEditorIfNeeded();
                if (editor == nullptr)
                {
                    std::fprintf (stderr, "the plug-in gave no editor\n");
                    ok = false;
                    break;
                }
                window = std::make_unique<HostWindow> (*editor);
                if (!window->resizeEditor (c.width, c.height))
                {
                    std::fprintf (stderr, "asked for %d x %d, the editor is %d x %d\n", c.width, c.height, editor->getWidth(),
                                  editor->getHeight());
                    ok = false;
                }
                runMessageLoop (options.settle);
            }
            audio.setFeed (c.feed);
            runMessageLoop (c.feed == AudioThread::Feed::music ? options.settle : options.restSettle);

            const long blocksBefore = audio.blocksProcessed();
            const auto f = measure (audio, options.seconds);
            if (c.feed != AudioThread::Feed::none && audio.blocksProcessed() == blocksBefore)
            {
                std::fprintf (stderr, "no audio block was processed in \"%s\"\n", c.name.toRawUTF8());
                ok = false;
            }
            c.message.push_back (f.messageMs);
            c.other.push_back (f.otherMs);
            c.audio.push_back (f.audioMs);

            window.reset();
            if (editor != nullptr)
                delete editor;
            host::pumpMessageLoop();
            if (!ok)
                break;
        }
    }
    audio.setFeed (AudioThread::Feed::none);

    std::printf ("\n%-24s %-11s %14s %14s %14s\n", "case", "size", "message ms/s", "others ms/s", "audio ms/s");
    for (const auto& c : cases)
    {
        const auto size = c.width > 0 ? juce::String (c.width) + "x" + juce::String (c.height) : juce::String ("-");
        const auto lo = c.message.empty() ? 0.0 : *std::min_element (c.message.begin(), c.message.end());
        const auto hi = c.message.empty() ? 0.0 : *std::max_element (c.message.begin(), c.message.end());
        std::printf ("%-24s %-11s %6.1f (%3.0f-%3.0f) %14.1f %14.1f\n", c.name.toRawUTF8(), size.toRawUTF8(), median (c.message), lo, hi,
                     median (c.other), median (c.audio));
    }
    std::printf ("audio deadlines missed: %ld of %ld blocks\n", audio.deadlinesMissed(), audio.blocksProcessed());

    plugin->releaseResources();
    return ok ? 0 : 1;
}
} // namespace
} // namespace orvane::bench

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    orvane::quietXErrors();

    orvane::bench::Options options;
    options.bundle = juce::File (ORVANE_BENCH_VST3_BUNDLE);
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--seconds" && hasValue)
            options.seconds = juce::jmax (0.05, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--settle" && hasValue)
            options.settle = juce::jmax (0.0, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--rest-settle" && hasValue)
            options.restSettle = juce::jmax (0.0, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--repeats" && hasValue)
            options.repeats = juce::jmax (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--program" && hasValue)
            options.program = juce::jmax (0, juce::String (argv[++i]).getIntValue());
        else if (arg == "--only" && hasValue)
            options.only = argv[++i];
        else if (arg == "--sizes" && hasValue)
        {
            options.sizes.clear();
            for (const auto& size : juce::StringArray::fromTokens (argv[++i], ",", ""))
                options.sizes.push_back ({size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                          size.fromFirstOccurrenceOf ("x", false, false).getIntValue()});
        }
        else if (!arg.startsWith ("--"))
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
        {
            std::fprintf (stderr, "usage: orvane-editor-host-bench [--seconds S] [--settle S] [--rest-settle S] [--repeats N]\n"
                                  "                                [--program N] [--sizes WxH,WxH] [--only CASE] [PATH/TO/Orvane.vst3]\n");
            return 2;
        }
    }
    return orvane::bench::run (options);
}
