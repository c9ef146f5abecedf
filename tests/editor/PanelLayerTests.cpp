// The editor window painted through its cached layers, as a host's window shows
// it: the same as painting every layer directly at the opening size, 1x and 2x,
// and the layers painted again after the window's scale or the mode changes.

#include "GuiTestSupport.h"
#include "editor/StripEditor.h"
#include "look/CachedLayer.h"
#include "look/Palette.h"

#include <cmath>

namespace orvane::test
{

namespace
{
// Every layer painted directly while it lives.
struct PaintingDirectly
{
    PaintingDirectly() { CachedLayer::setCachingEnabled (false); }
    ~PaintingDirectly() { CachedLayer::setCachingEnabled (true); }
};

struct Difference
{
    int largest = 0;   // channel levels
    long over = 0;     // pixels differing by more than the threshold
    double mean = 0.0; // mean of every pixel's largest channel difference
};

Difference difference (const juce::Image& a, const juce::Image& b, int threshold)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int distance = colourDistance (pa.getPixelColour (x, y), pb.getPixelColour (x, y));
            d.largest = juce::jmax (d.largest, distance);
            d.over += distance > threshold ? 1 : 0;
            sum += distance;
        }
    d.mean = sum / juce::jmax (1.0, (double)a.getWidth() * a.getHeight());
    return d;
}

// The pixel of a window drawn at the scale at a point of the panel.
juce::Colour panelPixel (const juce::Image& image, juce::Point<float> panelPoint, float scale)
{
    const auto at = (panelPoint * scale).roundToInt();
    return pixelAt (image, at.x, at.y);
}
} // namespace

class PanelLayerTest : public GuiTest
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    PanelLayerTest()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        for (const char* on : {"gateOn", "compOn", "dsOn"})
            setPlainValue (on, 1.0f);
        setPlainValue ("compThr", -30.0f);
        setPlainValue ("eq2Gain", 6.0f);
    }

    ~PanelLayerTest() override
    {
        editor.reset();
        processor.releaseResources();
    }

    // A second of a rising and falling two-tone signal, the panel ticked every 33 ms of it.
    void play (int ticks = 30)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const int perTick = (int)std::lround (sampleRate * 0.033);
        for (int t = 0; t < ticks; ++t)
        {
            for (int done = 0; done < perTick; done += blockSize)
            {
                for (int i = 0; i < blockSize; ++i, ++sample)
                {
                    const double time = (double)sample / sampleRate;
                    const double envelope = 0.5 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * time);
                    const double x = envelope * (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * time) +
                                                 0.2 * std::sin (juce::MathConstants<double>::twoPi * 3100.0 * time));
                    buffer.setSample (0, i, (float)x);
                    buffer.setSample (1, i, (float)x);
                }
                processor.processBlock (buffer, midi);
            }
            panel.timerTick();
        }
    }

    // The window at the panel's scale, as the host's window shows it.
    juce::Image window (float scale)
    {
        editor->setSize (juce::roundToInt (MainPanel::logicalWidth * scale), juce::roundToInt (MainPanel::logicalHeight * scale));
        return renderComponent (*editor, 1.0f);
    }

    juce::Image windowPaintedDirectly (float scale)
    {
        const PaintingDirectly off;
        return window (scale);
    }

    void expectAsPaintedDirectly (float scale)
    {
        const auto cached = window (scale);
        const auto direct = windowPaintedDirectly (scale);
        const auto d = difference (cached, direct, 12);
        // Translucent layers blended once round a channel's last bits
        // differently (a few levels); at fractional scales a few single
        // pixels differ more: glyphs placed at another fraction of a pixel,
        // the ends of a level meter's glow where its lit run meets a dark
        // segment. A stale or misplaced layer differs by far more, and over
        // whole areas.
        EXPECT_LE (d.mean, 0.02) << "scale " << scale;
        EXPECT_LE (d.over, 24) << "scale " << scale;
        EXPECT_LE (d.largest, scale == std::floor (scale) ? 8 : 64) << "scale " << scale;
    }

    juce::int64 sample = 0;
    std::unique_ptr<StripEditor> editor = std::make_unique<StripEditor> (processor);
    MainPanel& panel = editor->getPanel();
};

