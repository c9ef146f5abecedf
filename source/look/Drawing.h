#pragma once

#include "Palette.h"

#include <juce_graphics/juce_graphics.h>

// The shared drawing of the strip's hardware look: surfaces, cards, wells, the
// display glass and frame, lamps and screws. The controls and the displays call
// these and nothing else for their standard parts, so the look lives in one place.
// Every function draws nothing for an empty or non-finite area.

namespace orvane
{

// The textured panel surface: a vertical shade of the colour, the grain and a
// faint diagonal sheen, clipped to the rounded rectangle.
void paintSurface (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float corner);

// The whole editor background with the header band and its rule (area: the panel).
void paintEditorBackground (juce::Graphics& g, juce::Rectangle<float> area);

// A raised card with a drop shadow, a bevel and a dark edge.
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float corner);

// A recessed slot with an inner shadow and a light lower lip.
void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float corner);

// The glass behind a display's contents, with scan lines.
void drawDisplayBackground (juce::Graphics& g, juce::Rectangle<float> area, float corner);

// Shadows, reflection and bezel drawn over a display's contents.
void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, float corner);

// A round lamp filling the square centred in the area; when on it glows beyond it.
void drawPowerDot (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool on);

// A slotted screw head; the slot angle follows from the position alone.
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius);

// What Graphics::strokePath, fillEllipse, drawEllipse (of a circle) and drawLine
// draw, built in a path the caller keeps, so that what is drawn on every frame
// reuses its storage.
void strokePath (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type, juce::Path& scratch);
void fillEllipse (juce::Graphics& g, juce::Rectangle<float> area, juce::Path& scratch);
void drawCircle (juce::Graphics& g, juce::Rectangle<float> square, float thickness, juce::Path& scratch);
void drawLine (juce::Graphics& g, juce::Line<float> line, float thickness, juce::Path& scratch);

// The bold font of titles and labels: height clamped to 0.1 .. 10000.
juce::Font makeHeadingFont (float height, float kerning);

// A font in the look and feel's default sans-serif typeface.
juce::Font makeTextFont (float height, bool bold = false);

// The 512 x 256 brushed grain, made once on first use (from any thread) and kept.
const juce::Image& grainTexture();

// Whether text in the font can be drawn at the graphics' scale: the framework's
// glyph rasteriser fails for glyphs of hundreds of thousands of pixels.
bool canDrawText (juce::Graphics& g, const juce::Font& font);

// Width of a text laid out on one line in the font.
float textWidth (const juce::Font& font, const juce::String& text);

// Graphics::drawText on one line (no ellipsis) for a number: a leading '-' gets a
// bar drawn over it, at least 1.25 device pixels thick and 3 long, because the
// typeface's hyphen is a hairline that small sizes blur into a dot ("-60" read as ".60").
void drawSignedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

} // namespace orvane
