#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvane
{

// The editor's fixed colour table, shared by the controls and the displays.
// Nothing else in the editor spells a colour of its own except the fixed greys
// of the drawing functions.
struct Palette
{
    static inline const juce::Colour background{0xff0b0b0c}; // editor background, text on lit pills
    static inline const juce::Colour surface{0xff1b1c1e};    // header band, cards, popup menus, tooltips
    static inline const juce::Colour well{0xff07090a};       // combo boxes, display glass
    static inline const juce::Colour face{0xff27292c};       // unlit pill face
    static inline const juce::Colour outline{0xff3a3d41};    // combo box and tooltip outlines, fader tracks
    static inline const juce::Colour text{0xffece6d8};       // labels, menu and button text, knob values
    static inline const juce::Colour textDim{0xff8b8882};    // status line, captions when disabled
    static inline const juce::Colour amber{0xffe9bf6c};      // titles, knob labels and ticks, header rule
    static inline const juce::Colour aqua{0xff2fe0cf};       // default accent: gate, input, output
    static inline const juce::Colour sky{0xff5aa9ff};        // transient module, filter controls
    static inline const juce::Colour rose{0xffff4d6a};       // compressor, gain reduction
    static inline const juce::Colour orange{0xffffa53d};     // EQ module, thresholds
    static inline const juce::Colour pink{0xffff7ab8};       // de-esser
    static inline const juce::Colour yellow{0xfff4e06d};     // drive, slots, listen pills
    static inline const juce::Colour gold{0xffe8b86a};       // analogue console
    static inline const juce::Colour violet{0xffb08cff};     // assistant, header messages
    static inline const juce::Colour slate{0xff5b6b82};      // traces in the displays
    static inline const juce::Colour cream{0xfff1e4c3};      // VU meter face
    static inline const juce::Colour grid{0xff18201f};       // display grid lines
};

} // namespace orvane
