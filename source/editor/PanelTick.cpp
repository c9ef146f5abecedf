// The panel's periodic tick, its status line and the header painting.

#include "MainPanel.h"
#include "look/Drawing.h"
#include "look/Palette.h"
#include "processor/ParameterIds.h"
#include "processor/StripProcessor.h"

#include <cmath>

namespace orvane
{

namespace
{
// Console types 0, 1 and 2 have names; any other value gives an empty name, so the status line
// would read " console, ch N".
const char* consoleName (int type)
{
    switch (type)
    {
        case 0: return "British";
        case 1: return "American";
        case 2: return "Vintage";
        default: return "";
    }
}

// Uses the same type numbers as consoleName; an unknown type gives an empty description, so the
// label is cleared.
const char* consoleDescriptionText (int type)
{
    switch (type)
    {
        case 0:
            return "British: crisp, mostly odd harmonics. Bells narrow as you boost (proportional Q); shelves dip just past the corner. "
                   "Resonant high-pass.";
        case 1: return "American: punchy, 2nd harmonic forward, a touch of low-end weight. Strong proportional Q and deeper shelf dips.";
        case 2:
            return "Vintage: transformer-heavy and warm, rich even harmonics, low-end bump and a soft top. Broad bells and gentle "
                   "shelves.";
        default: return "";
    }
}

// NaN and infinities become 0, and other values are clamped to ±1e6 first so the rounding cannot
// overflow an int. For example, 1.6 gives 2 and 2.4 gives 2.
int roundToInt (float value)
{
    return std::isfinite (value) ? juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, value)) : 0;
}
} // namespace

// An index outside [0, numParameters) or an empty slot gives the fallback. Otherwise the atomic
// raw value is loaded, so the result reflects the processor's current value rather than the
// host-normalised one.
float MainPanel::rawValue (int parameterIndex, float fallback) const
{
    const auto* value = juce::isPositiveAndBelow (parameterIndex, numParameters) ? processor.rawValues[(size_t)parameterIndex] : nullptr;
    return value != nullptr ? value->load() : fallback;
}

// 240 ticks at the timer's 33 ms is about 7.9 seconds. Only the status area is repainted, because
// the message is drawn nowhere else.
void MainPanel::showMessage (const juce::String& text)
{
    messageText = text;
    messageTicks = messageLength;
    repaint (statusArea());
}

// A key choice rounding to 2 counts as the external key, but only while that stage is switched on
// (above 0.5). The side-chain warning needs the gate or the compressor set this way with no active
// side-chain.
MainPanel::StatusInputs MainPanel::readStatusInputs() const noexcept
{
    const auto& levels = processor.liveLevels;
    StatusInputs in;
    const bool gateExternal = rawValue (ParamIndex::gateOn, 0.0f) > 0.5f && roundToInt (rawValue (ParamIndex::gateKey, 0.0f)) == 2;
    const bool compExternal = rawValue (ParamIndex::compOn, 0.0f) > 0.5f && roundToInt (rawValue (ParamIndex::compKey, 0.0f)) == 2;
    in.missingSideChain = (gateExternal || compExternal) && !levels.sideChainActive.load();
    in.eqKeying = levels.eqKeying.load();
    in.analogue = roundToInt (rawValue (ParamIndex::mode, 0.0f)) == 1;
    in.consoleType = roundToInt (rawValue (ParamIndex::consoleType, 0.0f));
    in.channel = roundToInt (rawValue (ParamIndex::channel, 1.0f));
    in.latencySamples = processor.getLatencySamples();
    in.rate = processor.currentSampleRate.load();
    // A NaN rate would never compare equal in StatusInputs::operator==, which would force the
    // status line to be rebuilt on every tick. Setting it to 0 keeps the comparison stable.
    if (!std::isfinite (in.rate))
        in.rate = 0.0;
    return in;
}

