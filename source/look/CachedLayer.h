#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvane
{

// A part of a component's painting that changes rarely (surfaces, glass, grids,
// printed scales and labels, curves whose settings did not change), kept as an
// image in the screen's own pixels and painted again only when its area, the
// caller's key or the graphics' transform changes: the window's scale, the
// screen's scale or the position's fraction of a pixel. The editor repaints 30
// times a second; what does not move costs one copy of its pixels per frame.
//
// The image is painted with the transform a direct paint would use, down to the
// fraction of a pixel, clipped to the area as the component's own bounds clip
// it, and copied back 1:1 onto whole pixels, so it shows what painting
// directly shows. Where a layer is translucent (drawn over something that
// moves), blending it once instead of shape by shape can round the last bit of
// a channel differently.
//
// An opaque layer (one that covers its whole area, as a component's background
// does) is kept in the target's pixel format and copied rather than blended; of
// a translucent one only the parts that hold visible pixels are blended.
//
// Message thread only. draw() leaves the graphics' fill an opaque colour.
class CachedLayer
{
public:
    explicit CachedLayer (bool opaque = false);
    ~CachedLayer();

    // Draws the layer over the area (component coordinates), first painting it
    // with paint (juce::Graphics&) in component coordinates when it is out of
    // date. The painting is clipped to the area. Transforms that rotate or
    // mirror, contexts other than the framework's software renderer and images
    // larger than 8192 pixels a side are painted directly.
    template <typename Paint> void draw (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key, Paint&& paint)
    {
        switch (prepare (g, area, key))
        {
            case Status::empty:
                return;
            case Status::direct:
            {
                const juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (area);
                paint (g);
                return;
            }
            case Status::stale:
            {
                {
                    juce::Graphics layer (image);
                    beginPainting (layer);
                    paint (layer);
                }
                findVisiblePart();
                break;
            }
            case Status::current:
                break;
        }
        blit (g);
    }

    // Keeps what is painted next out of every device pixel that a layer drawn
    // over the area touches (a plain exclusion leaves out only the pixels wholly
    // inside). Where a background and a layer over part of it share a drawing,
    // a frame over both, each pixel then gets it once at any scale.
    static void excludeLayerArea (juce::Graphics& g, juce::Rectangle<int> area);

    // Forgets the image and its memory; the next draw paints it again.
    void release();

    // Whether the layer covers its whole area; a change paints it again.
    void setOpaque (bool shouldBeOpaque);

    // How often the image has been painted (direct paints not counted).
    int getPaintCount() const noexcept { return paintCount; }

    // Whether layers keep images at all. Off, every layer paints directly: tests
    // compare the two. Message thread only.
    static void setCachingEnabled (bool enabled) noexcept;
    static bool isCachingEnabled() noexcept;

    // Whether layers copy their images into the target themselves where they can.
    // Off, the renderer always does: tests compare the bits. Message thread only.
    static void setOwnCopyEnabled (bool enabled) noexcept;

private:
    enum class Status
    {
        empty,
        direct,
        stale,
        current
    };

    Status prepare (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key);
    void beginPainting (juce::Graphics& layer);
    void findVisiblePart();
    // Image pixels as component coordinates, rounded outwards.
    juce::Rectangle<int> userArea (juce::Rectangle<int> pixels) const noexcept;
    // Copies the image into the renderer's target itself where it can; false to leave it to the renderer.
    bool copyIntoTarget (juce::Graphics& g);
    void blit (juce::Graphics& g);

    bool opaque;
    juce::Image image;
    bool coversEveryPixel = false; // an opaque layer that is: copied, not blended
    // The part of the image that is not fully transparent (all of an opaque one),
    // and that part as an image of its own sharing the pixels; where it pays,
    // the runs of visible pixels within it (component coordinates) to clip to.
    juce::Rectangle<int> visibleArea;
    juce::Image visible;
    juce::RectangleList<int> visibleRuns;
    std::vector<juce::Rectangle<int>> runRectangles; // the same runs, in image pixels
    std::vector<std::uint8_t> columnUsed;
    juce::Rectangle<int> cachedArea;
    std::uint64_t cachedKey = 0;
    // The device transform the image was painted with: scale, and translation
    // less the image's origin in device pixels.
    float scaleX = 0.0f, scaleY = 0.0f, fractionX = 0.0f, fractionY = 0.0f;
    // This paint's device transform and the image's origin in device pixels.
    float currentScaleX = 1.0f, currentScaleY = 1.0f, currentX = 0.0f, currentY = 0.0f;
    int originX = 0, originY = 0;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE (CachedLayer)
};

//==============================================================================
// What lies under a component, painted in the component's own coordinates over
// its whole area: given one, a component that is not opaque of itself paints
// it into its image and becomes opaque, so that its parent need not paint
// beneath it on every frame.
using Backdrop = std::function<void (juce::Graphics&)>;

//==============================================================================
// The values a layer is painted from, for CachedLayer::draw()'s key: each paint
// lists them, and the version changes whenever one of them differs from the
// previous paint's (compared exactly, so no change is ever missed).
class LayerKey
{
public:
    static constexpr int capacity = 64;

    // Starts this paint's list.
    LayerKey& begin() noexcept
    {
        count = 0;
        return *this;
    }

    LayerKey& add (double value) noexcept
    {
        if (count < capacity)
            next[(size_t)count] = value;
        ++count;
        return *this;
    }

    // The list's version: the previous one when nothing differs.
    std::uint64_t version() noexcept
    {
        bool same = count == lastCount && count <= capacity;
        for (int i = 0; same && i < count; ++i)
            same = next[(size_t)i] == last[(size_t)i];
        if (!same)
        {
            last = next;
            lastCount = count;
            ++current;
        }
        return current;
    }

private:
    std::array<double, capacity> next{}, last{};
    int count = 0, lastCount = -1;
    std::uint64_t current = 0;
};

} // namespace orvane
