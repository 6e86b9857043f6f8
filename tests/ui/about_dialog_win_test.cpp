// The About box driven by messages in this process: its version line, its link (click,
// cursor, colours), the ways it closes, and what it leaves behind once closed.
#include "ui/about_dialog_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resources/resource_ids.h"

namespace {

// Test binaries link the program's resources, its version resource included.
constexpr wchar_t ExpectedVersionLine[] = L"Velmora v1.7.8.107";

int sitesOpened = 0;
std::wstring lastSite;

void CountOpenedSite(const wchar_t* url) {
    ++sitesOpened;
    lastSite = url;
}

// The link's seam replaced by a counter for the test's length.
class AboutBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sitesOpened = 0;
        lastSite.clear();
        aboutOpenSite = CountOpenedSite;
    }
    void TearDown() override { aboutOpenSite = original_; }

  private:
    OpenSiteFn original_ = aboutOpenSite;
};

// A modeless About box, destroyed with the record.
struct OpenBox {
    OpenBox()
        : window(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), nullptr, AboutDialogProc,
                                    0)) {}
    ~OpenBox() {
        if (window) DestroyWindow(window);
    }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;

    HWND Control(int id) const { return GetDlgItem(window, id); }
    std::wstring Text(int id) const {
        wchar_t text[1024] = {};
        GetWindowTextW(Control(id), text, 1024);
        return text;
    }
    // The link control, in the box's client coordinates.
    RECT Link() const {
        RECT rect{};
        GetWindowRect(Control(IDC_ABOUT_LINK), &rect);
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // What the box answers to WM_CTLCOLORSTATIC for control `id` on `dc`.
    INT_PTR ColourFor(int id, HDC dc) const {
        return SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(Control(id)));
    }
    // The font the box selects for its link.
    HFONT LinkFont() const {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
        ColourFor(IDC_ABOUT_LINK, dc);
        auto font = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
        SelectObject(dc, original);
        DeleteDC(dc);
        return font;
    }
    HWND window;
};

// Dispatches whatever was posted to this thread, as a message loop would.
void DeliverPosted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LPARAM At(POINT point) { return MAKELPARAM(point.x, point.y); }
POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

struct Spot {
    const char* name;
    POINT point;
    bool inLink;
};

// Points of the box's client area in and around its link; right and bottom edges belong
// to the neighbours, as for any rectangle.
std::vector<Spot> SpotsAround(const RECT& link) {
    const POINT mid = Centre(link);
    return {
        {"centre", mid, true},
        {"top left corner", {link.left, link.top}, true},
        {"last pixel", {link.right - 1, link.bottom - 1}, true},
        {"right edge", {link.right, mid.y}, false},
        {"bottom edge", {mid.x, link.bottom}, false},
        {"left of it", {link.left - 1, mid.y}, false},
        {"above it", {mid.x, link.top - 1}, false},
        {"top left of the box", {1, 1}, false},
    };
}

TEST_F(AboutBoxTest, ShowsTheProgramsVersionAboveTheNotice) {
    OpenBox box;
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.Text(IDC_ABOUT_TEXT),
              std::wstring(ExpectedVersionLine) +
                  L"\r\n\r\nCopyright (C) 2026 Brannock\r\nMeasures how fast your drives move data");
}

TEST_F(AboutBoxTest, TheLinkOpensTheSiteItShows) {
    OpenBox box;
    ASSERT_NE(box.window, nullptr);
    SendMessageW(box.window, WM_COMMAND, IDC_ABOUT_LINK, 0);
    EXPECT_EQ(sitesOpened, 1);
    EXPECT_EQ(lastSite, L"https://" + box.Text(IDC_ABOUT_LINK));
    EXPECT_TRUE(IsWindowVisible(box.window)) << "opening the site leaves the box open";
}