// The side-chain warning takes precedence over the EQ keying note, and at most one of them forms a
// first line. The second line always has the mode, the latency and the rate.
juce::String MainPanel::buildStatusLine() const
{
    const auto in = readStatusInputs();

    juce::String text;
    if (in.missingSideChain)
        text << "External key selected, but no side-chain is connected (using the channel)\n";
    else if (in.eqKeying)
        text << "EQ is keying the dynamics (not in the audio path)\n";

    if (in.analogue)
        text << consoleName (in.consoleType) << " console, ch " << in.channel << "    ";
    else
        text << "Digital    ";

    // The rate is floored at 1 Hz, so a rate of 0 gives no division by zero. For example, 512
    // samples at 48000 Hz gives 10.666…, shown as "Latency 10.7 ms    48.0 kHz".
    const double latencyMs = in.latencySamples * 1000.0 / juce::jmax (in.rate, 1.0);
    text << "Latency " << juce::String (latencyMs, 1) << " ms    " << juce::String (in.rate / 1000.0, 1) << " kHz";
    return text;
}

void MainPanel::timerTick()
{
    // Meter history for the dynamics display.
    MeterFrame frame;
    // Frames are read one at a time until none is left. The whole queue is drained each tick
    // before the display refreshes once.
    while (processor.readMeterFrames (&frame, 1) == 1)
        dynamicsDisplay.pushFrame (frame);
    dynamicsDisplay.refresh();

    // Displays and meters; the VU meters read the peaks, the bar meters take them.
    spectrumDisplay.updateAnalysis();
    vuMeters.update();
    chainStrip.refreshFromProcessor();
    auto& levels = processor.liveLevels;
    const auto reduction = [] (float db) { return std::isnan (db) ? 0.0f : db; };
    // NaN gain reduction is shown as 0. The bar meters get the larger of the compressor and
    // de-esser reductions.
    const float inputPeak = levels.takeInputPeak();
    const float outputPeak = levels.takeOutputPeak();
    levelMeters.update (inputPeak, outputPeak, juce::jmax (reduction (levels.compGrDb.load()), reduction (levels.deEssGrDb.load())));

    // Mode and slot buttons in the header mirror the processor, however it was changed.
    const bool analogue = roundToInt (rawValue (ParamIndex::mode, 0.0f)) == 1;
    digitalButton.setToggleState (!analogue, juce::dontSendNotification);
    analogueButton.setToggleState (analogue, juce::dontSendNotification);
    // A slot other than 0 or 1 leaves both slot buttons unlit. The copy label reads "A > B" for
    // every slot except 1.
    const int slot = processor.getActiveSlot();
    slotAButton.setToggleState (slot == 0, juce::dontSendNotification);
    slotBButton.setToggleState (slot == 1, juce::dontSendNotification);
    const char* copyText = slot == 1 ? "B > A" : "A > B";
    // Text is set only when it differs, so an idle tick does no work here.
    if (copyButton.getButtonText() != copyText)
        copyButton.setButtonText (copyText);

    // Console description.
    const char* description = analogue ? consoleDescriptionText (roundToInt (rawValue (ParamIndex::consoleType, 0.0f)))
                                       : "Digital mode: switch on (power button or ANALOGUE in the header) for the console's sound.";
    if (consoleDescription.getText() != description)
        consoleDescription.setText (description, juce::dontSendNotification);

    // The assistant button, blinking while it listens.
    blinkCounter = (blinkCounter + 1) % 20;
    if (processor.assistantState.load() == 1)
    {
        const double seconds = processor.assistantSeconds.load();
        // Non-finite seconds read as 0, and the value is truncated: 12.9 shows "LISTENING 12s".
        const juce::String text = "LISTENING " + juce::String ((int)juce::jlimit (0.0, 1.0e6, std::isfinite (seconds) ? seconds : 0.0)) + "s";
        if (assistButton.getButtonText() != text)
            assistButton.setButtonText (text);
        assistButton.setToggleState (blinkCounter < 14, juce::dontSendNotification);
        // Once 30 seconds are reached, the assistant is finished from here and the text it returns
        // is shown as a header message.
        if (seconds >= assistantMaxSeconds)
            showMessage (processor.finishAssistant());
    }
    else
    {
        if (assistButton.getButtonText() != "ASSIST")
            assistButton.setButtonText ("ASSIST");
        assistButton.setToggleState (false, juce::dontSendNotification);
    }

    // Section highlight fades out.
    if (highlightLevel > 0.0f)
        highlightLevel = juce::jmax (0.0f, highlightLevel - 0.04f);
    // The level drops by 0.04 a tick, so a full flash of 1.0 fades in 25 ticks, about 0.8 s. The
    // section is only updated when it differs by more than 0.01.
    if (auto* section = findSection (highlightKey))
        if (std::abs (section->getHighlight() - highlightLevel) > 0.01f)
            section->setHighlight (highlightLevel);

    // Message countdown: the status line returns when it ends.
    if (messageTicks > 0 && --messageTicks == 0)
        repaint (statusArea());

    // Status line: built again only when what it says may have changed.
    const auto inputs = readStatusInputs();
    // statusValid starts false, so the first tick always builds the line. After that, rebuilding
    // is skipped while every input is unchanged.
    if (!statusValid || !(inputs == shownStatusInputs))
    {
        shownStatusInputs = inputs;
        statusValid = true;
        auto status = buildStatusLine();
        // Equal inputs can still produce the same text, for example a latency change too small for
        // one decimal. In that case nothing is repainted.
        if (status != statusText)
        {
            statusText = std::move (status);
            repaint (statusArea());
        }
    }

    // Preset name: a copy, as a restore on another thread may replace it at any time.
    const auto presetName = processor.getCurrentPresetName();
    // The box is left alone while its popup is open, so the user's browsing is not overwritten.
    if (presetBox.getText() != presetName && !presetBox.isPopupActive())
        presetBox.setText (presetName, juce::dontSendNotification);
}

