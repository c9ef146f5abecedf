#pragma once

#include <cstdint>
#include <vector>

namespace orvane::hostcheck
{

// The screen as the user sees it: the desktop's pixels in an area (physical
// pixels, 0xAARRGGBB, row by row), read from the display rather than painted
// afresh, so that a window whose repaints never reach the screen shows as it
// is. False where the screen cannot be read (on Linux: not implemented).
bool readScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

// The mouse moved to a point of the screen (physical pixels), its left button
// pressed or released there, through the system's input queue as a real
// mouse's events come. False where not implemented.
enum class Mouse
{
    move,
    press,
    release
};
bool sendMouse (Mouse what, int x, int y);

} // namespace orvane::hostcheck
