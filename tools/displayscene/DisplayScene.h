#pragma once

#include "displays/DynamicsDisplay.h"
#include "displays/SpectrumDisplay.h"
#include "processor/StripProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvane
{

// A display as the editor shows it after real audio: its own StripProcessor
// with a four-band EQ, both pass filters, gate and compressor set, which has
// played the renderer's demo signal while the display was ticked every 33 ms
// as the panel ticks it. The widget sheet and the editor benchmark show and
// measure these.
class DisplayScene : public juce::Component
{
public:
    enum class Mode
    {
        digital,
        analogue, // Vintage console, channel 12
        eqKeying  // Digital, with the EQ keying the compressor instead of shaping the audio
    };

    static constexpr double sampleRate = 48000.0;
    static constexpr int hostBlock = 512;
    static constexpr int spectrumWidth = 560, spectrumHeight = 284;
    static constexpr int dynamicsWidth = 440, dynamicsHeight = 284;

    // A spectrum or a dynamics display filling the scene.
    static std::unique_ptr<DisplayScene> spectrum (Mode mode, double seconds);
    static std::unique_ptr<DisplayScene> dynamics (Mode mode, double seconds);
    ~DisplayScene() override;

    // Plays demo audio through the processor in 33 ms ticks, after each one doing
    // what the panel's tick does for the displays.
    void play (double seconds);
    // One panel tick for the displays: meter frames into the dynamics display, then the analysis.
    void tick();

    StripProcessor& getProcessor() noexcept { return *processor; }
    SpectrumDisplay* getSpectrum() noexcept { return spectrumDisplay.get(); }
    DynamicsDisplay* getDynamics() noexcept { return dynamicsDisplay.get(); }

    void resized() override;

private:
    explicit DisplayScene (Mode mode);

    std::unique_ptr<StripProcessor> processor;
    std::unique_ptr<SpectrumDisplay> spectrumDisplay;
    std::unique_ptr<DynamicsDisplay> dynamicsDisplay;
    juce::AudioBuffer<float> demo;
    int demoPosition = 0;
};

} // namespace orvane
