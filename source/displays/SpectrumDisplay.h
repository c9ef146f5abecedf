#pragma once

#include "PassFilters.h"
#include "look/CachedLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace orvane
{

class StripProcessor;

// The large graph of the editor: the spectra entering the module chain (IN) and
// leaving the strip (OUT), the combined response of the pass filters and the EQ
// as the audio path designs them, and six draggable nodes (four EQ bands, HP,
// LP) that edit the parameters. Message thread only.
class SpectrumDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder; // 4096
    static constexpr int numBins = fftSize / 2;   // 2048 smoothed bins
    static constexpr int numBands = 4;
    static constexpr int highPassNode = 4;
    static constexpr int lowPassNode = 5;
    static constexpr int numNodes = 6;

    enum class Trace
    {
        in,
        out
    };

    explicit SpectrumDisplay (StripProcessor& processor);
    ~SpectrumDisplay() override;

    // Per editor tick: drains both analyser queues, analyses the last 4096
    // samples of each and smooths the spectra (fast rise, slow fall), then repaints.
    void updateAnalysis();

    // The smoothed spectrum in dB, one value per FFT bin 0 ... 2047.
    const std::vector<float>& spectrum (Trace trace) const noexcept;
    // Power average over about a sixth of an octave around the frequency, in dB,
    // tilted by +3 dB per octave around 1 kHz: what the plot draws.
    double bandLevel (Trace trace, double frequency) const noexcept;

    // Node 0 ... 3 the EQ bands, 4 the high-pass, 5 the low-pass.
    juce::Point<float> nodePosition (int node) const noexcept;
    // The first node less than 10 px away, -1 when none (bands win over HP and LP).
    int nodeAt (juce::Point<float> point) const noexcept;
    int getSelectedBand() const noexcept { return selectedBand; }
    int getHoverNode() const noexcept { return hoverNode; }

    // The combined response curve and the EQ's own curve as last painted (component coordinates).
    const juce::Path& responseCurve() const noexcept { return totalPath; }
    const juce::Path& eqCurve() const noexcept { return eqPath; }

    // Called with the band index when a band node is pressed.
    std::function<void (int)> onBandSelected;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    struct Plot
    {
        float x0, y0, pw, ph;
    };

    struct Ring
    {
        std::vector<float> samples;
        int writeIndex = 0;
    };

    // A parameter the display reads and edits: the raw value and the parameter object.
    struct Bound
    {
        std::atomic<float>* raw = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        float fallback = 0.0f;

        float value() const noexcept;
    };

    Plot plot() const noexcept;
    float xOfFrequency (const Plot& p, double frequency) const noexcept;
    double frequencyOfX (const Plot& p, float x) const noexcept;
    float yOfGain (const Plot& p, double gainDb) const noexcept;
    double gainOfY (const Plot& p, float y) const noexcept;
    float yOfLevel (const Plot& p, double levelDb) const noexcept;
    double sampleRate() const noexcept;

    // bandLevel from a spectrum's bins as powers (10^(dB/10)), worked out once per paint.
    double bandLevelOfPowers (const std::vector<double>& power, double frequency) const noexcept;

    // Appends what the queue holds to the ring; returns the number of samples read.
    int drainQueue (Trace trace);
    void analyse (Ring& ring, std::vector<float>& smoothed);

    void paintBackground (juce::Graphics& g, const Plot& p, bool analogue);
    void paintGrid (juce::Graphics& g, const Plot& p);
    void paintSpectra (juce::Graphics& g, const Plot& p);
    void paintResponse (juce::Graphics& g, const Plot& p, bool analogue);
    void paintNodes (juce::Graphics& g);
    void drawNode (juce::Graphics& g, int node, juce::Colour colour, bool selected, bool active);

    bool isAnalogue() const noexcept;
    void beginGestures (int node);
    void endGestures (int node);
    static void setPlain (juce::RangedAudioParameter* parameter, double plain);

    StripProcessor& processor;
    juce::AudioProcessorValueTreeState& state;

    juce::dsp::FFT fft{fftOrder};
    Ring inRing, outRing;
    std::vector<float> readBuffer; // one queue read
    std::vector<float> fftBuffer;  // 2 x fftSize for the real-only transform
    std::vector<float> window;
    std::vector<float> inSpectrum, outSpectrum;
    std::vector<double> inPower, outPower; // the spectra as powers, for painting

    Bound mode, consoleType, channel, hpf, lpf, eqOn, eqLfBell, eqHfBell;
    std::array<Bound, numBands> bandFreq, bandGain, bandQ;

    // The display's own filters: the audio thread's are never touched.
    PassFilters filters;

    // The spectra are rebuilt on every paint, the curves with their layer;
    // members so that their storage is reused.
    juce::Path inPath, outPath, eqPath, totalPath, areaPath, strokeScratch;

    // Glass, grid, scales, title, legend and the frame outside the plot; over
    // the spectra, the response curve, the nodes and the frame until a setting
    // they show changes.
    CachedLayer background{true}, curves;
    LayerKey backgroundKey, curvesKey;

    int selectedBand = 1;
    int dragNode = -1;
    int hoverNode = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};

} // namespace orvane
