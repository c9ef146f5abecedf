// The editor window and the main panel's layout: every component at its
// documented rectangle on both pages, and the same layout at every window scale.

#include "GuiTestSupport.h"
#include "editor/StripEditor.h"

#include <cmath>

namespace orvane::test
{

namespace
{
// One row of the panel table: a label used only in failure messages, the component, and the
// rectangle it must have in its parent's coordinates.
struct Placed
{
    const char* what;
    juce::Component* component;
    juce::Rectangle<int> bounds; // in the parent's coordinates
};

// The panel's children by their documented rectangles (panel pixels).
std::vector<Placed> panelTable (MainPanel& p)
{
    // Both pages' sections are listed together, and the page 0 and page 1 sections share the area
    // from x 148 at y 430. EveryComponentAtItsRectangleOnBothPages checks every row on each page,
    // so a hidden section must keep its rectangle too. The order of getSection indices here (0
    // Input to 8 Console) is the order sectionTable uses.
    return {
        {"preset box", &p.getPresetBox(), {318, 11, 186, 26}},
        {"SAVE", &p.getSaveButton(), {508, 11, 48, 26}},
        {"ASSIST", &p.getAssistButton(), {568, 11, 104, 26}},
        {"DIGITAL", &p.getDigitalButton(), {684, 11, 76, 26}},
        {"ANALOGUE", &p.getAnalogueButton(), {762, 11, 88, 26}},
        {"A", &p.getSlotAButton(), {864, 11, 30, 26}},
        {"B", &p.getSlotBButton(), {896, 11, 30, 26}},
        {"A > B", &p.getCopyButton(), {930, 11, 52, 26}},
        {"chain view", &p.getChainStrip(), {12, 54, 1416, 44}},
        {"spectrum", &p.getSpectrumDisplay(), {12, 106, 560, 284}},
        {"dynamics", &p.getDynamicsDisplay(), {580, 106, 440, 284}},
        {"VU", &p.getVuMeters(), {1028, 106, 330, 284}},
        {"level meters", &p.getLevelMeters(), {1366, 110, 62, 276}},
        {"page pill 0", &p.getPagePill (0), {148, 398, 130, 24}},
        {"page pill 1", &p.getPagePill (1), {284, 398, 160, 24}},
        {"Input", &p.getSection (0), {12, 398, 128, 370}},
        {"Output", &p.getSection (1), {1280, 398, 148, 370}},
        {"EQ", &p.getSection (2), {148, 430, 470, 338}},
        {"Gate", &p.getSection (3), {626, 430, 290, 338}},
        {"Compressor", &p.getSection (4), {924, 430, 348, 338}},
        {"Transient", &p.getSection (5), {148, 430, 230, 338}},
        {"De-Esser", &p.getSection (6), {386, 430, 290, 338}},
        {"Drive", &p.getSection (7), {684, 430, 300, 338}},
        {"Console", &p.getSection (8), {992, 430, 280, 338}},
    };
}

// A section's child by its caption, label or text.
juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    // Only direct children are searched, in child order, so the first match wins, and a control
    // nested inside another child is not found.
    for (auto* child : parent.getChildren())
    {
        // dynamic_cast gives nullptr for a child of another type, so each test falls through to
        // the next type; a child of none of the four types is skipped.
        if (auto* knob = dynamic_cast<Knob*> (child); knob != nullptr && knob->getLabel() == name)
            return child;
        if (auto* choice = dynamic_cast<Choice*> (child); choice != nullptr && choice->getCaption() == name)
            return child;
        if (auto* button = dynamic_cast<PillButton*> (child); button != nullptr && button->getButtonText() == name)
            return child;
        if (auto* strip = dynamic_cast<BandStrip*> (child); strip != nullptr && strip->getTitle() == name)
            return child;
    }
    // No child matched. EveryControlAtItsRectangleInsideItsSection asserts a non-null result
    // before it uses it.
    return nullptr;
}

// One row of sectionTable: an index passed to getSection, the control's name as UTF-8 bytes, and
// its rectangle relative to that section.
struct Inside
{
    int section;
    const char* name;
    juce::Rectangle<int> bounds; // section-relative
};

// Names repeat across sections ("Key", "Mix", "Thresh"), but each lookup searches only the row's
// own section, so repeats do not clash. Names are turned into juce::String with fromUTF8, so
// escaped bytes match the control's text.
const Inside sectionTable[] = {
    {0, "\xc3\x98  POLARITY", {14, 34, 100, 24}},
    {0, "Trim", {8, 64, 112, 100}},
    {0, "High-Pass", {8, 164, 112, 100}},
    {0, "Low-Pass", {8, 264, 112, 100}},
    {1, "Gain", {8, 40, 66, 143}},
    {1, "Pan", {74, 40, 66, 143}},
    {1, "Width", {8, 183, 66, 143}},
    {1, "Mix", {74, 183, 66, 143}},
    {2, "LF", {10, 32, 109, 302}},
    {2, "LMF", {123, 32, 109, 302}},
    {2, "HMF", {236, 32, 109, 302}},
    {2, "HF", {349, 32, 109, 302}},
    {3, "Mode", {12, 32, 129, 46}},
    {3, "Key", {149, 32, 129, 46}},
    {3, "Thresh", {8, 84, 91, 83}},
    {3, "Range", {99, 84, 91, 83}},
    {3, "Hyst", {190, 84, 91, 83}},
    {3, "Attack", {8, 167, 91, 83}},
    {3, "Hold", {99, 167, 91, 83}},
    {3, "Release", {190, 167, 91, 83}},
    {3, "Key HP", {8, 250, 91, 83}},
    {3, "Key LP", {99, 250, 91, 83}},
    {3, "KEY LISTEN", {194, 279, 83, 24}},
    {4, "Character", {12, 32, 158, 46}},
    {4, "Key", {178, 32, 158, 46}},
    {4, "Thresh", {8, 84, 83, 112}},
    {4, "Ratio", {91, 84, 83, 112}},
    {4, "Attack", {174, 84, 83, 112}},
    {4, "Release", {257, 84, 83, 112}},
    {4, "Knee", {8, 196, 83, 112}},
    {4, "Makeup", {91, 196, 83, 112}},
    {4, "Mix", {174, 196, 83, 112}},
    {4, "SC HPF", {257, 196, 83, 112}},
    {4, "AUTO REL", {41, 310, 100, 22}},
    {4, "AUTO GAIN", {207, 310, 100, 22}},
    {5, "Attack", {8, 38, 107, 148}},
    {5, "Sustain", {115, 38, 107, 148}},
    {5, "Speed", {8, 186, 107, 148}},
    {5, "Mix", {115, 186, 107, 148}},
    {6, "Mode", {12, 32, 129, 46}},
    {6, "LISTEN", {168, 51, 90, 24}},
    {6, "Freq", {8, 144, 91, 130}},
    {6, "Thresh", {99, 144, 91, 130}},
    {6, "Range", {190, 144, 91, 130}},
    {7, "Type", {79, 32, 142, 46}},
    {7, "Drive", {8, 84, 142, 125}},
    {7, "Tone", {150, 84, 142, 125}},
    {7, "Mix", {8, 209, 142, 125}},
    {7, "Output", {150, 209, 142, 125}},
    {8, "Console", {12, 32, 256, 46}},
    {8, "Drive", {8, 82, 88, 110}},
    {8, "Noise", {96, 82, 88, 110}},
    {8, "Channel", {184, 82, 88, 110}},
};
} // namespace

