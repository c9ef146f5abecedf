/*
 * Tests the VU panel and the segmented level meters: needle angles and ballistics, peak lamps, bar
 * falls, holds, gain reduction, where things are painted, and behaviour under absurd input. The
 * fixture places both components at their panel sizes and drives them tick by tick. VuMeters reads
 * the processor's liveLevels on each update, so tests write levels there first. LevelMeters takes
 * levels either as explicit arguments or as the whole liveLevels struct. Pixel checks sample
 * rendered images at coordinates worked out from the layout described in the comments.
 */
#include "GuiTestSupport.h"

#include "displays/LevelMeters.h"
#include "displays/VuMeters.h"
#include "look/Palette.h"

#include <cmath>
#include <limits>

namespace orvane
{

using test::colourDistance;
using test::GuiTest;
using test::pixelAt;

namespace
{
// Converts dB to linear amplitude: -6 dB gives about 0.501, 0 dB gives 1, and -0.5 dB gives about
// 0.944.
float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// The RMS level (dBFS) that puts a needle at v VU: a sine's RMS is 3.01 dB
// below its peak, and 0 VU is a -18 dBFS peak.
float rmsForVu (float vu)
{
    // For example, 0 VU needs -21.01 dBFS RMS, which is the -18 dBFS peak less 3.01 dB.
    return vu - 21.01f;
}

// The angle of the +6 VU clamp: the end of the scale plus the 4 % overswing.
const float overswingAngle = 1.04f * 1.84f - 0.92f;
} // namespace

// The fixture holds one VuMeters bound to the processor and one LevelMeters, each sized as the
// panel lays them out.
class MeterTest : public GuiTest
{
protected:
    MeterTest()
    {
        place (vu, {1028, 106, 330, 284});
        // The 62 x 276 size is the one the segment helpers further down assume.
        place (levels, {1366, 110, 62, 276});
    }

    // Writes both channels, so the input and output needles get the same target and must move
    // identically.
    void setRms (float db)
    {
        processor.liveLevels.inputRmsDb = db;
        processor.liveLevels.outputRmsDb = db;
    }

    // Sets both peak values, which the VU lamps and the level bars each read.
    void setPeaks (float linear)
    {
        processor.liveLevels.inputPeak = linear;
        processor.liveLevels.outputPeak = linear;
    }

    // Each call to update is one meter tick, and the ballistics below are counted in these ticks.
    void updateVu (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            vu.update();
    }

    VuMeters vu{processor};
    LevelMeters levels;
};

//==============================================================================
TEST_F (MeterTest, TheVuScaleIsLinearInAmplitudeOverPlusMinus092Radians)
{
    // Pairs of VU value and expected angle in radians from vertical. -100 VU clamps to the bottom
    // end of the scale at -0.92, and +6 VU lands on the overswing clamp.
    const std::pair<float, float> angles[] = {
        {-20.0f, -0.790f}, {-3.0f, 0.002f}, {0.0f, 0.383f}, {3.0f, 0.920f}, {6.0f, overswingAngle}, {-100.0f, -0.920f},
    };
    for (const auto& [vuValue, angle] : angles)
        EXPECT_NEAR (VuMeters::needleAngle (vuValue), angle, 0.001f) << vuValue;

    // Non-finite and huge inputs must still give a finite angle inside the needle's travel.
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f})
    {
        const float angle = VuMeters::needleAngle (odd);
        EXPECT_TRUE (std::isfinite (angle)) << odd;
        EXPECT_LE (std::abs (angle), overswingAngle + 1.0e-6f) << odd;
    }
}

TEST_F (MeterTest, NeedlesStartAtMinusTwentyAndSettleAtTheLowerClampInSilence)
{
    // Before any update the needles rest at -20 VU and the lamp is off.
    EXPECT_EQ (vu.inputNeedle().position, -20.0f);
    EXPECT_EQ (vu.outputNeedle().position, -20.0f);
    EXPECT_EQ (vu.inputNeedle().lamp, 0.0f);

    // -120 dBFS is far below the scale, so after 60 ticks the needles sit at the -25 VU lower
    // clamp.
    setRms (-120.0f);
    updateVu (60);
    EXPECT_NEAR (vu.inputNeedle().position, -25.0f, 0.01f);
    EXPECT_NEAR (vu.outputNeedle().position, -25.0f, 0.01f);
}

