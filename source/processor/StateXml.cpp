#include "StateXml.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace orvane
{

namespace
{
    // "VC2!" read as a little-endian 32-bit number, the framework's chunk magic.
    constexpr juce::uint32 chunkMagic = 0x21324356;

    // Zero bytes after a copied text: the framework's UTF-8 decoder reads the
    // continuation bytes of a character cut off at the end of its input.
    constexpr size_t decoderPadding = 4;

    // The length of the well-formed UTF-8 character at bytes[0..size), or 0. Strict: no
    // overlong forms, no surrogates, nothing above U+10FFFF. (The framework's own check
    // lets overlong forms through, and its strings then count them differently from
    // their bytes: a name holding one lost a byte each time the state was saved.)
    size_t wholeCharacterLength (const unsigned char* bytes, size_t size) noexcept
    {
        const unsigned char lead = bytes[0];
        if (lead < 0x80)
            return 1;

        // Lead byte: the character's length and the range its second byte must be in.
        struct Form
        {
            unsigned char firstLead, lastLead;
            size_t length;
            unsigned char low, high;
        };
        static constexpr Form forms[] = {
            { 0xc2, 0xdf, 2, 0x80, 0xbf }, { 0xe0, 0xe0, 3, 0xa0, 0xbf }, { 0xe1, 0xec, 3, 0x80, 0xbf },
            { 0xed, 0xed, 3, 0x80, 0x9f }, { 0xee, 0xef, 3, 0x80, 0xbf }, { 0xf0, 0xf0, 4, 0x90, 0xbf },
            { 0xf1, 0xf3, 4, 0x80, 0xbf }, { 0xf4, 0xf4, 4, 0x80, 0x8f },
        };

        const Form* form = nullptr;
        for (const auto& f : forms)
            if (lead >= f.firstLead && lead <= f.lastLead)
                form = &f;
        if (form == nullptr)
            return 0;

        const auto length = form->length;
        const unsigned char low = form->low, high = form->high;
        if (length > size || bytes[1] < low || bytes[1] > high)
            return 0;
        for (size_t k = 2; k < length; ++k)
            if ((bytes[k] & 0xc0) != 0x80)
                return 0;
        return length;
    }
} // namespace

juce::String withValidUtf8 (const juce::String& text)
{
    // The bytes as they are: counting them by character would read a broken one as whole.
    const auto* const bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const size_t size = std::strlen (text.toRawUTF8());

    size_t firstBroken = 0;
    while (firstBroken < size)
    {
        const auto length = wholeCharacterLength (bytes + firstBroken, size - firstBroken);
        if (length == 0)
            break;
        firstBroken += length;
    }
    if (firstBroken == size)
        return text;

    std::string valid (reinterpret_cast<const char*> (bytes), firstBroken);
    valid.reserve (size + 16);
    for (size_t i = firstBroken; i < size;)
    {
        if (const auto length = wholeCharacterLength (bytes + i, size - i))
        {
            valid.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            valid.append ("\xef\xbf\xbd");
            ++i;
        }
    }
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

std::unique_ptr<juce::XmlElement> parseSettingsXml (const juce::String& anyText)
{
    // The parser steps back over characters it has read; a byte that is not UTF-8 (a
    // lone continuation byte) makes it step back further than it went, and it never
    // ends. Such bytes are read as U+FFFD, so a value holding one is not a number.
    const auto text = withValidUtf8 (anyText);

    int marks = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '<')
            continue;

        // Every level of nesting starts at a '<' of its own, so this bounds the
        // parser's recursion (and the tree's) whatever the markup looks like.
        if (++marks > maxSettingsMarkup)
            return {};

        // The parser expands entities declared in a document type, recursively
        // and without a limit; our documents never declare one.
        if (*p == '!' && juce::CharacterFunctions::compareIgnoreCaseUpTo (p + 1, juce::CharPointer_ASCII ("DOCTYPE"), 7) == 0)
            return {};
    }

    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != chunkMagic)
        return {};

    const auto statedLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (statedLength <= 0)
        return {};

    const int length = juce::jmin (sizeInBytes - 8, (int) statedLength);
    juce::MemoryBlock text ((size_t) length + decoderPadding, true);
    text.copyFrom (bytes + 8, 0, (size_t) length);
    return parseSettingsXml (juce::String::fromUTF8 (static_cast<const char*> (text.getData()), length));
}

juce::ValueTree settingsTreeFromXml (const juce::XmlElement& xml)
{
    auto tree = juce::ValueTree::fromXml (xml);

    // Without recursion: the depth is bounded, but by the document, not by us.
    juce::Array<juce::ValueTree> pending { tree };
    while (! pending.isEmpty())
    {
        auto node = pending.removeAndReturn (pending.size() - 1);
        for (const auto& child : node)
            pending.add (child);

        juce::NamedValueSet unique;
        bool repeated = false;
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            if (unique.contains (name))
                repeated = true;
            else
                unique.set (name, node.getProperty (name));
        }

        if (repeated)
        {
            node.removeAllProperties (nullptr);
            for (const auto& property : unique)
                node.setProperty (property.name, property.value, nullptr);
        }
    }
    return tree;
}

juce::String decodeText (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max() - decoderPadding)
        return {};

    juce::MemoryBlock padded (size + decoderPadding, true);
    padded.copyFrom (data, 0, size);
    return juce::String::createStringFromData (padded.getData(), (int) size);
}

int readIntProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    const auto* value = tree.getPropertyPointer (name);
    if (value == nullptr)
        return fallback;

    if (value->isInt())
        return (int) *value;

    if (value->isInt64() || value->isDouble() || value->isBool())
    {
        const double number = (double) *value;
        if (! std::isfinite (number))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), number);
    }

    const auto text = value->toString();
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    juce::int64 magnitude = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        magnitude = juce::jmin (magnitude * 10 + (c - '0'), (juce::int64) std::numeric_limits<int>::max() + 1);

    const auto result = negative ? -magnitude : magnitude;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), result);
}

bool isFiniteNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return true;

    if (value.isDouble())
        return std::isfinite ((double) value);

    if (! value.isString())
        return false;

    // Checked byte by byte, before trimming: a text that is not valid UTF-8 keeps its
    // bytes, and the framework's readers disagree about them. A stray continuation
    // byte decodes as an ASCII character (so "8" followed by two of them is written
    // out again as "893" while it was read as 8), and trim steps back over one at
    // the end and cuts it off with the character before.
    const auto untrimmed = value.toString();
    for (auto* byte = untrimmed.toRawUTF8(); *byte != 0; ++byte)
        if (std::strchr ("0123456789+-.eE \t\r\n", *byte) == nullptr)
            return false;

    const auto text = untrimmed.trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE") || ! text.containsAnyOf ("0123456789"))
        return false;

    auto p = text.getCharPointer();
    const double number = juce::CharacterFunctions::readDoubleValue (p);
    return p.isEmpty() && std::isfinite (number);
}

} // namespace orvane
