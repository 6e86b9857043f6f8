// Drives, disks and files in memory, with a clock that only Sleep advances.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drives/drive_scan.h"

struct ScriptedTarget {
    ProbeOpenResult failure = ProbeOpenResult::Missing;  // how it fails while it does not open
    bool opens = true;
    uint32_t busyUntil = 0;  // fails with `failure` while the clock is before this
    int64_t size = 0;
};

class ScriptedDriveSystem : public DriveScanSystem {
public:
    std::map<std::u16string, ScriptedTarget> targets;  // exact paths; anything else is missing
    std::map<std::u16string, std::u16string> labels;   // paths whose label query succeeds
    uint32_t mask = 0;
    std::u16string remoteLetters;
    uint32_t now = 5000;

    std::vector<std::u16string> opens;         // every open tried, in order
    std::vector<std::u16string> labelQueries;  // every label query, in order
    std::vector<uint32_t> sleeps;
    int openTargets = 0;

    ProbeOpenResult OpenForReading(const std::u16string& path) override {
        opens.push_back(path);
        auto found = targets.find(path);
        if (found == targets.end()) return ProbeOpenResult::Missing;
        const ScriptedTarget& t = found->second;
        if (!t.opens || static_cast<int32_t>(t.busyUntil - now) > 0) return t.failure;
        ++openTargets;
        open_ = path;
        return ProbeOpenResult::Opened;
    }
    int64_t OpenTargetSize(const std::u16string& path) override {
        return path == open_ ? targets[path].size : -12345;  // asked only about what is open
    }
    void CloseTarget() override {
        --openTargets;
        open_.clear();
    }
    bool VolumeLabel(const std::u16string& path, std::u16string& label) override {
        labelQueries.push_back(path);
        auto found = labels.find(path);
        if (found == labels.end()) {
            label = u"junk a failed query left";
            return false;
        }
        label = found->second;
        return true;
    }
    bool IsRemoteDrive(char16_t letter) override { return remoteLetters.find(letter) != std::u16string::npos; }
    uint32_t LogicalDriveMask() override { return mask; }
    uint32_t TickCount() override { return now; }
    void Sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms + 1;  // each try costs a little time of its own
    }

private:
    std::u16string open_;
};
