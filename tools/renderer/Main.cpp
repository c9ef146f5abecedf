// orvane-render: renders audio files through the built Orvane.vst3, loaded through
// the framework's VST3 hosting like a DAW loads it. Every failure is one line on
// stderr and a non-zero exit; the output is written to a temporary file next to it
// and takes its name only when everything succeeded.

#include "DemoSignal.h"
#include "HostedStrip.h"
#include "PluginHost.h"
#include "Rendering.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#if JUCE_WINDOWS
 #include <io.h>
 // Shown only when stderr is a terminal, the progress bar needs isatty and fileno; these macros
 // give one spelling for both, so the check further down is written once.
 #define ORVANE_ISATTY _isatty
 #define ORVANE_FILENO _fileno
#else
 #include <sys/stat.h>
 #include <unistd.h>
 // On other systems the POSIX names are used as they are, and sys/stat.h also serves isSameFile's
 // device and inode comparison.
 #define ORVANE_ISATTY isatty
 #define ORVANE_FILENO fileno
#endif

namespace
{

using namespace orvane::render;

// Prefixes every error and warning line and appears in the hints that point to --help,
// --list-params and --list-presets.
constexpr const char* programName = "orvane-render";

// Printed to stdout for --help and to stderr, with exit code 2, when the program gets no
// arguments. The order of settings it states is the order render applies them in.
constexpr const char* usageText =
    "usage:\n"
    "  orvane-render IN OUT [options]   render IN (WAV or AIFF, mono or stereo) through Orvane into OUT\n"
    "  orvane-render --demo OUT         write the built-in demo signal (8 s, stereo, 48 kHz)\n"
    "  orvane-render --list-presets     list the factory presets the plug-in offers\n"
    "  orvane-render --list-params      list the parameter IDs with their ranges and defaults\n"
    "\n"
    "options (settings apply in this order: state, preset, preset file, order, --set):\n"
    "  --state FILE          restore saved settings: a VST3 preset (.vstpreset) or the plug-in's state chunk\n"
    "  --preset NAME|INDEX   a factory preset (the host's program)\n"
    "  --preset-file FILE    a user preset file (.orvane)\n"
    "  --order DIGITS        module order, six digits: 0 gate, 1 transient, 2 compressor, 3 EQ,\n"
    "                        4 de-esser, 5 drive (the default is 012345)\n"
    "  --set ID=VALUE        a parameter in plain units (dB, Hz, ms, %), a choice's name or index,\n"
    "                        or On/Off; repeatable; out-of-range values are clamped with a warning\n"
    "  --sidechain FILE      side-chain input, mono or stereo at IN's sample rate (heard by the gate\n"
    "                        and the compressor when their key is External)\n"
    "  --block N             host block size, 1...8192 (default 512)\n"
    "  --align               remove the plug-in's latency, so that OUT lines up with IN\n"
    "  --bits 16|24|32       OUT's sample format (32 is float, WAV only); default: IN's\n"
    "  --save-state FILE     also save the settings as a VST3 preset (.vstpreset)\n"
    "  --plugin PATH         the Orvane.vst3 bundle to load (default: ../lib/vst3/Orvane.vst3 from this\n"
    "                        program's folder, else the one built with it, else ~/.vst3/Orvane.vst3)\n"
    "  --quiet               no progress bar and no summary\n"
    "  --help                this text\n";

// Set from the signal handler and handed to every renderThrough call. render checks it once more
// after all passes and exits with 130, without renaming the pending outputs.
std::atomic<bool> interrupted { false };

// Only stores to the atomic flag. All reaction to the signal happens later, in the code that reads
// the flag.
extern "C" void onInterrupt (int)
{
    interrupted.store (true);
}

// A warning never stops the run. It only adds a line to stderr.
void warn (const juce::String& text)
{
    std::fprintf (stderr, "%s: warning: %s\n", programName, text.toRawUTF8());
}

// Returns its code so that callers can write "return fail (...)". The default is 1, usage mistakes
// pass 2 and an interrupted run passes 130.
int fail (const juce::String& text, int code = 1)
{
    std::fprintf (stderr, "%s: %s\n", programName, text.toRawUTF8());
    return code;
}

// Messages name files by their full path, so a relative argument shows which folder it was
// resolved against.
juce::String shown (const juce::File& file)
{
    return file.getFullPathName();
}

//==============================================================================
struct Options
{
    // The three mode flags and --help pick what main does. The rest only matters for a render.
    bool help = false, demo = false, listPresets = false, listParams = false;
    juce::StringArray positional;
    // Empty optional means no --preset was given. Its text is matched later against program names
    // or indices by findProgram.
    std::optional<juce::String> preset;
    // A default-constructed juce::File means "not given"; every later check compares against
    // juce::File().
    juce::File presetFile, stateFile, saveState, sideChain, plugin;
    juce::String order;
    juce::StringArray sets;
    // Parsing accepts any whole number here. The 1...8192 range is enforced in render, before the
    // plug-in is loaded.
    int block = 512;
    int bits = 0; // 0: like the input
    bool align = false, quiet = false;
};

// Accepts only bare digits, at most nine of them, so the value always fits in an int (999999999 at
// most). A sign is not allowed, so "-5" fails here and the caller reports it as not a whole
// number.
bool parseInteger (const juce::String& text, int& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("0123456789"))
        return false;
    value = t.getIntValue();
    return true;
}

