/*
 * Draws the processing chain as a row of cards: INPUT, then one card per module in the processor's
 * order, then OUTPUT, each with a power lamp, a label and a status line built from parameters and
 * live levels. A click on a card's lamp flips its power parameter, a click elsewhere reports the
 * card's page and id through onStageClicked, and a sideways drag moves a module card and writes
 * the new order to the processor. refreshFromProcessor rebuilds the cards when the order has
 * changed and repaints only the cards or status lines whose content differs from what it recorded
 * in shown on its previous call. paint keeps the backdrop, card bodies and faces in the cached
 * layer cards, and draws status text and any pressed card over it on every paint.
 */
#include "ChainStrip.h"

#include "look/Drawing.h"
#include "look/Palette.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvane
{

namespace
{
// An accent colour and the editor page handed to onStageClicked; page -1 marks no page.
struct ModuleLook
{
    juce::Colour colour;
    int page;
};

// Indexed by ModuleId: the accent colour and the editor page of each module.
const ModuleLook& moduleLook (int module) noexcept
{
    // Indexed by the int value of ModuleId, so its rows must follow that enum's order.
    static const ModuleLook table[numModules] = {
        {Palette::aqua, 0},   // Gate
        {Palette::sky, 1},    // Transient
        {Palette::rose, 0},   // Comp
        {Palette::orange, 0}, // Eq
        {Palette::pink, 1},   // DeEss
        {Palette::yellow, 1}, // Drive
    };
    static const ModuleLook none{Palette::textDim, -1};
    return juce::isPositiveAndBelow (module, numModules) ? table[module] : none;
}

// Fails on any id out of range or seen twice; an order of numModules ids that passes therefore
// holds each module exactly once.
bool isPermutation (const ModuleOrder& order) noexcept
{
    bool seen[numModules] = {};
    for (const auto id : order)
    {
        const int m = (int)id;
        if (!juce::isPositiveAndBelow (m, numModules) || seen[m])
            return false;
        seen[m] = true;
    }
    return true;
}

// A short line of ASCII text built without the heap; one juce::String at the end.
class Line
{
public:
    // Copies up to the 63-character capacity and drops the rest; buffer has one more byte, so the
    // terminator always fits. A null text adds nothing.
    Line& operator<< (const char* text) noexcept
    {
        while (text != nullptr && *text != 0 && length < capacity)
            buffer[length++] = *text++;
        buffer[length] = 0;
        return *this;
    }

    Line& integer (long value) noexcept
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // Negated in unsigned arithmetic, so the smallest long has a magnitude too and no signed
        // overflow occurs.
        unsigned long magnitude = negative ? 0ul - (unsigned long)value : (unsigned long)value;
        do
        {
            // Digits come out least significant first and are written back in reverse: -45 gives
            // '5', '4', then "-45".
            digits[n++] = (char)('0' + (int)(magnitude % 10));
            magnitude /= 10;
        } while (magnitude > 0 && n < 23);
        if (negative)
            *this << "-";
        while (n > 0 && length < capacity)
            buffer[length++] = digits[--n];
        buffer[length] = 0;
        return *this;
    }

    // The value with one decimal and a dot whatever the locale; a value that
    // rounds to zero prints as "0.0", never "-0.0".
    Line& oneDecimal (float value) noexcept
    {
        // Rounded to tenths before the sign is chosen: -0.04 gives 0 tenths and prints "0.0",
        // -1.26 gives -13 and prints "-1.3".
        const long tenths = std::lround ((double)value * 10.0);
        if (tenths < 0)
            *this << "-";
        const long magnitude = std::labs (tenths);
        integer (magnitude / 10);
        *this << ".";
        return integer (magnitude % 10);
    }

    juce::String toString() const { return juce::String (buffer); }
    const char* text() const noexcept { return buffer; }

private:
    static constexpr int capacity = 63;
    char buffer[capacity + 1] = {};
    int length = 0;
};

// Levels from the audio thread are shown as they come, within reason: a value
// that is not a number shows as 0, an infinite or absurd one is held at the
// edge of what four digits can show.
float displayable (float value) noexcept
{
    return std::isnan (value) ? 0.0f : juce::jlimit (-999.9f, 999.9f, value);
}

void appendGain (Line& line, float db) noexcept
{
    db = displayable (db);
    // A plus only when the value will not print as 0.0: 3 gives "+3.0 dB", 0.04 gives "0.0 dB".
    if (db > 0.05f)
        line << "+";
    line.oneDecimal (db) << " dB";
}

void appendReduction (Line& line, float db) noexcept
{
    db = displayable (db);
    // The magnitude is printed, and a minus is added only for a positive reduction: 6.2 gives
    // "-6.2 dB".
    if (db > 0.05f)
        line << "-";
    line.oneDecimal (std::abs (db)) << " dB";
}

int choiceIndex (float raw, int count) noexcept
{
    // Rounded and clamped to the choices; a non-finite value picks the first. For example, 2.6
    // with two choices gives 1.
    return std::isfinite (raw) ? juce::jlimit (0, count - 1, (int)std::lround (raw)) : 0;
}

// How far outside a module card's edges, in pixels, a drag still counts as over it; also how far
// the drop marker sits outside the target card.
constexpr float dropCatchment = 6.0f;

// Where a card shows its status line, for the card drawn at x.
juce::Rectangle<float> statusArea (const ChainStage& stage, float x) noexcept
{
    const auto& b = stage.bounds;
    // Sits below a 22 px header with 6 px side margins; x is taken apart from bounds so that a
    // dragged card's status follows the mouse.
    return {x + 6.0f, b.getY() + 22.0f, juce::jmax (0.0f, b.getWidth() - 12.0f), juce::jmax (0.0f, b.getHeight() - 28.0f)};
}
} // namespace