TEST_F (MeterTest, AJumpToZeroVuOvershootsAndSettlesLikeARealNeedle)
{
    // Settling first at the lower clamp gives the jump a known starting point.
    setRms (-200.0f);
    updateVu (80);
    ASSERT_NEAR (vu.inputNeedle().position, -25.0f, 0.001f);

    setRms (rmsForVu (0.0f));
    float highest = -100.0f;
    int highestTick = 0;
    for (int tick = 1; tick <= 40; ++tick)
    {
        vu.update();
        const float position = vu.inputNeedle().position;
        // Both channels share one target, so their positions must match exactly on every tick.
        EXPECT_EQ (position, vu.outputNeedle().position);
        if (position > highest)
        {
            highest = position;
            highestTick = tick;
        }
        // From tick 12 on, the needle must stay within 0.3 VU of the target.
        if (tick >= 12)
        {
            EXPECT_LT (std::abs (position), 0.3f) << "tick " << tick;
        }
    }
    // About +5.6 VU after four to five ticks, then settled.
    EXPECT_NEAR (highest, 5.6f, 0.1f);
    // The highest point must fall on tick 4 or tick 5.
    EXPECT_GE (highestTick, 4);
    EXPECT_LE (highestTick, 5);
    EXPECT_NEAR (vu.inputNeedle().position, 0.0f, 0.01f);
}