// The panel reference is initialised from editor, so editor must stay declared before it.
class PanelLayoutTest : public GuiTest
{
protected:
    StripEditor editor { processor };
    MainPanel& panel = editor.getPanel();
};

// The window opens at 0.9 of the 1440 x 780 panel: 1296 x 702. The panel itself keeps its 1440 x
// 780 logical size.
TEST_F (PanelLayoutTest, TheWindowOpensAtNineTenthsWithItsLimits)
{
    EXPECT_EQ (editor.getWidth(), 1296);
    EXPECT_EQ (editor.getHeight(), 702);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1440, 780));
    EXPECT_EQ (panel.getPage(), 0);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (&editor.getLookAndFeel(), &panel.getLookAndFeel());
    EXPECT_NE (dynamic_cast<StripLookAndFeel*> (&panel.getLookAndFeel()), nullptr);

    // What a host asks for and what it gets.
    const struct
    {
        // The limits are half the panel (720 x 390) and double it (2880 x 1560); a size in between
        // on the ratio passes unchanged.
        juce::Rectangle<int> asked, got;
    } cases[] = {
        {{0, 0, 1, 1}, {0, 0, 720, 390}},
        {{0, 0, 100000, 100000}, {0, 0, 2880, 1560}},
        {{0, 0, 1440, 780}, {0, 0, 1440, 780}},
        {{0, 0, 2880, 1560}, {0, 0, 2880, 1560}},
    };
    for (const auto& c : cases)
    {
        // setBoundsConstrained runs the request through the editor's constrainer before the bounds
        // are set.
        editor.setBoundsConstrained (c.asked);
        EXPECT_EQ (editor.getBounds(), c.got) << c.asked.toString();
    }
    // A size off the ratio keeps the ratio.
    editor.setBoundsConstrained ({0, 0, 2000, 600});
    // 2000 x 600 is off the 1440 / 780 (about 1.846) ratio. Only the ratio and the width limits
    // are checked here; the exact size is checked in the next test.
    EXPECT_NEAR ((double)editor.getWidth() / editor.getHeight(), 1440.0 / 780.0, 0.01) << editor.getBounds().toString();
    EXPECT_GE (editor.getWidth(), 720);
    EXPECT_LE (editor.getWidth(), 2880);
}

