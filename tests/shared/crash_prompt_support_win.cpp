/*
 * Plays the user in front of a message box: one thread wakes every 50 ms, lists the top-level
 * windows and handles each matching box once. What it saw goes into prompts_, which lock_ guards
 * because callers read it from other threads, while answered_ is used by the watch thread alone.
 * Destroying the object stops and joins that thread.
 */
#include "shared/crash_prompt_support_win.h"

#include <algorithm>

CrashPromptAnswerer::CrashPromptAnswerer(DWORD processId, int button, void (*onEachBox)())
    : processId_(processId), button_(button), onEachBox_(onEachBox) {
    // The lock and the event must exist before the thread, which may use both at once.
    InitializeCriticalSection(&lock_);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
}

CrashPromptAnswerer::~CrashPromptAnswerer() {
    // Wakes the watch and waits for it to end before the event and the lock it uses go away.
    SetEvent(stop_);
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    CloseHandle(stop_);
    DeleteCriticalSection(&lock_);
}

std::vector<std::wstring> CrashPromptAnswerer::texts() const {
    std::vector<std::wstring> texts;
    for (const SeenPrompt& prompt : prompts()) texts.push_back(prompt.text);
    return texts;
}

std::vector<SeenPrompt> CrashPromptAnswerer::prompts() const {
    EnterCriticalSection(&lock_);
    std::vector<SeenPrompt> copy = prompts_;
    LeaveCriticalSection(&lock_);
    return copy;
}

DWORD WINAPI CrashPromptAnswerer::Watch(void* self) {
    auto* answerer = static_cast<CrashPromptAnswerer*>(self);
    while (WaitForSingleObject(answerer->stop_, 50) == WAIT_TIMEOUT) answerer->AnswerOpenBoxes();
    return 0;
}

void CrashPromptAnswerer::AnswerOpenBoxes() {
    // A closed box's handle may come back for a later box. Forgotten before looking, so that
    // a box closing while the windows are listed is not taken for a new one.
    answered_.erase(std::remove_if(answered_.begin(), answered_.end(), [](HWND w) { return !IsWindow(w); }),
                    answered_.end());
    struct Search {
        DWORD processId;
        std::vector<HWND> boxes;
    } search{processId_, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t caption[16] = {};
            wchar_t className[16] = {};
            // Never a message: a window of a thread that is busy or frozen would hold the watch.
            InternalGetWindowText(window, caption, 16);
            GetClassNameW(window, className, 16);
            // The buffers cut longer names to 15 characters, which still cannot equal either text;
            // #32770 is the class of Windows dialogs.
            if (owner == s->processId && wcscmp(caption, L"Error") == 0 && wcscmp(className, L"#32770") == 0) {
                s->boxes.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (HWND box : search.boxes) {
        if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) continue;
        wchar_t text[512] = {};
        // 0xFFFF is the control id a standard message box gives its text.
        GetDlgItemTextW(box, 0xFFFF, text, 512);
        if (!IsWindow(box)) continue;  // closed while it was being read
        const SeenPrompt seen{box, text, GetWindow(box, GW_OWNER), GetWindowThreadProcessId(box, nullptr),
                              GetTickCount64()};
        EnterCriticalSection(&lock_);
        prompts_.push_back(seen);
        LeaveCriticalSection(&lock_);
        // The box may still be open on the next pass; this entry keeps it from being recorded and
        // answered twice.
        answered_.push_back(box);
        if (onEachBox_) onEachBox_();
        if (button_ != LeaveOpen) PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED), 0);
    }
}
