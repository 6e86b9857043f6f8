/*
 * Checks which volumes LockVolumesOfDisk locks for a disk and in what order it makes its calls.
 * The fake system answers from a map of drive letters and uses the letter itself as the handle, so
 * later calls find their volume again. Opening, locking, dismounting, keeping and closing are
 * logged, while mere questions are not; each test compares the whole log, so an extra, absent or
 * misplaced call fails it.
 */
#include "engine/volume_lock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The defaults describe a local, mounted volume that opens and can be locked, so a test changes
// only what it is about.
struct FakeVolume {
    std::vector<uint32_t> extentDisks;  // empty with extentsReadable = false: several extents
    bool extentsReadable = true;
    bool mounted = true;
    bool opens = true;
    bool remote = false;
    bool acceptsLock = true;
};

// A machine with some drive letters; records every call as text, e.g. "open D 1000".
class FakeVolumeCalls final : public VolumeCalls {
public:
    explicit FakeVolumeCalls(std::map<char16_t, FakeVolume> volumes) : volumes_(std::move(volumes)) {}

    uint32_t LogicalDrives() override {
        uint32_t mask = 0;
        for (const auto& [letter, volume] : volumes_) mask |= 1u << (letter - u'A');
        // Bit 0 is A, as in the Windows drive mask, so C and D give 4 + 8 = 12. Letters must be
        // upper case.
        return mask;
    }
    bool IsRemote(char16_t letter) override { return volumes_[letter].remote; }
    bool Open(char16_t letter, int32_t timeoutMs, VolumeHandle* volume) override {
        // Logged before the refusal, so an attempt that fails shows up as an open without a close.
        Log("open", letter, std::to_string(timeoutMs));
        if (!volumes_[letter].opens) return false;
        *volume = reinterpret_cast<VolumeHandle>(static_cast<uintptr_t>(letter));
        return true;
    }
    bool IsMounted(VolumeHandle volume) override { return Of(volume).mounted; }
    bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) override {
        if (!Of(volume).extentsReadable) return false;
        *disks = Of(volume).extentDisks;
        return true;
    }
    bool Lock(VolumeHandle volume) override {
        Log("lock", LetterOf(volume));
        return Of(volume).acceptsLock;
    }
    void Dismount(VolumeHandle volume) override { Log("dismount", LetterOf(volume)); }
    void Close(VolumeHandle volume) override { Log("close", LetterOf(volume)); }
    void KeepLocked(VolumeHandle volume) override { Log("keep", LetterOf(volume)); }

    std::vector<std::string> calls;

private:
    static char16_t LetterOf(VolumeHandle volume) {
        return static_cast<char16_t>(reinterpret_cast<uintptr_t>(volume));
    }
    FakeVolume& Of(VolumeHandle volume) { return volumes_[LetterOf(volume)]; }
    void Log(const char* what, char16_t letter, const std::string& extra = "") {
        std::string line = std::string(what) + " " + static_cast<char>(letter);
        if (!extra.empty()) line += " " + extra;
        calls.push_back(line);
    }
    std::map<char16_t, FakeVolume> volumes_;
};

using Calls = std::vector<std::string>;

TEST(LockVolumesOfDisk, LocksAndDismountsOnlyTheVolumesOfThatDisk) {
    FakeVolumeCalls calls({{u'C', {{0}}}, {u'D', {{1}}}, {u'E', {{1}}}});
    LockVolumesOfDisk(calls, 1);
    // C lies on disk 0 and is closed again. D and E are kept and not closed, because Windows holds
    // a volume lock only as long as its handle is open.
    EXPECT_EQ(calls.calls, (Calls{"open C 1000", "close C", "open D 1000", "lock D", "keep D", "dismount D",
                                  "open E 1000", "lock E", "keep E", "dismount E"}));
}

TEST(LockVolumesOfDisk, TriesANetworkDriveOnceWithoutWaiting) {
    FakeVolume network;
    network.remote = true;
    network.opens = false;
    FakeVolumeCalls calls({{u'N', network}});
    LockVolumesOfDisk(calls, 0);
    // A time-out of 0 replaces the usual 1000.
    EXPECT_EQ(calls.calls, (Calls{"open N 0"}));
}

TEST(LockVolumesOfDisk, SkipsVolumesThatCannotBeLocked) {
    FakeVolume unmounted{{1}};
    unmounted.mounted = false;
    FakeVolume spread;
    spread.extentsReadable = false;
    FakeVolume refuses{{1}};
    refuses.acceptsLock = false;
    FakeVolume closed{{1}};
    closed.opens = false;
    FakeVolumeCalls calls({{u'F', unmounted}, {u'G', spread}, {u'H', refuses}, {u'I', closed}, {u'Z', {{1}}}});
    LockVolumesOfDisk(calls, 1);
    EXPECT_EQ(calls.calls, (Calls{"open F 1000", "close F", "open G 1000", "close G", "open H 1000", "lock H",
                                  "close H", "open I 1000", "open Z 1000", "lock Z", "keep Z", "dismount Z"}));
}

TEST(LockVolumesOfDisk, KeepsAVolumeOnceEvenWithTwoExtentsOnTheDisk) {
    // Locking D once per extent would log a second lock and keep.
    FakeVolumeCalls calls({{u'D', {{1, 1}}}});
    LockVolumesOfDisk(calls, 1);
    EXPECT_EQ(calls.calls, (Calls{"open D 1000", "lock D", "keep D", "dismount D"}));
}

}  // namespace