// False with a one-line error for anything that is not a valid command line.
bool parseOptions (int argc, char* argv[], Options& o, juce::String& error)
{
    // Every file option and positional path is resolved against the working directory at the time
    // of the call.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        juce::String arg = juce::String::fromUTF8 (argv[i]);
        // Anything not starting with "--", and the bare "--" itself, counts as positional. Options
        // after it are still parsed, and the positional count is checked by the mode that runs.
        if (! arg.startsWith ("--") || arg == "--")
        {
            o.positional.add (arg);
            continue;
        }

        juce::String value;
        bool hasValue = false;
        // The "--name=value" form is split at the first '=' only. For example "--set=mix=50" gives
        // the option "--set" with the value "mix=50".
        if (arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }
        // Uses the inline value if there is one, otherwise consumes the next argument and advances
        // i. That argument is taken even when it starts with "--", so "--preset --quiet" names a
        // preset "--quiet". An empty value fails in both forms.
        auto takeValue = [&] () -> bool
        {
            if (! hasValue)
            {
                if (i + 1 >= argc)
                {
                    error = arg + " needs a value";
                    return false;
                }
                value = juce::String::fromUTF8 (argv[++i]);
            }
            if (value.isEmpty())
            {
                error = arg + " needs a value";
                return false;
            }
            return true;
        };
        // Flags reject an inline value, so "--quiet=1" is an error rather than a silent "on".
        // Repeating a flag just sets it again.
        auto flag = [&] (bool& target) -> bool
        {
            if (hasValue)
            {
                error = arg + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        // Option names are looked up by exact match on the part before '='. Unlisted spellings and
        // abbreviations fall through to the unknown-option error.
        const std::pair<const char*, bool*> flags[] = { { "--help", &o.help },          { "--demo", &o.demo },
                                                         { "--list-presets", &o.listPresets }, { "--list-params", &o.listParams },
                                                         { "--align", &o.align },        { "--quiet", &o.quiet } };
        const std::pair<const char*, juce::File*> files[] = { { "--preset-file", &o.presetFile }, { "--state", &o.stateFile },
                                                              { "--save-state", &o.saveState },   { "--sidechain", &o.sideChain },
                                                              { "--plugin", &o.plugin } };
        // At most one of the two tables can match, because no name appears in both.
        const auto flagEntry = std::find_if (std::begin (flags), std::end (flags), [&arg] (const auto& f) { return arg == f.first; });
        const auto fileEntry = std::find_if (std::begin (files), std::end (files), [&arg] (const auto& f) { return arg == f.first; });

        if (flagEntry != std::end (flags))
        {
            if (! flag (*flagEntry->second))
                return false;
        }
        else if (fileEntry != std::end (files))
        {
            // A later occurrence of a file option replaces the earlier one. The same goes for
            // --preset, --order, --block and --bits; only --set accumulates.
            if (! takeValue())
                return false;
            *fileEntry->second = cwd.getChildFile (value);
        }
        else if (arg == "--preset")
        {
            if (! takeValue())
                return false;
            o.preset = value;
        }
        else if (arg == "--set")
        {
            if (! takeValue())
                return false;
            // Kept as raw text. render splits each entry at '=' and checks the ID, and the plug-in
            // resolves the value.
            o.sets.add (value);
        }
        else if (arg == "--order")
        {
            if (! takeValue())
                return false;
            o.order = value;
        }
        else if (arg == "--block" || arg == "--bits")
        {
            if (! takeValue())
                return false;
            int number = 0;
            // "--bits 0" passes here and is then indistinguishable from leaving --bits out, so it
            // takes the input's depth. "--block 0" passes too and is rejected in render.
            if (! parseInteger (value, number))
            {
                error = arg + " needs a whole number, not \"" + value + "\"";
                return false;
            }
            (arg == "--block" ? o.block : o.bits) = number;
        }
        else
        {
            // Anything starting with "--" that no branch knows ends parsing at once with exit code
            // 2 from main.
            error = "unknown option " + arg + " (" + programName + " --help lists them)";
            return false;
        }
    }
    return true;
}

//==============================================================================
bool isSameFile (const juce::File& a, const juce::File& b)
{
   #if ! JUCE_WINDOWS
    // On POSIX, two paths are the same file when both exist and share device and inode. That
    // catches links and other spellings of one path. When either stat fails, for example because
    // OUT does not exist yet, plain path equality decides.
    struct stat sa {}, sb {};
    if (stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
   #endif
    return a == b;
}

// The bundle installed with this program (PREFIX/bin/orvane-render beside
// PREFIX/lib/vst3/Orvane.vst3, as the Debian package lays them out, also when the
// package is merely unpacked somewhere), else the one built next to it in the build
// tree, else the user's own.
juce::File defaultBundle()
{
    // The program's folder is PREFIX/bin, so its sibling "lib" is PREFIX/lib, wherever the tree
    // was unpacked.
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto installed = programFolder.getSiblingFile ("lib").getChildFile ("vst3").getChildFile ("Orvane.vst3");
    if (installed.isDirectory())
        return installed;
    // ORVANE_RENDER_BUILT_BUNDLE is a path fixed at compile time. Like the installed bundle, it is
    // used only if it exists as a folder.
    const juce::File built (juce::String (ORVANE_RENDER_BUILT_BUNDLE));
    if (built.isDirectory())
        return built;
    // Returned even when absent. The load then fails and reports the host's reason, so the user
    // sees which path was tried last.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile ("Orvane.vst3");
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const Options& o, double rate, int block, juce::String& error)
{
    // --plugin takes precedence. The sample rate and block size are those the render will use, so
    // the plug-in is prepared for them from the start.
    const auto bundle = o.plugin != juce::File() ? o.plugin : defaultBundle();
    juce::PluginDescription description;
    juce::String reason;
    auto plugin = orvane::host::loadVst3 (bundle, rate, block, description, reason);
    if (plugin == nullptr)
        error = "cannot load the plug-in: " + reason;
    return plugin;
}

// Only WAV and AIFF are registered, with WAV as the default format. Any other file makes
// createReaderFor return null and is reported as unreadable.
struct AudioFormats
{
    juce::AudioFormatManager manager;
    AudioFormats()
    {
        // The manager takes ownership of the format objects passed to it.
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
    }
};

// The writer's format from OUT's extension.
std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
{
    // Lower-cased, so ".WAV" and ".Aiff" also work. Any other extension gives null, which callers
    // report with the accepted endings.
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav" || extension == ".wave")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    return nullptr;
}

// The checks run in order and the first failure sets the one-line error, with the role ("IN",
// "side-chain") at its start. A reader that passes has one or two channels, a rate of 8000 to
// 384000 Hz and a non-negative length.
std::unique_ptr<juce::AudioFormatReader> openAudio (AudioFormats& formats, const juce::File& file, const juce::String& role,
                                                    juce::String& error)
{
    if (! file.exists())
    {
        error = role + " " + shown (file) + " does not exist";
        return nullptr;
    }
    if (file.isDirectory())
    {
        error = role + " " + shown (file) + " is a folder";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formats.manager.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + role + " " + shown (file) + ": not a readable WAV or AIFF file";
        return nullptr;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = role + " " + shown (file) + " has " + juce::String (reader->numChannels) + " channels; Orvane takes mono or stereo";
        return nullptr;
    }
    // Written as a negated range, so a NaN sample rate fails too.
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
    {
        error = role + " " + shown (file) + " is at " + juce::String (reader->sampleRate) + " Hz; Orvane runs at 8000 to 384000 Hz";
        return nullptr;
    }
    if (reader->lengthInSamples < 0)
    {
        error = "cannot read " + role + " " + shown (file) + ": damaged header";
        return nullptr;
    }
    return reader;
}

// An output file written under a temporary name beside its target, renamed at the end.
struct PendingFile
{
    // The hidden temporary file sits in the target's folder, so the final rename stays in one
    // folder. A TemporaryFile deletes its file when destroyed, so any early return leaves the
    // target as it was.
    explicit PendingFile (const juce::File& target) : temporary (target, juce::TemporaryFile::useHiddenFile) {}
    juce::TemporaryFile temporary;
};

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file, double rate, int channels,
                                                       int bits, juce::String& error)
{
    // The stream opens the temporary file. When that fails the message names the folder, since the
    // user picked OUT and not the hidden name.
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
    {
        error = "cannot write " + shown (file.getParentDirectory()) + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    // No metadata is written. A null writer usually means the format cannot take this bit depth or
    // channel count.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write " + juce::String (bits) + "-bit " + format.getFormatName();
        return nullptr;
    }
    // Until this point a failure leaves the stream owned here, and unique_ptr closes it.
    stream.release(); // the writer owns it now
    return writer;
}

// A level of minus infinity, as a log of pure silence gives, prints as "silent". Finite levels
// have two decimals, e.g. "-3.01 dBFS".
juce::String decibels (double db)
{
    if (! std::isfinite (db))
        return "silent";
    return juce::String (db, 2) + " dBFS";
}

juce::String formatSeconds (double seconds)
{
    return juce::String (seconds, 3) + " s";
}

//==============================================================================
// Reading the plug-in's state as the preset file's XML: plain values by parameter ID.
double plainValue (const juce::XmlElement& state, const juce::String& id, double fallback)
{
    // Finds the first PARAM child with the ID. The fallback is returned when there is no such
    // child or it has no "value" attribute.
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value", fallback);
    return fallback;
}

// Updates the first matching PARAM, or appends a new one, so afterwards the state always carries
// the ID with this value.
void setPlainValue (juce::XmlElement& state, const juce::String& id, double value)
{
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
    {
        if (child->getStringAttribute ("id") == id)
        {
            child->setAttribute ("value", value);
            return;
        }
    }
    auto* child = state.createNewChildElement ("PARAM");
    child->setAttribute ("id", id);
    child->setAttribute ("value", value);
}

// Six characters from 0 to 5 in which no digit repeats (first and last index agree), which makes a
// permutation. "012354" passes; "001234" fails because 0 appears twice.
bool isValidOrder (const juce::String& order)
{
    if (order.length() != 6 || ! order.containsOnly ("012345"))
        return false;
    for (const char digit : { '0', '1', '2', '3', '4', '5' })
        if (order.indexOfChar (digit) != order.lastIndexOfChar (digit))
            return false;
    return true;
}

// The on/off switch of each module, by the module's digit in the order.
constexpr const char* moduleSwitches[] = { orvane::ParamId::gateOn, orvane::ParamId::trOn, orvane::ParamId::compOn,
                                           orvane::ParamId::eqOn,   orvane::ParamId::dsOn, orvane::ParamId::drvOn };

// The module number indexes moduleSwitches. on comes from the final state and decides whether the
// module is measured; reductionDb stays 0 until measured.
struct Measured
{
    const char* label;
    int module;
    bool on = false;
    double reductionDb = 0.0;
};

// A module's largest reduction, measured from the audio as a host hears it: the strip's
// output with the module on against the same with it off, everything after it in the
// chain switched off and the output stage neutral, compared in 5 ms windows (for the
// de-esser, in its band).
bool measureReduction (HostedStrip& strip, const juce::XmlElement& settings, Measured& m, const RenderInput& input,
                       ProgressBar& bar, juce::int64& workDone, juce::String& error)
{
    namespace P = orvane::ParamId;
    // Works on copies, so the final state passed in is untouched. An order attribute that is
    // missing or invalid is treated as the default chain.
    juce::XmlElement on (settings);
    auto order = on.getStringAttribute ("order");
    if (! isValidOrder (order))
        order = "012345";
    // Starts at the slot after the module's own and switches off everything later in the chain.
    // For example, with order "012345" and the compressor (2), slots 3 to 5 turn off EQ, de-esser
    // and drive.
    for (int slot = order.indexOfChar ((juce::juce_wchar) ('0' + m.module)) + 1; slot < 6; ++slot)
        setPlainValue (on, moduleSwitches[order[slot] - '0'], 0.0);
    // Neutral output stage, and both listen switches off, so the strip's output is the module's
    // own output, unpanned and unwidened.
    setPlainValue (on, P::outGain, 0.0);
    setPlainValue (on, P::pan, 0.0);
    setPlainValue (on, P::width, 100.0);
    setPlainValue (on, P::mix, 100.0);
    setPlainValue (on, P::gateListen, 0.0);
    setPlainValue (on, P::dsListen, 0.0);
    // For the compressor, makeup and auto gain are off and its own mix is full, so no compensation
    // hides the reduction being measured.
    if (m.module == 2)
    {
        setPlainValue (on, P::compMakeup, 0.0);
        setPlainValue (on, P::compAutoGain, 0.0);
        setPlainValue (on, P::compMix, 100.0);
    }
    // The only difference between the two passes is this module's switch.
    juce::XmlElement off (on);
    setPlainValue (off, moduleSwitches[m.module], 0.0);

    const double rate = input.audio->sampleRate;
    // The de-esser's level windows follow its band, its frequency parameter with 6500 as fallback.
    // The other modules pass 0.
    const double band = m.module == 4 ? plainValue (settings, P::dsFreq, 6500.0) : 0.0;
    std::vector<float> levels[2];
    const juce::XmlElement* states[2] = { &on, &off };
    // Each pass writes its state and renders the whole input again. Progress continues from
    // workDone, matching the extra passes counted into the bar's total.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (! strip.writeState (*states[pass], error))
            return false;
        WindowLevels windows (rate, 0.005, band);
        const auto start = workDone;
        const bool ok = renderThrough (
            strip.plugin(), input,
            [&windows] (const float* const* channels, int numChannels, int numSamples, juce::String&)
            {
                windows.add (channels, numChannels, numSamples);
                return true;
            },
            [&] (juce::int64 done) { bar.show (juce::String ("measuring ") + m.label, workDone = start + done); }, interrupted,
            error);
        if (! ok)
            return false;
        levels[pass] = windows.levels();
    }

    // The reduction is the largest per-window drop from the "off" pass to the "on" pass, e.g. -12
    // dB off against -18 dB on gives 6 dB. Windows where the off level is -80 dB or lower are
    // skipped, and a result below 0 stays 0.
    m.reductionDb = 0.0;
    for (size_t w = 0; w < std::min (levels[0].size(), levels[1].size()); ++w)
        if (levels[1][w] > -80.0f)
            m.reductionDb = std::max (m.reductionDb, (double) (levels[1][w] - levels[0][w]));
    return true;
}

