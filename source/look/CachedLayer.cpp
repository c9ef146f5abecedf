#include "CachedLayer.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
#endif

namespace orvane
{

namespace
{
constexpr int maxSide = 8192;
// A transform counts as the one the image was painted with when its scale agrees
// to this fraction and its placement to this part of a pixel: a repaint of
// another dirty region recomputes the same transform with other rounding.
constexpr float scaleTolerance = 1.0e-5f;
constexpr float placementTolerance = 1.0f / 1024.0f;
// The visible runs of a translucent layer: found in bands of this many device
// rows, and merged when fewer columns than this lie between them.
constexpr int bandRows = 32;
constexpr int runGap = 16;

std::atomic<bool> cachingEnabled{true};
std::atomic<bool> ownCopyEnabled{true};

// The framework keeps a context's transform in its software renderer's state and
// has no call that returns it; placing an image on the fraction of a pixel that a
// direct paint would use needs it. A class derived from the renderer may name
// the protected state stack, which this one does to read it.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static const juce::RenderingHelpers::SoftwareRendererSavedState* of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return nullptr;
        const auto& stack = renderer->*(&RendererState::stack);
        return &*stack;
    }
};

bool near (float a, float b, float tolerance) noexcept
{
    return std::abs (a - b) <= tolerance;
}

// The graphics' device transform, when it only scales and moves.
struct DeviceMapping
{
    juce::AffineTransform transform;
    float sx = 1.0f, sy = 1.0f, tx = 0.0f, ty = 0.0f;
};

bool deviceMapping (juce::Graphics& g, DeviceMapping& m)
{
    const auto* state = RendererState::of (g);
    if (state == nullptr)
        return false;
    const auto& transform = state->transform;
    if (transform.isRotated)
        return false;
    m.transform = transform.getTransform();
    m.sx = m.transform.mat00;
    m.sy = m.transform.mat11;
    m.tx = m.transform.mat02;
    m.ty = m.transform.mat12;
    return m.sx > 0.0f && m.sy > 0.0f && std::isfinite (m.sx) && std::isfinite (m.sy) && std::isfinite (m.tx) && std::isfinite (m.ty);
}

// The device pixels an area touches, rounded as the renderer rounds a clip to
// it (in the same float arithmetic), so that layers, clips and exclusions agree
// to the pixel. Empty when out of any sensible range.
juce::Rectangle<int> devicePixels (const DeviceMapping& m, juce::Rectangle<int> area)
{
    const auto device = area.toFloat().transformedBy (m.transform);
    if (!(std::abs (device.getX()) < 1.0e8f && std::abs (device.getY()) < 1.0e8f && device.getWidth() < 1.0e8f &&
          device.getHeight() < 1.0e8f))
        return {};
    return device.getSmallestIntegerContainer();
}
} // namespace

CachedLayer::CachedLayer (bool isOpaque) : opaque (isOpaque) {}
CachedLayer::~CachedLayer() = default;

void CachedLayer::setCachingEnabled (bool enabled) noexcept
{
    cachingEnabled = enabled;
}

bool CachedLayer::isCachingEnabled() noexcept
{
    return cachingEnabled;
}

void CachedLayer::setOwnCopyEnabled (bool enabled) noexcept
{
    ownCopyEnabled = enabled;
}

void CachedLayer::setOpaque (bool shouldBeOpaque)
{
    if (opaque != shouldBeOpaque)
        release();
    opaque = shouldBeOpaque;
}

void CachedLayer::excludeLayerArea (juce::Graphics& g, juce::Rectangle<int> area)
{
    DeviceMapping m;
    const auto covered = deviceMapping (g, m) ? devicePixels (m, area) : juce::Rectangle<int>();
    if (covered.isEmpty())
    {
        g.excludeClipRegion (area);
        return;
    }

    // Those pixels as component coordinates: a path with its edges on pixel
    // boundaries clips without partial pixels.
    const auto user = covered.toFloat().transformedBy (m.transform.inverted());
    juce::Path outside;
    outside.addRectangle (g.getClipBounds().expanded (2).toFloat());
    outside.addRectangle (user);
    outside.setUsingNonZeroWinding (false);
    g.reduceClipRegion (outside);
}

void CachedLayer::release()
{
    image = {};
    visible = {};
    visibleRuns.clear();
    runRectangles = {};
    columnUsed = {};
}

