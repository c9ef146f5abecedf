/*
 * Drives a ChainStrip, the row of eight stage cards (INPUT, the six modules in processor order,
 * OUTPUT), through simulated presses, drags, lamp clicks, hovers, resizes and host order changes.
 * The checks cover the stages it reports, the order written back to the processor, the click and
 * order-change callbacks, status texts and rendered pixels. The fixture places the strip at the
 * main panel's size and records every onStageClicked call and every onOrderChanged call. The
 * helpers below derive each card position from the fixed pitch, so each coordinate traces back to
 * the 1416 px width. The strip works on a cached order, so tests that set the processor's order
 * call refreshFromProcessor before dragging.
 */
#include "GuiTestSupport.h"

#include "displays/ChainStrip.h"
#include "look/Palette.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orvane
{

using test::GuiTest;
using test::hueDistance;
using test::Mouse;
using test::pixelAt;

namespace
{
// The strip as the main panel places it: 1416 x 44. Eight cards with 12 px
// gaps give cards of (1416 - 7 * 12) / 8 = 166.5 px on a 178.5 px pitch.
constexpr int stripWidth = 1416;
constexpr int stripHeight = 44;
// Pitch is the card width plus the 12 px gap, so the gap between cards i and i + 1 has its centre
// at cardX (i + 1) - 6; many points below use that centre.
constexpr float pitch = 178.5f;
constexpr float cardWidth = 166.5f;

// Left edge of card index in strip coordinates, where index 0 is INPUT and 7 is OUTPUT; for
// example cardX (3) = 535.5.
float cardX (int index)
{
    return (float)index * pitch;
}

// A point on a card's body, clear of its lamp.
juce::Point<float> bodyOf (int index)
{
    // A y of 30 lies below the lamp's hit area, which reaches at most y 23 once grown by 4 px, and
    // above the card's bottom at 44, so a press here lands on the body.
    return {cardX (index) + cardWidth / 2.0f, 30.0f};
}

// The centre of a card's lamp, drawn at (x + 8, y + 9, 9, 9).
juce::Point<float> lampOf (int index)
{
    // 12.5 = 8 + 9 / 2 and 13.5 = 9 + 9 / 2, the centre of the 9 px lamp square.
    return {cardX (index) + 12.5f, 13.5f};
}

// Each digit names the module held by that slot, left to right; "530142" puts module 5 in the
// first module slot.
ModuleOrder orderOf (const char* digits)
{
    return parseOrder (digits);
}

// Used to show that neither the processor nor the strip is ever left holding a broken order.
bool isPermutation (const ModuleOrder& order)
{
    // One flag per module id, all starting false.
    bool seen[numModules] = {};
    for (const auto id : order)
    {
        const int m = (int)id;
        // The range test comes before seen[m] is read, so out-of-range ids such as (ModuleId) 7
        // are rejected without indexing past the array; a repeated id fails on its second
        // appearance.
        if (m < 0 || m >= numModules || seen[m])
            return false;
        seen[m] = true;
    }
    return true;
}
} // namespace

class ChainStripTest : public GuiTest
{
protected:
    // The strip sits where the panel puts it, and both callbacks only record, so each test can
    // compare what was reported after the mouse events.
    ChainStripTest()
    {
        place (strip, {12, 54, stripWidth, stripHeight});
        strip.onStageClicked = [this] (int page, const juce::String& stageId) { clicks.push_back ({page, stageId}); };
        // The tests expect exactly one call per committed reorder, and none for host changes or
        // drops that move nothing.
        strip.onOrderChanged = [this] { ++orderChanges; };
    }

    // Digits let orders be compared with string literals such as "012345".
    std::string processorOrder() const { return formatOrder (processor.getModuleOrder()); }
    // The "order" property of the state tree the processor builds, i.e. what a host would store.
    std::string savedOrder() { return processor.makeStateTree().getProperty ("order").toString().toStdString(); }

    // Press a card, move it sideways in steps to x, release there.
    void dragCardTo (int index, float x)
    {
        // Six intermediate drag events carry the mouse past the drag threshold before the release,
        // and y stays at body height so only horizontal motion counts.
        const auto from = bodyOf (index);
        const juce::Point<float> to (x, from.y);
        Mouse::down (strip, from);
        for (int i = 1; i <= 6; ++i)
            Mouse::drag (strip, from, from + (to - from) * ((float)i / 6.0f));
        Mouse::up (strip, from, to);
    }

    // Linear search by id; an id that matches nothing falls back to the first stage, INPUT,
    // instead of leaving the reference without a stage.
    const ChainStage& stageWithId (const char* stageId) const
    {
        for (const auto& card : strip.getStages())
            if (card.stageId == stageId)
                return card;
        return strip.getStages().front();
    }

    struct Click
    {
        int page;
        juce::String stageId;
    };

    // processor belongs to the GuiTest base, which is fully constructed before this member is
    // initialised.
    ChainStrip strip{processor};
    std::vector<Click> clicks;
    int orderChanges = 0;
};

//==============================================================================
TEST_F (ChainStripTest, StagesAreInputTheModulesInOrderAndOutput)
{
    // One row per card from left to right in the default order; page and module of -1 mark INPUT
    // and OUTPUT, which have no module and no power parameter.
    struct Expected
    {
        const char* stageId;
        const char* label;
        const char* powerParamId;
        juce::Colour colour;
        int page;
        int module;
    };
    const Expected expected[] = {
        {"input", "INPUT", "", Palette::textDim, -1, -1}, {"m0", "GATE", "gateOn", Palette::aqua, 0, 0},
        {"m1", "TRANSIENT", "trOn", Palette::sky, 1, 1},  {"m2", "COMP", "compOn", Palette::rose, 0, 2},
        {"m3", "EQ", "eqOn", Palette::orange, 0, 3},      {"m4", "DE-ESS", "dsOn", Palette::pink, 1, 4},
        {"m5", "DRIVE", "drvOn", Palette::yellow, 1, 5},  {"output", "OUTPUT", "", Palette::textDim, -1, -1},
    };

    const auto& stages = strip.getStages();
    ASSERT_EQ (stages.size(), 8u);
    for (size_t i = 0; i < stages.size(); ++i)
    {
        SCOPED_TRACE (expected[i].stageId);
        EXPECT_EQ (stages[i].stageId, expected[i].stageId);
        EXPECT_EQ (stages[i].label, expected[i].label);
        EXPECT_EQ (stages[i].powerParamId, expected[i].powerParamId);
        EXPECT_EQ (stages[i].colour, expected[i].colour);
        EXPECT_EQ (stages[i].page, expected[i].page);
        EXPECT_EQ (stages[i].module, expected[i].module);
        // Card i spans the full 44 px height; card 7 starts at 7 * 178.5 = 1249.5 and ends at
        // 1416, exactly the strip's width.
        EXPECT_EQ (stages[i].bounds, juce::Rectangle<float> (cardX ((int)i), 0.0f, cardWidth, 44.0f));
        if (expected[i].module >= 0)
        {
            // The free functions moduleColour and pageOfModule must agree with the cards, checked
            // only for the six module cards.
            EXPECT_EQ (moduleColour (expected[i].module), expected[i].colour);
            EXPECT_EQ (pageOfModule (expected[i].module), expected[i].page);
        }
    }
    // Module numbers outside 0 to 5 fall back to the dim text colour and page -1, as INPUT and
    // OUTPUT have; 6 is one past the last module.
    EXPECT_EQ (moduleColour (-1), Palette::textDim);
    EXPECT_EQ (moduleColour (6), Palette::textDim);
    EXPECT_EQ (pageOfModule (-1), -1);
    EXPECT_EQ (pageOfModule (99), -1);
    EXPECT_EQ (strip.getTooltip(), "Click a stage to edit it, click its dot to switch it on/off, drag the modules to change their order");
}

TEST_F (ChainStripTest, StagesFollowAReorderedProcessorFromTheStart)
{
    // The order is set before the strip exists, so its constructor has to read the processor's
    // order.
    processor.setModuleOrder (orderOf ("530142"));
    ChainStrip fresh (processor);
    // "530142" maps slot by slot to m5, m3, m0, m1, m4, m2 between INPUT and OUTPUT.
    const char* expected[] = {"input", "m5", "m3", "m0", "m1", "m4", "m2", "output"};
    ASSERT_EQ (fresh.getStages().size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (fresh.getStages()[i].stageId, expected[i]);
}

//==============================================================================
TEST_F (ChainStripTest, FourPixelsIsAClickAndFivePixelsADrag)
{
    struct Case
    {
        float dx, dy;
        bool drags;
    };
    // The distance is rounded: 4.4 px is still a click, 4.6 px a drag. Vertical movement never drags.
    const Case cases[] = {{4.0f, 0.0f, false}, {-4.0f, 0.0f, false}, {4.4f, 0.0f, false}, {0.0f, 30.0f, false}, {4.0f, -20.0f, false},
                          {5.0f, 0.0f, true},  {-5.0f, 0.0f, true},  {4.6f, 0.0f, true},  {5.0f, 40.0f, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.dx) + ", " + juce::String (c.dy));
        clicks.clear();
        // Card 2 holds module 1 in the default order, so a click reports m1 on page 1.
        const auto from = bodyOf (2); // TRANSIENT in the default order: page 1
        Mouse::down (strip, from);
        Mouse::drag (strip, from, from + juce::Point<float> (c.dx, c.dy));
        // Read before the release, because the drag state is decided by the drag event itself.
        EXPECT_EQ (strip.isDragging(), c.drags);
        Mouse::up (strip, from, from + juce::Point<float> (c.dx, c.dy));

        if (c.drags)
        {
            EXPECT_TRUE (clicks.empty());
        }
        else
        {
            ASSERT_EQ (clicks.size(), 1u);
            EXPECT_EQ (clicks[0].page, 1);
            EXPECT_EQ (clicks[0].stageId, "m1");
        }
        // A small move stays over the card's own place: nothing is reordered.
        EXPECT_EQ (processorOrder(), "012345");
        EXPECT_EQ (orderChanges, 0);
        // After every release the pressed and drop indices return to -1 and no drag remains.
        EXPECT_EQ (strip.getPressedIndex(), -1);
        EXPECT_EQ (strip.getDropIndex(), -1);
        EXPECT_FALSE (strip.isDragging());
    }
}

TEST_F (ChainStripTest, ClicksReportEachStagesPageAndKey)
{
    // Reversed order; refreshFromProcessor is needed for the cards to adopt it.
    processor.setModuleOrder (orderOf ("543210"));
    strip.refreshFromProcessor();
    // The page follows the module, not the slot: slot 1 now holds m5, which lives on page 1.
    const std::pair<int, const char*> expected[] = {{-1, "input"}, {1, "m5"}, {1, "m4"}, {0, "m3"},
                                                    {0, "m2"},     {1, "m1"}, {0, "m0"}, {-1, "output"}};
    for (int i = 0; i < 8; ++i)
        Mouse::click (strip, bodyOf (i));
    ASSERT_EQ (clicks.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (clicks[(size_t)i].page, expected[i].first);
        EXPECT_EQ (clicks[(size_t)i].stageId, expected[i].second);
    }
}

TEST_F (ChainStripTest, InputAndOutputNeverDrag)
{
    // Cards 0 and 7 are INPUT and OUTPUT; the distances carry the mouse past the strip's left or
    // right end, 900 px from OUTPUT reaching well beyond 1416.
    for (const int index : {0, 7})
        for (const float dx : {300.0f, -300.0f, 900.0f})
        {
            clicks.clear();
            const auto from = bodyOf (index);
            Mouse::down (strip, from);
            // Ten steps, each checked, so no intermediate position turns the press into a drag or
            // sets a drop index.
            for (int i = 1; i <= 10; ++i)
            {
                Mouse::drag (strip, from, from + juce::Point<float> (dx * (float)i / 10.0f, 0.0f));
                EXPECT_FALSE (strip.isDragging());
                EXPECT_EQ (strip.getDropIndex(), -1);
            }
            Mouse::up (strip, from, from + juce::Point<float> (dx, 0.0f));

            // Released anywhere, it is a click on the stage pressed.
            ASSERT_EQ (clicks.size(), 1u);
            EXPECT_EQ (clicks[0].page, -1);
            EXPECT_EQ (clicks[0].stageId, index == 0 ? "input" : "output");
        }
    EXPECT_EQ (processorOrder(), "012345");
    EXPECT_EQ (orderChanges, 0);
}

TEST_F (ChainStripTest, ALampPressSwitchesTheModuleAndNeitherClicksNorDrags)
{
    // COMP is the third module card; the compressor starts switched off.
    const int comp = 3;
    // Index 3 holds module 2 in the default order; the ASSERT stops the test early if that table
    // ever changes.
    ASSERT_EQ (strip.getStages()[comp].powerParamId, "compOn");
    ASSERT_LT (plainValue ("compOn"), 0.5f);

    // The lamp switches on the press itself, before any release.
    Mouse::down (strip, lampOf (comp));
    EXPECT_GT (plainValue ("compOn"), 0.5f);
    // A lamp press does not become a pressed card, which is why the later motion neither drags nor
    // clicks.
    EXPECT_EQ (strip.getPressedIndex(), -1);
    // Even when the mouse then moves far sideways.
    for (int i = 1; i <= 5; ++i)
        Mouse::drag (strip, lampOf (comp), lampOf (comp) + juce::Point<float> (60.0f * (float)i, 0.0f));
    EXPECT_FALSE (strip.isDragging());
    Mouse::up (strip, lampOf (comp), lampOf (comp) + juce::Point<float> (300.0f, 0.0f));

    EXPECT_TRUE (clicks.empty());
    EXPECT_EQ (processorOrder(), "012345");
    EXPECT_GT (plainValue ("compOn"), 0.5f);

    // A second full click switches it back, again with no stage click.
    Mouse::click (strip, lampOf (comp));
    EXPECT_LT (plainValue ("compOn"), 0.5f);
    EXPECT_TRUE (clicks.empty());
}

TEST_F (ChainStripTest, TheLampsHitAreaIsItsBoundsGrownByFourPixels)
{
    // The EQ card (index 4) starts switched on; its lamp bounds are (x + 7, y + 8, 11, 11).
    const int eq = 4;
    // The lamp bounds (x + 7, y + 8, 11, 11) grown by 4 px give x + 3 to x + 22 and y 4 to 23; the
    // cases show the left and top edges inside and x + 22 and y 23 outside, so the right and
    // bottom edges are exclusive.
    const float x = cardX (eq);
    struct Case
    {
        juce::Point<float> at;
        bool onLamp;
    };
    const Case cases[] = {
        {{x + 3.0f, 4.0f}, true},    {{x + 21.9f, 22.9f}, true},  {{x + 12.0f, 13.0f}, true},
        {{x + 22.0f, 13.0f}, false}, {{x + 12.0f, 23.0f}, false}, {{x + 2.9f, 13.0f}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        clicks.clear();
        const float before = plainValue ("eqOn");
        Mouse::click (strip, c.at);
        // On the lamp the power state flips and no click is reported; off it, the card itself is
        // clicked, stage m3 (EQ at index 4).
        if (c.onLamp)
        {
            EXPECT_NE (plainValue ("eqOn") > 0.5f, before > 0.5f);
            EXPECT_TRUE (clicks.empty());
        }
        else
        {
            EXPECT_EQ (plainValue ("eqOn") > 0.5f, before > 0.5f);
            ASSERT_EQ (clicks.size(), 1u);
            EXPECT_EQ (clicks[0].stageId, "m3");
        }
    }

    // INPUT and OUTPUT have no lamp: their top-left corner is just the card.
    clicks.clear();
    // Same offset from the card's corner as the (x + 12, 13) case above, which lands on a lamp
    // when the card has one.
    Mouse::click (strip, {cardX (0) + 12.0f, 13.0f});
    ASSERT_EQ (clicks.size(), 1u);
    EXPECT_EQ (clicks[0].stageId, "input");
}

//==============================================================================
TEST_F (ChainStripTest, DropsGiveTheStatedOrders)
{
    struct Case
    {
        const char* name;
        int pressed;
        float x;
        const char* order;
    };
    // The last module card ends at 6 * 178.5 + 166.5 = 1237.5. Each card catches the mouse 6 px
    // into each neighbouring gap, and the exact gap centre goes to the right-hand card. 1237.5 +
    // 6.5 = 1244 is therefore already OUTPUT's, which sends the module to the end. At cardX (2) +
    // cardWidth + 5.9 the mouse is still on its own card.
    const float lastModuleRight = cardX (6) + cardWidth;
    // "third onto first" moves module 2 from slot 2 to slot 0, giving "201345"; on the boundary
    // case card 3 wins, so module 1 moves to slot 2 and gives "021345".
    const Case cases[] = {
        {"third onto first", 3, bodyOf (1).x, "201345"},
        {"first onto third", 1, bodyOf (3).x, "120345"},
        {"first past the right end", 1, 2000.0f, "123450"},
        {"first over OUTPUT", 1, bodyOf (7).x, "123450"},
        {"first just past the last card's catchment", 1, lastModuleRight + 6.5f, "123450"},
        {"last past the left end", 6, -100.0f, "501234"},
        {"last over INPUT", 6, bodyOf (0).x, "501234"},
        {"on a shared boundary the right-hand card wins", 2, cardX (3) - 6.0f, "021345"},
        {"inside the gap, the left card's catchment", 2, cardX (2) + cardWidth + 5.9f, "012345"},
        {"own card", 4, bodyOf (4).x + 60.0f, "012345"},
        {"own card, far side of the gap", 4, cardX (4) - 5.0f, "012345"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the default order, and the refresh brings the strip's cached order
        // into line with it.
        processor.setModuleOrder (defaultOrder());
        strip.refreshFromProcessor();
        clicks.clear();
        orderChanges = 0;

        dragCardTo (c.pressed, c.x);

        // A case that moves nothing must produce no callback and, per
        // ADropOnTheCardsOwnPlaceCommitsNothing, no write.
        const bool changes = std::string (c.order) != "012345";
        EXPECT_EQ (processorOrder(), c.order);
        // The strip's cached order follows the commit at once, without waiting for a refresh.
        EXPECT_EQ (formatOrder (strip.getCachedOrder()), c.order);
        EXPECT_EQ (orderChanges, changes ? 1 : 0);
        // A drag is never a click, whether it moved anything or not.
        EXPECT_TRUE (clicks.empty());
        if (changes)
        {
            EXPECT_EQ (savedOrder(), c.order);
        }

        // The cards are rebuilt in the new order.
        const auto& stages = strip.getStages();
        // Stage 0 is INPUT, hence slot + 1; c.order[slot] is a digit character appended to "m".
        for (int slot = 0; slot < numModules; ++slot)
            EXPECT_EQ (stages[(size_t)slot + 1].stageId, juce::String ("m") + c.order[slot]);
    }
}

TEST_F (ChainStripTest, ADropOnTheCardsOwnPlaceCommitsNothing)
{
    // The host's order is left exactly as it was: no write at all. The processor's
    // order changes behind the strip's back, so a write of the strip's own would show.
    processor.setModuleOrder (orderOf ("201345"));
    strip.refreshFromProcessor();
    processor.setModuleOrder (orderOf ("543210"));

    // bodyOf (2).x + 70 = 510.25 is still inside card 2, which ends at 523.5.
    dragCardTo (2, bodyOf (2).x + 70.0f);
    EXPECT_EQ (savedOrder(), "543210");
    EXPECT_EQ (orderChanges, 0);
    EXPECT_TRUE (clicks.empty());
}

TEST_F (ChainStripTest, RandomMouseSequencesAlwaysWriteAPermutation)
{
    // A fixed seed replays the same 20000 steps on each run, and each failure reports its step.
    juce::Random random (20240611);
    juce::Point<float> downAt;
    int commits = 0;
    // Replaces the fixture's counter so this test counts its own commits.
    strip.onOrderChanged = [&commits] { ++commits; };

    // x runs from -140 to 1560 and y from -23 to 67, well past the 1416 x 44 strip on every side.
    const auto randomPoint = [&random]
    { return juce::Point<float> (random.nextFloat() * 1700.0f - 140.0f, random.nextFloat() * 90.0f - 23.0f); };

    for (int step = 0; step < 20000; ++step)
    {
        // Weights: 15 % press, 50 % drag, 15 % release, 8 % hover move, 7 % refresh, 3 % host
        // reorder, 2 % resize.
        const int action = random.nextInt (100);
        if (action < 15)
        {
            // One press in four lands at a random point, often a gap, a lamp or outside; the rest
            // hit a card body so drags really start.
            downAt = random.nextInt (4) == 0 ? randomPoint() : bodyOf (random.nextInt (8));
            Mouse::down (strip, downAt);
        }
        else if (action < 65)
        {
            // Drags may arrive with no press before them or after a release, which the strip has
            // to tolerate.
            Mouse::drag (strip, downAt, randomPoint());
        }
        else if (action < 80)
        {
            Mouse::up (strip, downAt, randomPoint());
            // Whatever happened before, a release leaves neither a pressed card nor a drag.
            EXPECT_EQ (strip.getPressedIndex(), -1);
            EXPECT_FALSE (strip.isDragging());
        }
        else if (action < 88)
        {
            strip.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), randomPoint(), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                               0.0f, &strip, &strip, juce::Time(), {}, juce::Time(), 0, false));
        }
        else if (action < 95)
        {
            strip.refreshFromProcessor();
        }
        else if (action < 98)
        {
            // The host or a preset changes the order at any moment.
            auto order = defaultOrder();
            // A Fisher–Yates shuffle: each step swaps slot i with a random slot from 0 to i,
            // giving a random permutation.
            for (int i = numModules - 1; i > 0; --i)
                std::swap (order[(size_t)i], order[(size_t)random.nextInt (i + 1)]);
            processor.setModuleOrder (order);
        }
        else
        {
            // The panel may be resized, even to nothing, at any moment.
            const int width = random.nextInt (3) == 0 ? random.nextInt (120) : stripWidth;
            strip.setSize (width, random.nextBool() ? stripHeight : random.nextInt (60));
        }

        // Invariants checked after each step: both orders are permutations, the stages are INPUT,
        // the cached modules in slot order and OUTPUT, and every index stays in -1 to 7.
        ASSERT_TRUE (isPermutation (processor.getModuleOrder())) << "step " << step;
        ASSERT_TRUE (isPermutation (strip.getCachedOrder())) << "step " << step;
        const auto& stages = strip.getStages();
        ASSERT_EQ (stages.size(), 8u);
        ASSERT_EQ (stages.front().stageId, "input");
        ASSERT_EQ (stages.back().stageId, "output");
        for (int slot = 0; slot < numModules; ++slot)
            ASSERT_EQ (stages[(size_t)slot + 1].module, (int)strip.getCachedOrder()[(size_t)slot]);
        ASSERT_GE (strip.getPressedIndex(), -1);
        ASSERT_LT (strip.getPressedIndex(), 8);
        ASSERT_GE (strip.getDropIndex(), -1);
        ASSERT_LT (strip.getDropIndex(), 8);
        ASSERT_GE (strip.getHoverIndex(), -1);
        ASSERT_LT (strip.getHoverIndex(), 8);
        // Painting meets the odd states every 500 steps without rendering all 20000.
        if (step % 500 == 0)
            render (strip);
    }
    // The sequence really did move modules around.
    EXPECT_GT (commits, 50);
}