juce::Colour moduleColour (int module) noexcept
{
    return moduleLook (module).colour;
}

int pageOfModule (int module) noexcept
{
    return moduleLook (module).page;
}

//==============================================================================
ChainStrip::ChainStrip (StripProcessor& p)
    : processor (p), state (p.parameters), cachedOrder (readProcessorOrder()), labelFont (makeTextFont (11.0f, true)),
      statusFont (makeTextFont (10.0f))
{
    rebuildStages();
    setTooltip ("Click a stage to edit it, click its dot to switch it on/off, drag the modules to change their order");
}

ChainStrip::~ChainStrip() = default;

ModuleOrder ChainStrip::readProcessorOrder() const noexcept
{
    const auto order = processor.getModuleOrder();
    // A broken order from the processor falls back to the default, so each module appears on
    // exactly one card.
    return isPermutation (order) ? order : defaultOrder();
}

void ChainStrip::rebuildStages()
{
    stages.clear();
    stages.reserve (numStages);

    ChainStage input;
    input.stageId = "input";
    input.label = "INPUT";
    input.colour = Palette::textDim;
    stages.push_back (input);

    for (const auto id : cachedOrder)
    {
        const int m = (int)id;
        ChainStage stage;
        stage.stageId = "m" + juce::String (m);
        stage.label = moduleName (id);
        stage.powerParamId = moduleSwitchId (id);
        stage.colour = moduleColour (m);
        stage.page = pageOfModule (m);
        stage.module = m;
        stages.push_back (stage);
    }

    ChainStage output;
    output.stageId = "output";
    output.label = "OUTPUT";
    output.colour = Palette::textDim;
    stages.push_back (output);

    // Laid out at once, so the new cards have bounds before the next paint or hit test.
    layoutStages();
}

void ChainStrip::layoutStages()
{
    const int n = (int)stages.size();
    if (n == 0)
        return;
    const float width = (float)getWidth();
    const float height = (float)getHeight();
    // Equal widths with cardGap between neighbours: eight stages on 800 px with a 4 px gap give
    // (800 - 28) / 8 = 96.5 px each.
    const float cardWidth = (width - (float)(n - 1) * cardGap) / (float)n;
    for (int i = 0; i < n; ++i)
        stages[(size_t)i].bounds = {(float)i * (cardWidth + cardGap), 0.0f, cardWidth, height};
}

