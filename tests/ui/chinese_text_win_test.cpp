// The dialogs' Chinese labels must render as glyphs, not as empty boxes: two different
// characters drawn with the dialogs' font must give different pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws `text` in black on a white 32 by 32 bitmap and returns the 1024 pixels, top row first
// because the height is negative. Size, font and background are the same for each call, so two
// results differ only through the text.
std::vector<uint32_t> Render(const wchar_t* text) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg");
    HGDIOBJ oldFont = SelectObject(memory, font);
    RECT all{0, 0, 32, 32};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(memory, TRANSPARENT);
    TextOutW(memory, 0, 0, text, static_cast<int>(wcslen(text)));
    // GDI may hold drawing calls in a batch, so they are flushed before the bitmap's memory is
    // read directly.
    GdiFlush();
    // `bits` belongs to the bitmap and goes with it, so the pixels are copied out before the
    // clean-up below.
    std::vector<uint32_t> pixels(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + 32 * 32);
    // The old objects go back first: a font or bitmap still selected into a device context must
    // not be deleted.
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

TEST(ChineseText, DifferentCharactersDrawDifferently) {
    const std::vector<uint32_t> read = Render(L"读");
    const std::vector<uint32_t> write = Render(L"写");
    const std::vector<uint32_t> blank = Render(L" ");
    EXPECT_NE(read, blank) << "nothing drawn";
    EXPECT_NE(read, write) << "both drawn as the same box";
}

}  // namespace
