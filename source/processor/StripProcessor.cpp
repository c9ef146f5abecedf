#include "StripProcessor.h"

#include "StateXml.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

StripProcessor::StripProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      preSpectrum ((size_t) spectrumFifoCapacity, 0.0f),
      postSpectrum ((size_t) spectrumFifoCapacity, 0.0f),
      parameters (*this, nullptr, StateKeys::settings, createParameterLayout())
{
    meterFrames.fill (MeterFrame {});

    for (int i = 0; i < numParameters; ++i)
    {
        rawValues[(size_t) i] = parameters.getRawParameterValue (parameterIds[i]);
        jassert (rawValues[(size_t) i] != nullptr);
    }

    settings = makeSettingsSnapshot (rawValues);
    sideChainLeft.assign ((size_t) subBlockSize, 0.0f);
    sideChainRight.assign ((size_t) subBlockSize, 0.0f);
    packedOrder.store (packOrder (defaultOrder()));

    // The latency never changes; hosts that ask before activating the plug-in see it too.
    setLatencySamples (latencySamples);
}

StripProcessor::~StripProcessor() = default;

void StripProcessor::Listener::onMeterFrame (const MeterFrame& frame)
{
    auto& fifo = processor.meterFrameFifo;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 > 0)
    {
        auto& slot = processor.meterFrames[(size_t) start1];
        slot = frame;
        // Under the host's bypass no reduction reaches the output, so the history shows none.
        if (processor.bypassedBlock)
            slot.compGrDb = slot.gateGrDb = 0.0f;
        fifo.finishedWrite (1);
    }
}

int StripProcessor::writeSamples (juce::AbstractFifo& fifo, std::vector<float>& storage, const float* source, int count) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    if (size1 > 0)
        std::copy (source, source + size1, storage.begin() + start1);
    if (size2 > 0)
        std::copy (source + size1, source + size1 + size2, storage.begin() + start2);
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int StripProcessor::readSamples (juce::AbstractFifo& fifo, const std::vector<float>& storage, float* destination, int maximum) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (maximum, start1, size1, start2, size2);
    if (size1 > 0)
        std::copy (storage.begin() + start1, storage.begin() + start1 + size1, destination);
    if (size2 > 0)
        std::copy (storage.begin() + start2, storage.begin() + start2 + size2, destination + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int StripProcessor::readMeterFrames (MeterFrame* destination, int maximum)
{
    int start1, size1, start2, size2;
    meterFrameFifo.prepareToRead (maximum, start1, size1, start2, size2);
    std::copy (meterFrames.begin() + start1, meterFrames.begin() + start1 + size1, destination);
    std::copy (meterFrames.begin() + start2, meterFrames.begin() + start2 + size2, destination + size1);
    meterFrameFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int StripProcessor::readPreSpectrum (float* destination, int maximum)
{
    return readSamples (preSpectrumFifo, preSpectrum, destination, maximum);
}

int StripProcessor::readPostSpectrum (float* destination, int maximum)
{
    return readSamples (postSpectrumFifo, postSpectrum, destination, maximum);
}

void StripProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    preparedSampleRate = sampleRate;
    subBlockSize = std::max (32, maximumBlockSize);
    monoInput.store (getBusCount (true) > 0 && getChannelCountOfBus (true, 0) == 1);

    settings = makeSettingsSnapshot (rawValues);
    settings.order = unpackOrder (packedOrder.load());
    settings.monoSource = monoInput.load();
    engine.updateSettings (settings);
    engine.prepare (sampleRate, subBlockSize);

    sideChainLeft.assign ((size_t) subBlockSize, 0.0f);
    sideChainRight.assign ((size_t) subBlockSize, 0.0f);

    currentSampleRate.store (sampleRate);
    setLatencySamples (latencySamples);
    firstBlockAfterPrepare = true;
}

void StripProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, false);
}

// The bypass runs the whole strip with its dry/wet mix at 0 %: the output is the raw
// input through the strip's own 15-sample dry delay, the mix smoother crossfades in and
// out of it, and the modules keep running, so that leaving the bypass resumes exactly
// where the processed signal would be. Costs the same as processing.
void StripProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, true);
}

