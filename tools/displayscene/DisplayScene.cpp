/*
 * Sets a StripProcessor to fixed EQ, pass-filter, gate and compressor values, puts one spectrum or
 * dynamics display on it, and plays the demo signal through it before the scene is handed out.
 * Each factory builds the scene, attaches and sizes the display, and then calls play, so the
 * display has already seen audio when the caller first paints it. play sends the audio through
 * processBlock in chunks no larger than hostBlock. After each 33 ms tick it calls tick, which
 * moves meter frames into the dynamics display or updates the spectrum analysis. The displays hold
 * the processor by reference.
 */
#include "DisplayScene.h"

#include "DemoSignal.h"
#include "processor/ParameterIds.h"

#include <cmath>

namespace orvane
{

namespace
{
// Takes a value in the parameter's own units (Hz, dB, ratio, choice index) and converts it to the
// normalised 0..1 range before setting it, so the table below can list plain values.
// setValueNotifyingHost also informs the parameter's listeners, as a change from a host would.
void setPlain (StripProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}
} // namespace

DisplayScene::DisplayScene (Mode mode) : processor (std::make_unique<StripProcessor>())
{
    auto& p = *processor;
    // The mode argument picks the branch. analogue sets the mode parameter to 1, eqKeying sets
    // compKey to 1, and digital leaves both at 0.
    const std::pair<const char*, float> settings[] = {
        // Both pass filters and all four bands.
        {ParamId::hpf, 70.0f},
        {ParamId::lpf, 15000.0f},
        {ParamId::eqOn, 1.0f},
        {ParamId::eq1Freq, 110.0f},
        {ParamId::eq1Gain, 4.0f},
        {ParamId::eq1Q, 0.7f},
        {ParamId::eq2Freq, 320.0f},
        {ParamId::eq2Gain, -5.0f},
        {ParamId::eq2Q, 1.6f},
        {ParamId::eq3Freq, 2800.0f},
        {ParamId::eq3Gain, 6.0f},
        {ParamId::eq3Q, 1.2f},
        {ParamId::eq4Freq, 9000.0f},
        {ParamId::eq4Gain, 3.5f},
        {ParamId::eq4Q, 0.7f},
        // Gate and compressor.
        {ParamId::gateOn, 1.0f},
        {ParamId::gateThr, -38.0f},
        {ParamId::gateRange, 30.0f},
        {ParamId::compOn, 1.0f},
        {ParamId::compThr, -26.0f},
        {ParamId::compRatio, 4.0f},
        {ParamId::compKnee, 6.0f},
        {ParamId::compMakeup, 4.0f},
        {ParamId::mode, mode == Mode::analogue ? 1.0f : 0.0f},
        {ParamId::consoleType, 2.0f},
        {ParamId::channel, 12.0f},
        {ParamId::compKey, mode == Mode::eqKeying ? 1.0f : 0.0f},
    };
    for (const auto& [id, value] : settings)
        setPlain (p, id, value);

    // The rate and block size are set before prepareToPlay, so the processor reports the details
    // it is prepared for. play never passes more than hostBlock samples in one call.
    p.setRateAndBufferSizeDetails (sampleRate, hostBlock);
    p.prepareToPlay (sampleRate, hostBlock);
    // Eight seconds of demo at the scene's rate. play wraps round to its start, so a longer run
    // repeats it.
    demo = render::makeDemoSignal (sampleRate, 8.0);
}

DisplayScene::~DisplayScene()
{
    // The displays refer to the processor: they go first.
    spectrumDisplay.reset();
    dynamicsDisplay.reset();
}

std::unique_ptr<DisplayScene> DisplayScene::spectrum (Mode mode, double seconds)
{
    // The constructor is private, so new is used here rather than make_unique. The display is
    // attached and sized before play, so the repaints and analysis inside tick act on a laid-out
    // component.
    std::unique_ptr<DisplayScene> scene (new DisplayScene (mode));
    scene->spectrumDisplay = std::make_unique<SpectrumDisplay> (*scene->processor);
    scene->addAndMakeVisible (*scene->spectrumDisplay);
    scene->setSize (spectrumWidth, spectrumHeight);
    scene->play (seconds);
    return scene;
}

std::unique_ptr<DisplayScene> DisplayScene::dynamics (Mode mode, double seconds)
{
    std::unique_ptr<DisplayScene> scene (new DisplayScene (mode));
    scene->dynamicsDisplay = std::make_unique<DynamicsDisplay> (*scene->processor);
    scene->addAndMakeVisible (*scene->dynamicsDisplay);
    scene->setSize (dynamicsWidth, dynamicsHeight);
    scene->play (seconds);
    return scene;
}

// Each child fills the whole scene. Each factory adds exactly one display.
void DisplayScene::resized()
{
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

void DisplayScene::tick()
{
    // Reads meter frames one at a time until readMeterFrames returns a count other than 1. Every
    // frame produced since the last tick therefore reaches the display before a single repaint.
    if (dynamicsDisplay != nullptr)
    {
        MeterFrame frame;
        while (processor->readMeterFrames (&frame, 1) == 1)
            dynamicsDisplay->pushFrame (frame);
        dynamicsDisplay->repaint();
    }
    if (spectrumDisplay != nullptr)
        spectrumDisplay->updateAnalysis();
}

void DisplayScene::play (double seconds)
{
    // One tick is 33 ms of audio: at 48 kHz, lround(1584.0) gives 1584 samples. The tick count
    // rounds up, so 1.0 s gives ceil(30.30) = 31 ticks, slightly more audio than asked for.
    const int perTick = (int)std::lround (sampleRate * 0.033);
    const int ticks = (int)std::ceil (seconds / 0.033);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    for (int t = 0; t < ticks; ++t)
    {
        for (int done = 0; done < perTick;)
        {
            // A chunk ends at the first of three limits: the host block, the end of the tick, or
            // the end of the demo, so a copy never reads past the demo. A 1584-sample tick is
            // processed as 512, 512, 512 and 48 samples, unless the demo's end cuts a chunk short.
            const int n = juce::jmin (hostBlock, perTick - done, demo.getNumSamples() - demoPosition);
            // avoidReallocating is true, so shrinking to a short chunk reuses the 512-sample
            // allocation. The copy just below overwrites the contents.
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, demo, juce::jmin (ch, demo.getNumChannels() - 1), demoPosition, n);
            processor->processBlock (buffer, midi);
            done += n;
            // Wraps to the start once the end of the demo is reached.
            demoPosition = (demoPosition + n) % demo.getNumSamples();
        }
        tick();
    }
}

} // namespace orvane
