#include "StripEditor.h"

#include "look/Palette.h"
#include "processor/StripProcessor.h"

#include <cmath>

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

void StripEditor::timerCallback()
{
    panel.timerTick();
}

juce::AudioProcessorEditor* createStripEditor (StripProcessor& processor)
{
    return new StripEditor (processor);
}

} // namespace orvane