void ChainStrip::resized()
{
    layoutStages();
}

void ChainStrip::setBackdrop (Backdrop paintBackdrop)
{
    backdrop = std::move (paintBackdrop);
    // Opaque only when a backdrop is set; without one, the parent shows through.
    cards.setOpaque (backdrop != nullptr);
    setOpaque (backdrop != nullptr);
    repaint();
}

void ChainStrip::refreshFromProcessor()
{
    const auto order = readProcessorOrder();
    // Never rebuilt under the user's hand: a pressed card keeps the order it was pressed in.
    if (order != cachedOrder && pressedIndex < 0)
    {
        // The copied order is rebuilt into cards and every record in shown is marked stale, so
        // each card is repainted below.
        cachedOrder = order;
        rebuildStages();
        for (auto& s : shown)
            s.valid = false;
    }

    // Capped at numStages, which bounds the indices used into shown.
    const int n = juce::jmin ((int)stages.size(), numStages);
    // While a card is held, the per-card checks are skipped and the whole strip repaints; the
    // stale records then make the first call after release repaint every card.
    if (juce::isPositiveAndBelow (pressedIndex, n))
    {
        // A held card may be anywhere along the strip: all of it, as the mouse does.
        for (auto& s : shown)
            s.valid = false;
        repaint();
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto& stage = stages[(size_t)i];
        auto& s = shown[(size_t)i];
        const bool on = isOn (stage);
        StatusChars status;
        writeStatus (stage, status);

        const auto& b = stage.bounds;
        // A whole card repaints when first seen or when its power changes; otherwise only its
        // status line repaints, and only while on, since an off card shows a fixed "off".
        if (!s.valid || on != s.on)
            repaint (b.expanded (2.0f).getSmallestIntegerContainer());
        else if (on && status != s.status)
            repaint (statusArea (stage, b.getX()).expanded (1.0f).getSmallestIntegerContainer());
        s.status = status;
        s.on = on;
        s.valid = true;
    }
}

//==============================================================================
float ChainStrip::rawValue (int parameterIndex) const noexcept
{
    const auto* value = processor.rawValues[(size_t)parameterIndex];
    return value != nullptr ? value->load() : 0.0f;
}

juce::String ChainStrip::gainText (float db)
{
    Line line;
    appendGain (line, db);
    return line.toString();
}

juce::String ChainStrip::reductionText (float db)
{
    Line line;
    appendReduction (line, db);
    return line.toString();
}

juce::String ChainStrip::statusText (const ChainStage& stage) const
{
    StatusChars chars;
    writeStatus (stage, chars);
    return juce::String (chars.data());
}

