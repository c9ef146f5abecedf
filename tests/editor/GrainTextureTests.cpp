#include "look/Drawing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvane
{

namespace
{
// The recipe's generator written out on its own: a 48-bit linear congruential
// generator (multiplier 0x5DEECE66D, increment 11) whose 32-bit outputs are
// bits 47..16 of the state; the seed is taken as the state unchanged.
class Lcg48
{
public:
    explicit Lcg48 (std::uint64_t seed) : state (seed & mask) {}

    std::uint32_t next32()
    {
        state = (state * 0x5DEECE66DULL + 11ULL) & mask;
        return (std::uint32_t) (state >> 16);
    }

    // Uniform in [0, 1): the 32 bits over 2^32 in float; a value that rounds up
    // to 1 becomes the float just below it by one epsilon.
    float nextFloat()
    {
        const float f = (float)next32() / 4294967296.0f;
        return f == 1.0f ? 1.0f - FLT_EPSILON : f;
    }

    // 0 .. limit-1: the top of the 64-bit product of the 32 bits and the limit.
    int nextInt (int limit) { return (int)(((std::uint64_t)next32() * (std::uint64_t)limit) >> 32); }

private:
    static constexpr std::uint64_t mask = (1ULL << 48) - 1;
    std::uint64_t state;
};

struct Pixel
{
    std::uint8_t alpha = 0;
    bool white = false;
};

std::uint8_t toByte (double alpha)
{
    if (alpha <= 0.0)
        return 0;
    if (alpha >= 1.0)
        return 255;
    return (std::uint8_t)std::nearbyint (alpha * 255.0);
}

// The texture as the recipe describes it, row by row.
std::vector<Pixel> expectedGrain()
{
    std::vector<Pixel> pixels (512 * 256);
    Lcg48 random (1728237);
    const double twoPi = 6.283185307179586476925286766559;
    double previous = 0.0;
    for (int row = 0; row < 256; ++row)
    {
        const double d0 = random.nextFloat();
        const double m = random.nextFloat();
        const double phase1 = (double)random.nextFloat() * twoPi;
        const double phase2 = (double)random.nextFloat() * twoPi;
        const int f1 = random.nextInt (3) + 1;
        const int f2 = random.nextInt (7) + 5;
        const double base = (d0 - 0.5) * 0.8 + previous * 0.3;
        previous = base;
        const double offset = m < 0.03 ? base + 0.45 : base;

        for (int column = 0; column < 512; ++column)
        {
            const double t = (double)column / 512.0 * twoPi;
            double v =
                offset + 0.12 * std::sin (f1 * t + phase1) + 0.08 * std::sin (f2 * t + phase2) + ((double)random.nextFloat() - 0.5) * 0.12;
            auto& p = pixels[(size_t)(row * 512 + column)];
            if (v < -1.0)
            {
                p = {toByte (0.32), false};
                continue;
            }
            v = std::min (v, 1.0);
            p = v >= 0.0 ? Pixel{toByte (0.11 * v), true} : Pixel{toByte (0.32 * -v), false};
        }
    }
    return pixels;
}

// The texture's signed brightness per pixel: + for white grain, - for black.
double signedLevel (const juce::Image::BitmapData& data, int x, int y)
{
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    if (p->getRed() > 0)
        return p->getAlpha() / (0.11 * 255.0);
    return -p->getAlpha() / (0.32 * 255.0);
}
} // namespace

TEST (GrainTexture, ReproducesTheRecipeBitForBit)
{
    const auto& image = grainTexture();
    ASSERT_EQ (image.getWidth(), 512);
    ASSERT_EQ (image.getHeight(), 256);
    ASSERT_EQ (image.getFormat(), juce::Image::ARGB);

    const auto expected = expectedGrain();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int mismatches = 0, whites = 0, blacks = 0;
    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x < 512; ++x)
        {
            // Stored premultiplied: white with alpha a is (a, a, a, a), black (a, 0, 0, 0).
            const auto& e = expected[(size_t)(y * 512 + x)];
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            const std::uint8_t rgb = e.white ? e.alpha : 0;
            const bool same = p->getAlpha() == e.alpha && p->getRed() == rgb && p->getGreen() == rgb && p->getBlue() == rgb;
            if (!same && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): ARGB " << (int)p->getAlpha() << " " << (int)p->getRed() << " "
                              << (int)p->getGreen() << " " << (int)p->getBlue() << ", expected alpha " << (int)e.alpha
                              << (e.white ? " white" : " black");
            whites += e.white && e.alpha > 0 ? 1 : 0;
            blacks += !e.white && e.alpha > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ (mismatches, 0);
    // Both kinds of grain are there, so the comparison says something.
    EXPECT_GT (whites, 10000);
    EXPECT_GT (blacks, 10000);
}

TEST (GrainTexture, TilesSideBySideWithoutASeam)
{
    // The step from the last column to the first must look like any step
    // between neighbouring columns: only the per-pixel noise, no jump of the streaks.
    const juce::Image::BitmapData data (grainTexture(), juce::Image::BitmapData::readOnly);
    double interior = 0.0, seam = 0.0;
    for (int y = 0; y < 256; ++y)
    {
        for (int x = 0; x + 1 < 512; ++x)
            interior += std::pow (signedLevel (data, x + 1, y) - signedLevel (data, x, y), 2.0);
        seam += std::pow (signedLevel (data, 0, y) - signedLevel (data, 511, y), 2.0);
    }
    const double interiorRms = std::sqrt (interior / (256.0 * 511.0));
    const double seamRms = std::sqrt (seam / 256.0);
    EXPECT_GT (interiorRms, 0.01);
    EXPECT_LT (seamRms, 1.25 * interiorRms) << "seam " << seamRms << " against " << interiorRms;
}

// Run in a process of its own, so that the threads below make the first call.
TEST (GrainTextureFirstUse, IsCreatedOnceWhenManyThreadsAskAtOnce)
{
    constexpr int threadCount = 16;
    std::atomic<int> waiting{threadCount};
    std::vector<const juce::Image*> images (threadCount, nullptr);
    std::vector<const void*> pixelData (threadCount, nullptr);
    std::vector<std::thread> threads;

    for (int i = 0; i < threadCount; ++i)
    {
        threads.emplace_back (
            [&, i]
            {
                // All threads start together.
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                const auto& image = grainTexture();
                images[(size_t)i] = &image;
                pixelData[(size_t)i] = &*image.getPixelData();
            });
    }
    for (auto& t : threads)
        t.join();

    for (int i = 1; i < threadCount; ++i)
    {
        EXPECT_EQ (images[(size_t)i], images[0]);
        EXPECT_EQ (pixelData[(size_t)i], pixelData[0]);
    }
    ASSERT_NE (pixelData[0], nullptr);
    EXPECT_EQ (&*grainTexture().getPixelData(), pixelData[0]);
    EXPECT_EQ (grainTexture().getWidth(), 512);
}

} // namespace orvane