// Each case calls checkBounds directly, with the window's prior bounds and the screen, so the
// dragged edges decide which side stays fixed.
TEST_F (PanelLayoutTest, AnEdgeDragFollowsTheEdgeAndOtherRequestsFitInsideWhatWasAsked)
{
    // As a window manager's or host's drag reaches the window's constrainer: the
    // bounds asked for and the edges being dragged.
    const juce::Rectangle<int> before (100, 100, 1296, 702), screen (0, 0, 1920, 1080);
    // Bit flags, so a corner combines two of them: bottom | right is 12.
    enum Edges
    {
        none = 0,
        top = 1,
        left = 2,
        bottom = 4,
        right = 8
    };
    const struct
    {
        const char* what;
        juce::Rectangle<int> asked;
        int edges;
        juce::Rectangle<int> got;
    } cases[] = {
        {"left edge out", {-44, 100, 1440, 702}, left, {-44, 100, 1440, 780}},
        {"left edge in", {244, 100, 1152, 702}, left, {244, 100, 1152, 624}},
        {"top edge up", {100, 22, 1296, 780}, top, {100, 22, 1440, 780}},
        {"top edge down", {100, 178, 1296, 624}, top, {100, 178, 1152, 624}},
        {"right edge out", {100, 100, 1440, 702}, right, {100, 100, 1440, 780}},
        {"bottom edge out", {100, 100, 1296, 780}, bottom, {100, 100, 1440, 780}},
        {"left edge past the largest", {-5000, 100, 6396, 702}, left, {-1484, 100, 2880, 1560}},
        {"top edge past the smallest", {100, 792, 1296, 10}, top, {100, 412, 720, 390}},
        {"bottom-right corner", {100, 100, 1600, 780}, bottom | right, {100, 100, 1440, 780}},
        {"top-left corner", {0, 0, 1396, 802}, top | left, {0, 46, 1396, 756}},
        {"maximised", screen, none, {0, 0, 1920, 1040}},
        {"a host's size off the shape", {0, 0, 2000, 600}, none, {0, 0, 1107, 600}},
        {"larger than the largest", {0, 0, 100000, 100000}, none, {0, 0, 2880, 1560}},
        {"smaller than the smallest", {0, 0, 1, 1}, none, {0, 0, 720, 390}},
    };
    // checkBounds needs the editor's own constrainer; the test stops if there is none.
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    for (const auto& c : cases)
    {
        // checkBounds changes the rectangle in place, so a copy is passed. Example ("top-left
        // corner"): the bottom-right corner stays at 1396, 802. Width 1396 gives height 1396 /
        // 1.846, rounded to 756, so y = 802 - 756 = 46.
        auto bounds = c.asked;
        constrainer->checkBounds (bounds, before, screen, (c.edges & top) != 0, (c.edges & left) != 0, (c.edges & bottom) != 0,
                                  (c.edges & right) != 0);
        EXPECT_EQ (bounds.toString(), c.got.toString()) << c.what;
        // A tighter tolerance than the host test above: rounding one side to whole pixels moves
        // the ratio only slightly.
        EXPECT_NEAR ((double)bounds.getWidth() / bounds.getHeight(), 1440.0 / 780.0, 0.003) << c.what;
        // At least one side is no larger than asked. The minimum is the exception: 1 x 1 becomes
        // 720 x 390, larger on both sides.
        const bool fits = bounds.getWidth() <= c.asked.getWidth() || bounds.getHeight() <= c.asked.getHeight();
        EXPECT_TRUE (fits || bounds.getWidth() == 720) << c.what << ": larger than asked in both sides";
    }

    // The host asks through the editor: a size off the shape stays inside it.
    editor.setBoundsConstrained (screen);
    // This matches the "maximised" case: the 1920 width wins, because 1920 / 1.846 gives 1040,
    // which fits the 1080 height. The scale is 1920 / 1440, about 1.333.
    EXPECT_EQ (editor.getBounds().toString(), "0 0 1920 1040");
    EXPECT_FLOAT_EQ (editor.getScale(), 1920.0f / 1440.0f);
}

