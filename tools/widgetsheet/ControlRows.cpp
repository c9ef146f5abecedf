/*
 * Builds the control rows of the widget sheet, all bound to the one processor's parameter state.
 * The parameters are set first, and each row then adds newly made controls with a caption and a
 * size. Controls that bind the same id therefore show the same value. A SampleSection owns the
 * controls placed in it, even when they are parented to a child band strip. The band strips made
 * by bandStrip leave their knobs with the sheet instead. LookAndFeelPart paints single
 * look-and-feel drawings, such as a tooltip and a menu background, as plain components.
 */
#include "ControlRows.h"

#include "look/BandStrip.h"
#include "look/Choice.h"
#include "look/Knob.h"
#include "look/LayoutGrid.h"
#include "look/Palette.h"
#include "look/ParamPill.h"
#include "look/PillButton.h"
#include "look/PowerButton.h"
#include "look/Section.h"
#include "look/StripLookAndFeel.h"

namespace orvane
{

namespace
{
using State = juce::AudioProcessorValueTreeState;

// The id has to name a parameter. The value is in the parameter's own units and is converted
// through its range.
void setPlain (State& state, const char* id, float plain)
{
    auto* parameter = state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A section that owns the controls shown in it (the panel keeps them elsewhere).
class SampleSection : public Section
{
public:
    using Section::Section;

    // The owned list keeps the widget alive as long as the section lives, while parent decides
    // where it shows. In eqSection, for example, the knobs are owned by the section but are
    // children of a band strip. The cast recovers the type just pushed.
    template <typename Widget, typename... Args> Widget* make (juce::Component& parent, Args&&... args)
    {
        owned.push_back (std::make_unique<Widget> (std::forward<Args> (args)...));
        auto* widget = static_cast<Widget*> (owned.back().get());
        parent.addAndMakeVisible (widget);
        return widget;
    }

    // The panel's dimming of a switched-off section.
    void dimWithPower()
    {
        // Only knobs, choices, band strips and labels that are direct children drop to half alpha
        // when the section is off. Any other child keeps its alpha.
        onPowerChanged = [this]
        {
            for (auto* child : getChildren())
                if (dynamic_cast<Knob*> (child) != nullptr || dynamic_cast<Choice*> (child) != nullptr ||
                    dynamic_cast<BandStrip*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr)
                    child->setAlpha (isPoweredOn() ? 1.0f : 0.5f);
            repaint();
        };
        // Called once straight away, so the first paint already matches the power parameter. The
        // de-esser, with dsOn set to 0, starts dimmed.
        onPowerChanged();
    }

    std::vector<std::unique_ptr<juce::Component>> owned;
};

std::unique_ptr<SampleSection> transientSection (State& state)
{
    auto section = std::make_unique<SampleSection> ("Transient", &state, "trOn", Palette::sky);
    section->setSize (230, 338);
    std::vector<juce::Component*> knobs{
        section->make<Knob> (*section, state, "trAttack", "Attack", Palette::sky, true),
        section->make<Knob> (*section, state, "trSustain", "Sustain", Palette::sky, true),
        section->make<Knob> (*section, state, "trSpeed", "Speed", Palette::sky, false),
        section->make<Knob> (*section, state, "trMix", "Mix", Palette::sky, false),
    };
    // The four knobs are laid out in two columns inside the given area.
    layoutGrid (knobs, 2, {8, 38, 214, 296});
    section->dimWithPower();
    return section;
}

std::unique_ptr<SampleSection> deEsserSection (State& state)
{
    auto section = std::make_unique<SampleSection> ("De-Esser", &state, "dsOn", Palette::pink);
    section->setSize (290, 338);
    section->make<Choice> (*section, state, "dsMode", "Mode")->setBounds (12, 32, 129, 46);
    section->make<ParamPill> (*section, state, "dsListen", "LISTEN", Palette::yellow)->setBounds (168, 51, 90, 24);
    std::vector<juce::Component*> knobs{
        section->make<Knob> (*section, state, "dsFreq", "Freq", Palette::pink, false),
        section->make<Knob> (*section, state, "dsThr", "Thresh", Palette::orange, false),
        section->make<Knob> (*section, state, "dsRange", "Range", Palette::pink, false),
    };
    layoutGrid (knobs, 3, {8, 144, 274, 130});
    section->dimWithPower();
    return section;
}

std::unique_ptr<SampleSection> outputSection (State& state)
{
    // A null state and an empty id give the section no power button. For that reason dimWithPower
    // is not called here.
    auto section = std::make_unique<SampleSection> ("Output", nullptr, "", Palette::aqua);
    section->setSize (148, 370);
    std::vector<juce::Component*> knobs{
        section->make<Knob> (*section, state, "outGain", "Gain", Palette::aqua, true),
        section->make<Knob> (*section, state, "pan", "Pan", Palette::aqua, true),
        section->make<Knob> (*section, state, "width", "Width", Palette::aqua, false),
        section->make<Knob> (*section, state, "mix", "Mix", Palette::aqua, false),
    };
    layoutGrid (knobs, 2, {8, 40, 132, 286});
    return section;
}

std::unique_ptr<SampleSection> eqSection (State& state)
{
    auto section = std::make_unique<SampleSection> ("EQ", &state, "eqOn", Palette::orange);
    section->setSize (470, 338);
    struct Band
    {
        const char *title, *freq, *gain, *q, *qLabel, *bell;
    };
    // Only LF and HF have a bell switch. A null bell leaves that strip without a pill.
    const Band bands[] = {
        {"LF", "eq1Freq", "eq1Gain", "eq1Q", "Q / Slope", "eqLfBell"},
        {"LMF", "eq2Freq", "eq2Gain", "eq2Q", "Q", nullptr},
        {"HMF", "eq3Freq", "eq3Gain", "eq3Q", "Q", nullptr},
        {"HF", "eq4Freq", "eq4Gain", "eq4Q", "Q / Slope", "eqHfBell"},
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto& b = bands[i];
        auto* strip = section->make<BandStrip> (*section, b.title, Palette::orange);
        // The knobs are parented to the strip, so they sit inside it, but the section still owns
        // them.
        strip->items = {section->make<Knob> (*strip, state, b.freq, "Freq", Palette::orange, false),
                        section->make<Knob> (*strip, state, b.gain, "Gain", Palette::orange, true),
                        section->make<Knob> (*strip, state, b.q, b.qLabel, Palette::orange, false)};
        if (b.bell != nullptr)
            strip->pill = section->make<ParamPill> (*strip, state, b.bell, "BELL", Palette::orange);
        // The strips are 109 px wide on a 113 px pitch, which leaves 4 px between them. The first
        // starts at x = 10 and the fourth at 349, ending at 458 inside the 470 px section.
        strip->setBounds (8 + 113 * i + 2, 32, 109, 302);
    }
    section->dimWithPower();
    return section;
}

// The sheet keeps the knobs and the pill for its own lifetime, and the strip only points to them.
// The strip itself goes to the caller.
std::unique_ptr<BandStrip> bandStrip (WidgetSheet& sheet, State& state, const char* title, const char* prefix, const char* qLabel,
                                      const char* bell)
{
    auto strip = std::make_unique<BandStrip> (title, Palette::orange);
    const juce::String p (prefix);
    strip->items = {&sheet.keep (std::make_unique<Knob> (state, p + "Freq", "Freq", Palette::orange, false)),
                    &sheet.keep (std::make_unique<Knob> (state, p + "Gain", "Gain", Palette::orange, true)),
                    &sheet.keep (std::make_unique<Knob> (state, p + "Q", qLabel, Palette::orange, false))};
    if (bell != nullptr)
        strip->pill = &sheet.keep (std::make_unique<ParamPill> (state, bell, "BELL", Palette::orange));
    for (auto* item : strip->items)
        strip->addAndMakeVisible (item);
    if (strip->pill != nullptr)
        strip->addAndMakeVisible (strip->pill);
    return strip;
}
// Paints one part of the look and feel through a function (tooltips and popup
// menus are otherwise only seen in windows of their own).
class LookAndFeelPart : public juce::Component
{
public:
    explicit LookAndFeelPart (std::function<void (juce::Graphics&, StripLookAndFeel&, int, int)> paintPart) : part (std::move (paintPart))
    {
    }

    void paint (juce::Graphics& g) override
    {
        // Paints nothing unless the look and feel in effect is a StripLookAndFeel. Here that is
        // the one the sheet sets, which JUCE hands down to children that have none of their own.
        if (auto* strip = dynamic_cast<StripLookAndFeel*> (&getLookAndFeel()))
            part (g, *strip, getWidth(), getHeight());
    }

private:
    std::function<void (juce::Graphics&, StripLookAndFeel&, int, int)> part;
};

// A plain JUCE slider with a 0 to 1 range and no text box. Its value is set without notifying
// listeners.
std::unique_ptr<juce::Slider> linearSlider (double value, bool enabled)
{
    auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider->setRange (0.0, 1.0);
    slider->setValue (value, juce::dontSendNotification);
    slider->setEnabled (enabled);
    return slider;
}
} // namespace

void addControlRows (WidgetSheet& sheet, StripProcessor& processor)
{
    auto& state = processor.parameters;

    // The states shown below.
    setPlain (state, "compMix", 0.0f);
    setPlain (state, "width", 100.0f);
    setPlain (state, "drvMix", 100.0f);
    setPlain (state, "trAttack", -100.0f);
    setPlain (state, "pan", 0.0f);
    setPlain (state, "trSustain", 100.0f);
    setPlain (state, "drvTone", 60.0f);
    setPlain (state, "channel", 12.0f);
    setPlain (state, "inGain", 6.0f);
    setPlain (state, "compChar", 1.0f);
    setPlain (state, "compAutoRel", 1.0f);
    setPlain (state, "trOn", 1.0f);
    setPlain (state, "dsOn", 0.0f);
    setPlain (state, "eqLfBell", 1.0f);
    setPlain (state, "eq1Gain", 4.5f);
    setPlain (state, "eq3Gain", -3.0f);
    setPlain (state, "eq4Freq", 12000.0f);

    {
        auto& row = sheet.addRow ("Knobs (91 x 83 unless noted)");
        // Sizes default to 91 × 83. The Knob is returned, so a caller can change it further, for
        // example by disabling it.
        const auto knob = [&] (const char* caption, const char* id, const char* label, juce::Colour accent, bool bipolar, int w = 91,
                               int h = 83) -> Knob&
        { return row.add (caption, std::make_unique<Knob> (state, id, label, accent, bipolar), w, h); };
        knob ("unipolar, minimum", "compMix", "Mix", Palette::rose, false);
        knob ("unipolar, centre", "width", "Width", Palette::aqua, false);
        knob ("unipolar, maximum", "drvMix", "Mix", Palette::yellow, false);
        knob ("bipolar, minimum", "trAttack", "Attack", Palette::sky, true);
        knob ("bipolar, centre", "pan", "Pan", Palette::aqua, true);
        knob ("bipolar, maximum", "trSustain", "Sustain", Palette::sky, true);
        // gateRange is not set above, so this knob shows that parameter's current value.
        knob ("disabled", "gateRange", "Range", Palette::aqua, false).setEnabled (false);
        knob ("disabled, bipolar", "drvTone", "Tone", Palette::yellow, true).setEnabled (false);
        knob ("tiny 40 x 60: no cap", "eq2Q", "Q", Palette::orange, false, 40, 60);
        knob ("80 x 34: texts only", "channel", "Channel", Palette::gold, false, 80, 34);
        knob ("44 wide: label squeezed", "compMakeup", "Auto Gain", Palette::aqua, true, 44, 83);
        knob ("112 x 100", "inGain", "Trim", Palette::aqua, true, 112, 100);
        // The id names no parameter, so this knob appears unbound.
        knob ("unbound", "noSuchParameter", "Unbound", Palette::aqua, false);
    }
    {
        auto& row = sheet.addRow ("Choices");
        row.add ("with caption", std::make_unique<Choice> (state, "compChar", "Character"), 158, 46);
        row.add ("no caption", std::make_unique<Choice> (state, "consoleType", ""), 158, 46);
        row.add ("disabled", std::make_unique<Choice> (state, "gateMode", "Mode"), 129, 46).setEnabled (false);
        // gateThr is not a choice parameter, so this Choice has no items to show.
        row.add ("not a choice: no items", std::make_unique<Choice> (state, "gateThr", "Thresh"), 129, 46);
    }
    {
        auto& row = sheet.addRow ("Pills");
        row.add ("unlit", std::make_unique<PillButton> ("SAVE", Palette::aqua), 48, 26);
        row.add ("lit", std::make_unique<PillButton> ("DIGITAL", Palette::aqua), 76, 26).setToggleState (true, juce::dontSendNotification);
        row.add ("lit, gold", std::make_unique<PillButton> ("ANALOGUE", Palette::gold), 88, 26)
            .setToggleState (true, juce::dontSendNotification);
        // setState forces the hover or pressed look, so it can be painted without a real mouse.
        row.add ("unlit, mouse over", std::make_unique<PillButton> ("A", Palette::yellow), 30, 26).setState (juce::Button::buttonOver);
        auto& litOver = row.add ("lit, mouse over", std::make_unique<PillButton> ("B", Palette::yellow), 30, 26);
        litOver.setToggleState (true, juce::dontSendNotification);
        litOver.setState (juce::Button::buttonOver);
        row.add ("pressed", std::make_unique<PillButton> ("A > B", Palette::yellow), 52, 26).setState (juce::Button::buttonDown);
        row.add ("disabled", std::make_unique<PillButton> ("ASSIST", Palette::violet), 104, 26).setEnabled (false);
        row.add ("parameter on", std::make_unique<ParamPill> (state, "compAutoRel", "AUTO REL", Palette::rose), 100, 22);
        row.add ("parameter off", std::make_unique<ParamPill> (state, "compAutoGain", "AUTO GAIN", Palette::aqua), 100, 22);
    }
    {
        auto& row = sheet.addRow ("Power buttons");
        // Power buttons are square. side sets both dimensions, with the accent and toggle state
        // applied after the button is added to the row.
        const auto power = [&] (const char* caption, juce::Colour accent, bool on, int side) -> PowerButton&
        {
            auto& button = row.add (caption, std::make_unique<PowerButton>(), side, side);
            button.setAccent (accent);
            button.setToggleState (on, juce::dontSendNotification);
            return button;
        };
        power ("off", Palette::rose, false, 18);
        power ("on", Palette::rose, true, 18);
        power ("off, mouse over", Palette::aqua, false, 18).setState (juce::Button::buttonOver);
        power ("on, pressed", Palette::aqua, true, 18).setState (juce::Button::buttonDown);
        power ("off, 36 x 36", Palette::gold, false, 36);
        power ("on, 36 x 36", Palette::gold, true, 36);
    }
    {
        auto& row = sheet.addRow ("Sections");
        row.add ("on, with screws (230 x 338)", transientSection (state), 230, 338);
        row.add ("off: dimmed", deEsserSection (state), 290, 338);
        row.add ("no power button", outputSection (state), 148, 370);
        // A bare Section with no controls. Its highlight is set to 1 to show the flash at full
        // strength.
        auto& flashed =
            row.add ("150 high: no screws; flashed", std::make_unique<Section> ("Drive", &state, "drvOn", Palette::yellow), 300, 150);
        flashed.setHighlight (1.0f);
        row.add ("EQ, on (470 x 338)", eqSection (state), 470, 338);
    }
    {
        auto& row = sheet.addRow ("Look and feel: tooltip, popup menu, linear slider");
        row.add ("tooltip",
                 std::make_unique<LookAndFeelPart> (
                     [] (juce::Graphics& g, StripLookAndFeel& lf, int w, int h)
                     { lf.drawTooltip (g, "Hysteresis: the gate closes this much below the threshold, so it does not chatter", w, h); }),
                 300, 42);
        row.add ("popup menu background",
                 std::make_unique<LookAndFeelPart> (
                     [] (juce::Graphics& g, StripLookAndFeel& lf, int w, int h)
                     {
                         // The background is painted first, then two entries are drawn by hand in
                         // 22 px rows with the menu font.
                         lf.drawPopupMenuBackground (g, w, h);
                         g.setColour (Palette::text);
                         g.setFont (lf.getPopupMenuFont());
                         g.drawText ("VCA", 12, 6, w - 24, 22, juce::Justification::centredLeft);
                         g.drawText ("FET", 12, 28, w - 24, 22, juce::Justification::centredLeft);
                     }),
                 120, 56);
        row.add ("horizontal slider", linearSlider (0.62, true), 160, 24);
        row.add ("horizontal slider, disabled", linearSlider (0.3, false), 160, 24);
    }
    {
        auto& row = sheet.addRow ("EQ band strips (109 x 302)");
        // eqLfBell was set to 1 above, so its pill is lit. eqHfBell keeps its current value.
        row.add ("Bell (pill lit)", bandStrip (sheet, state, "LF", "eq1", "Q / Slope", "eqLfBell"), 109, 302);
        row.add ("Shelf (pill unlit)", bandStrip (sheet, state, "HF", "eq4", "Q / Slope", "eqHfBell"), 109, 302);
        row.add ("no pill", bandStrip (sheet, state, "HMF", "eq3", "Q", nullptr), 109, 302);
    }
}

} // namespace orvane