TEST_F(AboutBoxTest, APressOnTheLinkOpensTheSiteOnceAndNowhereElse) {
    OpenBox box;
    ASSERT_NE(box.window, nullptr);
    const RECT link = box.Link();
    ASSERT_GT(link.right - link.left, 2);
    ASSERT_GT(link.bottom - link.top, 2);

    // The link passes the mouse through to the box, which is where presses are handled.
    POINT screen = Centre(link);
    ClientToScreen(box.window, &screen);
    EXPECT_EQ(SendMessageW(box.Control(IDC_ABOUT_LINK), WM_NCHITTEST, 0, At(screen)), HTTRANSPARENT);

    for (const Spot& spot : SpotsAround(link)) {
        sitesOpened = 0;
        SendMessageW(box.window, WM_LBUTTONDOWN, MK_LBUTTON, At(spot.point));
        SendMessageW(box.window, WM_LBUTTONUP, 0, At(spot.point));
        DeliverPosted();
        EXPECT_EQ(sitesOpened, spot.inLink ? 1 : 0) << spot.name;
    }
}

TEST_F(AboutBoxTest, TheCursorOverTheLinkIsTheHelpCursor) {
    OpenBox box;
    ASSERT_NE(box.window, nullptr);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR help = LoadCursorW(nullptr, IDC_HELP);
    ASSERT_NE(arrow, help);
    for (const Spot& spot : SpotsAround(box.Link())) {
        SetCursor(arrow);
        SendMessageW(box.window, WM_MOUSEMOVE, 0, At(spot.point));
        EXPECT_EQ(GetCursor(), spot.inLink ? help : arrow) << spot.name;
    }
}

TEST_F(AboutBoxTest, TheLinkIsDrawnBlueAndUnderlinedOnWhatIsBehindIt) {
    OpenBox box;
    ASSERT_NE(box.window, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HGDIOBJ originalFont = GetCurrentObject(dc, OBJ_FONT);

    // Any other static keeps the dialog's colours: the box leaves the DC alone.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    EXPECT_NE(box.ColourFor(IDC_ABOUT_TEXT, dc), reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), originalFont);

    EXPECT_EQ(box.ColourFor(IDC_ABOUT_LINK, dc), reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);

    // The dialog's font, underlined: selected here and given to the control itself, since
    // some systems' statics select their own font after asking for their colours.
    LOGFONTW selected{};
    LOGFONTW dialog{};
    ASSERT_TRUE(GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof selected, &selected));
    ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(box.window, WM_GETFONT, 0, 0)), sizeof dialog,
                           &dialog));
    EXPECT_TRUE(selected.lfUnderline);
    EXPECT_FALSE(dialog.lfUnderline);
    EXPECT_EQ(std::wstring(selected.lfFaceName), std::wstring(dialog.lfFaceName));
    EXPECT_EQ(selected.lfHeight, dialog.lfHeight);
    EXPECT_EQ(selected.lfWeight, dialog.lfWeight);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT),
              reinterpret_cast<HGDIOBJ>(SendMessageW(box.Control(IDC_ABOUT_LINK), WM_GETFONT, 0, 0)));

    SelectObject(dc, originalFont);
    DeleteDC(dc);
}

// --- Closing, with the box run modally as the program runs it ---------------------

// Drives the open box from a timer in the box's own message loop.
using DriveFn = void (*)(HWND box);
DriveFn driveBox = nullptr;
int ticksWaited = 0;
// Timer ticks come only when nothing else is queued, so a box that handled what it was
// told has ended long before; one still open after these ignored it, and is ended rather
// than left to hang the run.
constexpr int GuardTicks = 20;
constexpr INT_PTR NotClosed = 99;

BOOL CALLBACK FindAboutBox(HWND window, LPARAM found) {
    wchar_t caption[32] = {};
    GetWindowTextW(window, caption, 32);
    if (!IsWindowVisible(window) || std::wstring(caption) != L"About ") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void CALLBACK DriveOpenBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindAboutBox, reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    if (driveBox) {
        DriveFn drive = driveBox;
        driveBox = nullptr;
        drive(box);
    } else if (++ticksWaited > GuardTicks) {
        EndDialog(box, NotClosed);
    }
}