TEST_F (PanelLayerTest, TheWindowLooksAsPaintingEveryLayerDirectlyAtTheOpeningSizeAnd1xAnd2x)
{
    play();
    for (const float scale : {0.9f, 1.0f, 2.0f})
    {
        expectAsPaintedDirectly (scale);
        panel.setPage (1);
        expectAsPaintedDirectly (scale);
        panel.setPage (0);
    }
}

TEST_F (PanelLayerTest, AScaleChangePaintsTheLayersAgainAtTheNewScale)
{
    play();
    window (0.5f);
    window (1.0f);
    const auto large = window (2.0f);

    // The chain view's baseline under the modules is one panel pixel tall: two
    // rows of the 2x window, seen in the gap between the first two module cards.
    const int x = juce::roundToInt ((12.0f + 351.0f) * 2.0f);
    const int baseline = (54 + 43) * 2;
    EXPECT_LE (colourDistance (pixelAt (large, x, baseline), Palette::outline), 12);
    EXPECT_LE (colourDistance (pixelAt (large, x, baseline + 1), Palette::outline), 12);
    EXPECT_GT (colourDistance (pixelAt (large, x, baseline + 3), Palette::outline), 12);

    expectAsPaintedDirectly (2.0f);
    expectAsPaintedDirectly (0.5f);
}

TEST_F (PanelLayerTest, TheModeRepaintsTheVuFacesTheSpectrumsTitleAndCurveAndTheConsoleLamp)
{
    play();
    panel.setPage (1);
    const float scale = 0.9f;

    // Probes (panel coordinates): inside the IN meter's face, away from the
    // scale; the console section's lamp; the spectrum's title band after
    // "EQ / SPECTRUM", where the analogue title names the console.
    const juce::Point<float> vuFace (1028.0f + 60.0f, 106.0f + 70.0f);
    const juce::Point<float> consoleLamp (992.0f + 12.5f, 430.0f + 15.5f);
    const auto titleTail = juce::Rectangle<float> (12.0f + 110.0f, 106.0f + 4.0f, 150.0f, 16.0f);
    const auto amberPixels = [] (const juce::Image& image, juce::Rectangle<float> panelArea, float s)
    {
        return countPixels (image, (panelArea * s).toNearestInt(), [] (juce::Colour c) { return colourDistance (c, Palette::amber) < 60; });
    };

    const auto digital = window (scale);
    EXPECT_LT (panelPixel (digital, vuFace, scale).getBrightness(), 0.3f);
    EXPECT_EQ (amberPixels (digital, titleTail, scale), 0);
    const auto dimLamp = panelPixel (digital, consoleLamp, scale);

    setPlainValue ("mode", 1.0f);
    play (2);
    const auto analogue = window (scale);
    // The lit cream face, the console's name in the title, the lit gold lamp.
    EXPECT_GT (panelPixel (analogue, vuFace, scale).getBrightness(), 0.6f);
    EXPECT_GT (amberPixels (analogue, titleTail, scale), 20);
    const auto litLamp = panelPixel (analogue, consoleLamp, scale);
    EXPECT_GT (litLamp.getBrightness(), dimLamp.getBrightness() + 0.3f);
    expectAsPaintedDirectly (scale);

    setPlainValue ("mode", 0.0f);
    play (2);
    const auto digitalAgain = window (scale);
    EXPECT_LT (panelPixel (digitalAgain, vuFace, scale).getBrightness(), 0.3f);
    EXPECT_EQ (amberPixels (digitalAgain, titleTail, scale), 0);
    expectAsPaintedDirectly (scale);
}

TEST_F (PanelLayerTest, ASettingRepaintsTheCurvesThatShowIt)
{
    play();
    window (1.0f);
    const auto transfer = panel.getDynamicsDisplay().transferCurve();
    const auto response = panel.getSpectrumDisplay().responseCurve();

    setPlainValue ("compThr", -12.0f);
    setPlainValue ("eq3Gain", -9.0f);
    play (1);
    window (1.0f);
    EXPECT_FALSE (panel.getDynamicsDisplay().transferCurve() == transfer);
    EXPECT_FALSE (panel.getSpectrumDisplay().responseCurve() == response);
    expectAsPaintedDirectly (1.0f);
}

} // namespace orvane::test