void ChainStrip::writeStatus (const ChainStage& stage, StatusChars& out) const noexcept
{
    const auto& levels = processor.liveLevels;
    Line line;

    if (stage.stageId == "input")
    {
        appendGain (line, rawValue (ParamIndex::inGain));
        const float hpf = rawValue (ParamIndex::hpf);
        // The frequency is rounded to a whole number: 80.4 shows as "  HP 80".
        if (hpf > 16.5f) // the high-pass is in use
            (line << "  HP ").integer (std::lround (displayable (hpf)));
    }
    else if (stage.stageId == "output")
    {
        appendGain (line, rawValue (ParamIndex::outGain));
        if (choiceIndex (rawValue (ParamIndex::mode), 2) == 1)
            line << "  ANA";
    }
    else
    {
        switch (stage.module)
        {
            case (int)ModuleId::Gate:
                if (levels.gateOpen.load())
                    line << "open";
                else
                    appendReduction (line, levels.gateGrDb.load());
                break;
            case (int)ModuleId::Transient:
                appendGain (line, levels.transientDb.load());
                break;
            case (int)ModuleId::Comp:
            {
                const auto& names = compCharChoices();
                // The choice index is clamped to names.size(), so an out-of-range parameter never
                // reads past the list.
                line << names[choiceIndex (rawValue (ParamIndex::compChar), names.size())].toRawUTF8() << "  ";
                appendReduction (line, levels.compGrDb.load());
                break;
            }
            case (int)ModuleId::Eq:
            {
                if (levels.eqKeying.load())
                {
                    line << "-> KEY";
                    break;
                }
                int bands = 0;
                // Counts bands whose gain is more than 0.05 from zero: gains of 4, 0, 0.02 and -3
                // give "2 bands".
                for (const int gain :
                     {(int)ParamIndex::eq1Gain, (int)ParamIndex::eq2Gain, (int)ParamIndex::eq3Gain, (int)ParamIndex::eq4Gain})
                    if (std::abs (rawValue (gain)) > 0.05f)
                        ++bands;
                line.integer (bands) << (bands == 1 ? " band" : " bands");
                break;
            }
            case (int)ModuleId::DeEss:
                appendReduction (line, levels.deEssGrDb.load());
                break;
            case (int)ModuleId::Drive:
            {
                const auto& names = drvTypeChoices();
                line << names[choiceIndex (rawValue (ParamIndex::drvType), names.size())].toRawUTF8();
                break;
            }
            default:
                break;
        }
    }

    const char* text = line.text();
    size_t i = 0;
    // At most out.size() - 1 characters are copied and the rest zero-filled, so out always ends in
    // a terminator and two outputs compare equal exactly when their text does.
    for (; i + 1 < out.size() && text[i] != 0; ++i)
        out[i] = text[i];
    std::fill (out.begin() + (std::ptrdiff_t)i, out.end(), 0);
}

//==============================================================================
bool ChainStrip::isModuleStage (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int)stages.size()) && stages[(size_t)index].module >= 0;
}

int ChainStrip::stageAt (juce::Point<float> p, bool lastMatch) const noexcept
{
    int found = -1;
    for (int i = 0; i < (int)stages.size(); ++i)
    {
        const auto& b = stages[(size_t)i].bounds;
        // Half-open bounds: a point on a card's right edge is outside it, and a point in a gap
        // hits nothing, leaving -1.
        if (p.x >= b.getX() && p.y >= b.getY() && p.x < b.getX() + b.getWidth() && p.y < b.getY() + b.getHeight())
        {
            found = i;
            if (!lastMatch)
                break;
        }
    }
    return found;
}

bool ChainStrip::isOn (const ChainStage& stage) const
{
    // A stage without a power parameter, or whose parameter is not found, counts as on.
    if (stage.powerParamId.isEmpty())
        return true;
    const auto* value = state.getRawParameterValue (stage.powerParamId);
    return value == nullptr || value->load() > 0.5f;
}

void ChainStrip::mouseMove (const juce::MouseEvent& e)
{
    const int index = stageAt (e.position, true);
    // Repaints only when the hovered card changes; module cards get the drag cursor, anything else
    // the pointing hand.
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    setMouseCursor (isModuleStage (index) ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor);
    repaint();
}

void ChainStrip::mouseExit (const juce::MouseEvent&)
{
    // Otherwise the last card touched stays lit after the mouse has left the strip.
    if (hoverIndex < 0)
        return;
    hoverIndex = -1;
    repaint();
}

