#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane
{

// The largest side of a rendered image: a huge scale gives an empty image
// instead of exhausting memory.
constexpr int maxSnapshotSide = 16384;

// Paints a component with its children, as the screen shows it (the same
// software renderer, the component's look and feel), into a new ARGB image of
// its size times the scale. The image is empty for an empty component, a scale
// that is not finite and positive, or a side longer than maxSnapshotSide.
// Tests, the widget sheet and screenshots all render through this.
juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

// Writes the image as a PNG file, replacing any file there and creating its
// folder. False when the image is empty or the file cannot be written.
bool writePng (const juce::Image& image, const juce::File& file);

} // namespace orvane