TEST_F (MeterTest, AHotSignalStopsTheNeedleAtThePlusSixClamp)
{
    // The targets are +10 VU, a huge value, and infinity. Each one starts from rest at the lower
    // clamp.
    for (const float rms : {rmsForVu (10.0f), 1.0e30f, std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (rms);
        setRms (-120.0f);
        updateVu (80);
        setRms (rms);
        for (int tick = 0; tick < 100; ++tick)
        {
            vu.update();
            // The needle may swing past the target, but never past the end of its travel.
            EXPECT_LE (VuMeters::needleAngle (vu.inputNeedle().position), overswingAngle + 1.0e-6f);
        }
        // The needle rests at +6 VU, which maps to about 0.99 rad.
        EXPECT_NEAR (vu.inputNeedle().position, 6.0f, 0.01f);
        EXPECT_NEAR (VuMeters::needleAngle (vu.inputNeedle().position), 0.99f, 0.005f);
    }
}

TEST_F (MeterTest, APeakAboveMinusOneDbfsLightsTheLampWhichFadesOver25Ticks)
{
    setRms (-120.0f);
    // -0.5 dBFS is above the -1 dBFS threshold. Only the input peak is set, so the output lamp
    // stays dark.
    processor.liveLevels.inputPeak = gainOf (-0.5f);
    vu.update();
    EXPECT_EQ (vu.inputNeedle().lamp, 1.0f);
    EXPECT_EQ (vu.outputNeedle().lamp, 0.0f);
    // The VU meters only look at the peaks: the level meters take them later in the tick.
    EXPECT_EQ (processor.liveLevels.inputPeak.load(), gainOf (-0.5f));

    // With the peak gone, the lamp is still above 0.02 after 24 ticks and below 1e-5 on the 25th.
    processor.liveLevels.inputPeak = 0.0f;
    updateVu (24);
    EXPECT_GT (vu.inputNeedle().lamp, 0.02f);
    vu.update();
    EXPECT_LT (vu.inputNeedle().lamp, 1.0e-5f);

    // -1 dBFS itself does not light it.
    processor.liveLevels.outputPeak = 0.891f;
    vu.update();
    EXPECT_EQ (vu.outputNeedle().lamp, 0.0f);
    // 0.891 is just below the -1 dBFS gain of about 0.8913, and 0.892 is just above it, so only
    // 0.892 lights the lamp.
    processor.liveLevels.outputPeak = 0.892f;
    vu.update();
    EXPECT_EQ (vu.outputNeedle().lamp, 1.0f);
}

//==============================================================================
TEST_F (MeterTest, VuFacesNeedleAndLampWhereTheyBelong)
{
    // The panel's 330 x 284: meters at (8, 30, 314, 120) and (8, 158, 314, 120),
    // faces inset by 3, pivots 1.25 face heights below the face tops.
    EXPECT_TRUE (vu.isOpaque());
    EXPECT_EQ (vu.getTooltip(), "VU meters: input (after the trim) and output. 0 VU = -18 dBFS, the level an analogue desk is happiest at. "
                                "The red light shows peaks above -1 dBFS");

    // Settling at exactly 0 VU fixes where the needle is drawn for the pixel checks.
    setRms (rmsForVu (0.0f));
    updateVu (80);
    ASSERT_NEAR (vu.inputNeedle().position, 0.0f, 0.001f);

    // Digital: a dark face and an aqua needle.
    {
        const auto image = render (vu);
        save (image, "digital-0vu");
        // This point lies below the lower meter's face, where the panel background shows.
        EXPECT_LE (colourDistance (pixelAt (image, 300, 250), juce::Colour (0xff1f2023)), 3);
        // Half-way up the needle at 0 VU (+0.383 rad from vertical).
        EXPECT_LE (colourDistance (pixelAt (image, 187, 119), Palette::aqua), 12);
        // The bezels, and the gap between the meters showing the glass.
        EXPECT_LE (colourDistance (pixelAt (image, 320, 90), Palette::outline), 3);
        EXPECT_LE (colourDistance (pixelAt (image, 320, 218), Palette::outline), 3);
        EXPECT_GT (colourDistance (pixelAt (image, 160, 154), Palette::outline), 20);
        // Lamp at (face right - 12, face top + 12), dark without peaks.
        EXPECT_GT (colourDistance (pixelAt (image, 307, 45), Palette::rose), 100);
    }

    // Analogue: the lit cream face, darker away from the light at the bottom.
    setPlainValue ("mode", 1.0f);
    // A peak of 0.95 is above -1 dBFS, so both lamps light. RMS at -120 drives the needles off 0
    // VU.
    setPeaks (0.95f);
    setRms (-120.0f);
    updateVu (80);
    {
        const auto image = render (vu);
        save (image, "analogue-lamp");
        save (render (vu, 2.0f), "analogue-lamp-2x");
        EXPECT_LE (colourDistance (pixelAt (image, 300, 250), juce::Colour (0xffccc1a5)), 3);
        EXPECT_LE (colourDistance (pixelAt (image, 165, 272), juce::Colour (0xfff2e6c8)), 4);
        // Lamp centres: x = 8 + 314 - 3 - 12 = 307. The rows are 30 + 3 + 12 = 45 for the upper
        // meter and 158 + 3 + 12 = 173 for the lower one.
        EXPECT_LE (colourDistance (pixelAt (image, 307, 45), juce::Colour (0xffc0392b)), 3);
        EXPECT_LE (colourDistance (pixelAt (image, 307, 173), juce::Colour (0xffc0392b)), 3);
        // The needle has left 0 VU.
        EXPECT_GT (colourDistance (pixelAt (image, 187, 119), juce::Colour (0xff1a1410)), 60);
    }
}

//==============================================================================
namespace
{
// The level meters as the panel places them, 62 x 276: bars of 18 px at x = 2,
// 22 and 42; the bottom 14 px carry the labels, leaving 258 px for 64 segments
// of 3 px on a 4 px pitch, 14 px wide from 2 px inside the bar.
constexpr int segments = 64;

// Centre of segment i in the bar starting at barX: x is half of the 18 px bar width in, and y is
// 258 for segment 0, down to 6 for segment 63.
juce::Point<int> levelSegment (int barX, int i)
{
    return {barX + 9, 258 - 4 * i - 1 + 1}; // grows upwards from the bottom
}

// Reduction segments are counted from the top: segment 0 is at y = 3 and segment 63 at y = 255, in
// the bar at x = 42.
juce::Point<int> reductionSegment (int i)
{
    return {42 + 9, 2 + 4 * i + 1}; // hangs from the top
}

// A brightness threshold separates lit segments from dim ones, whatever their hue.
bool isLit (juce::Colour c)
{
    return c.getBrightness() > 0.6f;
}
} // namespace

TEST_F (MeterTest, MinusSixDbLightsTheSegmentsBelowNinetyPercent)
{
    // The bars start full at 0 dB and fall 1.2 dB per tick, so they reach -6 dB by the fifth tick;
    // six ticks make sure.
    for (int tick = 0; tick < 6; ++tick)
        levels.update (gainOf (-6.0f), gainOf (-6.0f), 0.0f);
    ASSERT_NEAR (levels.getInputLevel(), -6.0f, 1.0e-4f);

    const auto image = render (levels);
    save (image, "minus-6db");
    save (render (levels, 2.0f), "minus-6db-2x");
    for (const int barX : {2, 22})
        for (int i = 0; i < segments; ++i)
        {
            SCOPED_TRACE ("bar " + juce::String (barX) + ", segment " + juce::String (i));
            const auto c = pixelAt (image, levelSegment (barX, i).toFloat());
            // Fraction of the scale at the segment's centre. Segment 57 (0.898) is lit and 58
            // (0.914) is not. Segments from 48 (0.758) up are orange, and those below are aqua.
            const float centre = ((float)i + 0.5f) / (float)segments;
            if (centre <= 0.9f)
            {
                EXPECT_LE (colourDistance (c, centre > 0.75f ? Palette::orange : Palette::aqua), 6);
            }
            else
            {
                // Unlit segments must show as a dim red, not black.
                EXPECT_FALSE (isLit (c));
                EXPECT_GT (c.getRed(), c.getGreen()); // a dim red
            }
        }
}

TEST_F (MeterTest, AHoldDropsToTheCurrentPeak61TicksAfterItsLastRise)
{
    // A single -10 dB peak sets the hold.
    levels.update (gainOf (-10.0f), gainOf (-10.0f), 0.0f);
    EXPECT_NEAR (levels.getInputHold(), -10.0f, 1.0e-4f);

    for (int tick = 1; tick <= 60; ++tick)
    {
        // For 60 ticks a lower peak must leave the hold at -10 dB.
        levels.update (gainOf (-30.0f), gainOf (-30.0f), 0.0f);
        ASSERT_NEAR (levels.getInputHold(), -10.0f, 1.0e-4f) << "tick " << tick;
        ASSERT_NEAR (levels.getOutputHold(), -10.0f, 1.0e-4f) << "tick " << tick;
        if (tick == 30)
        {
            // The bar has fallen to -30 dB (half way), the hold segment still shows -10 dB.
            const auto image = render (levels);
            save (image, "hold");
            // The bar falls from -1.2 dB at 1.2 dB per tick and rests at the -30 dB peak from tick
            // 24 on. That is half of 64 segments, so segments 0 to 31 are lit. The -10 dB hold
            // shows in segment 53.
            EXPECT_TRUE (isLit (pixelAt (image, levelSegment (2, 31).toFloat())));
            EXPECT_FALSE (isLit (pixelAt (image, levelSegment (2, 32).toFloat())));
            EXPECT_FALSE (isLit (pixelAt (image, levelSegment (2, 52).toFloat())));
            EXPECT_LE (colourDistance (pixelAt (image, levelSegment (2, 53).toFloat()), Palette::orange), 6);
            EXPECT_FALSE (isLit (pixelAt (image, levelSegment (2, 54).toFloat())));
        }
    }

    // Tick 61: the hold takes the current peak, not the falling bar.
    levels.update (gainOf (-50.0f), gainOf (-50.0f), 0.0f);
    EXPECT_NEAR (levels.getInputHold(), -50.0f, 1.0e-4f);
    // The bar falls one 1.2 dB step from -30 dB, to -31.2 dB.
    EXPECT_NEAR (levels.getInputLevel(), -31.2f, 1.0e-4f);
}

TEST_F (MeterTest, TwelveDbOfReductionLightsTheUpperHalfOfTheReductionBar)
{
    // 12 dB of reduction lights segments 0 to 31 from the top.
    levels.update (0.0f, 0.0f, 12.0f);
    EXPECT_EQ (levels.getGainReduction(), 12.0f);

    const auto image = render (levels);
    save (image, "gr-12db");
    for (int i = 0; i < segments; ++i)
    {
        SCOPED_TRACE (i);
        const auto c = pixelAt (image, reductionSegment (i).toFloat());
        if (i < segments / 2)
            EXPECT_LE (colourDistance (c, Palette::rose), 6);
        else
            EXPECT_FALSE (isLit (c));
    }

    // It falls 0.6 dB per tick.
    levels.update (0.0f, 0.0f, 0.0f);
    // One tick with no reduction gives 12 - 0.6 = 11.4 dB.
    EXPECT_NEAR (levels.getGainReduction(), 11.4f, 1.0e-4f);
}

TEST_F (MeterTest, TheReductionShownIsTheLargerOfCompressorAndDeEsser)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float comp, deEss, shown;
    };
    // A NaN from one source is ignored in favour of the other, and negative reductions show as 0.
    const Case cases[] = {{3.0f, 7.0f, 7.0f}, {9.0f, 2.0f, 9.0f}, {nan, 5.0f, 5.0f}, {4.0f, nan, 4.0f}, {-3.0f, -1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // A fresh meter for each case, so a reduction still falling from an earlier case cannot
        // raise the reading.
        LevelMeters fresh;
        processor.liveLevels.compGrDb = c.comp;
        processor.liveLevels.deEssGrDb = c.deEss;
        fresh.update (processor.liveLevels);
        EXPECT_EQ (fresh.getGainReduction(), c.shown) << c.comp << ", " << c.deEss;
    }
}