//==============================================================================
TEST_F (ChainStripTest, AHostOrderChangeIsAdoptedWithinOneTickWhenNothingIsPressed)
{
    processor.setModuleOrder (orderOf ("350124"));
    // The strip does not follow the processor on its own; refreshFromProcessor is the tick that
    // adopts the change.
    EXPECT_EQ (strip.getStages()[1].stageId, "m0");
    strip.refreshFromProcessor();
    EXPECT_EQ (formatOrder (strip.getCachedOrder()), "350124");
    // "350124" puts module 3 in the first slot and module 5, DRIVE, in the second.
    EXPECT_EQ (strip.getStages()[1].stageId, "m3");
    EXPECT_EQ (strip.getStages()[2].label, "DRIVE");
    EXPECT_EQ (orderChanges, 0); // only the user's moves are reported
}

TEST_F (ChainStripTest, AHostOrderChangeMidDragWaitsForTheRelease)
{
    // A drag in progress keeps the order it started with, and its drop is
    // computed on that order.
    const auto from = bodyOf (1);
    Mouse::down (strip, from);
    Mouse::drag (strip, from, from + juce::Point<float> (60.0f, 0.0f));
    ASSERT_TRUE (strip.isDragging());

    processor.setModuleOrder (orderOf ("543210"));
    // The refresh during the drag leaves the cached order and the cards as they were.
    strip.refreshFromProcessor();
    EXPECT_EQ (formatOrder (strip.getCachedOrder()), "012345");
    EXPECT_EQ (strip.getStages()[1].stageId, "m0");
    EXPECT_TRUE (strip.isDragging());

    // The drop is computed on the order the drag began with: m0 onto card 3 gives "120345",
    // replacing the host's "543210".
    Mouse::drag (strip, from, bodyOf (3));
    Mouse::up (strip, from, bodyOf (3));
    EXPECT_EQ (processorOrder(), "120345");
    // The first refresh after the release adopts the processor's order, which is now the drop's
    // result.
    strip.refreshFromProcessor();
    EXPECT_EQ (formatOrder (strip.getCachedOrder()), "120345");
}