//==============================================================================
int listPresets (const Options& o)
{
    // The list modes load the plug-in at a fixed 48 kHz and 512-sample blocks; no audio is
    // involved.
    juce::String error;
    auto plugin = loadPlugin (o, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);
    HostedStrip strip (*plugin);
    const auto names = strip.programNames();
    if (names.isEmpty())
        std::printf ("the plug-in offers no factory presets\n");
    for (int i = 0; i < names.size(); ++i)
        std::printf ("%2d  %s\n", i, names[i].toRawUTF8());
    return 0;
}

// Defaults are shown as the plug-in's own text for its default normalised value, with no
// conversion here.
int listParameters (const Options& o)
{
    juce::String error;
    auto plugin = loadPlugin (o, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);
    HostedStrip strip (*plugin);
    std::printf ("%-14s %-28s %-34s %s\n", "ID", "name", "values", "default");
    for (const auto& info : strip.parameters())
    {
        juce::String values;
        if (info.discrete)
            values = info.choices.joinIntoString ("|");
        else
            values = juce::String (info.minimum) + "..." + juce::String (info.maximum) + (info.unit.isNotEmpty() ? " " + info.unit : juce::String());
        std::printf ("%-14s %-28s %-34s %s\n", info.id.toRawUTF8(), info.name.toRawUTF8(), values.toRawUTF8(),
                     info.parameter->getText (info.parameter->getDefaultValue(), 64).toRawUTF8());
    }
    // The table is printed first. A mismatch against the known ID count then makes the exit code 1
    // while the rows found stay visible.
    if ((int) strip.parameters().size() != orvane::numParameters)
        return fail ("the plug-in at hand shows " + juce::String ((int) strip.parameters().size()) + " of the "
                     + juce::String (orvane::numParameters) + " parameter IDs");
    return 0;
}