TEST_F (MeterTest, LevelBarsStartFullAndFallToTheFloorIn50Ticks)
{
    // Initially both bars read 0 dB (full) and the hold reads -100 dB.
    EXPECT_EQ (levels.getInputLevel(), 0.0f);
    EXPECT_EQ (levels.getOutputLevel(), 0.0f);
    EXPECT_EQ (levels.getInputHold(), -100.0f);

    for (int tick = 1; tick <= 50; ++tick)
    {
        // A negative peak is treated like silence. Fifty falls of 1.2 dB reach -60 dB.
        levels.update (0.0f, -1.0f, 0.0f); // silence, and a negative peak
        EXPECT_NEAR (levels.getInputLevel(), -1.2f * (float)tick, 1.0e-3f);
    }
    EXPECT_LE (levels.getInputLevel(), -60.0f);
    EXPECT_LE (levels.getOutputLevel(), -60.0f);

    const auto image = render (levels);
    save (image, "silence");
    for (int i = 0; i < segments; ++i)
    {
        EXPECT_FALSE (isLit (pixelAt (image, levelSegment (2, i).toFloat())));
        EXPECT_FALSE (isLit (pixelAt (image, reductionSegment (i).toFloat())));
    }
}

//==============================================================================
TEST_F (MeterTest, AbsurdLevelsKeepNeedlesAndBarsInsideTheirScalesAndRecover)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Besides non-finite and huge values, -1 and 0 are included as ordinary but unusable levels.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -1.0e30f, -1.0f, 0.0f};
    for (const float value : values)
    {
        SCOPED_TRACE (value);
        // New components for each value, so state left by one value cannot hide or cause a failure
        // with the next.
        VuMeters freshVu (processor);
        LevelMeters freshLevels;
        place (freshVu, {0, 0, 330, 284});
        place (freshLevels, {0, 0, 62, 276});

        auto& live = processor.liveLevels;
        for (int tick = 0; tick < 20; ++tick)
        {
            setRms (value);
            setPeaks (value);
            live.compGrDb = value;
            live.deEssGrDb = value;
            freshVu.update();
            freshLevels.update (live);

            for (const auto* needle : {&freshVu.inputNeedle(), &freshVu.outputNeedle()})
            {
                ASSERT_TRUE (std::isfinite (needle->position));
                ASSERT_GE (needle->lamp, 0.0f);
                ASSERT_LE (needle->lamp, 1.0f);
                ASSERT_LE (std::abs (VuMeters::needleAngle (needle->position)), overswingAngle + 1.0e-6f);
            }
            for (const float level : {freshLevels.getInputLevel(), freshLevels.getOutputLevel(), freshLevels.getInputHold()})
            {
                ASSERT_GE (level, LevelMeters::floorDb);
                ASSERT_LE (level, LevelMeters::ceilingDb);
            }
            ASSERT_GE (freshLevels.getGainReduction(), 0.0f);
            ASSERT_LE (freshLevels.getGainReduction(), LevelMeters::maxReductionDb);
        }
        EXPECT_TRUE (render (freshVu).isValid());
        EXPECT_TRUE (render (freshLevels).isValid());

        // Normal readings afterwards bring everything back: nothing sticks.
        for (int tick = 0; tick < 150; ++tick)
        {
            setRms (rmsForVu (0.0f));
            setPeaks (0.1f);
            live.compGrDb = 3.0f;
            live.deEssGrDb = 0.0f;
            freshVu.update();
            freshLevels.update (live);
        }
        EXPECT_NEAR (freshVu.inputNeedle().position, 0.0f, 0.05f);
        // A peak of 0.1 is -20 dB, which the input bar must read once the 150 normal ticks have
        // passed.
        EXPECT_NEAR (freshLevels.getInputLevel(), -20.0f, 0.01f);
        EXPECT_NEAR (freshLevels.getGainReduction(), 3.0f, 0.01f);
    }
}

TEST_F (MeterTest, ZeroAndTinySizesPaintWithoutTrouble)
{
    // Full-scale levels and 24 dB of reduction give the tiny paints lit segments to draw.
    levels.update (1.0f, 1.0f, 24.0f);
    for (const auto size :
         {juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (4, 300), juce::Point<int> (62, 3), juce::Point<int> (7, 7)})
    {
        vu.setSize (size.x, size.y);
        levels.setSize (size.x, size.y);
        const auto vuImage = render (vu);
        const auto levelImage = render (levels);
        // Only a zero width must give an invalid image. Widths of 1 px, and heights of 3 px, must
        // still render.
        EXPECT_EQ (vuImage.isValid(), size.x > 0);
        EXPECT_EQ (levelImage.isValid(), size.x > 0);
    }
}

} // namespace orvane