TEST_F (PanelLayoutTest, DraggingTheWindowsLeftOrTopBorderResizesItThatWay)
{
    // The border a window draws around the editor, dragged with the mouse.
    editor.setBounds (100, 100, 1296, 702);
    // The border passes each drag through the same constrainer as above, so its results must match
    // the edge cases in that table.
    juce::ResizableBorderComponent border (&editor, editor.getConstrainer());
    border.setBounds (0, 0, 1296, 702);

    // x = 2 is inside the left border. Dragging 144 px left gives width 1296 + 144 = 1440, height
    // 780, and x = 100 - 144 = -44, while the right edge stays at 1396.
    Mouse::down (border, {2.0f, 350.0f});
    Mouse::drag (border, {2.0f, 350.0f}, {-142.0f, 350.0f});
    Mouse::up (border, {2.0f, 350.0f}, {-142.0f, 350.0f});
    EXPECT_EQ (editor.getBounds().toString(), "-44 100 1440 780");

    // The border is resized to the editor's new size, so y = 2 is again inside its top edge.
    border.setBounds (0, 0, 1440, 780);
    // Dragging the top 156 px down gives height 780 - 156 = 624, width 1152 and y 100 + 156 = 256.
    // The scale is 1152 / 1440 = 0.8.
    Mouse::down (border, {700.0f, 2.0f});
    Mouse::drag (border, {700.0f, 2.0f}, {700.0f, 158.0f});
    Mouse::up (border, {700.0f, 2.0f}, {700.0f, 158.0f});
    EXPECT_EQ (editor.getBounds().toString(), "-44 256 1152 624");
    EXPECT_FLOAT_EQ (editor.getScale(), 0.8f);
}

TEST_F (PanelLayoutTest, EveryComponentAtItsRectangleOnBothPages)
{
    for (int page : {0, 1})
    {
        panel.setPage (page);
        for (const auto& row : panelTable (panel))
        {
            // Every tabled component is a direct child of the panel, so its rectangle is in panel
            // pixels.
            EXPECT_EQ (row.component->getParentComponent(), &panel) << row.what;
            EXPECT_EQ (row.component->getBounds(), row.bounds) << row.what << " on page " << page;
        }
        for (int s = 0; s < 9; ++s)
        {
            // Input and Output show on both pages, sections 2 to 4 only on page 0, and 5 to 8 only
            // on page 1. For example, s = 3 on page 1 gives false.
            const bool shown = s < 2 || (s < 5 ? page == 0 : page == 1);
            EXPECT_EQ (panel.getSection (s).isVisible(), shown) << panel.getSection (s).getTitle() << " on page " << page;
        }
        // Each page pill is toggled on exactly when its page is shown.
        EXPECT_EQ (panel.getPagePill (0).getToggleState(), page == 0);
        EXPECT_EQ (panel.getPagePill (1).getToggleState(), page == 1);
    }
    // Out-of-range pages are clamped: 7 becomes 1 and -3 becomes 0.
    panel.setPage (7);
    EXPECT_EQ (panel.getPage(), 1);
    panel.setPage (-3);
    EXPECT_EQ (panel.getPage(), 0);
}