void ChainStrip::mouseDown (const juce::MouseEvent& e)
{
    // Each press starts from no pressed card, no drop target and no drag, even when it lands
    // outside every card.
    pressedIndex = dropIndex = -1;
    dragging = false;

    const auto p = e.position;
    const int index = stageAt (p, false);
    if (index < 0)
        return;

    const auto& stage = stages[(size_t)index];
    const auto& b = stage.bounds;
    // The lamp's bounds grown by 4 px on every side, so a small lamp is easy to hit.
    const auto lamp = juce::Rectangle<float> (b.getX() + 7.0f, b.getY() + 8.0f, 11.0f, 11.0f).expanded (4.0f);
    const bool onLamp = p.x >= lamp.getX() && p.y >= lamp.getY() && p.x < lamp.getRight() && p.y < lamp.getBottom();
    if (stage.powerParamId.isNotEmpty() && onLamp)
    {
        // The lamp switches its module; the press goes no further (no click, no drag).
        if (auto* parameter = state.getParameter (stage.powerParamId))
        {
            // The change is wrapped in one gesture, so the host sees a single toggle from on to
            // off or back.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
            parameter->endChangeGesture();
            repaint();
        }
        return;
    }

    pressedIndex = index;
    // Records where in the card the mouse grabbed it: pressing at 130 on a card starting at 100
    // gives 30, and the card is then drawn at dragX - 30 so it does not jump.
    grabOffset = p.x - b.getX();
    dragX = p.x;
    repaint();
}

void ChainStrip::mouseDrag (const juce::MouseEvent& e)
{
    // Only modules move: INPUT and OUTPUT stay where they are.
    if (!isModuleStage (pressedIndex))
        return;
    const float x = e.position.x;
    if (!std::isfinite (x))
        return;

    if (!dragging)
    {
        // Sideways only: a vertical wobble while clicking never starts a drag.
        const int distance = (int)std::lround (x - e.mouseDownPosition.x);
        if (std::abs (distance) < dragThreshold)
            return;
    }

    dragging = true;
    dragX = x;
    // Recomputed on each move from the module cards alone.
    dropIndex = -1;

    int firstModule = -1;
    int lastModule = -1;
    for (int i = 0; i < (int)stages.size(); ++i)
    {
        if (!isModuleStage (i))
            continue;
        if (firstModule < 0)
            firstModule = i;
        lastModule = i;
        // The last match wins, so a shared boundary goes to the right-hand card.
        const auto& b = stages[(size_t)i].bounds;
        if (x >= b.getX() - dropCatchment && x <= b.getX() + b.getWidth() + dropCatchment)
            dropIndex = i;
    }

    if (dropIndex < 0 && firstModule >= 0)
        dropIndex = stages[(size_t)firstModule].bounds.getX() > x ? firstModule : lastModule;

    repaint();
}

