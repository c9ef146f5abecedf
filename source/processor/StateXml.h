#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Reading settings documents that come from outside: the host's state chunk and
// user preset files. Both may be truncated, corrupted or hostile.

namespace orvane
{

namespace StateKeys
{
    // The type of every settings tree: the live state, a saved chunk, a slot, a preset file.
    inline const juce::Identifier settings { "Orvane" };
    inline const juce::Identifier order { "order" };
    inline const juce::Identifier program { "program" };
    inline const juce::Identifier presetName { "presetName" };
    inline const juce::Identifier slot { "slot" };
    inline const juce::Identifier otherSlot { "OTHER_SLOT" };
    inline const juce::Identifier param { "PARAM" };
    inline const juce::Identifier id { "id" };
    inline const juce::Identifier value { "value" };
} // namespace StateKeys

// A settings document never needs more markup than this; the bound also limits
// how deeply the framework's recursive parser can be made to nest.
constexpr int maxSettingsMarkup = 1024;

// Preset files are a few kilobytes; anything far larger is not one of ours.
constexpr juce::int64 maxPresetFileBytes = 1 << 20;

// The text with every byte that does not begin a whole, well-formed UTF-8 character
// (no overlong form, no surrogate, nothing above U+10FFFF) read as U+FFFD; a text that
// is valid UTF-8 already comes back as it is. (The framework's XML parser, stepping
// back over a stray continuation byte, never returns.)
juce::String withValidUtf8 (const juce::String& text);

// Parses a settings document (read with withValidUtf8). Null for text that does not parse, that carries a
// document type declaration (whose entities the parser would expand) or more
// than maxSettingsMarkup '<' characters.
std::unique_ptr<juce::XmlElement> parseSettingsXml (const juce::String& text);

// The framework's binary XML chunk ("VC2!", 32-bit little-endian text length, UTF-8
// text): at least 9 bytes, the magic and a positive length; the text used is the
// shorter of the stated length and what the chunk holds. Null when anything is off.
std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes);

// The tree of a parsed settings document. XML may repeat an attribute, which the
// framework would keep as two properties of one name (read as the first, written
// as the last); only the first of each name is kept.
juce::ValueTree settingsTreeFromXml (const juce::XmlElement& xml);

// Text of a file decoded as the framework decodes it (byte-order marks, UTF-16,
// otherwise UTF-8), without reading past the end of a truncated character.
juce::String decodeText (const void* data, size_t size);

// An integer read the way the framework reads it (leading white space, an optional
// minus, the digits up to the first other character; no digits read as 0), but
// saturating instead of overflowing. A missing property gives fallback.
int readIntProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback);

// True when a property value is a finite number (a number, or text that is one).
bool isFiniteNumber (const juce::var& value);

} // namespace orvane
