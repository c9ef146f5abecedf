#pragma once

#include "ConsoleTolerances.h"
#include "LiveLevels.h"
#include "Parameters.h"
#include "SettingsSnapshot.h"
#include "StripEngine.h"
#include "StripTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvane
{

// The object the host talks to: identity, buses and parameters, block
// processing through the engine, the hand-over of levels and analysis audio
// to the editor, saved state with A/B slots, presets and the assistant.
class StripProcessor : public juce::AudioProcessor
{
public:
    static constexpr int latencySamples = StripEngine::latencySamples;
    static constexpr int meterFifoCapacity = 1024;
    static constexpr int spectrumFifoCapacity = 32768;

    // Receives the engine's 10 ms frames on the audio thread and queues them for the editor.
    struct Listener : DynListener
    {
        explicit Listener (StripProcessor& owner) : processor (owner) {}
        void onMeterFrame (const MeterFrame& frame) override;
        StripProcessor& processor;
    };

    StripProcessor();
    ~StripProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass: the input delayed by the plug-in's latency, so that a host
    // compensating the latency keeps the track in place.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.05; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // The saved state, the A/B slots, the program, the preset name and the module
    // order may be read and changed from any thread but the audio thread: hosts
    // save and restore from threads of their own while the editor runs.
    ModuleOrder getModuleOrder() const noexcept;
    void setModuleOrder (const ModuleOrder& order);
    // Sets a parameter by ID to a plain value inside one change gesture; unknown IDs are ignored.
    void setParameterValue (const juce::String& parameterId, float plainValue);
    ConsoleTolerances consoleTolerances() const;

    // Saved state and A/B slots.
    juce::ValueTree makeStateTree();
    void loadStateTree (const juce::ValueTree& tree);
    void selectSlot (int slot);
    void copyToOtherSlot();
    int getActiveSlot() const noexcept { return activeSlot.load(); }
    // A copy of the other slot's settings (invalid before the first switch or copy).
    juce::ValueTree getOtherSlot() const;

    // Presets.
    static juce::File presetFolder();
    // The file a user preset of that name is saved to; an empty File when the name
    // holds nothing a file name can or there is no preset folder.
    static juce::File userPresetFile (const juce::String& name);
    // The name a user preset file is known by: its file name less ".orvane".
    static juce::String userPresetName (const juce::File& file);
    // Saves under userPresetName (userPresetFile (name)), the name it then shows.
    bool savePresetFile (const juce::String& name);
    bool loadPresetFile (const juce::File& file);
    juce::String getCurrentPresetName() const;

    // Assistant (message thread).
    int startAssistant();
    juce::String finishAssistant();
    // The statistics the last finishAssistant analysed: what the run gathered, or nothing.
    const AnalysisStats& lastAssistantStats() const noexcept { return finishedStats; }

    // Reader side of the queues (message thread); each returns the number of items copied.
    int readMeterFrames (MeterFrame* destination, int maximum);
    int readPreSpectrum (float* destination, int maximum);
    int readPostSpectrum (float* destination, int maximum);

    // Set by the LV2 entry: false while the host leaves every side-chain port unconnected,
    // which counts as no side-chain at all, as a disabled side-chain bus does.
    void setSideChainConnected (bool connected) noexcept { sideChainConnected.store (connected); }

    const StripEngine& getEngine() const noexcept { return engine; }
    int getSubBlockSize() const noexcept { return subBlockSize; }
    bool isMonoInput() const noexcept { return monoInput.load(); }

    //==============================================================================
    juce::AbstractFifo meterFrameFifo { meterFifoCapacity };
    std::array<MeterFrame, meterFifoCapacity> meterFrames;
    juce::AbstractFifo preSpectrumFifo { spectrumFifoCapacity };
    std::vector<float> preSpectrum;
    juce::AbstractFifo postSpectrumFifo { spectrumFifoCapacity };
    std::vector<float> postSpectrum;
    LiveLevels liveLevels;

    juce::AudioProcessorValueTreeState parameters;
    RawParameterValues rawValues {};

    std::atomic<int> assistantState { 0 };
    std::atomic<double> assistantSeconds { 0.0 };
    std::atomic<std::int64_t> assistantSamples { 0 };
    std::atomic<double> currentSampleRate { 48000.0 };

private:
    static int writeSamples (juce::AbstractFifo& fifo, std::vector<float>& storage, const float* source, int count) noexcept;
    static int readSamples (juce::AbstractFifo& fifo, const std::vector<float>& storage, float* destination, int maximum) noexcept;
    void applyFactoryPreset (int index);
    void setCurrentPresetName (const juce::String& name);
    void runBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed);
    bool runAssistantBookkeeping (int blockSamples) noexcept;
    void publishAnalysis() noexcept;

    StripEngine engine;
    StripSettings settings;
    Listener listener { *this };
    std::atomic<std::int32_t> packedOrder { 0 };
    std::atomic<bool> monoInput { false };
    std::atomic<bool> sideChainConnected { true };

    // Held by every operation on the saved state, the slots, the program and the
    // preset name, so that a save on one thread sees each change whole. Never taken
    // on the audio thread. Recursive: the slot switch restores through loadStateTree,
    // and a host or the editor may call back in from a parameter notification made
    // while it is held.
    mutable std::recursive_mutex stateLock;
    std::atomic<int> activeSlot { 0 };
    juce::ValueTree otherSlot;
    std::atomic<int> currentProgram { 0 };
    // The name alone has a lock of its own, held only to copy it, so that the
    // editor's tick never waits for a restore.
    mutable std::mutex presetNameLock;
    juce::String currentPresetName { "Default" };

    // The assistant's hand-over. startAssistant numbers the runs; the audio thread
    // starts the engine's statistics afresh for each new run and, after each block
    // of a run, copies them here tagged with the run, unless the reader holds the
    // flag then (it never waits for it). The reader takes the flag, spinning: the
    // audio thread holds it only for the copy.
    std::atomic<int> assistantRun { 0 };
    std::atomic<bool> handOverBusy { false };
    AnalysisStats handOverStats;
    int handOverRun = 0;
    int analysedRun = 0; // audio thread: the run the engine's statistics belong to
    AnalysisStats finishedStats; // message thread

    int subBlockSize = 512;
    double preparedSampleRate = 0.0;
    // Audio thread only: whether the block being run is bypassed by the host, and
    // whether no block has run since the last prepare.
    bool bypassedBlock = false;
    bool firstBlockAfterPrepare = true;
    // Per-sub-block copy of the side-chain: with a mono input and a stereo output
    // the host's side-chain channel can share memory with the second output channel.
    std::vector<float> sideChainLeft, sideChainRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripProcessor)
};

// The plug-in window for every format. Defined by the editor, which sits above
// the processor: the processor only names it.
juce::AudioProcessorEditor* createStripEditor (StripProcessor& processor);

} // namespace orvane
