/*
 * Refreshes the figures line during a test from the slots recorded so far. StartLiveFigures must
 * run first, as it empties the kept latencies that ShowLiveFigures adds to and takes the last
 * second from.
 */
#include "ui/live_figures_win.h"

#include <windows.h>

#include <cstdint>

#include "core/run_figures.h"
#include "core/slot_latencies.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/latency_hand_over_win.h"
#include "state/live_latency.h"
#include "ui/figures_text.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

void ShowFigures(const char16_t* text) {
    TextSendMessage(GetDlgItem(appState.mainWindow, IDC_FIGURES), WM_SETTEXT, AsWide(text));
}

}  // namespace

void StartLiveFigures(bool warmup) {
    ResetSlotLatencies(liveLatency.kept);
    ShowFigures(warmup ? WarmupFiguresText : u"");
}

void ShowLiveFigures(bool warmupSlot) {
    if (warmupSlot) {
        ShowFigures(WarmupFiguresText);
        return;
    }
    // The number of slots recorded so far, which labels this latency snapshot together with the
    // running total of requests: slots of 10, 20 and 5 give slot 3 and 35 requests.
    const uint32_t slot = static_cast<uint32_t>(appState.testSlotRequests.size());
    uint64_t requests = 0;
    for (const uint32_t slotRequests : appState.testSlotRequests) requests += slotRequests;
    CopyHandedOverLatency(liveLatency.handed);
    KeepSlotLatency(liveLatency.kept, slot, requests, liveLatency.handed);
    // Without a last-second result the line keeps its previous text.
    if (!LastSecondLatency(liveLatency.kept, slot, liveLatency.lastSecond)) return;
    const uint64_t iops = NewestSlotsIops(appState.testSlotRequests, appState.testSlotMilliseconds, LastSecondSlots);
    ShowFigures(LiveFiguresText(iops, SummariseLatency(liveLatency.lastSecond)).c_str());
}
