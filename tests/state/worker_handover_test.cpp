#include "state/worker_handover.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A worker whose answers are scripted: each command it is sent is answered by the next
// scripted wait outcome; its thread may end at any point.
class ScriptedWorker final : public HandOverOperations {
public:
    void SendCommand(WorkerCommand command) override { log.push_back("send " + std::to_string(command)); }
    WorkerWait WaitForAcknowledgement() override {
        if (answers.empty()) {
            ADD_FAILURE() << "waited for an acknowledgement that never comes";
            return WorkerWait::Failed;
        }
        const WorkerWait answer = answers.front();
        answers.pop_front();
        if (answer == WorkerWait::WorkerEnded) ended = true;
        return answer;
    }
    bool WorkerHasEnded() override { return ended; }
    bool WaitForWorkerEnd(uint32_t timeoutMs) override {
        log.push_back("wait end " + std::to_string(timeoutMs));
        if (endsWhenWaitedFor) ended = true;
        return ended;
    }

    std::deque<WorkerWait> answers;
    bool ended = false;
    bool endsWhenWaitedFor = true;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;
constexpr WorkerWait Ack = WorkerWait::Acknowledged;

TEST(HandOver, TestRunningFollowsWhatTheWorkerTook) {
    ScriptedWorker worker;
    worker.answers = {Ack, Ack, Ack, Ack};
    WorkerLink link{};
    int32_t running = 0;
    EXPECT_EQ(HandOverCommand(worker, link, running, Start), HandOverResult::Taken);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(HandOverCommand(worker, link, running, Start), HandOverResult::Taken);  // starts afresh
    EXPECT_EQ(running, 1);
    EXPECT_EQ(HandOverCommand(worker, link, running, Stop), HandOverResult::Taken);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(HandOverCommand(worker, link, running, Quit), HandOverResult::Taken);
    EXPECT_EQ(running, 0);
    EXPECT_TRUE(link.quitTaken);
    EXPECT_EQ(worker.log, (Log{"send 3", "send 3", "send 2", "send 1"}));
}

// Exit sends Quit, and shutdown follows at once: the worker took Quit but its thread may
// not have ended yet. A second Quit would wait for ever for an acknowledgement.
TEST(HandOver, ShutdownAfterExitWaitsForTheEndWithoutASecondQuit) {
    for (bool endedBeforeShutdown : {false, true}) {
        ScriptedWorker worker;
        worker.answers = {Ack};
        WorkerLink link{};
        int32_t running = 1;
        ASSERT_EQ(HandOverCommand(worker, link, running, Quit), HandOverResult::Taken);
        worker.ended = endedBeforeShutdown;
        EXPECT_TRUE(EndWorker(worker, link, running)) << endedBeforeShutdown;
        const Log expected = endedBeforeShutdown ? Log{"send 1"} : Log{"send 1", "wait end 30000"};
        EXPECT_EQ(worker.log, expected) << endedBeforeShutdown;
        EXPECT_EQ(running, 0);
    }
}

TEST(HandOver, ShutdownWithoutExitQuitsTheWorkerFirst) {
    ScriptedWorker worker;
    worker.answers = {Ack};
    WorkerLink link{};
    int32_t running = 0;
    EXPECT_TRUE(EndWorker(worker, link, running));
    EXPECT_EQ(worker.log, (Log{"send 1", "wait end 30000"}));
}

TEST(HandOver, NoCommandGoesOutAfterQuitWasTaken) {
    for (WorkerCommand later : {Start, Stop, Quit}) {
        ScriptedWorker worker;
        worker.answers = {Ack};
        worker.endsWhenWaitedFor = false;
        WorkerLink link{};
        int32_t running = 0;
        HandOverCommand(worker, link, running, Quit);
        EXPECT_EQ(HandOverCommand(worker, link, running, later), HandOverResult::WorkerGone) << later;
        EXPECT_EQ(running, 0);
        EXPECT_EQ(worker.log, (Log{"send 1"})) << later;
    }
}

// A worker whose command wait failed has ended on its own: the window must learn it and
// go on, whether the end came before the command or while the window waited.
TEST(HandOver, AWorkerThatEndedIsReportedInsteadOfWaitedFor) {
    struct Case {
        const char* name;
        bool endedBefore;
        std::deque<WorkerWait> answers;
        Log expectedLog;
    };
    const Case cases[] = {
        {"EndedBeforeTheCommand", true, {}, {}},
        {"EndedWhileWaited", false, {WorkerWait::WorkerEnded}, {"send 3"}},
    };
    for (const Case& c : cases) {
        ScriptedWorker worker;
        worker.ended = c.endedBefore;
        worker.answers = c.answers;
        WorkerLink link{};
        int32_t running = 1;
        EXPECT_EQ(HandOverCommand(worker, link, running, Start), HandOverResult::WorkerGone) << c.name;
        EXPECT_EQ(running, 0) << c.name;
        EXPECT_TRUE(link.workerEnded) << c.name;
        // Nothing more is sent, and shutdown may release what the worker used.
        EXPECT_EQ(HandOverCommand(worker, link, running, Stop), HandOverResult::WorkerGone) << c.name;
        EXPECT_TRUE(EndWorker(worker, link, running)) << c.name;
        EXPECT_EQ(worker.log, c.expectedLog) << c.name;
    }
}

// When nothing shows that the worker has ended, shutdown must not free its buffers and
// events: it may still be using them.
TEST(HandOver, ShutdownReleasesNothingOfAWorkerNotKnownToHaveEnded) {
    {
        ScriptedWorker worker;
        worker.answers = {WorkerWait::Failed};
        WorkerLink link{};
        int32_t running = 1;
        EXPECT_EQ(HandOverCommand(worker, link, running, Stop), HandOverResult::WorkerGone);
        EXPECT_EQ(running, 0);
        EXPECT_FALSE(EndWorker(worker, link, running));
        EXPECT_EQ(worker.log, (Log{"send 2"}));  // no Quit into a hand-over that fails
    }
    {
        ScriptedWorker worker;
        worker.answers = {Ack};
        worker.endsWhenWaitedFor = false;  // took Quit, then never ended in the time allowed
        WorkerLink link{};
        int32_t running = 0;
        EXPECT_FALSE(EndWorker(worker, link, running));
        EXPECT_EQ(worker.log, (Log{"send 1", "wait end 30000"}));
    }
}

}  // namespace
