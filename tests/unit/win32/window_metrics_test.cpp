// The window's icon from RGBA pixels and the DPI helpers, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/dpi.h"
#include "platform/win32/native_icon.h"

namespace quenlith::platform::win32 {
namespace {

// The icon's pixels read back as RGBA, rows top to bottom.
std::vector<std::uint8_t> PixelsOf(HICON icon, int width, int height) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, height, bgra.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != height) return {};
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

TEST(NativeIcon, KeepsEveryPixelWithItsColoursInOrder) {
    // Four distinct pixels, so a swapped channel or a flipped row shows.
    const std::vector<std::uint8_t> rgba = {0xF9, 0x73, 0x16, 0xFF, 0x10, 0x20, 0x30, 0x80,
                                            0x01, 0x02, 0x03, 0xFF, 0xAA, 0xBB, 0xCC, 0x00};
    HICON icon = IconFromRgba(rgba, 2, 2);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(PixelsOf(icon, 2, 2), rgba);
    DestroyIcon(icon);
}

TEST(NativeIcon, PixelsThatDoNotFillTheSizeMakeNoIcon) {
    const std::vector<std::uint8_t> rgba(4 * 4 * 4 - 1, 0xFF);
    EXPECT_EQ(IconFromRgba(rgba, 4, 4), nullptr);
    EXPECT_EQ(IconFromRgba({}, 0, 0), nullptr);
}

// Whether the awareness can still be set depends on what this test process
// did before (the program's own is checked by the stand-in run); asked
// again, the first answer stands.
TEST(Dpi, AwarenessIsSetOnceAndTheMetricsAnswer) {
    const DpiAwareness first = MakeProcessDpiAware();
    EXPECT_EQ(MakeProcessDpiAware(), first);
    EXPECT_GE(SystemDpi(), 96u);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_GE(DpiOfWindow(window), 96u);
    RECT frame{0, 0, 100, 100};
    ASSERT_TRUE(AdjustWindowRectForDpi(&frame, WS_OVERLAPPEDWINDOW, 0, 96));
    EXPECT_LT(frame.left, 0);
    EXPECT_GT(frame.bottom, 100);
    DestroyWindow(window);
}

}  // namespace
}  // namespace quenlith::platform::win32