TEST_F (ChainStripTest, AHostOrderChangeDuringAPressIsAdoptedOnTheFirstTickAfterTheRelease)
{
    // A press with no motion also holds the cached order until it is released.
    Mouse::down (strip, bodyOf (5));
    processor.setModuleOrder (orderOf ("543210"));
    strip.refreshFromProcessor();
    EXPECT_EQ (formatOrder (strip.getCachedOrder()), "012345");

    Mouse::up (strip, bodyOf (5), bodyOf (5));
    ASSERT_EQ (clicks.size(), 1u);
    // Card 5 held m4 when pressed, and the click reports that stage although the host's order has
    // m1 in that slot.
    EXPECT_EQ (clicks[0].stageId, "m4"); // the card that was pressed, not the host's
    strip.refreshFromProcessor();
    EXPECT_EQ (formatOrder (strip.getCachedOrder()), "543210");
    EXPECT_EQ (strip.getStages()[1].stageId, "m5");
}

TEST_F (ChainStripTest, ACorruptOrderFromTheProcessorShowsTheDefaultOrder)
{
    // What a damaged packed value can unpack to: repeated modules and digits past the last module.
    const ModuleOrder corrupt[] = {
        {ModuleId::Gate, ModuleId::Gate, ModuleId::Gate, ModuleId::Gate, ModuleId::Gate, ModuleId::Gate},
        {ModuleId::Drive, (ModuleId)7, (ModuleId)6, ModuleId::Eq, ModuleId::Comp, ModuleId::Gate},
    };
    for (const auto& order : corrupt)
    {
        // The strip first shows a valid non-default order, so the fall back to the default order
        // shows as a change.
        processor.setModuleOrder (orderOf ("543210"));
        strip.refreshFromProcessor();
        processor.setModuleOrder (order);
        strip.refreshFromProcessor();
        EXPECT_EQ (formatOrder (strip.getCachedOrder()), "012345");

        // A newly built strip must reject the corrupt order in its constructor as well.
        ChainStrip fresh (processor);
        EXPECT_EQ (formatOrder (fresh.getCachedOrder()), "012345");
        for (const auto& card : fresh.getStages())
            EXPECT_TRUE (card.stageId == "input" || card.stageId == "output" || juce::isPositiveAndBelow (card.module, numModules));
        EXPECT_TRUE (render (strip).isValid());

        // Moving a module from there writes a good order again.
        dragCardTo (1, bodyOf (2).x);
        EXPECT_EQ (processorOrder(), "102345");
    }
}