//==============================================================================
void MainPanel::paint (juce::Graphics& g)
{
    // The surface, the header band, the logo and the name change with nothing but
    // the scale: one image, painted once.
    background.draw (g, {0, 0, logicalWidth, logicalHeight}, 0,
                     [this] (juce::Graphics& layer)
                     {
                         // This lambda only runs when the cached layer needs redrawing, so the
                         // gradients and logo cost nothing on ordinary frames.
                         paintEditorBackground (layer, {0.0f, 0.0f, (float)logicalWidth, (float)logicalHeight});

                         // Logo: three miniature faders.
                         const float capPositions[] = {0.65f, 0.3f, 0.5f};
                         // The fader tracks stand at x = 16, 27 and 38. Caps sit at 65%, 30% and
                         // 50% of the 24 px track, so the first cap's top is 11 + 15.6 − 3 = 23.6.
                         // Only the middle cap takes the text colour.
                         for (int i = 0; i < 3; ++i)
                         {
                             const float x = 16.0f + 11.0f * (float)i;
                             layer.setColour (Palette::outline.brighter (0.4f));
                             layer.fillRoundedRectangle (x - 1.0f, 11.0f, 2.0f, 24.0f, 1.0f);
                             layer.setColour (i == 1 ? Palette::text : Palette::amber);
                             layer.fillRoundedRectangle (x - 4.5f, 11.0f + 24.0f * capPositions[i] - 3.0f, 9.0f, 6.0f, 1.5f);
                         }

                         // When canDrawText refuses, the cached layer keeps the surface and logo
                         // without the name.
                         if (!canDrawText (layer, titleFont))
                             return;

                         layer.setFont (titleFont);
                         layer.setColour (Palette::text);
                         layer.drawText ("BR", 50, 8, 30, 30, juce::Justification::centredLeft, false);
                         layer.setColour (Palette::amber);
                         layer.drawText ("ORVANE", 78, 8, 170, 30, juce::Justification::centredLeft, false);

                         layer.setFont (consoleFont);
                         layer.setColour (Palette::textDim);
                         layer.drawText ("CONSOLE", 250, 9, 66, 30, juce::Justification::centredLeft, false);
                     });

    // The status line or a message: the text calls return at once when the
    // repainted region is elsewhere, as it is on most frames.
    if (!canDrawText (g, titleFont))
        return;

    g.setFont (statusFont);
    // A message replaces the status line while its ticks last and may wrap to three lines. The
    // status line gets two, enough for a warning plus the mode line.
    if (messageTicks > 0)
    {
        g.setColour (Palette::violet);
        // The text box is inset 2 px inside statusArea, so the antialiased edges stay within the
        // region that showMessage and timerTick repaint.
        g.drawFittedText (messageText, 994, 4, 434, 38, juce::Justification::centredRight, 3);
    }
    else
    {
        g.setColour (Palette::textDim);
        g.drawFittedText (statusText, 994, 4, 434, 38, juce::Justification::centredRight, 2);
    }
}

} // namespace orvane