// The same OUT checks as a render, and the same pending file, so a failed write leaves an existing
// OUT in place.
int writeDemo (const Options& o)
{
    if (o.positional.size() != 1)
        return fail ("--demo needs exactly one output file: " + juce::String (programName) + " --demo OUT.wav", 2);
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (o.positional[0]);
    if (out.isDirectory())
        return fail ("OUT " + shown (out) + " is a folder");
    auto format = formatFor (out);
    if (format == nullptr)
        return fail ("OUT " + shown (out) + " must end in .wav, .aif or .aiff");
    if (! out.getParentDirectory().isDirectory())
        return fail ("the folder of OUT " + shown (out) + " does not exist");

    const double rate = 48000.0;
    const auto signal = makeDemoSignal (rate, 8.0);
    juce::String error;
    PendingFile pending (out);
    {
        // The writer lives only in this block, so its destructor finishes the file before the
        // temporary replaces OUT.
        auto writer = createWriter (*format, pending.temporary.getFile(), rate, 2, 24, error);
        if (writer == nullptr)
            return fail (error);
        if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
            return fail ("cannot write " + shown (out));
    }
    if (! pending.temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace " + shown (out));
    if (! o.quiet)
        std::printf ("wrote the demo signal to %s (8 s, stereo, 48 kHz, 24-bit)\n", shown (out).toRawUTF8());
    return 0;
}

//==============================================================================
int render (const Options& o)
{
    // Two positional paths are required, and a wrong count is a usage error with exit code 2.
    if (o.positional.size() != 2)
        return fail ("expected IN and OUT (" + juce::String (programName) + " --help)", 2);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto in = cwd.getChildFile (o.positional[0]);
    const auto out = cwd.getChildFile (o.positional[1]);
    juce::String error;

    // Everything that can be checked without the plug-in first.
    if (o.block < 1 || o.block > 8192)
        return fail ("--block must be 1...8192, not " + juce::String (o.block));
    // Order, block size and --set IDs are all checked before any file is opened or the plug-in
    // loaded.
    if (o.order.isNotEmpty() && ! isValidOrder (o.order))
        return fail ("bad module order \"" + o.order + "\": six digits 0...5, each once (012345 is the default)");

    // One --set entry: the ID and its value text as typed.
    struct Setting
    {
        juce::String id, value;
    };
    std::vector<Setting> settings;
    for (const auto& s : o.sets)
    {
        // The ID is the trimmed text before the first '='. The value keeps everything after it and
        // is trimmed later in resolve, so "ID= -24 dB" yields "-24 dB".
        const auto id = s.upToFirstOccurrenceOf ("=", false, false).trim();
        if (! s.containsChar ('=') || id.isEmpty())
            return fail ("--set needs ID=VALUE, not \"" + s + "\"");
        bool known = false;
        // A linear scan of the known IDs. An unknown ID fails here, before the plug-in is loaded.
        for (const char* candidate : orvane::parameterIds)
            known = known || id == candidate;
        if (! known)
            return fail ("unknown parameter ID \"" + id + "\" (" + programName + " --list-params lists them)");
        settings.push_back ({ id, s.fromFirstOccurrenceOf ("=", false, false) });
    }

    AudioFormats formats;
    auto reader = openAudio (formats, in, "IN", error);
    if (reader == nullptr)
        return fail (error);

    if (out.isDirectory())
        return fail ("OUT " + shown (out) + " is a folder");
    auto format = formatFor (out);
    if (format == nullptr)
        return fail ("OUT " + shown (out) + " must end in .wav, .aif or .aiff");
    if (! out.getParentDirectory().isDirectory())
        return fail ("the folder of OUT " + shown (out) + " does not exist");
    // Writing over the input would destroy it during the render; isSameFile also catches links to
    // it.
    if (isSameFile (in, out))
        return fail ("OUT " + shown (out) + " is the input file; choose another name");

    // Without --bits, float input or input of 32 bits or more gives 32; otherwise the input's
    // depth, raised to at least 16, is used. Where the format does not list that depth, 24 is
    // used. An explicit --bits must be listed and at least 16.
    int bits = o.bits;
    // WAV-ness picks the depths named in the error text and decides, further down, whether 32-bit
    // output is float.
    const bool wav = dynamic_cast<juce::WavAudioFormat*> (format.get()) != nullptr;
    if (bits == 0)
    {
        bits = reader->usesFloatingPointData || reader->bitsPerSample >= 32 ? 32 : juce::jmax (16, (int) reader->bitsPerSample);
        if (! format->getPossibleBitDepths().contains (bits))
            bits = 24;
    }
    else if (! format->getPossibleBitDepths().contains (bits) || bits < 16)
    {
        return fail (juce::String (bits) + "-bit " + format->getFormatName() + " is not offered: " + (wav ? "16, 24 or 32" : "16 or 24"));
    }

    // The side-chain is not resampled, so its rate must equal IN's. A shorter side-chain is only a
    // warning.
    std::unique_ptr<juce::AudioFormatReader> sideReader;
    if (o.sideChain != juce::File())
    {
        sideReader = openAudio (formats, o.sideChain, "side-chain", error);
        if (sideReader == nullptr)
            return fail (error);
        if (sideReader->sampleRate != reader->sampleRate)
            return fail ("the side-chain " + shown (o.sideChain) + " is at " + juce::String (sideReader->sampleRate) + " Hz, IN at "
                         + juce::String (reader->sampleRate) + " Hz; they must match");
        if (isSameFile (o.sideChain, out))
            return fail ("OUT " + shown (out) + " is the side-chain file; choose another name");
        if (sideReader->lengthInSamples < reader->lengthInSamples)
            warn ("the side-chain is shorter than IN; silence follows its end");
    }

    // Parsed and checked for an "Orvane" root before the plug-in loads, so a bad file costs no
    // load time.
    std::unique_ptr<juce::XmlElement> presetXml;
    if (o.presetFile != juce::File())
    {
        if (! o.presetFile.existsAsFile())
            return fail ("preset file " + shown (o.presetFile) + " does not exist");
        presetXml = juce::parseXML (o.presetFile);
        if (presetXml == nullptr)
            return fail ("cannot read preset file " + shown (o.presetFile) + ": not an XML file");
        if (! presetXml->hasTagName ("Orvane"))
            return fail ("preset file " + shown (o.presetFile) + " is not an Orvane preset (its root is <" + presetXml->getTagName() + ">)");
    }

    // A file whose first four bytes are "VST3" is taken whole as a VST3 preset. Anything else must
    // be the plug-in's binary XML chunk with an "Orvane" root.
    juce::MemoryBlock stateData;
    std::unique_ptr<juce::XmlElement> stateXml;
    if (o.stateFile != juce::File())
    {
        if (! o.stateFile.existsAsFile() || ! o.stateFile.loadFileAsData (stateData))
            return fail ("cannot read state file " + shown (o.stateFile));
        const bool vst3Preset = stateData.getSize() >= 4 && std::memcmp (stateData.getData(), "VST3", 4) == 0;
        if (! vst3Preset)
        {
            stateXml = juce::AudioProcessor::getXmlFromBinary (stateData.getData(), (int) stateData.getSize());
            if (stateXml == nullptr || ! stateXml->hasTagName ("Orvane"))
                return fail ("state file " + shown (o.stateFile) + " is neither a VST3 preset nor an Orvane state chunk");
        }
    }

    // --save-state must not name IN or OUT, since its pending file would replace that audio at the
    // end.
    if (o.saveState != juce::File() && (isSameFile (o.saveState, in) || isSameFile (o.saveState, out) || o.saveState == out))
        return fail ("--save-state " + shown (o.saveState) + " would overwrite an audio file");

    // The plug-in, set up as the options say.
    auto plugin = loadPlugin (o, reader->sampleRate, o.block, error);
    if (plugin == nullptr)
        return fail (error);
    HostedStrip strip (*plugin);

    // Collects the summary phrases for the settings line, in the order they were applied.
    juce::StringArray described;
    // Settings apply in the order the usage text promises: state, factory preset, preset file,
    // order, then --set. Each later step overrides what came before.
    if (o.stateFile != juce::File())
    {
        // The form detected while reading the file picks the call: a state chunk goes to
        // writeState, a VST3 preset to loadVst3Preset.
        if (stateXml != nullptr ? ! strip.writeState (*stateXml, error) : ! strip.loadVst3Preset (stateData, error))
            return fail ("state file " + shown (o.stateFile) + ": " + error);
        described.add ("state " + o.stateFile.getFileName());
    }
    if (o.preset.has_value())
    {
        const int index = strip.findProgram (*o.preset);
        if (index < 0)
        {
            const int count = strip.programNames().size();
            return fail ("unknown preset \"" + *o.preset + "\": "
                         + (count == 0 ? juce::String ("the plug-in offers no factory presets")
                                       : "the plug-in offers " + juce::String (count) + " (" + programName + " --list-presets lists them)"));
        }
        // Uses the render's rate and block size, so the program is applied before anything later
        // overrides it.
        strip.selectProgram (index, reader->sampleRate, o.block);
        described.add ("preset " + juce::String (index) + " \"" + strip.programNames()[index] + "\"");
    }
    // A preset file replaces the whole state, including anything the state file or factory preset
    // set.
    if (presetXml != nullptr)
    {
        if (! strip.writeState (*presetXml, error))
            return fail ("preset file " + shown (o.presetFile) + ": " + error);
        described.add ("preset file " + o.presetFile.getFileName());
    }
    // Reads the current state and writes it back with only the order attribute changed, so earlier
    // settings survive.
    if (o.order.isNotEmpty())
    {
        auto state = strip.readState (error);
        if (state == nullptr)
            return fail (error);
        state->setAttribute ("order", o.order);
        if (! strip.writeState (*state, error))
            return fail (error);
    }
    // Each value is resolved against the ranges the plug-in reports, with a clamp warning where
    // needed. Entries apply in command-line order, so a repeated ID ends with its last value.
    for (const auto& s : settings)
    {
        const auto* info = strip.findParameter (s.id);
        if (info == nullptr)
            return fail ("the plug-in has no parameter \"" + s.id + "\"");
        ResolvedValue value;
        if (! strip.resolve (*info, s.value, value, error))
            return fail (error);
        if (value.warning.isNotEmpty())
            warn (value.warning);
        info->parameter->setValueNotifyingHost (value.normalised);
    }
    if (! settings.empty())
        described.add (juce::String ((int) settings.size()) + " parameter(s) set");

    // Read after every setting, so it reflects what the render will use. The summary's order, the
    // side-chain check and the measurement base all come from it.
    auto finalState = strip.readState (error);
    if (finalState == nullptr)
        return fail (error);
    // The default chain is reported when the state carries no order attribute.
    const auto order = finalState->getStringAttribute ("order", "012345");
    if (sideReader != nullptr)
    {
        // A module counts as listening when its switch is above 0.5 and its key value is above
        // 1.5, that is, index 2 or more.
        const bool gateHears = plainValue (*finalState, orvane::ParamId::gateOn, 0) > 0.5 && plainValue (*finalState, orvane::ParamId::gateKey, 0) > 1.5;
        const bool compHears = plainValue (*finalState, orvane::ParamId::compOn, 0) > 0.5 && plainValue (*finalState, orvane::ParamId::compKey, 0) > 1.5;
        if (! gateHears && ! compHears)
            warn ("nothing listens to the side-chain: set gateKey or compKey to External (with the module on)");
    }

    // The preset is written to its pending file now and renamed only after the audio render
    // succeeds. An empty preset counts as a failure.
    std::optional<PendingFile> pendingState;
    if (o.saveState != juce::File())
    {
        const auto preset = strip.saveVst3Preset();
        pendingState.emplace (o.saveState);
        if (preset.isEmpty() || ! pendingState->temporary.getFile().replaceWithData (preset.getData(), preset.getSize()))
            return fail ("cannot write " + shown (o.saveState));
    }

    // The render.
    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const juce::int64 total = reader->lengthInSamples;
    const bool measure = ! o.quiet;
    Measured measured[] = { { "compressor", 2 }, { "gate", 0 }, { "de-esser", 4 } };
    // One render pass, plus two more for each measured module that is on unless --quiet is given.
    // The bar's total is total × passes; with compressor and gate on that is 5 passes.
    int passes = 1;
    for (auto& m : measured)
    {
        m.on = plainValue (*finalState, moduleSwitches[m.module], 0.0) > 0.5;
        passes += measure && m.on ? 2 : 0;
    }

    // The bar appears only without --quiet, with stderr on a terminal and an input longer than 4
    // seconds.
    ProgressBar bar (! o.quiet && ORVANE_ISATTY (ORVANE_FILENO (stderr)) && total > (juce::int64) (4.0 * rate), total * passes);
    PendingFile pendingAudio (out);
    LevelMeter inputLevels, outputLevels;
    juce::int64 clipped = 0;
    // Every depth except 32-bit WAV is treated as integer output, so samples beyond ±1.0 are
    // counted as clipped.
    const bool integerOutput = ! (wav && bits == 32);
    // The same input description serves the main render and every measurement pass.
    RenderInput input { reader.get(), sideReader.get(), o.block, o.align };
    juce::int64 workDone = 0;
    {
        // The writer lives only in this block, so the file is finished before the rename at the
        // end.
        auto writer = createWriter (*format, pendingAudio.temporary.getFile(), rate, channels, bits, error);
        if (writer == nullptr)
            return fail (error);

        const bool ok = renderThrough (
            *plugin, input,
            [&] (const float* const* data, int numChannels, int numSamples, juce::String& sinkError)
            {
                // Any non-finite sample aborts the whole render. Clipping is counted per sample
                // and channel, so one stereo frame above full scale counts 2.
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const float x = data[ch][i];
                        if (! std::isfinite (x))
                        {
                            sinkError = "the plug-in produced a non-finite sample; nothing was written";
                            return false;
                        }
                        if (integerOutput && std::abs (x) > 1.0f)
                            ++clipped;
                    }
                }
                // Output levels are taken from the same blocks that are written, so the summary
                // describes OUT.
                outputLevels.add (data, numChannels, numSamples);
                if (! writer->writeFromFloatArrays (data, numChannels, numSamples))
                {
                    sinkError = "cannot write " + shown (out) + " (is the disk full?)";
                    return false;
                }
                return true;
            },
            [&] (juce::int64 done) { bar.show ("rendering", workDone = done); }, interrupted, error);
        if (! ok)
            return fail (error);
    }

    // The input's own levels, read once more: the render may have fed it in any block size.
    {
        // Re-reads IN in 65536-sample chunks; the last chunk is shorter, e.g. 100000 samples read
        // as 65536 then 34464.
        juce::AudioBuffer<float> chunk (channels, 65536);
        for (juce::int64 start = 0; start < total; start += chunk.getNumSamples())
        {
            const int len = (int) std::min<juce::int64> (chunk.getNumSamples(), total - start);
            reader->read (&chunk, 0, len, start, true, true);
            inputLevels.add (chunk.getArrayOfReadPointers(), channels, len);
        }
    }

    // The measurements run after the main render, and a failure there still aborts the run, so OUT
    // is not replaced.
    if (measure)
    {
        for (auto& m : measured)
            if (m.on && ! measureReduction (strip, *finalState, m, input, bar, workDone, error))
                return fail (error);
    }
    bar.finish();

    // Checked only after all passes. Exit code 130 leaves both pending files unrenamed, and they
    // are deleted.
    if (interrupted.load())
        return fail ("interrupted", 130);
    // The saved state is renamed before the audio, and either failure ends the run with exit code
    // 1.
    if (pendingState.has_value() && ! pendingState->temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace " + shown (o.saveState));
    if (! pendingAudio.temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace " + shown (out));

    // Clipping is only reported after the files are in place. It never fails the run.
    if (clipped > 0)
        warn (juce::String (clipped) + " output sample(s) above 0 dBFS were clipped in the " + juce::String (bits)
              + "-bit file (--bits 32 writes float WAV)");

    if (! o.quiet)
    {
        const auto& d = plugin->getPluginDescription();
        std::printf ("%s -> %s\n", shown (in).toRawUTF8(), shown (out).toRawUTF8());
        std::printf ("  plug-in     %s %s by %s, %s\n", d.name.toRawUTF8(), d.version.toRawUTF8(), d.manufacturerName.toRawUTF8(),
                     d.fileOrIdentifier.toRawUTF8());
        std::printf ("  settings    %s; module order %s\n",
                     (described.isEmpty() ? juce::String ("defaults") : described.joinIntoString (", ")).toRawUTF8(), order.toRawUTF8());
        // The latency is the plug-in's own report; the summary says whether --align removed it
        // from OUT.
        std::printf ("  audio       %d ch, %g Hz, %s, %d-bit %s, block %d, latency %d samples %s\n", channels, rate,
                     formatSeconds ((double) total / rate).toRawUTF8(), bits, format->getFormatName().toRawUTF8(), o.block,
                     plugin->getLatencySamples(), o.align ? "removed (--align)" : "kept");
        std::printf ("  input       peak %-14s RMS %s\n", decibels (inputLevels.peakDb()).toRawUTF8(), decibels (inputLevels.rmsDb()).toRawUTF8());
        std::printf ("  output      peak %-14s RMS %s\n", decibels (outputLevels.peakDb()).toRawUTF8(), decibels (outputLevels.rmsDb()).toRawUTF8());
        juce::StringArray reductions;
        // Modules that are off show "off" rather than a number, since no measurement ran for them.
        for (const auto& m : measured)
            reductions.add (juce::String (m.label) + " " + (m.on ? juce::String (m.reductionDb, 1) + " dB" : juce::String ("off")));
        std::printf ("  reduction   %s (largest, measured against the module switched off)\n", reductions.joinIntoString (", ").toRawUTF8());
    }
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework; // VST3 hosting runs on the message thread: this one

    Options options;
    juce::String error;
    // Command-line errors exit with 2 before any signal handler is installed or any file is
    // touched.
    if (! parseOptions (argc, argv, options, error))
        return fail (error, 2);

    // From here on, Ctrl-C or a termination signal only raises the flag, so a render can stop and
    // leave the pending files unrenamed.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    // --help wins over every other option and mode, and prints to stdout with exit code 0.
    if (options.help)
    {
        std::printf ("%s", usageText);
        return 0;
    }
    // Only one of the three modes may be chosen, and the two list modes refuse positional files.
    const int modes = (options.demo ? 1 : 0) + (options.listPresets ? 1 : 0) + (options.listParams ? 1 : 0);
    if (modes > 1)
        return fail ("--demo, --list-presets and --list-params go one at a time", 2);
    if ((options.listPresets || options.listParams) && ! options.positional.isEmpty())
        return fail ("--list-presets and --list-params take no files", 2);

    if (options.demo)
        return writeDemo (options);
    if (options.listPresets)
        return listPresets (options);
    if (options.listParams)
        return listParameters (options);
    // A bare call prints the usage to stderr with exit code 2. Options without files go on to
    // render and fail its count check.
    if (argc == 1)
    {
        std::fprintf (stderr, "%s", usageText);
        return 2;
    }
    return render (options);
}