//==============================================================================
TEST_F (ChainStripTest, StatusTexts)
{
    // The lambdas write liveLevels and parameters directly, and the statusText result is compared
    // as an exact string.
    auto& levels = processor.liveLevels;
    struct Case
    {
        const char* name;
        const char* stageId;
        std::function<void()> set;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Cases run in order and each changes only what it names, so later cases inherit earlier
    // state: "VCA, 3.24 dB" keeps compChar 0, "gate closing" keeps a reduction of 20, "reduction
    // infinite" keeps FET.
    const std::vector<Case> cases = {
        {"VCA, tiny reduction", "m2",
         [&]
         {
             setPlainValue ("compChar", 0.0f);
             levels.compGrDb = 0.04f;
         },
         "VCA  0.0 dB"},
        {"VCA, 3.24 dB", "m2", [&] { levels.compGrDb = 3.24f; }, "VCA  -3.2 dB"},
        {"Vari-Mu", "m2",
         [&]
         {
             setPlainValue ("compChar", 3.0f);
             levels.compGrDb = 12.0f;
         },
         "Vari-Mu  -12.0 dB"},
        {"no EQ band", "m3", [&] {}, "0 bands"},
        {"one EQ band", "m3", [&] { setPlainValue ("eq2Gain", -0.5f); }, "1 band"},
        {"three EQ bands", "m3",
         [&]
         {
             setPlainValue ("eq1Gain", 3.0f);
             setPlainValue ("eq4Gain", 0.1f);
         },
         "3 bands"},
        {"EQ keying", "m3", [&] { levels.eqKeying = true; }, "-> KEY"},
        {"gate open", "m0",
         [&]
         {
             levels.gateOpen = true;
             levels.gateGrDb = 20.0f;
         },
         "open"},
        {"gate closing", "m0", [&] { levels.gateOpen = false; }, "-20.0 dB"},
        {"gate shut", "m0", [&] { levels.gateGrDb = 0.0f; }, "0.0 dB"},
        {"transient up", "m1", [&] { levels.transientDb = 2.46f; }, "+2.5 dB"},
        {"transient down", "m1", [&] { levels.transientDb = -1.2f; }, "-1.2 dB"},
        {"transient a hair down", "m1", [&] { levels.transientDb = -0.03f; }, "0.0 dB"},
        {"transient a hair up", "m1", [&] { levels.transientDb = 0.04f; }, "0.0 dB"},
        {"de-esser", "m4", [&] { levels.deEssGrDb = 6.0f; }, "-6.0 dB"},
        {"drive type", "m5", [&] { setPlainValue ("drvType", 2.0f); }, "Transformer"},
        {"input, no high-pass", "input", [&] {}, "0.0 dB"},
        {"input trim and high-pass", "input",
         [&]
         {
             // An HP part appears at 80 but not at 16, and gains carry a sign only when they round
             // away from zero.
             setPlainValue ("inGain", 3.5f);
             setPlainValue ("hpf", 80.0f);
         },
         "+3.5 dB  HP 80"},
        {"input trim down, high-pass off", "input",
         [&]
         {
             setPlainValue ("inGain", -6.0f);
             setPlainValue ("hpf", 16.0f);
         },
         "-6.0 dB"},
        {"output, Digital", "output", [&] { setPlainValue ("outGain", -2.0f); }, "-2.0 dB"},
        {"output, Analogue", "output",
         [&]
         {
             setPlainValue ("outGain", 1.0f);
             // Mode 1 appends "ANA"; the previous case at mode 0 showed only the gain.
             setPlainValue ("mode", 1.0f);
         },
         "+1.0 dB  ANA"},
        // Whatever the audio thread leaves: not a number shows as none, absurd values at the edge.
        {"reduction not a number", "m2",
         [&]
         {
             setPlainValue ("compChar", 1.0f);
             levels.compGrDb = nan;
         },
         "FET  0.0 dB"},
        {"reduction infinite", "m2", [&] { levels.compGrDb = inf; }, "FET  -999.9 dB"},
        {"reduction absurd", "m4", [&] { levels.deEssGrDb = 1.0e30f; }, "-999.9 dB"},
        {"reduction negative", "m4", [&] { levels.deEssGrDb = -2.0f; }, "2.0 dB"},
        {"transient minus infinity", "m1", [&] { levels.transientDb = -inf; }, "-999.9 dB"},
        {"gate not a number", "m0",
         [&]
         {
             levels.gateOpen = false;
             levels.gateGrDb = nan;
         },
         "0.0 dB"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.set();
        // The card is found by id, wherever the order places it.
        EXPECT_EQ (strip.statusText (stageWithId (c.stageId)), c.text);
    }
}

TEST_F (ChainStripTest, GainAndReductionTexts)
{
    // One decimal with a sign: ±0.04 prints "0.0 dB" with no sign, and the tie -3.25 rounds away
    // from zero to -3.3.
    const std::pair<float, const char*> gains[] = {{0.0f, "0.0 dB"},    {0.04f, "0.0 dB"},  {0.06f, "+0.1 dB"},
                                                   {12.0f, "+12.0 dB"}, {-0.04f, "0.0 dB"}, {-3.25f, "-3.3 dB"}};
    for (const auto& [value, text] : gains)
        EXPECT_EQ (ChainStrip::gainText (value), text) << value;

    // A reduction shows negated: 3.24 prints "-3.2 dB", and 0.03 rounds to an unsigned "0.0 dB".
    const std::pair<float, const char*> reductions[] = {{0.03f, "0.0 dB"}, {3.24f, "-3.2 dB"}, {0.06f, "-0.1 dB"}, {24.0f, "-24.0 dB"}};
    for (const auto& [value, text] : reductions)
        EXPECT_EQ (ChainStrip::reductionText (value), text) << value;
}

//==============================================================================
TEST_F (ChainStripTest, PaintsCardsWithAccentBarsAndABaselineButNoBackground)
{
    // Switch the gate on and the EQ off: gate, EQ (off) and the rest by default.
    setPlainValue ("gateOn", 1.0f);
    setPlainValue ("eqOn", 0.0f);
    setPlainValue ("drvOn", 1.0f);

    // At scale 2 each logical point maps to twice its pixel coordinates, through the at helper
    // below.
    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = render (strip, scale);
        // Written to disk for inspection, named by scale.
        save (image, juce::String (scale, 0) + "x");
        const auto at = [&] (float x, float y) { return pixelAt (image, juce::Point<float> (x * scale, y * scale)); };

        // Accent bars at (x + 8, y + h - 6, w - 16, 2), in the module's colour when it is on.
        for (int index = 1; index <= 6; ++index)
        {
            const auto& card = strip.getStages()[(size_t)index];
            // y 39 falls inside the 2 px accent bar, which starts at 44 - 6 = 38.
            const auto bar = at (cardX (index) + cardWidth / 2.0f, 39.0f);
            const bool on = plainValue (card.powerParamId.toRawUTF8()) > 0.5f;
            SCOPED_TRACE (card.label);
            if (on)
            {
                EXPECT_LT (hueDistance (bar, card.colour), 0.03f);
                EXPECT_GT (bar.getSaturation(), 0.4f);
            }
            else
            {
                EXPECT_LT (bar.getSaturation(), 0.25f);
            }
        }

        // The baseline runs from the first module card to the last one, in the gaps too.
        const auto outline = Palette::outline;
        // y 43.2 lies on the baseline; the gaps before cards 2 and 6 lie between module cards and
        // show it, while the gaps next to INPUT and OUTPUT stay clear.
        EXPECT_LE (test::colourDistance (at (cardX (2) - 6.0f, 43.2f), outline), 2);
        EXPECT_LE (test::colourDistance (at (cardX (6) - 6.0f, 43.2f), outline), 2);
        EXPECT_EQ (at (cardX (1) - 6.0f, 43.2f).getAlpha(), 0);
        EXPECT_EQ (at (cardX (7) - 6.0f, 43.2f).getAlpha(), 0);
        // No background of its own: the gaps are clear away from chevrons and baseline.
        EXPECT_EQ (at (cardX (3) - 10.0f, 6.0f).getAlpha(), 0);
        EXPECT_EQ (at (cardX (3) - 2.0f, 36.0f).getAlpha(), 0);
        // A chevron in the middle of the gap: its upper stroke runs from (c - 3, m - 4) to (c + 1.5, m).
        EXPECT_GT (at (cardX (3) - 7.0f, 19.8f).getAlpha(), 60);
    }

    // Narrower, the cards follow: (900 - 84) / 8 = 102 px on a 114 px pitch.
    strip.setSize (900, stripHeight);
    const auto narrow = render (strip);
    const auto gateBar = pixelAt (narrow, juce::Point<float> (114.0f + 51.0f, 39.0f));
    EXPECT_LT (hueDistance (gateBar, Palette::aqua), 0.03f);
    EXPECT_GT (gateBar.getSaturation(), 0.4f);
    EXPECT_EQ (pixelAt (narrow, juce::Point<float> (114.0f - 6.0f, 6.0f)).getAlpha(), 0);
    EXPECT_GT (pixelAt (narrow, juce::Point<float> (cardX (1) - 6.0f, 6.0f)).getAlpha(), 200); // a card now
}

TEST_F (ChainStripTest, ADraggedCardFollowsTheMouseOverItsNeighboursWithADropMarker)
{
    // The EQ card (on, orange bar) dragged left over the compressor's card (off, no bar).
    const int eq = 4;
    const auto atRest = render (strip);
    // At rest, 120 px into the EQ card is opaque card body.
    EXPECT_GT (pixelAt (atRest, juce::Point<float> (cardX (eq) + 120.0f, 10.0f)).getAlpha(), 200);
    const auto from = bodyOf (eq);
    Mouse::down (strip, from);
    // The mouse ends at 697.25, inside card 3 (535.5 to 702), which gives drop index 3.
    Mouse::drag (strip, from, from - juce::Point<float> (100.0f, 0.0f));
    ASSERT_TRUE (strip.isDragging());
    ASSERT_EQ (strip.getDropIndex(), 3);

    for (const float scale : {1.0f, 2.0f})
    {
        const auto image = render (strip, scale);
        save (image, "in-flight-" + juce::String (scale, 0) + "x");
        const auto at = [&] (float x, float y) { return pixelAt (image, juce::Point<float> (x * scale, y * scale)); };

        // The dragged card's bar is drawn where the mouse took it, over the neighbour.
        const float draggedX = cardX (eq) - 100.0f;
        const auto bar = at (draggedX + 20.0f, 39.0f);
        EXPECT_LT (hueDistance (bar, Palette::orange), 0.03f);
        EXPECT_GT (bar.getSaturation(), 0.4f);
        // Its home slot is empty while it is away.
        EXPECT_EQ (at (cardX (eq) + 120.0f, 10.0f).getAlpha(), 0);
        // The drop marker sits left of the drop card, which lies left of the pressed card.
        const auto marker = at (cardX (3) - 6.0f, 22.0f);
        EXPECT_LE (test::colourDistance (marker, Palette::aqua), 8);
    }
    Mouse::up (strip, from, from - juce::Point<float> (100.0f, 0.0f));
    // EQ, module 3, moves into slot 2, giving "013245".
    EXPECT_EQ (processorOrder(), "013245");
}

TEST_F (ChainStripTest, HoverSetsTheCursorAndLeavingClearsTheHighlight)
{
    const auto move = [this] (juce::Point<float> at)
    {
        strip.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &strip,
                                           &strip, juce::Time(), at, juce::Time(), 0, false));
    };
    move (bodyOf (2));
    EXPECT_EQ (strip.getHoverIndex(), 2);
    // Module cards show the dragging hand; INPUT, OUTPUT and gaps show the pointing hand, and a
    // gap clears the hover index.
    EXPECT_TRUE (strip.getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
    move (bodyOf (0));
    EXPECT_EQ (strip.getHoverIndex(), 0);
    EXPECT_TRUE (strip.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    move ({cardX (3) - 6.0f, 20.0f}); // a gap
    EXPECT_EQ (strip.getHoverIndex(), -1);
    EXPECT_TRUE (strip.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    move (bodyOf (7));
    EXPECT_EQ (strip.getHoverIndex(), 7);

    // Leaving the component clears the hover even though the last move was over a card.
    strip.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {2000.0f, 20.0f}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, &strip, &strip, juce::Time(), {}, juce::Time(), 0, false));
    EXPECT_EQ (strip.getHoverIndex(), -1);
}