TEST_F (PanelLayoutTest, EveryControlAtItsRectangleInsideItsSection)
{
    for (const auto& row : sectionTable)
    {
        auto& section = panel.getSection (row.section);
        // The table stores raw UTF-8 bytes, so the name is decoded before it is compared with each
        // child's text.
        auto* child = childNamed (section, juce::String::fromUTF8 (row.name));
        ASSERT_NE (child, nullptr) << section.getTitle() << ": " << row.name;
        EXPECT_EQ (child->getBounds(), row.bounds) << section.getTitle() << ": " << row.name;
    }
    // The console description fills the rest of its section.
    EXPECT_EQ (panel.getConsoleDescription().getParentComponent(), &panel.getSection (8));
    // The description sits under the Drive, Noise and Channel row, which ends at y 192, and fills
    // the section's remaining area.
    EXPECT_EQ (panel.getConsoleDescription().getBounds(), juce::Rectangle<int> (12, 198, 256, 136));

    // The bands hold Freq, Gain and Q (or Q / Slope) with a BELL pill on the outer two.
    for (int b = 0; b < 4; ++b)
    {
        // The strip's items are reached directly. Items 0 and 2 are cast to Knob without a check,
        // so the test relies on their order.
        auto& strip = panel.getBandStrip (b);
        // Exactly three items, so items[2] is the last.
        ASSERT_EQ (strip.items.size(), 3u);
        EXPECT_EQ (static_cast<Knob*> (strip.items[0])->getLabel(), "Freq");
        EXPECT_EQ (static_cast<Knob*> (strip.items[2])->getLabel(), (b == 0 || b == 3) ? "Q / Slope" : "Q");
        // Only the two outer bands (0 and 3) carry a pill; the inner two have a null pill.
        EXPECT_EQ (strip.pill != nullptr, b == 0 || b == 3);
        EXPECT_EQ (strip.getParentComponent(), &panel.getSection (2));
    }
}

TEST_F (PanelLayoutTest, EveryScaleShowsTheSameLayoutScaled)
{
    for (const double scale : {0.5, 0.9, 2.0})
    {
        // lround keeps fractional sizes exact: 1440 x 0.9 = 1296, and 780 x 0.9 = 702.
        const int width = (int)std::lround (1440 * scale);
        editor.setSize (width, (int)std::lround (780 * scale));
        // The panel keeps its logical bounds at every size, so the scale lives in a transform
        // between the editor and the panel.
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1440, 780));
        for (const auto& row : panelTable (panel))
        {
            // getLocalArea maps the component's area through that transform into editor pixels.
            // The expected value is the table rectangle times the scale, within 0.01 px.
            const auto onScreen = editor.getLocalArea (row.component, row.component->getLocalBounds().toFloat());
            const auto expected = row.bounds.toFloat() * (float)scale;
            EXPECT_NEAR (onScreen.getX(), expected.getX(), 0.01) << row.what << " at " << scale;
            EXPECT_NEAR (onScreen.getY(), expected.getY(), 0.01) << row.what << " at " << scale;
            EXPECT_NEAR (onScreen.getWidth(), expected.getWidth(), 0.01) << row.what << " at " << scale;
            EXPECT_NEAR (onScreen.getHeight(), expected.getHeight(), 0.01) << row.what << " at " << scale;
        }
        // A control inside a section is scaled with it.
        auto* ratio = childNamed (panel.getSection (4), "Ratio");
        const auto onScreen = editor.getLocalArea (ratio, ratio->getLocalBounds().toFloat());
        // Ratio sits 91 px into the compressor section at x 924: (924 + 91) x 0.5 = 507.5 at half
        // scale. Its bottom is 430 + 84 + 112 = 626 panel pixels.
        EXPECT_NEAR (onScreen.getX(), (924 + 91) * scale, 0.01);
        EXPECT_NEAR (onScreen.getBottom(), (430 + 84 + 112) * scale, 0.01);
    }
}

