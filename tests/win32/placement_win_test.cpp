/*
 * Runs CentreWindow and FitToWorkArea on real windows and compares where they land with positions
 * computed from the system's work area or the owner's client area. Each test creates its windows
 * through MakeWindow and hands them to a Windows object, which destroys them when the test ends,
 * also when an ASSERT leaves it early. Centring is judged by the client area in screen
 * coordinates, fitting by the outer rectangle. The tests need a desktop on which windows can be
 * shown.
 */
#include "win32/placement_win.h"

#include <gtest/gtest.h>

namespace {

// This is the primary monitor's area without the taskbar, in screen coordinates; its origin need
// not be 0, 0.
RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // GetClientRect gives a rectangle that starts at 0, 0. Mapping its two corners as two points
    // moves it to screen coordinates.
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

HWND MakeWindow(HWND owner, int x, int y, int width, int height, DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU) {
    return CreateWindowExW(0, L"STATIC", L"placement", style, x, y, width, height, owner, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Holds up to four windows per test. An owner is added before its dialog and so goes first, which
// takes the owned dialog with it; the later DestroyWindow for that dialog then just fails.
struct Windows {
    ~Windows() {
        for (HWND w : list)
            if (w) DestroyWindow(w);
    }
    HWND add(HWND w) {
        // A failed creation is stored too, as null, since the tests add the window before they
        // check it; the destructor skips it.
        list[count++] = w;
        return w;
    }
    HWND list[4] = {};
    int count = 0;
};

TEST(CentreWindowOnScreen, UnownedWindowIsCentredOnTheWorkArea) {
    Windows windows;
    HWND window = windows.add(MakeWindow(nullptr, 0, 0, 301, 201));
    ASSERT_NE(window, nullptr);
    CentreWindow(window);
    // The window was created without WS_VISIBLE, so it is CentreWindow that shows it.
    EXPECT_TRUE(IsWindowVisible(window));
    const RECT work = WorkArea();
    const RECT client = ClientOnScreen(window);
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;
    // Both halves are rounded separately, as in the placement arithmetic. A work area 1024 wide
    // and a client 295 wide give 512 - 147 = 365, where halving the difference would give 364.
    EXPECT_EQ(client.left, work.left + (work.right - work.left) / 2 - cw / 2);
    EXPECT_EQ(client.top, work.top + (work.bottom - work.top) / 2 - ch / 2);
}

TEST(CentreWindowOnScreen, OwnedWindowIsCentredOnItsOwnersClientArea) {
    Windows windows;
    HWND owner = windows.add(MakeWindow(nullptr, 40, 30, 600, 400, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    HWND dialog = windows.add(MakeWindow(owner, 0, 0, 200, 100));
    CentreWindow(dialog);
    const RECT ownerClient = ClientOnScreen(owner);
    const RECT client = ClientOnScreen(dialog);
    EXPECT_EQ(client.left, ownerClient.left + (ownerClient.right - ownerClient.left) / 2 -
                               (client.right - client.left) / 2);
    EXPECT_EQ(client.top, ownerClient.top + (ownerClient.bottom - ownerClient.top) / 2 -
                              (client.bottom - client.top) / 2);
}

TEST(CentreWindowOnScreen, HiddenOwnerMeansTheWorkArea) {
    Windows windows;
    HWND owner = windows.add(MakeWindow(nullptr, 10, 10, 300, 200, WS_OVERLAPPEDWINDOW));  // not visible
    HWND dialog = windows.add(MakeWindow(owner, 0, 0, 200, 100));
    CentreWindow(dialog);
    const RECT work = WorkArea();
    const RECT client = ClientOnScreen(dialog);
    // An owner that is not visible is no anchor, although the dialog still belongs to it.
    EXPECT_EQ(client.left, work.left + (work.right - work.left) / 2 - (client.right - client.left) / 2);
}

TEST(CentreWindowOnScreen, OwnedDialogPushedPastAnEdgeComesBackInside) {
    Windows windows;
    const RECT work = WorkArea();
    // An owner hanging off the right edge: its centre is near the edge.
    HWND owner = windows.add(MakeWindow(nullptr, work.right - 100, 100, 300, 300, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // The owner's centre lies about 50 pixels past the edge, so a centred dialog 400 wide would
    // end about 250 past it. It must move left until the right edges meet.
    HWND dialog = windows.add(MakeWindow(owner, 0, 0, 400, 100));
    CentreWindow(dialog);
    RECT placed{};
    GetWindowRect(dialog, &placed);
    EXPECT_EQ(placed.right, work.right);
}

TEST(CentreWindowOnScreen, OversizeWindowKeepsItsClientAtTheLeftAndTopEdges) {
    Windows windows;
    const RECT work = WorkArea();
    // The extra 200 pixels are meant to outweigh the frames, so that the client itself is larger
    // than the work area. Centring would put its corner outside; instead the client starts at the
    // area's corner and the frame hangs over.
    HWND window = windows.add(
        MakeWindow(nullptr, 0, 0, work.right - work.left + 200, work.bottom - work.top + 200));
    CentreWindow(window);
    const RECT client = ClientOnScreen(window);
    EXPECT_EQ(client.left, work.left);
    EXPECT_EQ(client.top, work.top);
}

TEST(CentreWindowOnScreen, MaximisedWindowIsLeftAlone) {
    Windows windows;
    HWND window = windows.add(MakeWindow(nullptr, 0, 0, 300, 200, WS_OVERLAPPEDWINDOW));
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsZoomed(window));
    RECT before{};
    GetWindowRect(window, &before);
    CentreWindow(window);
    RECT after{};
    GetWindowRect(window, &after);
    // Both checks are needed: one notices a move, the other a window that was restored.
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_TRUE(IsZoomed(window));
}

TEST(FitToWorkAreaOnScreen, MovesAWindowBackOnScreenKeepingItsSize) {
    Windows windows;
    const RECT work = WorkArea();
    // The window starts 150 pixels too far left and, being 200 high from 50 above the bottom, 150
    // too low, so both axes need correcting.
    HWND window = windows.add(MakeWindow(nullptr, work.left - 150, work.bottom - 50, 300, 200));
    FitToWorkArea(window);
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, work.left);
    EXPECT_EQ(placed.bottom, work.bottom);
    EXPECT_EQ(placed.right - placed.left, 300);
    EXPECT_EQ(placed.bottom - placed.top, 200);
    EXPECT_TRUE(IsWindowVisible(window));
}

}  // namespace
