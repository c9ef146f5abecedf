#include "Vst3StateCheck.h"

#include <cstring>

namespace orvane::entry
{

namespace
{
constexpr char privateId[] = "JUCEPrivateData";
constexpr std::size_t idBytes = sizeof (privateId) - 1;
constexpr std::size_t lengthBytes = 8;  // the section's length, 64-bit little-endian
constexpr std::size_t paddingBytes = 8; // zero bytes between the plug-in's chunk and the section

// The section holds one flat tree; this leaves room for whatever a later
// version may write while keeping the reader's recursion shallow.
constexpr int maxDepth = 16;

// The framework's UTF-8 decoder on the last bytes: a lead byte takes up to
// three continuation bytes as long as they look like ones, inside or not.
bool decoderRunsPastEnd (const std::uint8_t* bytes, std::size_t count) noexcept
{
    std::size_t i = 0;
    while (i < count)
    {
        const auto lead = bytes[i++];
        if (lead == 0)
            return false;
        if (lead < 0x80)
            continue;

        int extra = 0;
        for (unsigned bit = 0x40; (lead & bit) != 0 && bit > 0x8; bit >>= 1)
            ++extra;

        for (; extra > 0; --extra)
        {
            if (i == count)
                return true;
            if ((bytes[i] & 0xc0) != 0x80)
                break;
            ++i;
        }
    }
    return false;
}

// Follows the framework's tree reader over the section. It sizes arrays and
// loops by counts it reads, and nests as deep as the data says; a count the
// remaining bytes cannot back, a nesting deeper than maxDepth or a section
// that ends inside a value is refused.
class TreeReader
{
public:
    TreeReader (const std::uint8_t* bytes, std::size_t count) noexcept : data (bytes), size (count) {}

    bool readTree (int depth) noexcept
    {
        if (depth > maxDepth)
            return false;

        // An empty type ends the reading there: the framework keeps no tree.
        if (readString() == 0)
            return true;

        std::int64_t properties = 0;
        if (!readCompressedInt (properties))
            return false;
        if (properties < 0)
            return true; // the framework stops reading
        if (!isBacked (properties))
            return false;

        for (std::int64_t i = 0; i < properties; ++i)
            if (readString() > 0 && !readValue (depth))
                return false;

        std::int64_t children = 0;
        if (!readCompressedInt (children))
            return false;
        if (!isBacked (children)) // storage for this many is reserved before any is read
            return false;

        for (std::int64_t i = 0; i < children; ++i)
        {
            if (pos == size || data[pos] == 0)
                return true; // a child without a type ends the reading
            if (!readTree (depth + 1))
                return false;
        }
        return true;
    }

private:
    enum Marker : std::uint8_t
    {
        intValue = 1,
        boolTrue = 2,
        boolFalse = 3,
        doubleValue = 4,
        stringValue = 5,
        int64Value = 6,
        arrayValue = 7,
        binaryValue = 8
    };

    bool isBacked (std::int64_t count) const noexcept { return count <= (std::int64_t) (size - pos); }

    bool skip (std::int64_t count) noexcept
    {
        if (count < 0 || !isBacked (count))
            return false;
        pos += (std::size_t)count;
        return true;
    }

    // Up to and including a zero byte, or to the end; returns the length.
    std::size_t readString() noexcept
    {
        const auto start = pos;
        while (pos < size && data[pos] != 0)
            ++pos;
        const auto length = pos - start;
        if (pos < size)
            ++pos;
        return length;
    }

    // A size byte (sign in the top bit, 0 to 4 in the rest), then that many
    // bytes of a little-endian 32-bit number.
    bool readCompressedInt (std::int64_t& value) noexcept
    {
        if (pos == size)
            return false;
        const auto sizeByte = data[pos++];
        const int count = sizeByte & 0x7f;
        if (count > 4 || !isBacked (count))
            return false;

        std::uint32_t bits = 0;
        for (int i = 0; i < count; ++i)
            bits |= (std::uint32_t)data[pos++] << (8 * i);

        const auto number = (std::int64_t) (std::int32_t)bits;
        value = (sizeByte & 0x80) != 0 ? -number : number;
        return true;
    }

    bool readValue (int depth) noexcept
    {
        if (depth > maxDepth)
            return false;

        std::int64_t length = 0;
        if (!readCompressedInt (length))
            return false;
        if (length <= 0)
            return true; // an empty value: nothing more is read

        if (pos == size)
            return false;
        switch (data[pos++])
        {
            case intValue:
                return skip (4);
            case int64Value:
            case doubleValue:
                return skip (8);
            case boolTrue:
            case boolFalse:
                return true;
            case arrayValue:
            {
                std::int64_t elements = 0;
                if (!readCompressedInt (elements) || !isBacked (elements))
                    return false;
                for (std::int64_t i = 0; i < elements; ++i)
                    if (!readValue (depth + 1))
                        return false;
                return true;
            }
            case stringValue:
            case binaryValue: // allocated at its stated length before it is read
            default:
                return skip (length - 1);
        }
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

std::uint64_t readLittleEndian64 (const std::uint8_t* bytes) noexcept
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

bool frameworkCanRead (const std::uint8_t* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0 || size > maxStateBytes)
        return false;

    // Too short to be looked at for the section: all of it goes to the plug-in.
    if (size < idBytes + lengthBytes)
        return true;

    const auto* id = data + size - idBytes;
    if (std::memcmp (id, privateId, idBytes) != 0)
        return !decoderRunsPastEnd (id, idBytes);

    const auto sectionLength = readLittleEndian64 (id - lengthBytes);
    const auto ahead = size - idBytes - lengthBytes;
    if (ahead < paddingBytes || sectionLength > ahead - paddingBytes)
        return false;
    if (sectionLength == 0)
        return true;

    TreeReader reader (data + ahead - sectionLength, (std::size_t)sectionLength);
    return reader.readTree (0);
}

} // namespace orvane::entry