void ChainStrip::mouseUp (const juce::MouseEvent&)
{
    const int pressed = pressedIndex;
    const int drop = dropIndex;
    const bool dragged = dragging;
    // State is cleared before the callbacks run, so they and the next refresh see no card held.
    pressedIndex = dropIndex = -1;
    dragging = false;
    repaint();

    if (!juce::isPositiveAndBelow (pressed, (int)stages.size()))
        return;

    if (!dragged)
    {
        const auto& stage = stages[(size_t)pressed];
        // Copied so that the values survive if the callback leads to the cards being rebuilt.
        const int page = stage.page;
        const auto stageId = stage.stageId;
        if (onStageClicked)
            onStageClicked (page, stageId);
        return;
    }

    if (!isModuleStage (drop) || drop == pressed)
        return;

    // Index of the first module card, so that from and to become positions in cachedOrder.
    int firstModule = 0;
    while (!isModuleStage (firstModule))
        ++firstModule;
    const int from = pressed - firstModule;
    const int to = drop - firstModule;
    if (!juce::isPositiveAndBelow (from, numModules) || !juce::isPositiveAndBelow (to, numModules))
        return;

    // One removal and one insertion on a copy of a permutation: still a permutation.
    auto order = cachedOrder;
    const auto begin = order.begin();
    // Moves one entry: with order A B C D, from 1 to 3 gives A C D B, and from 3 to 1 gives A D B
    // C.
    if (from < to)
        std::rotate (begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate (begin + to, begin + from, begin + from + 1);

    // Set locally first, so refreshFromProcessor compares the processor's order against the new
    // one.
    cachedOrder = order;
    processor.setModuleOrder (order);
    rebuildStages();
    if (onOrderChanged)
        onOrderChanged();
}

//==============================================================================
void ChainStrip::paint (juce::Graphics& g)
{
    if (stages.empty() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A zero-width first card means the layout has not run yet, as in a paint before resized.
    if (stages.front().bounds.getWidth() <= 0.0f)
        layoutStages();

    const float height = (float)getHeight();
    const int n = (int)stages.size();
    const bool pressedValid = juce::isPositiveAndBelow (pressedIndex, n);

    // The key covers everything the cached layer draws: which card is held, which is hovered, and
    // each card's module, position, width and power. Status text is not in it because it is drawn
    // outside the layer.
    cardsKey.begin().add (pressedValid ? pressedIndex : -1).add (hoverIndex);
    for (const auto& stage : stages)
        cardsKey.add (stage.module).add (stage.bounds.getX()).add (stage.bounds.getWidth()).add (isOn (stage));
    cards.draw (g, getLocalBounds(), cardsKey.version(),
                [this, n, height, pressedValid] (juce::Graphics& layer)
                {
                    // The backdrop goes into the same cached image, so it is repainted only when
                    // the key changes.
                    if (backdrop != nullptr)
                        backdrop (layer);

                    // Chevrons in the gaps between cards.
                    chevron.clear();
                    // One chevron in each of the n - 1 gaps, centred in the gap at the card's
                    // vertical middle.
                    for (int i = 0; i < n - 1; ++i)
                    {
                        const auto& b = stages[(size_t)i].bounds;
                        const float c = b.getRight() + cardGap * 0.5f;
                        const float m = b.getCentreY();
                        chevron.startNewSubPath (c - 3.0f, m - 4.0f);
                        chevron.lineTo (c + 1.5f, m);
                        chevron.lineTo (c - 3.0f, m + 4.0f);
                    }
                    layer.setColour (Palette::textDim.withAlpha ((juce::uint8)153));
                    layer.strokePath (chevron, juce::PathStrokeType (1.4f));

                    // The baseline under the modules.
                    int firstModule = -1;
                    int lastModule = -1;
                    for (int i = 0; i < n; ++i)
                        if (isModuleStage (i))
                        {
                            if (firstModule < 0)
                                firstModule = i;
                            lastModule = i;
                        }
                    if (firstModule >= 0)
                    {
                        const float left = stages[(size_t)firstModule].bounds.getX();
                        const float right = stages[(size_t)lastModule].bounds.getRight();
                        if (right > left)
                        {
                            layer.setColour (Palette::outline);
                            layer.fillRect (left, height - 1.0f, right - left, 1.0f);
                        }
                    }

                    // The held card is left out of the cache and drawn on top further down; bodies
                    // go down in one pass and faces in a second.
                    for (int i = 0; i < n; ++i)
                        if (!pressedValid || i != pressedIndex)
                            paintCardBody (layer, i, stages[(size_t)i].bounds.getX());
                    for (int i = 0; i < n; ++i)
                        if (!pressedValid || i != pressedIndex)
                            paintCardFace (layer, i, stages[(size_t)i].bounds.getX());
                });

    // Status lines change with live levels, so they are drawn on every paint, outside the cached
    // layer.
    for (int i = 0; i < n; ++i)
        if (!pressedValid || i != pressedIndex)
            paintCardStatus (g, i, stages[(size_t)i].bounds.getX());

    // The pressed card last, so that a dragged card passes over its neighbours.
    if (pressedValid)
    {
        paintCardBody (g, pressedIndex, dragX - grabOffset);
        paintCardFace (g, pressedIndex, dragX - grabOffset);
        paintCardStatus (g, pressedIndex, dragX - grabOffset);
    }

    // Where the dragged card will land.
    if (pressedValid && juce::isPositiveAndBelow (dropIndex, n))
    {
        const auto& drop = stages[(size_t)dropIndex].bounds;
        // The marker goes past the right edge of the target when moving right and before its left
        // edge when moving left, dropCatchment pixels out.
        const float x0 = dropIndex > pressedIndex ? drop.getRight() + dropCatchment : drop.getX() - dropCatchment;
        g.setColour (Palette::aqua);
        g.fillRoundedRectangle (x0 - 1.5f, 2.0f, 3.0f, juce::jmax (0.0f, height - 4.0f), 1.5f);
    }
}

juce::Rectangle<float> ChainStrip::cardBody (int index, float x) const
{
    const auto& b = stages[(size_t)index].bounds;
    return {x + 0.5f, b.getY() + 1.5f, juce::jmax (0.0f, b.getWidth() - 1.0f), juce::jmax (0.0f, b.getHeight() - 3.0f)};
}

void ChainStrip::paintCardBody (juce::Graphics& g, int index, float x) const
{
    drawCard (g, cardBody (index, x), 4.0f);
}

void ChainStrip::paintCardFace (juce::Graphics& g, int index, float x)
{
    static const juce::String offText ("off");

    const auto& stage = stages[(size_t)index];
    const float y = stage.bounds.getY();
    const float w = stage.bounds.getWidth();
    const float h = stage.bounds.getHeight();
    const bool on = isOn (stage);
    const bool hasLamp = stage.powerParamId.isNotEmpty();

    if (index == pressedIndex || index == hoverIndex)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (index == pressedIndex ? 20 : 10)));
        g.fillRoundedRectangle (cardBody (index, x), 4.0f);
    }

    if (on && w > 16.0f)
    {
        g.setColour (stage.colour.withAlpha ((juce::uint8)217));
        g.fillRect (x + 8.0f, y + h - 6.0f, w - 16.0f, 2.0f);
    }

    if (h - 32.0f > 8.0f)
        drawWell (g, {x + 8.0f, y + 23.0f, juce::jmax (0.0f, w - 16.0f), h - 32.0f}, 2.0f);

    if (hasLamp)
        drawPowerDot (g, {x + 8.0f, y + 9.0f, 9.0f, 9.0f}, stage.colour, on);

    g.setFont (labelFont);
    g.setColour (on ? Palette::amber : Palette::textDim);
    if (hasLamp)
        g.drawText (stage.label, juce::Rectangle<float> (x + 20.0f, y + 2.0f, juce::jmax (0.0f, w - 20.0f), 26.0f),
                    juce::Justification::centredLeft, true);
    else
        g.drawText (stage.label, juce::Rectangle<float> (x + 6.0f, y + 2.0f, juce::jmax (0.0f, w - 6.0f), 26.0f),
                    juce::Justification::centred, true);

    if (!on)
    {
        // Off cards show this fixed text in the status area; paintCardStatus draws nothing for
        // them, so the two never overlap.
        g.setFont (statusFont);
        g.setColour (Palette::textDim.withAlpha ((juce::uint8)153));
        g.drawText (offText, statusArea (stage, x), juce::Justification::centred, true);
    }
}