//==============================================================================
TEST_F (ChainStripTest, MouseEventsOutsideTheStripDoNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Points left, right, above and below the strip, one in a gap, and two with a NaN coordinate.
    const juce::Point<float> outside[] = {{-50.0f, 20.0f},           {2000.0f, 20.0f}, {100.0f, -30.0f}, {100.0f, 100.0f},
                                          {cardX (2) - 6.0f, 20.0f}, {nan, 20.0f},     {20.0f, nan}};
    for (const auto at : outside)
    {
        Mouse::down (strip, at);
        EXPECT_EQ (strip.getPressedIndex(), -1);
        Mouse::drag (strip, at, at + juce::Point<float> (300.0f, 0.0f));
        EXPECT_FALSE (strip.isDragging());
        Mouse::up (strip, at, at + juce::Point<float> (300.0f, 0.0f));
    }
    EXPECT_TRUE (clicks.empty());
    EXPECT_EQ (processorOrder(), "012345");

    // A drag that wanders to a point that is not a number keeps its last good position.
    const auto from = bodyOf (1);
    Mouse::down (strip, from);
    // The drag reaches card 3; the NaN positions that follow are ignored, so the drop still lands
    // there and gives "120345".
    Mouse::drag (strip, from, bodyOf (3));
    Mouse::drag (strip, from, {nan, nan});
    Mouse::up (strip, from, {nan, nan});
    EXPECT_EQ (processorOrder(), "120345");
}

