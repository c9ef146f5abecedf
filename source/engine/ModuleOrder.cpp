/*
 * Converts the strip's module order to and from two stored forms: a text with one digit per slot,
 * and a 32-bit integer with three bits per slot. Text that is not an exact permutation gives the
 * default order, and so does an integer whose top bit is clear.
 */
#include "StripTypes.h"

#include <cstring>

namespace orvane
{

ModuleOrder defaultOrder() noexcept
{
    return { ModuleId::Gate, ModuleId::Transient, ModuleId::Comp, ModuleId::Eq, ModuleId::DeEss, ModuleId::Drive };
}

const char* moduleName (ModuleId id) noexcept
{
    switch (id)
    {
        case ModuleId::Gate:      return "GATE";
        case ModuleId::Transient: return "TRANSIENT";
        case ModuleId::Comp:      return "COMP";
        case ModuleId::Eq:        return "EQ";
        case ModuleId::DeEss:     return "DE-ESS";
        case ModuleId::Drive:     return "DRIVE";
    }
    return "";
}

std::string formatOrder (const ModuleOrder& order)
{
    std::string text (numModules, '0');
    for (int i = 0; i < numModules; ++i)
        text[(size_t) i] = (char) ('0' + (int) order[(size_t) i]);
    return text;
}

ModuleOrder parseOrder (const char* text) noexcept
{
    if (text == nullptr || std::strlen (text) != (size_t) numModules)
        return defaultOrder();

    ModuleOrder order {};
    bool seen[numModules] = {};
    for (int i = 0; i < numModules; ++i)
    {
        const int digit = text[i] - '0';
        // A character outside the digits, or one already seen, rejects the whole text, since each
        // module must appear exactly once.
        if (digit < 0 || digit >= numModules || seen[digit])
            return defaultOrder();
        seen[digit] = true;
        order[(size_t) i] = (ModuleId) digit;
    }
    return order;
}

ModuleOrder parseOrder (const std::string& text) noexcept
{
    // An embedded zero byte makes the text invalid rather than shorter.
    if (text.size() != (size_t) numModules)
        return defaultOrder();
    return parseOrder (text.c_str());
}

std::int32_t packOrder (const ModuleOrder& order) noexcept
{
    // The sign bit marks a packed value, so zero or any non-negative integer unpacks to the
    // default order.
    std::uint32_t packed = 0x80000000u;
    for (int i = 0; i < numModules; ++i)
        packed |= ((std::uint32_t) order[(size_t) i] & 7u) << (3 * i);
    return (std::int32_t) packed;
}

ModuleOrder unpackOrder (std::int32_t packed) noexcept
{
    if (packed >= 0)
        return defaultOrder();

    ModuleOrder order {};
    const auto bits = (std::uint32_t) packed;
    for (int i = 0; i < numModules; ++i)
        order[(size_t) i] = (ModuleId) ((bits >> (3 * i)) & 7u);
    return order;
}

} // namespace orvane
