/*
 * Runs the lying device's server as a child process, waits until its file can be used, and takes
 * everything down again. The constructor makes a fresh folder, turns the setup into a command
 * line, spawns the server with its output in a log, and polls until the mount shows a file of the
 * claimed size. A step that fails leaves its reason in why_ and mounted_ false, and the destructor
 * copes with whatever had been made by then. For that, server_ is above 0 only while a child is
 * still to be reaped, and an empty folder_ means there is nothing to remove.
 */
#include "cli/lying_device_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr long FuseMagic = 0x65735546;
constexpr auto MountWait = std::chrono::seconds(20);
constexpr auto StopWait = std::chrono::seconds(10);
constexpr auto Poll = std::chrono::milliseconds(10);

const char* LieWord(Lie lie) {
    switch (lie) {
        case Lie::Healthy: return "healthy";
        case Lie::Alias: return "alias";
        case Lie::Drop: return "drop";
        case Lie::Misdirect: return "misdirect";
        case Lie::ReadErrors: return "read-errors";
        case Lie::Slow: return "slow";
    }
    // Reached only by a value outside the enum; without it the function would end with no result.
    return "healthy";
}

// The program comes first because the constructor uses argv[0] as the path to start.
std::vector<std::string> ServerArguments(const LyingDeviceSetup& setup, const std::string& mountPoint) {
    std::vector<std::string> arguments{
#ifdef VELMORA_LYING_DEVICE_PATH
        VELMORA_LYING_DEVICE_PATH,
#else
        "",
#endif
        mountPoint, "--size", std::to_string(setup.claimedBytes), "--lie", LieWord(setup.lie)};
    const std::pair<const char*, int64_t> values[] = {{"--at", setup.at},
                                                      {"--length", setup.length},
                                                      {"--before", setup.bytesPerSecondBefore},
                                                      {"--after", setup.bytesPerSecondAfter}};
    for (const auto& [name, value] : values) {
        // Zeros are not passed at all: {Alias, 16 MiB, 4 MiB} becomes --size 16777216 --lie alias
        // --at 4194304 and nothing more.
        if (value == 0) continue;
        arguments.emplace_back(name);
        arguments.push_back(std::to_string(value));
    }
    return arguments;
}

// The mount point is a plain folder before the mount and after it, so its existence says nothing;
// the type of the file system on it does.
bool IsFuseMount(const std::string& path) {
    struct statfs status {};
    return statfs(path.c_str(), &status) == 0 && status.f_type == FuseMagic;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether the process ended within `limit`; reaps it when it did.
bool Reaped(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended.
        if (ended == pid || (ended < 0 && errno == ECHILD)) return true;
        // Checked after waitpid, so even a limit of zero looks at the process once.
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(Poll);
    }
}

}  // namespace

std::string LyingDeviceUnavailable() {
#ifndef VELMORA_LYING_DEVICE_PATH
    return "velmora_lying_device was not built: libfuse3-dev (pkg-config fuse3) was missing when CMake ran";
#else
    if (access(VELMORA_LYING_DEVICE_PATH, X_OK) != 0) {
        return std::string("velmora_lying_device is missing at ") + VELMORA_LYING_DEVICE_PATH;
    }
    struct stat device {};
    if (stat("/dev/fuse", &device) != 0) return std::string("FUSE is not available here: /dev/fuse: ") + strerror(errno);
    // An ordinary file at this path would pass the open below, so the type is checked first.
    if (!S_ISCHR(device.st_mode)) return "FUSE is not available here: /dev/fuse is not the FUSE device";
    // The node can exist while this user may not open it; only an open shows that.
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("FUSE is not available here: /dev/fuse: ") + strerror(errno);
    close(fd);
    return "";
#endif
}

LyingDevice::LyingDevice(const LyingDeviceSetup& setup) {
    // The mount point needs no O_DIRECT of its own: the file system on it is ours.
    std::string pattern = "/tmp/velmora-lying-XXXXXX";
    // mkdtemp writes the real name over the X's in place. folder_ is set only after it worked, so
    // the destructor has nothing to remove when it fails.
    if (!mkdtemp(pattern.data())) {
        why_ = std::string("cannot make a folder in /tmp: ") + strerror(errno);
        return;
    }
    folder_ = pattern;
    mountPoint_ = folder_ + "/mount";
    file_ = mountPoint_ + "/device.img";
    if (mkdir(mountPoint_.c_str(), 0700) != 0) {
        why_ = std::string("cannot make the mount point: ") + strerror(errno);
        return;
    }

    std::vector<std::string> arguments = ServerArguments(setup, mountPoint_);
    std::vector<char*> argv;
    // argv points into these strings, so `arguments` must stay unchanged until the spawn is done.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = Scratch("server.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: descriptor 1 has to be the log already when 2 is made a copy of
    // it. Sharing one file offset, the two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int error = posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // After a failed spawn the pid is unspecified, and StopServer signals whatever is above 0.
        server_ = -1;
        why_ = std::string("cannot start velmora_lying_device: ") + strerror(error);
        return;
    }
    mounted_ = WaitForTheFile(setup.claimedBytes);
}

bool LyingDevice::WaitForTheFile(int64_t claimedBytes) {
    const auto giveUp = std::chrono::steady_clock::now() + MountWait;
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            // The child is reaped here, so its pid may be given to another process; StopServer
            // must not signal it.
            server_ = -1;
            why_ = "velmora_lying_device ended before its file appeared (status " + std::to_string(status) +
                   "): " + ReadText(Scratch("server.log"));
            return false;
        }
        struct stat file {};
        if (IsFuseMount(mountPoint_) && stat(file_.c_str(), &file) == 0 && file.st_size == claimedBytes) return true;
        std::this_thread::sleep_for(Poll);
    }
    why_ = "the lying device's file did not appear within 20 s: " + ReadText(Scratch("server.log"));
    return false;
}

// SIGTERM makes the server leave its loop and unmount; one that does not is killed and
// its mount detached.
void LyingDevice::StopServer() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        if (!Reaped(server_, StopWait)) {
            // MNT_DETACH takes the mount out of the tree even while something still uses it, where
            // a plain unmount would fail as busy.
            umount2(mountPoint_.c_str(), MNT_DETACH);
            kill(server_, SIGKILL);
            Reaped(server_, StopWait);
        }
        server_ = -1;
    }
    // Also runs when the server ended by itself, as it may have left its mount behind.
    if (!mountPoint_.empty() && IsFuseMount(mountPoint_)) umount2(mountPoint_.c_str(), MNT_DETACH);
}

LyingDevice::~LyingDevice() {
    StopServer();
    if (folder_.empty()) return;
    // Only the folder's own entries: the mount point is emptied by the unmount, never walked.
    if (DIR* entries = opendir(folder_.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(entries)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "mount") names.push_back(name);
        }
        // Names are gathered first and unlinked after the listing is closed, so the folder does
        // not change while it is read.
        closedir(entries);
        for (const std::string& name : names) unlink(Scratch(name).c_str());
    }
    // rmdir removes only an empty folder, so a mount that is still in place makes both calls fail
    // instead of losing files through it.
    rmdir(mountPoint_.c_str());
    rmdir(folder_.c_str());
}