TEST_F (ChainStripTest, AZeroSizedStripIgnoresTheMouse)
{
    strip.setSize (0, 0);
    for (const auto at : {juce::Point<float> (0.0f, 0.0f), juce::Point<float> (-1.0f, -1.0f), juce::Point<float> (10.0f, 10.0f)})
    {
        // At zero size even the origin lies outside the strip, so neither drags nor clicks act.
        Mouse::dragBy (strip, at, {200.0f, 0.0f});
        Mouse::click (strip, at);
    }
    EXPECT_TRUE (clicks.empty());
    EXPECT_EQ (processorOrder(), "012345");
    // A zero-sized strip renders to an invalid image.
    EXPECT_FALSE (render (strip).isValid());

    // Shrunk to nothing in the middle of a drag: the drop still writes a permutation.
    strip.setSize (stripWidth, stripHeight);
    const auto from = bodyOf (2);
    Mouse::down (strip, from);
    Mouse::drag (strip, from, from + juce::Point<float> (200.0f, 0.0f));
    // Shrinking mid-drag leaves no card under the mouse; the test asks only for a permutation and
    // a cleared press, not for a particular order.
    strip.setSize (0, 0);
    Mouse::drag (strip, from, from + juce::Point<float> (400.0f, 0.0f));
    Mouse::up (strip, from, from + juce::Point<float> (400.0f, 0.0f));
    EXPECT_TRUE (isPermutation (processor.getModuleOrder()));
    EXPECT_EQ (strip.getPressedIndex(), -1);
}

} // namespace orvane
