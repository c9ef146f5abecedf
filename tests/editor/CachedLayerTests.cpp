// The cached layer on its own: when it paints its image again (counted paints,
// never time) and that what it copies looks as painting directly does, at
// whole and fractional scales and positions.

#include "GuiTestSupport.h"
#include "look/CachedLayer.h"
#include "look/Drawing.h"
#include "look/Palette.h"

#include <cmath>

namespace orvane
{

namespace
{
// A card with a lamp, a title and a frame: gradients, grain, rounded and
// translucent edges and text, painted through one layer, opaque or not.
class LayeredCard : public juce::Component
{
public:
    explicit LayeredCard (bool opaque) : layer (opaque), isOpaqueLayer (opaque) {}

    void paint (juce::Graphics& g) override
    {
        layer.draw (g, getLocalBounds(), key,
                    [this] (juce::Graphics& l)
                    {
                        ++paints;
                        if (isOpaqueLayer)
                            l.fillAll (Palette::background);
                        drawCard (l, getLocalBounds().toFloat().reduced (3.0f), 5.0f);
                        drawPowerDot (l, {9.0f, 9.0f, 7.0f, 7.0f}, Palette::aqua, key % 2 == 0);
                        l.setColour (Palette::amber);
                        l.setFont (makeHeadingFont (12.0f, 0.06f));
                        l.drawText ("LAYER", juce::Rectangle<float> (20.0f, 5.0f, 80.0f, 16.0f), juce::Justification::centredLeft, false);
                        drawPanelFrame (l, getLocalBounds().toFloat(), 6.0f);
                    });
    }

    CachedLayer layer;
    const bool isOpaqueLayer;
    std::uint64_t key = 0;
    int paints = 0;
};

// A background with a frame over all of it but an area, and a layer over that
// area with the same frame: together they should look as the frame over all.
class SplitFrame : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        const auto inner = juce::Rectangle<int> (17, 13, 61, 37);
        background.draw (g, getLocalBounds(), 0,
                         [this, inner] (juce::Graphics& l)
                         {
                             l.fillAll (Palette::well);
                             if (split)
                                 CachedLayer::excludeLayerArea (l, inner);
                             drawPanelFrame (l, getLocalBounds().toFloat(), 6.0f);
                         });
        if (split)
            overlay.draw (g, inner, 0, [this] (juce::Graphics& l) { drawPanelFrame (l, getLocalBounds().toFloat(), 6.0f); });
    }

    CachedLayer background{true}, overlay;
    bool split = true;
};

// What the layered components sit on: a shaded surface, so that a translucent
// layer is blended over something.
class Holder : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (Palette::surface, 0.0f, 0.0f, Palette::face.brighter (0.3f), 160.0f, 110.0f, false));
        g.fillAll();
    }
};

// Every layer painted directly while it lives.
struct PaintingDirectly
{
    PaintingDirectly() { CachedLayer::setCachingEnabled (false); }
    ~PaintingDirectly() { CachedLayer::setCachingEnabled (true); }
};

// The largest difference of any channel, and how many pixels differ by more than a threshold.
struct Difference
{
    int largest = 0;
    int over = 0;
};

Difference difference (const juce::Image& a, const juce::Image& b, int threshold)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int distance = test::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            d.largest = juce::jmax (d.largest, distance);
            d.over += distance > threshold ? 1 : 0;
        }
    return d;
}
} // namespace

class CachedLayerTest : public test::GuiTest
{
protected:
    // The layered component inside a holder, at a position that lands between
    // device pixels at most scales; the holder is what gets rendered.
    void hold (juce::Component& c, juce::Rectangle<int> bounds)
    {
        holder.addAndMakeVisible (c);
        c.setBounds (bounds);
        place (holder, {0, 0, 160, 110});
    }

    Holder holder;
};

TEST_F (CachedLayerTest, PaintsOnceThenCopiesUntilTheScaleOrTheKeyChanges)
{
    LayeredCard card (false);
    hold (card, {13, 7, 120, 60});

    for (int frame = 0; frame < 5; ++frame)
        render (holder, 1.0f);
    EXPECT_EQ (card.paints, 1);
    EXPECT_EQ (card.layer.getPaintCount(), 1);

    render (holder, 2.0f);
    EXPECT_EQ (card.paints, 2);
    render (holder, 2.0f);
    EXPECT_EQ (card.paints, 2);

    card.key = 1;
    render (holder, 2.0f);
    EXPECT_EQ (card.paints, 3);

    render (holder, 1.0f);
    EXPECT_EQ (card.paints, 4);

    card.layer.release();
    render (holder, 1.0f);
    EXPECT_EQ (card.paints, 5);
}