INT_PTR RunModal(DriveFn drive) {
    driveBox = drive;
    ticksWaited = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, DriveOpenBox);
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), nullptr, AboutDialogProc, 0);
    KillTimer(nullptr, timer);
    DeliverPosted();
    return result;
}

void PressKey(HWND box, WPARAM key) {
    HWND focus = GetFocus();
    HWND target = focus && (focus == box || IsChild(box, focus)) ? focus : box;
    PostMessageW(target, WM_KEYDOWN, key, 0x00010001);
    PostMessageW(target, WM_KEYUP, key, 0xC0010001);
}

TEST_F(AboutBoxTest, EveryWayOfClosingEndsTheBox) {
    struct Way {
        const char* name;
        DriveFn drive;
    };
    const Way ways[] = {
        {"OK button", [](HWND box) { SendMessageW(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0); }},
        {"IDCANCEL", [](HWND box) { PostMessageW(box, WM_COMMAND, IDCANCEL, 0); }},
        {"close box", [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }},
        {"Esc", [](HWND box) { PressKey(box, VK_ESCAPE); }},
        {"Enter", [](HWND box) { PressKey(box, VK_RETURN); }},
    };
    for (const Way& way : ways) {
        EXPECT_EQ(RunModal(way.drive), 0) << way.name;
    }
    EXPECT_EQ(sitesOpened, 0);
}

TEST_F(AboutBoxTest, PressingTheLinkLeavesTheModalBoxOpen) {
    const INT_PTR result = RunModal([](HWND box) {
        SendMessageW(box, WM_COMMAND, IDC_ABOUT_LINK, 0);
        // Nothing more: the guard ends the box if the link did not close it.
    });
    EXPECT_EQ(result, NotClosed);
    EXPECT_EQ(sitesOpened, 1);
}

// --- What an open box owns -----------------------------------------------------------

TEST_F(AboutBoxTest, TwoOpenBoxesKeepTheirOwnLinkAndFont) {
    auto first = std::make_unique<OpenBox>();
    OpenBox second;
    ASSERT_NE(first->window, nullptr);
    ASSERT_NE(second.window, nullptr);
    const HFONT firstFont = first->LinkFont();
    const HFONT secondFont = second.LinkFont();
    EXPECT_NE(firstFont, secondFont);
    EXPECT_EQ(GetObjectType(firstFont), static_cast<DWORD>(OBJ_FONT));

    first.reset();
    EXPECT_EQ(GetObjectType(firstFont), 0u) << "the closed box's font was not deleted";
    EXPECT_EQ(GetObjectType(secondFont), static_cast<DWORD>(OBJ_FONT)) << "the open box lost its font";
    EXPECT_EQ(second.LinkFont(), secondFont);

    SendMessageW(second.window, WM_LBUTTONDOWN, MK_LBUTTON, At(Centre(second.Link())));
    DeliverPosted();
    EXPECT_EQ(sitesOpened, 1);
}

// Wine does not count GDI objects (GetGuiResources gives 0): there, each box's own font
// seen deleted after it closed is the proof; Windows also compares the counts.
TEST_F(AboutBoxTest, OpeningAndClosingAHundredTimesLeavesNoGdiObjectBehind) {
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int round = 0; round < 100; ++round) {
        HFONT font = nullptr;
        {
            OpenBox box;
            ASSERT_NE(box.window, nullptr) << "round " << round;
            font = box.LinkFont();
            ASSERT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT)) << "round " << round;
            SendMessageW(box.window, WM_CLOSE, 0, 0);
        }
        ASSERT_EQ(GetObjectType(font), 0u) << "round " << round;
    }
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

}  // namespace
