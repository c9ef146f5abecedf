#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>

namespace orvane
{

// The part of a display that changes rarely (card bodies, glass, printed
// scales), kept as an image at the screen's pixel scale and drawn again only
// when the size, the scale or the caller's key changes. The displays repaint
// 30 times a second; their surfaces cost most of a paint and need not be
// redrawn each time.
//
// At a whole-pixel position the result is the same as painting directly. At a
// fractional one the image is placed on the nearest pixel rather than
// resampled, so that edges and grain stay as sharp as when painted directly.
class CachedLayer
{
public:
    // Draws the layer over (0, 0, width, height), first painting it with
    // paint (Graphics&) in component coordinates when it is out of date.
    template <typename Paint> void draw (juce::Graphics& g, int width, int height, std::uint64_t key, Paint&& paint)
    {
        if (width <= 0 || height <= 0)
            return;

        float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (!std::isfinite (scale) || scale <= 0.0f)
            scale = 1.0f;
        const int imageWidth = juce::jmax (1, (int)std::lround ((double)width * scale));
        const int imageHeight = juce::jmax (1, (int)std::lround ((double)height * scale));
        if (imageWidth > maxSide || imageHeight > maxSide)
        {
            paint (g); // too large to keep: painted directly
            return;
        }

        if (!image.isValid() || image.getWidth() != imageWidth || image.getHeight() != imageHeight || width != cachedWidth ||
            height != cachedHeight || key != cachedKey)
        {
            if (!image.isValid() || image.getWidth() != imageWidth || image.getHeight() != imageHeight)
                image = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
            else
                image.clear (image.getBounds());

            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale ((float)imageWidth / (float)width, (float)imageHeight / (float)height));
            paint (layer);
            cachedWidth = width;
            cachedHeight = height;
            cachedKey = key;
        }

        const juce::Graphics::ScopedSaveState saved (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float)width / (float)imageWidth, (float)height / (float)imageHeight));
    }

    void invalidate() noexcept { image = {}; }

private:
    static constexpr int maxSide = 8192;

    juce::Image image;
    int cachedWidth = 0;
    int cachedHeight = 0;
    std::uint64_t cachedKey = 0;
};

} // namespace orvane
