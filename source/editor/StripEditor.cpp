#include "StripEditor.h"

#include "look/Palette.h"
#include "processor/StripProcessor.h"

#include <cmath>
#include <utility>

namespace orvane
{

StripEditor::StripEditor (StripProcessor& owner)
    : juce::AudioProcessorEditor (owner), tooltipWindow (this, tooltipMilliseconds), panel (owner)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (panel);

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double)MainPanel::logicalWidth / (double)MainPanel::logicalHeight);
    setSize (initialWidth, initialHeight);
    startTimer (tickMilliseconds);
}

StripEditor::~StripEditor()
{
    stopTimer();
    // Children must not outlive the look and feel they refer to.
    setLookAndFeel (nullptr);
}

void StripEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void StripEditor::resized()
{
    // A misbehaving host may give any size; a zero or absurd width must not give a singular transform.
    const float s = (float)juce::jmax (1, getWidth()) / (float)MainPanel::logicalWidth;
    scale = std::isfinite (s) && s > 0.0f ? s : 1.0f;
    panel.setTransform (juce::AffineTransform::scale (scale));
    panel.setBounds (0, 0, MainPanel::logicalWidth, MainPanel::logicalHeight);
}

void StripEditor::timerCallback()
{
    panel.timerTick();

    // The framework's Windows window hands repaints to the system only when a
    // thread of its own sees the display's vertical blank. Where none comes
    // (under Wine, on some virtual machines and remote sessions) the editor, its
    // tooltip, menus and dialogs would keep their first frame. After a tick
    // without one, our windows paint what is pending now; where vertical blanks
    // arrive this does nothing, so nothing is painted twice. Other systems do
    // not hold repaints back for the vertical blank.
    const bool stalled = std::exchange (vBlanksSinceTick, 0) == 0;
#if JUCE_WINDOWS
    if (stalled)
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
#else
    juce::ignoreUnused (stalled);
#endif
}

juce::AudioProcessorEditor* createStripEditor (StripProcessor& processor)
{
    return new StripEditor (processor);
}

} // namespace orvane
