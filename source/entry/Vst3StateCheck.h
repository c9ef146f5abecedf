#pragma once

#include <cstddef>
#include <cstdint>

// What the framework's VST3 client does with a state a host hands to
// IComponent::setState, and whether it can do that within the state's bytes.
//
// The client appends a private section to every state it writes: the
// plug-in's chunk, 8 zero bytes, a serialised tree of its own (N bytes), N as a
// 64-bit little-endian number, then the 15 characters "JUCEPrivateData". On
// restore it looks for those characters at the end, trusts N to cut the state
// apart (a length that does not fit makes it read before the start of the
// state and hand the plug-in a size that has wrapped around), reads the tree
// with a reader that allocates whatever the counts inside it say, and decodes
// the last 15 bytes as UTF-8, which reads past the end when they end in the
// first byte of a multi-byte character.

namespace orvane::entry
{

// Longest state handed on to the framework. Real states are a few kilobytes
// (two complete settings and a preset name); anything near this is not ours.
constexpr std::size_t maxStateBytes = std::size_t (16) << 20;

// True when the framework's client reads the whole of this state within its
// bytes and allocates nothing that its content does not bound: at most
// maxStateBytes, no partial character at the end, and, when it ends in the
// private section, a length that fits and a tree whose counts stay within it.
bool frameworkCanRead (const std::uint8_t* data, std::size_t size) noexcept;

} // namespace orvane::entry
