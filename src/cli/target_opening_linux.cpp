#include "cli/target_opening_linux.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_report.h"
#include "cli/device_guard.h"
#include "core/target_failure_text.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The consent a write test needs once the guard let it run: what it destroys depends on
// what was opened, not on how it was named.
std::string ConsentNeeded(const std::string& target, bool blockDevice) {
    if (blockDevice) {
        return Quoted(target) + " is a block device and a write test destroys its data; add --destroy-data to run it";
    }
    return Quoted(target) + " is a file and a write test overwrites what it holds; add --destroy-data to run it";
}

std::string Refusal(const std::string& target, const std::string& reason) {
    return "refusing to write to " + Quoted(target) + ": " + reason;
}

}  // namespace

std::string TargetFailure(const std::string& target, uint32_t reason) {
    const std::u16string path = Utf16FromUtf8(target);
    const std::u16string systemText = Utf16FromUtf8(strerror(static_cast<int>(reason)));
    return Utf8FromUtf16(TargetFailureText(path.c_str(), reason, systemText.c_str()));
}

bool OpenCliTarget(const CliOptions& options, DirectTarget* target, std::string* failure) {
    const bool writes = WritesTarget(options.mode);
    std::string refusal;
    const auto judge = [&](int fd) {
        if (!writes) return true;
        const GuardDecision decision = JudgeOpenedWriteTarget(fd, options.target);
        if (decision.verdict != GuardVerdict::Allowed) {
            refusal = Refusal(options.target, decision.reason);
            return false;
        }
        struct stat opened {};
        if (!options.destroyData) {
            refusal = ConsentNeeded(options.target, fstat(fd, &opened) == 0 && S_ISBLK(opened.st_mode));
            return false;
        }
        return true;
    };
    int error = 0;
    if (OpenDirectTarget(options.target.c_str(), options.mode, options.streamCount, target, &error, judge)) return true;
    if (!refusal.empty()) {
        *failure = refusal;
        return false;
    }
    struct stat named {};
    if (writes && stat(options.target.c_str(), &named) == 0 && S_ISBLK(named.st_mode)) {
        // The device could not be claimed (busy) or not opened at all (a system that keeps
        // even root from its own disk): say what uses it when the system's tables tell.
        const GuardDecision decision = ExplainBusyDevice(options.target);
        const bool explained = decision.verdict != GuardVerdict::Allowed && decision.verdict != GuardVerdict::Unknown;
        if (explained || error == EBUSY) {
            *failure = Refusal(options.target, explained ? decision.reason : BusyReason(options.target));
            return false;
        }
    }
    *failure = TargetFailure(options.target, static_cast<uint32_t>(error));
    return false;
}