void ChainStrip::paintCardStatus (juce::Graphics& g, int index, float x)
{
    // Keeps the index within numStages before shown and drawnStatus are indexed.
    if (index >= numStages)
        return;
    const auto& stage = stages[(size_t)index];
    const auto area = statusArea (stage, x);
    // Skipped when the repaint does not reach the status area, as when refreshFromProcessor
    // repainted only another card's line.
    if (!g.clipRegionIntersects (area.getSmallestIntegerContainer()) || !isOn (stage))
        return;

    // What the last tick read, so that the tick's comparison holds for the screen.
    const auto& ticked = shown[(size_t)index];
    StatusChars status;
    // Drawing what the last refresh recorded keeps the screen equal to that record; writeStatus is
    // called only for a card not yet recorded.
    if (ticked.valid)
        status = ticked.status;
    else
        writeStatus (stage, status);

    auto& line = drawnStatus[(size_t)index];
    // The String is rebuilt only when the characters change, so steady text costs no allocation
    // per paint.
    if (status != line.chars || line.text.isEmpty())
    {
        line.chars = status;
        line.text = juce::String (status.data());
    }
    g.setFont (statusFont);
    g.setColour (stage.colour.withAlpha ((juce::uint8)230));
    g.drawText (line.text, area, juce::Justification::centred, true);
}

} // namespace orvane