TEST_F (CachedLayerTest, AMoveByWholePixelsKeepsTheImageAndAMoveBetweenPixelsPaintsItAgain)
{
    LayeredCard card (true);
    hold (card, {13, 7, 120, 60});
    render (holder, 1.5f); // at (19.5, 10.5) device pixels
    EXPECT_EQ (card.paints, 1);

    card.setTopLeftPosition (15, 9); // (22.5, 13.5): the same fractions
    const auto moved = render (holder, 1.5f);
    EXPECT_EQ (card.paints, 1);

    card.setTopLeftPosition (14, 8); // (21, 12): whole pixels now
    render (holder, 1.5f);
    EXPECT_EQ (card.paints, 2);

    // The kept image landed where painting afresh puts it.
    card.setTopLeftPosition (15, 9);
    LayeredCard fresh (true);
    hold (fresh, {15, 9, 120, 60});
    card.setVisible (false);
    EXPECT_FALSE (test::imagesDiffer (moved, render (holder, 1.5f)));
}

TEST_F (CachedLayerTest, TheCopyLooksAsPaintingDirectlyAtWholeAndFractionalScales)
{
    struct Case
    {
        float scale;
        bool opaque;
        int largest; // channel levels
    };
    // Opaque: only the renderer's gradient and glyph rounding at other
    // coordinates. Translucent: blended once rather than shape by shape.
    const Case cases[] = {
        {1.0f, true, 3},  {2.0f, true, 3},  {0.9f, true, 3},  {1.25f, true, 3},  {0.5f, true, 3},
        {1.0f, false, 6}, {2.0f, false, 6}, {0.9f, false, 6}, {1.25f, false, 6}, {0.5f, false, 6},
    };
    for (const auto& c : cases)
    {
        LayeredCard card (c.opaque);
        hold (card, {13, 7, 120, 60});
        const auto cached = render (holder, c.scale);
        juce::Image direct;
        {
            const PaintingDirectly off;
            direct = render (holder, c.scale);
        }
        // A misplaced or stale image differs by far more, and everywhere.
        EXPECT_LE (difference (cached, direct, 0).largest, c.largest) << "scale " << c.scale << (c.opaque ? " opaque" : " translucent");
        holder.removeChildComponent (&card);
    }
}

TEST_F (CachedLayerTest, ALayerCopiedItselfGivesTheBitsTheRendererGives)
{
    // The layer copies (opaque) or blends (translucent) its rows into the
    // target itself; the renderer's own copy must give the same bits, here over
    // a shaded surface, at whole and fractional scales. The renderer treats
    // the last column of what it copies as a partly covered pixel and scales
    // it by 255/256: one level at most, in one column.
    for (const bool opaque : {true, false})
        for (const float scale : {1.0f, 2.0f, 0.9f})
        {
            LayeredCard card (opaque);
            hold (card, {13, 7, 120, 60});
            const auto ownCopy = render (holder, scale);
            CachedLayer::setOwnCopyEnabled (false);
            const auto renderersCopy = render (holder, scale);
            CachedLayer::setOwnCopyEnabled (true);
            EXPECT_EQ (card.paints, 1);
            const auto d = difference (ownCopy, renderersCopy, 0);
            EXPECT_LE (d.largest, 1) << "scale " << scale << (opaque ? " opaque" : " translucent");
            EXPECT_LE (d.over, juce::roundToInt (60.0f * scale) + 1) << "scale " << scale << (opaque ? " opaque" : " translucent");
            holder.removeChildComponent (&card);
        }
}

TEST_F (CachedLayerTest, AFrameSplitBetweenABackgroundAndALayerOverItIsDrawnOnceOnEveryPixel)
{
    for (const float scale : {0.9f, 1.0f, 1.3f, 2.0f, 0.55f})
    {
        SplitFrame split;
        hold (split, {5, 3, 95, 66});
        const auto twoLayers = render (holder, scale);
        split.split = false;
        split.background.release();
        const auto oneLayer = render (holder, scale);
        // Drawn twice on a row or column of pixels, the frame's shadow and
        // reflection would show as a line dozens of levels out.
        EXPECT_LE (difference (twoLayers, oneLayer, 0).largest, 2) << "scale " << scale;
        holder.removeChildComponent (&split);
    }
}

} // namespace orvane