TEST_F (PanelLayoutTest, AbsurdWindowSizesAndExtremeParametersLeaveItUsable)
{
    // A host that ignores the limits.
    for (const auto& size : {juce::Point<int> (1, 1), juce::Point<int> (0, 0), juce::Point<int> (100000, 100000)})
    {
        editor.setSize (size.x, size.y);
        // Even 0 x 0 must give a finite, positive scale; the check is isfinite and greater than
        // zero.
        const float s = editor.getScale();
        EXPECT_TRUE (std::isfinite (s) && s > 0.0f) << size.toString();
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1440, 780));
        // A tick at each absurd size must run without failing.
        panel.timerTick();
    }
    (void)render (editor); // a 1 x 1 or too large window paints nothing or an empty image, without failing

    // Every parameter at each end of its range while the editor is open.
    for (const float end : {0.0f, 1.0f})
    {
        // setValueNotifyingHost takes normalised values, so 0 and 1 are each parameter's range
        // ends.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (end);
        panel.timerTick();
        // Page 1 for the top end, so the second page's sections are also painted with every
        // parameter at the end of its range.
        panel.setPage (end > 0.5f ? 1 : 0);
        editor.setSize (1440, 780);
        // Rendered back at 1440 x 780, so the image width is the panel width.
        const auto image = render (editor);
        EXPECT_EQ (image.getWidth(), 1440);
        EXPECT_FALSE (panel.getStatusText().isEmpty());
    }
    // This is checked only after the loop ends, with every parameter at the top of its range.
    EXPECT_TRUE (panel.getStatusText().contains ("console, ch 72")) << panel.getStatusText();
}

TEST_F (PanelLayoutTest, TooltipsOfTheTables)
{
    const auto tipOfKnob = [this] (int section, const char* name)
    { return static_cast<Knob*> (childNamed (panel.getSection (section), name))->getSlider().getTooltip(); };
    // The Trim tooltip is a fixed text, while the Gain tooltip below is built from the parameter's
    // name.
    EXPECT_EQ (tipOfKnob (0, "Trim"),
               "Input trim: aim for about 0 VU on the input meter (-18 dBFS), where the analogue console sounds as intended");
    // Built from the parameter's name (at most 64 characters) plus a double-click hint, so
    // renaming the parameter changes this text.
    EXPECT_EQ (tipOfKnob (1, "Gain"), state.getParameter ("outGain")->getName (64) + "  (double-click to reset)");
    EXPECT_EQ (tipOfKnob (4, "SC HPF"), "Side-chain high-pass: keeps the low end from driving the compressor");
    EXPECT_EQ (static_cast<Choice*> (childNamed (panel.getSection (7), "Type"))->getBox().getTooltip(),
               "Tape: soft, slightly asymmetric, rounded top. Tube: warm even harmonics. Transformer: the low end saturates first. "
               "Transistor: harder, brighter edge");
    EXPECT_EQ (static_cast<PillButton*> (childNamed (panel.getSection (3), "KEY LISTEN"))->getTooltip(),
               "Hear the filtered key signal the gate listens to");
    EXPECT_EQ (panel.getSection (8).getPowerButton()->getTooltip(), "Analogue mode (also in the header)");
    // Power buttons other than the console's read "Enable " followed by their parameter's name.
    EXPECT_EQ (panel.getSection (3).getPowerButton()->getTooltip(), "Enable " + state.getParameter ("gateOn")->getName (64));
    EXPECT_EQ (panel.getPresetBox().getTooltip(), "Factory and user presets");
    EXPECT_EQ (panel.getCopyButton().getTooltip(), "Copy the current slot to the other one");
    EXPECT_TRUE (panel.getVuMeters().getTooltip().startsWith ("VU meters: input (after the trim) and output."));
}

TEST_F (PanelLayoutTest, RendersBothPagesWhole)
{
    for (int page : {0, 1})
    {
        panel.setPage (page);
        // Three ticks let the meters and displays take the live state before the paint.
        for (int i = 0; i < 3; ++i)
            panel.timerTick();
        const auto image = render (editor);
        // The render is at the window's opening size, not at the 1440 x 780 panel size.
        ASSERT_EQ (image.getWidth(), 1296);
        ASSERT_EQ (image.getHeight(), 702);
        // The page image is saved as "page0" or "page1", for inspection.
        save (image, "page" + juce::String (page));
        // The header band and the sections are painted: no transparent pixel in the window.
        EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() < 255; }), 0);
    }
}

} // namespace orvane::test
