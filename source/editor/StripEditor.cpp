#include "StripEditor.h"

#include "look/Palette.h"
#include "processor/StripProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane
{

StripEditor::StripEditor (StripProcessor& owner)
    : juce::AudioProcessorEditor (owner), panel (owner)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (panel);
    // Enter and exit of every control: the tooltip window comes and goes with the mouse.
    addMouseListener (this, true);

    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // Read by the framework's VST3 size check as well.
    constrainer.setFixedAspectRatio ((double)MainPanel::logicalWidth / (double)MainPanel::logicalHeight);
    setResizable (true, true);
    setConstrainer (&constrainer);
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
    // The panel paints every pixel of its area opaquely: fill only what it leaves.
    g.excludeClipRegion (panel.getBoundsInParent());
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

void StripEditor::mouseEnter (const juce::MouseEvent&)
{
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipMilliseconds);
}

void StripEditor::mouseExit (const juce::MouseEvent& e)
{
    // Moving from one control to the next exits the first inside the window.
    if (!getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        tooltipWindow.reset();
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

void StripEditor::ShapeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&,
                                                 bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight)
{
    // The framework's own check moves the edges no one dragged, and for a request
    // off the shape it keeps the side whose ratio changed least, so a maximised
    // window could come back wider than the screen.
    constexpr double w0 = MainPanel::logicalWidth, h0 = MainPanel::logicalHeight;
    const auto heightOf = [] (double w) { return (int)std::lround (w * h0 / w0); };
    const auto widthOf = [] (double h) { return (int)std::lround (h * w0 / h0); };
    const auto limitWidth = [this] (double w) { return (int)juce::jlimit ((double)getMinimumWidth(), (double)getMaximumWidth(), w); };

    const bool horizontal = stretchingLeft || stretchingRight;
    const bool vertical = stretchingTop || stretchingBottom;
    int width = 0;
    if (horizontal && !vertical)
        width = limitWidth (bounds.getWidth());
    else if (vertical && !horizontal)
        width = limitWidth (widthOf (juce::jlimit (getMinimumHeight(), getMaximumHeight(), bounds.getHeight())));
    else // the widest that fits inside both sides asked for
        width = limitWidth (std::min ((double)bounds.getWidth(), std::floor ((double)bounds.getHeight() * w0 / h0)));
    const int height = juce::jlimit (getMinimumHeight(), getMaximumHeight(), heightOf (width));

    const int x = stretchingLeft && !stretchingRight ? bounds.getRight() - width : bounds.getX();
    const int y = stretchingTop && !stretchingBottom ? bounds.getBottom() - height : bounds.getY();
    bounds = {x, y, width, height};
}

juce::AudioProcessorEditor* createStripEditor (StripProcessor& processor)
{
    return new StripEditor (processor);
}

} // namespace orvane
