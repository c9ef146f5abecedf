#include "ScreenAccess.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace orvane::hostcheck
{

#if defined(_WIN32)

bool readScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    if (width <= 0 || height <= 0)
        return false;

    HDC screen = GetDC (nullptr);
    if (screen == nullptr)
        return false;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    HDC memory = CreateCompatibleDC (screen);
    HBITMAP bitmap = memory != nullptr ? CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (bitmap != nullptr && bits != nullptr)
    {
        HGDIOBJ previous = SelectObject (memory, bitmap);
        ok = BitBlt (memory, 0, 0, width, height, screen, x, y, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        if (ok)
        {
            // BGRA bytes in memory are 0xAARRGGBB words; the screen has no alpha.
            const auto* words = static_cast<const std::uint32_t*> (bits);
            pixels.assign (words, words + (size_t)width * (size_t)height);
            for (auto& p : pixels)
                p |= 0xff000000u;
        }
        SelectObject (memory, previous);
    }
    if (bitmap != nullptr)
        DeleteObject (bitmap);
    if (memory != nullptr)
        DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return ok;
}

bool sendMouse (Mouse what, int x, int y)
{
    const int screenWidth = GetSystemMetrics (SM_CXSCREEN), screenHeight = GetSystemMetrics (SM_CYSCREEN);
    if (screenWidth <= 1 || screenHeight <= 1)
        return false;

    // Absolute positions are in 0..65535 over the primary screen.
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv (x, 65535, screenWidth - 1);
    input.mi.dy = MulDiv (y, 65535, screenHeight - 1);
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | (what == Mouse::move    ? MOUSEEVENTF_MOVE
                                               : what == Mouse::press ? MOUSEEVENTF_LEFTDOWN
                                                                      : MOUSEEVENTF_LEFTUP);
    return SendInput (1, &input, sizeof (INPUT)) == 1;
}

#else

bool readScreen (int, int, int, int, std::vector<std::uint32_t>&)
{
    return false;
}

bool sendMouse (Mouse, int, int)
{
    return false;
}

#endif

} // namespace orvane::hostcheck
