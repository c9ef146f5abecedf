#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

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
// Message thread only. draw() leaves the graphics' fill an opaque colour.
class CachedLayer
{
public:
    CachedLayer();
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
                juce::Graphics layer (image);
                beginPainting (layer, area);
                paint (layer);
                break;
            }
            case Status::current:
                break;
        }
        blit (g);
    }

    // Forgets the image and its memory; the next draw paints it again.
    void release();

    // How often the image has been painted (direct paints not counted).
    int getPaintCount() const noexcept { return paintCount; }

    // Whether layers keep images at all. Off, every layer paints directly: tests
    // compare the two. Message thread only.
    static void setCachingEnabled (bool enabled) noexcept;
    static bool isCachingEnabled() noexcept;

    // A key made of the bits of several values, for draw().
    static std::uint64_t combine (std::uint64_t seed, std::uint64_t value) noexcept
    {
        return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
    }
    static std::uint64_t combine (std::uint64_t seed, float value) noexcept;

private:
    enum class Status
    {
        empty,
        direct,
        stale,
        current
    };

    Status prepare (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key);
    void beginPainting (juce::Graphics& layer, juce::Rectangle<int> area);
    void blit (juce::Graphics& g);

    juce::Image image;
    juce::Rectangle<int> cachedArea;
    std::uint64_t cachedKey = 0;
    // The device transform the image was painted with: scale, and translation
    // less the image's whole-pixel origin (0 .. 1).
    float scaleX = 0.0f, scaleY = 0.0f, fractionX = 0.0f, fractionY = 0.0f;
    // This paint's device transform and the image's origin in device pixels.
    float currentScaleX = 1.0f, currentScaleY = 1.0f, currentX = 0.0f, currentY = 0.0f;
    int originX = 0, originY = 0;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE (CachedLayer)
};

} // namespace orvane
