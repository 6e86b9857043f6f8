#include "crash/crash_question_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "shared/crash_prompt_support_win.h"

namespace {

// Far beyond any start limit used here: a question that is still waiting then waits for ever.
constexpr DWORD HungMs = 30000;
constexpr DWORD ShortStartLimitMs = 100;
// For a real box that is to come up: on a busy machine under Wine a first box can take
// longer than the short limit to appear, which would fail the test for the wrong reason.
constexpr DWORD RealBoxStartLimitMs = 3000;

HANDLE boxRelease;  // lets the stand-in boxes return at the end of a test

// A box call stuck before its box comes up, as behind a lock a frozen thread holds.
int WINAPI BoxThatNeverShows(HWND, const char*, const char*, UINT) {
    WaitForSingleObject(boxRelease, INFINITE);
    return IDYES;
}

struct Asked {
    QuestionBox box;
    DWORD startLimitMs;
    CrashAnswer answer;
};

DWORD WINAPI AskOnce(void* context) {
    auto* asked = static_cast<Asked*>(context);
    asked->answer = AskWhetherToSendWith("velmora.exe", asked->box, asked->startLimitMs);
    return 0;
}

// Runs the question on a thread of its own, so that a question that never returns fails
// the test instead of hanging it. False when it had not returned after HungMs.
bool AskWithin(Asked& asked) {
    HANDLE thread = CreateThread(nullptr, 0, AskOnce, &asked, 0, nullptr);
    if (!thread) return false;
    const bool returned = WaitForSingleObject(thread, HungMs) == WAIT_OBJECT_0;
    if (returned) CloseHandle(thread);
    return returned;
}

class CrashQuestionTest : public ::testing::Test {
protected:
    void SetUp() override { boxRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    void TearDown() override {
        SetEvent(boxRelease);
        CloseHandle(boxRelease);
    }
};

TEST_F(CrashQuestionTest, ABoxThatNeverComesUpIsGivenUpAtTheStartLimit) {
    // Static: a question that never returns still writes its answer somewhere.
    static Asked asked;
    asked = Asked{BoxThatNeverShows, ShortStartLimitMs, CrashAnswer::Send};
    ASSERT_TRUE(AskWithin(asked)) << "the crashed thread waits for ever on a box that is not on screen";
    EXPECT_EQ(asked.answer, CrashAnswer::NotAsked);
}

// The user reads the box for longer than the start limit before answering.
void ReadSlowly() { Sleep(RealBoxStartLimitMs + 500); }

TEST_F(CrashQuestionTest, OnceTheBoxIsOnScreenTheUserTakesAsLongAsTheyLike) {
    struct Case {
        int button;
        CrashAnswer expected;
    } const cases[] = {{IDYES, CrashAnswer::Send}, {IDNO, CrashAnswer::DoNotSend}};
    for (const Case& c : cases) {
        static Asked asked;
        asked = Asked{MessageBoxA, RealBoxStartLimitMs, CrashAnswer::NotAsked};
        {
            CrashPromptAnswerer user(GetCurrentProcessId(), c.button, ReadSlowly);
            ASSERT_TRUE(AskWithin(asked));
            EXPECT_EQ(user.prompts().size(), 1u);
        }
        EXPECT_EQ(asked.answer, c.expected) << "button " << c.button;
    }
}

}  // namespace