CachedLayer::Status CachedLayer::prepare (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key)
{
    if (area.isEmpty() || g.isClipEmpty())
        return Status::empty;
    if (!cachingEnabled)
        return Status::direct;

    DeviceMapping m;
    if (!deviceMapping (g, m))
        return Status::direct;

    // The image holds the device pixels the area touches, as a direct paint
    // clipped to the area would.
    const auto covered = devicePixels (m, area);
    if (covered.isEmpty())
        return Status::empty;
    if (covered.getWidth() > maxSide || covered.getHeight() > maxSide)
        return Status::direct;

    const float sx = m.sx, sy = m.sy, tx = m.tx, ty = m.ty;
    currentScaleX = sx;
    currentScaleY = sy;
    currentX = tx;
    currentY = ty;
    originX = covered.getX();
    originY = covered.getY();
    const int width = covered.getWidth();
    const int height = covered.getHeight();
    const float fx = tx - (float)originX;
    const float fy = ty - (float)originY;

    // An opaque layer is kept in the target's own pixel format, so that it can
    // be copied row by row; a translucent one needs its alpha.
    const auto* state = RendererState::of (g);
    const auto format = !opaque ? juce::Image::ARGB
                        : state != nullptr && state->image.getFormat() == juce::Image::ARGB ? juce::Image::ARGB
                                                                                              : juce::Image::RGB;

    if (image.isValid() && image.getWidth() == width && image.getHeight() == height && image.getFormat() == format && area == cachedArea &&
        key == cachedKey && near (sx, scaleX, scaleTolerance * sx) && near (sy, scaleY, scaleTolerance * sy) &&
        near (fx, fractionX, placementTolerance) && near (fy, fractionY, placementTolerance))
        return Status::current;

    if (image.isValid() && image.getWidth() == width && image.getHeight() == height && image.getFormat() == format)
        image.clear (image.getBounds());
    else
        image = juce::Image (format, width, height, true, juce::SoftwareImageType());

    cachedArea = area;
    cachedKey = key;
    scaleX = sx;
    scaleY = sy;
    fractionX = fx;
    fractionY = fy;
    ++paintCount;
    return Status::stale;
}

void CachedLayer::beginPainting (juce::Graphics& layer)
{
    // No clip to the area: the image is what the area's clip would leave.
    layer.addTransform (juce::AffineTransform (scaleX, 0.0f, fractionX, 0.0f, scaleY, fractionY));
}

void CachedLayer::findVisiblePart()
{
    visibleArea = image.getBounds();
    visibleRuns.clear();
    runRectangles.clear();
    coversEveryPixel = true;
    if (opaque && image.getFormat() == juce::Image::ARGB)
    {
        // Copied rather than blended only if every pixel is opaque indeed.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height && coversEveryPixel; ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < pixels.width; ++x)
                if (row[x].getAlpha() != 255)
                {
                    coversEveryPixel = false;
                    break;
                }
        }
    }
    if (!opaque)
    {
        coversEveryPixel = false;
        // Bands of rows, and in each the runs of columns that hold a pixel that is
        // not fully transparent (runs closer than runGap merged): a translucent
        // layer is mostly empty (a curve, a reflection in a corner), and only its
        // runs need blending.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        columnUsed.resize ((size_t)pixels.width);
        int left = pixels.width, right = 0, top = pixels.height, bottom = 0;
        long runPixels = 0;
        juce::RectangleList<int> runs;
        for (int bandTop = 0; bandTop < pixels.height; bandTop += bandRows)
        {
            const int bandBottom = juce::jmin (pixels.height, bandTop + bandRows);
            std::fill (columnUsed.begin(), columnUsed.end(), (std::uint8_t)0);
            bool any = false;
            for (int y = bandTop; y < bandBottom; ++y)
            {
                const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
                for (int x = 0; x < pixels.width; ++x)
                    if (row[x].getAlpha() != 0)
                    {
                        columnUsed[(size_t)x] = 1;
                        any = true;
                        top = juce::jmin (top, y);
                        bottom = juce::jmax (bottom, y + 1);
                    }
            }
            if (!any)
                continue;

            for (int x = 0; x < pixels.width;)
            {
                if (columnUsed[(size_t)x] == 0)
                {
                    ++x;
                    continue;
                }
                const int start = x;
                int end = x + 1; // one past the last used column of the run
                for (int next = end; next < pixels.width && next < end + runGap; ++next)
                    if (columnUsed[(size_t)next] != 0)
                        end = next + 1;
                left = juce::jmin (left, start);
                right = juce::jmax (right, end);
                runPixels += (long)(end - start) * (bandBottom - bandTop);
                runRectangles.push_back ({start, bandTop, end - start, bandBottom - bandTop});
                runs.addWithoutMerging (userArea (runRectangles.back()));
                x = end;
            }
        }
        visibleArea = right > left ? juce::Rectangle<int> (left, top, right - left, bottom - top) : juce::Rectangle<int>();

        // Clipping to the runs costs a little of its own: only where it spares
        // blending a good part of the rectangle around them.
        if (runPixels < (long)visibleArea.getWidth() * visibleArea.getHeight() * 3 / 4)
        {
            for (const auto& r : runs)
                visibleRuns.add (r);
        }
        else
        {
            runRectangles.clear();
        }
    }
    visible = visibleArea == image.getBounds() ? image : visibleArea.isEmpty() ? juce::Image() : image.getClippedImage (visibleArea);
}

