#pragma once

#include "PassFilters.h"
#include "look/CachedLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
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
    // samples of each and smooths the spectra (fast rise, slow fall), then
    // repaints the bands of the plot where a trace moved visibly, all of it if
    // a setting it draws changed. No samples: no analysis; only digital silence
    // in the last 4096: the spectrum falls to the floor without a transform,
    // then rests.
    void updateAnalysis();

    // How far a trace's point must move (pixels at scale 1) before that part of it is drawn again.
    static constexpr float traceStepPixels = 0.02f;

    // How many transforms updateAnalysis has run.
    std::uint64_t transformsRun() const noexcept { return transforms; }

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
        int zeroRun = 0;             // digital zeros last written, at most fftSize
        bool restingAtFloor = false; // silence only, and the spectrum no longer falls
    };

    // What paint draws besides the spectra: the settings, the rate, the keying and the nodes' states.
    struct Look
    {
        std::array<float, 10 + 3 * numBands> values{};
        int selectedBand = -1, hoverNode = -1, dragNode = -1;

        bool operator== (const Look& o) const noexcept
        {
            return values == o.values && selectedBand == o.selectedBand && hoverNode == o.hoverNode && dragNode == o.dragNode;
        }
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

    // Appends what the queue holds to the ring; returns the number of samples read.
    int drainQueue (Trace trace);
    // False when it changed nothing (a ring of zeros whose spectrum already rests at the floor).
    bool analyse (Ring& ring, std::vector<float>& smoothed, std::vector<double>& power);
    // A smoothed bin's level as power, as bandLevel sums it.
    static double binPower (float levelDb) noexcept;
    Look currentLook() const noexcept;
    // The heights of the points the traces are drawn through, as paint places them.
    void traceHeights (const Plot& p, std::vector<float>& in, std::vector<float>& out) const noexcept;
    void repaintChanges (bool spectraMoved);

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
    // The same as powers, kept with them: each paint sums thousands of bins.
    std::vector<double> inPower, outPower;
    // The traces' heights and the look as last drawn, and the traces' heights now.
    static constexpr int maxTracePoints = 4096;
    static constexpr int pointsPerBand = 12; // the traces are repainted in bands of 24 pixels
    std::vector<float> shownIn, shownOut, traceIn, traceOut;
    Look shownLook;
    bool shownValid = false;
    std::uint64_t transforms = 0;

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