void StripProcessor::runBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const int n = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int numIn = getMainBusNumInputChannels();
    const int numOut = std::min (getMainBusNumOutputChannels(), bufferChannels);
    const int channelsToProcess = numOut >= 2 ? 2 : numOut;
    const bool copyMonoInput = numIn == 1 && numOut >= 2 && n > 0;

    // Side-chain pick-up: an enabled (and connected) second input bus with at least one channel.
    const float* sideChainSource[2] = { nullptr, nullptr };
    if (getBusCount (true) >= 2 && sideChainConnected.load())
    {
        const auto* bus = getBus (true, 1);
        if (bus != nullptr && bus->isEnabled())
        {
            const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
            const int count = bus->getNumberOfChannels();
            if (count >= 1 && first >= 0 && first < bufferChannels)
            {
                sideChainSource[0] = buffer.getReadPointer (first);
                sideChainSource[1] = (count >= 2 && first + 1 < bufferChannels) ? buffer.getReadPointer (first + 1)
                                                                               : sideChainSource[0];
            }
        }
    }
    const bool hasSideChain = sideChainSource[0] != nullptr;
    liveLevels.sideChainActive.store (hasSideChain);

    const bool listening = runAssistantBookkeeping (n);

    settings = makeSettingsSnapshot (rawValues);
    settings.order = unpackOrder (packedOrder.load());
    settings.monoSource = monoInput.load();
    if (hostBypassed)
        settings.mix = 0.0f;
    engine.updateSettings (settings);

    // Starting out bypassed: no crossfade from a processed signal that was never heard.
    if (hostBypassed && firstBlockAfterPrepare)
        engine.reset();
    firstBlockAfterPrepare = false;
    bypassedBlock = hostBypassed;

    if (n > 0 && channelsToProcess > 0)
    {
        float* const out0 = buffer.getWritePointer (0);
        float* const out1 = channelsToProcess >= 2 ? buffer.getWritePointer (1) : out0;

        for (int start = 0; start < n; start += subBlockSize)
        {
            const int len = std::min (n - start, subBlockSize);

            // Take the side-chain before the mono copy can overwrite a channel it shares.
            const float* sideChain[2] = { nullptr, nullptr };
            if (hasSideChain)
            {
                std::copy (sideChainSource[0] + start, sideChainSource[0] + start + len, sideChainLeft.begin());
                std::copy (sideChainSource[1] + start, sideChainSource[1] + start + len, sideChainRight.begin());
                sideChain[0] = sideChainLeft.data();
                sideChain[1] = sideChainRight.data();
            }

            if (copyMonoInput)
                std::copy (out0 + start, out0 + start + len, out1 + start);

            float* channels[2] = { out0 + start, out1 + start };
            engine.process (channels, channelsToProcess, len, hasSideChain ? sideChain : nullptr, &listener);

            writeSamples (preSpectrumFifo, preSpectrum, engine.preChainMono(), len);
            writeSamples (postSpectrumFifo, postSpectrum, engine.postOutputMono(), len);
        }
    }

    if (hostBypassed)
    {
        // The meters show what is heard: no reduction, no shaping, an open gate.
        auto report = engine.report();
        report.gateGrDb = report.compGrDb = report.deEssGrDb = report.transientDb = report.autoMakeupDb = 0.0f;
        report.gateOpen = true;
        liveLevels.publish (report);
    }
    else
    {
        liveLevels.publish (engine.report());
    }

    if (listening)
        publishAnalysis();
}

// The only place where a stop request (2) is acknowledged (3). The block that
// acknowledges runs with the analysis off, so the copy published after the last
// listening block already holds everything the run gathered.
bool StripProcessor::runAssistantBookkeeping (int blockSamples) noexcept
{
    const int state = assistantState.load();
    if (state == 1)
    {
        // A new run starts from nothing, even when no block saw the previous one stop.
        const int run = assistantRun.load();
        if (run != analysedRun)
        {
            engine.setAnalysisActive (false);
            analysedRun = run;
        }
        engine.setAnalysisActive (true);
        const auto heard = assistantSamples.fetch_add (blockSamples) + blockSamples;
        assistantSeconds.store ((double) heard / (preparedSampleRate > 1.0 ? preparedSampleRate : 1.0));
        return true;
    }

    engine.setAnalysisActive (false);
    if (state == 2)
    {
        int expected = 2;
        assistantState.compare_exchange_strong (expected, 3);
    }
    return false;
}

// Skipped when the reader holds the hand-over: it is taking the copy of an
// earlier block of this run, or of a run that has ended.
void StripProcessor::publishAnalysis() noexcept
{
    if (handOverBusy.exchange (true, std::memory_order_acquire))
        return;
    handOverStats = engine.analysisStats();
    handOverRun = analysedRun;
    handOverBusy.store (false, std::memory_order_release);
}

bool StripProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    const auto& mainIn = layouts.getMainInputChannelSet();
    const auto& mainOut = layouts.getMainOutputChannelSet();

    if (! monoOrStereo (mainOut) || ! monoOrStereo (mainIn) || mainOut.size() < mainIn.size())
        return false;

    if (layouts.inputBuses.size() > 1 && ! layouts.inputBuses[1].isDisabled())
        return monoOrStereo (layouts.inputBuses[1]);

    return true;
}

juce::AudioProcessorEditor* StripProcessor::createEditor()
{
    return createStripEditor (*this);
}

ModuleOrder StripProcessor::getModuleOrder() const noexcept
{
    return unpackOrder (packedOrder.load());
}

// The order lives in packedOrder alone; makeStateTree writes it into each saved tree.
void StripProcessor::setModuleOrder (const ModuleOrder& order)
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    packedOrder.store (packOrder (order));
}

void StripProcessor::setParameterValue (const juce::String& parameterId, float plainValue)
{
    auto* parameter = parameters.getParameter (parameterId);
    if (parameter == nullptr || ! std::isfinite (plainValue))
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue)); // snaps to the legal values
    parameter->endChangeGesture();
}

ConsoleTolerances StripProcessor::consoleTolerances() const
{
    const float mode = rawValues[ParamIndex::mode]->load();
    if (std::lround (mode) == 1)
        return makeTolerances ((int) std::lround (rawValues[ParamIndex::channel]->load()));
    return neutralTolerances();
}

} // namespace orvane

// The framework's plug-in client creates the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvane::StripProcessor();
}