juce::Rectangle<int> CachedLayer::userArea (juce::Rectangle<int> pixels) const noexcept
{
    // Image pixel x lies at x - fraction in device pixels from the component's
    // origin times the scale; rounded outwards, the area covers the pixels whole.
    const auto left = (int)std::floor (((double)pixels.getX() - fractionX) / scaleX);
    const auto top = (int)std::floor (((double)pixels.getY() - fractionY) / scaleY);
    const auto right = (int)std::ceil (((double)pixels.getRight() - fractionX) / scaleX);
    const auto bottom = (int)std::ceil (((double)pixels.getBottom() - fractionY) / scaleY);
    return {left, top, right - left, bottom - top};
}

namespace
{
using RectangleListRegion = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

// A row of premultiplied pixels blended over another as PixelARGB::blend does,
// to the bit: each channel becomes source + target * (256 - source alpha) / 256
// (rounded down), saturated at 255. Four pixels at a time where SSE2 is there.
void blendRow (juce::PixelARGB* to, const juce::PixelARGB* from, int count) noexcept
{
    int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16 (256);
    for (; x + 4 <= count; x += 4)
    {
        const __m128i source = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + x));
        const __m128i target = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (to + x));
        // Two pixels to a register, a channel to 16 bits: B G R A B G R A.
        __m128i blended[2];
        for (int half = 0; half < 2; ++half)
        {
            const __m128i s16 = half == 0 ? _mm_unpacklo_epi8 (source, zero) : _mm_unpackhi_epi8 (source, zero);
            const __m128i t16 = half == 0 ? _mm_unpacklo_epi8 (target, zero) : _mm_unpackhi_epi8 (target, zero);
            const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s16, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
            const __m128i kept = _mm_srli_epi16 (_mm_mullo_epi16 (t16, _mm_sub_epi16 (full, alpha)), 8);
            blended[half] = _mm_add_epi16 (kept, s16);
        }
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + x), _mm_packus_epi16 (blended[0], blended[1]));
    }
#endif
    for (; x < count; ++x)
        to[x].blend (from[x]);
}
} // namespace

bool CachedLayer::copyIntoTarget (juce::Graphics& g)
{
    // The framework copies and blends images through a general per-pixel loop.
    // Where the clip is a list of rectangles (as a component's is) and the target
    // a plain ARGB bitmap (as a window's is), an opaque image is copied row by
    // row and a translucent one blended four pixels at a time, to the same bits.
    const auto* state = RendererState::of (g);
    if (!ownCopyEnabled || state == nullptr || state->clip == nullptr || image.getFormat() != juce::Image::ARGB ||
        (opaque && !coversEveryPixel))
        return false;
    const auto* region = dynamic_cast<const RectangleListRegion*> (state->clip.get());
    if (region == nullptr)
        return false;

    juce::Image target (state->image);
    if (target.getFormat() != juce::Image::ARGB)
        return false;
    const juce::Image::BitmapData to (target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    if (to.pixelStride != 4 || from.pixelStride != 4)
        return false;

    const juce::Point<int> origin (originX, originY);
    const auto targetBounds = target.getBounds();
    const auto copy = [&] (juce::Rectangle<int> imageArea)
    {
        const auto placed = (imageArea + origin).getIntersection (targetBounds);
        for (const auto& clipped : region->clip)
        {
            const auto area = placed.getIntersection (clipped);
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                auto* row = reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (area.getX(), y));
                const auto* source = reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (area.getX() - origin.x, y - origin.y));
                if (opaque)
                    std::memcpy ((void*)row, source, (size_t)area.getWidth() * sizeof (juce::PixelARGB));
                else
                    blendRow (row, source, area.getWidth());
            }
        }
    };

    if (runRectangles.empty())
        copy (visibleArea);
    else
        for (const auto& run : runRectangles)
            copy (run);
    return true;
}

void CachedLayer::blit (juce::Graphics& g)
{
    if (!visible.isValid())
        return;
    if (copyIntoTarget (g))
        return;

    // Image pixel (0, 0) onto device pixel (originX, originY): the inverse of this
    // paint's transform, then the origin. The renderer copies such a transform
    // pixel for pixel when resampling is set low.
    const auto* state = RendererState::of (g);
    const auto previousQuality = state != nullptr ? state->interpolationQuality : juce::Graphics::mediumResamplingQuality;
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const auto x = (float)(originX + visibleArea.getX());
    const auto y = (float)(originY + visibleArea.getY());
    const juce::AffineTransform placement (1.0f / currentScaleX, 0.0f, (x - currentX) / currentScaleX, 0.0f, 1.0f / currentScaleY,
                                           (y - currentY) / currentScaleY);
    if (visibleRuns.isEmpty())
    {
        g.drawImageTransformed (visible, placement);
    }
    else
    {
        // Runs overlap where their areas were rounded outwards: the region they
        // make together blends each pixel once.
        const juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (visibleRuns))
            g.drawImageTransformed (visible, placement);
    }
    g.setImageResamplingQuality (previousQuality);
}

} // namespace orvane
