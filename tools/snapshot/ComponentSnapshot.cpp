/*
 * Draws a component offscreen into a scaled software ARGB image and saves an image as a PNG file.
 * renderComponent returns an invalid image when the size, the scale or the scaled result is
 * unusable, and writePng reports every failure by returning false.
 */
#include "ComponentSnapshot.h"

#include <cmath>

namespace orvane
{

juce::Image renderComponent (juce::Component& component, float scale)
{
    const int width = component.getWidth();
    const int height = component.getHeight();
    if (width <= 0 || height <= 0 || !std::isfinite (scale) || scale <= 0.0f)
        return {};

    const double scaledWidth = std::round ((double)width * scale);
    const double scaledHeight = std::round ((double)height * scale);
    // Each scaled side must be between 1 and maxSnapshotSide pixels.
    if (scaledWidth < 1.0 || scaledHeight < 1.0 || scaledWidth > maxSnapshotSide || scaledHeight > maxSnapshotSide)
        return {};

    juce::Image image (juce::Image::ARGB, (int)scaledWidth, (int)scaledHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // The scale uses the rounded sizes, so the drawing fills the image exactly.
    g.addTransform (juce::AffineTransform::scale ((float)(scaledWidth / width), (float)(scaledHeight / height)));
    component.paintEntireComponent (g, true);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (!image.isValid())
        return false;
    // Any old file is removed first, because FileOutputStream appends to an existing file.
    if (!file.getParentDirectory().createDirectory() || (file.exists() && !file.deleteFile()))
        return false;

    juce::FileOutputStream stream (file);
    if (!stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, stream))
        return false;
    stream.flush();
    // The status is checked after flushing, so write errors left in the buffer are also reported.
    return stream.getStatus().wasOk();
}

} // namespace orvane
