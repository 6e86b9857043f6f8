// velmora_lying_device: a FUSE file system of one file, device.img, that claims more than
// it keeps or keeps it wrongly, the way a counterfeit or failing drive does. The tests
// mount it and run velmora-cli on the file; every request reaches this process (direct
// I/O, no page cache), so what the program reads back is exactly what the lie leaves.
//
// usage: velmora_lying_device MOUNTPOINT --size BYTES --lie KIND [--at BYTES] [--length BYTES]
//                             [--before BYTES_PER_S] [--after BYTES_PER_S]
// Sizes take a K, M or G suffix (powers of 1024). Kinds:
//   healthy     keeps every byte
//   alias       keeps only --at bytes: offset X >= at is offset X mod at
//   drop        writes at or past --at vanish; reads there give zeros
//   misdirect   bytes written in [at, at + length) land 4096 bytes further (length 0: to
//               the end); bytes pushed past the end are lost
//   read-errors reads that touch [at, at + length) fail with EIO; writes there succeed
//   slow        writes below --at go at --before bytes/s, at or past it at --after bytes/s
// It runs in the foreground until unmounted or sent SIGTERM, and ends with the process
// that started it.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace {

constexpr char FileName[] = "device.img";
constexpr int64_t MisdirectShift = 4096;
// Whole requests up to this size reach the file system in one piece.
constexpr unsigned LargestRequest = 1u << 20;

enum class LieKind { Healthy, Alias, Drop, Misdirect, ReadErrors, Slow };

struct Lie {
    LieKind kind = LieKind::Healthy;
    int64_t claimedBytes = 0;
    int64_t at = 0;
    int64_t length = 0;  // misdirect and read-errors: the region's length, 0 to the end
    double bytesPerSecondBefore = 0;
    double bytesPerSecondAfter = 0;
};

// What the device keeps: as much memory as the lie really stores.
struct Store {
    uint8_t* bytes = nullptr;
    int64_t size = 0;
    std::shared_mutex guard;  // requests run on many threads and may overlap where the lie folds them
};

// Writes are paced on one shared timeline: each takes its bytes' time at its phase's rate
// after the one before it ends. Up to Credit of idle time is made up, so that the gaps
// between a client's requests do not count against the rate it is allowed.
struct Pace {
    std::mutex guard;
    std::chrono::steady_clock::time_point free{};
};

constexpr std::chrono::milliseconds Credit{10};

struct Device {
    Lie lie;
    Store store;
    Pace pace;
};

Device* TheDevice() { return static_cast<Device*>(fuse_get_context()->private_data); }

int64_t RegionEnd(const Lie& lie) { return lie.length > 0 ? lie.at + lie.length : lie.claimedBytes; }

int64_t StoredBytes(const Lie& lie) {
    return lie.kind == LieKind::Alias || lie.kind == LieKind::Drop ? lie.at : lie.claimedBytes;
}

// Calls piece(fileOffset, storeOffset, count) for each run of the bytes [from, to) of the
// file that the device keeps in one place; writes and reads of a lie may go different
// ways. A run may reach past the store: the device keeps none of that part.
template <typename Piece>
void ForEachPiece(const Lie& lie, int64_t from, int64_t to, bool writing, Piece piece) {
    while (from < to) {
        int64_t where = from;
        int64_t end = to;
        if (lie.kind == LieKind::Alias) {
            where = from % lie.at;
            end = std::min(to, from + (lie.at - where));
        } else if (lie.kind == LieKind::Misdirect && writing) {
            const bool misdirected = from >= lie.at && from < RegionEnd(lie);
            if (misdirected) where = from + MisdirectShift;
            end = misdirected ? std::min(to, RegionEnd(lie)) : from < lie.at ? std::min(to, lie.at) : to;
        }
        piece(from, where, end - from);
        from = end;
    }
}

// How many of `count` bytes at `where` the store holds.
size_t Kept(const Store& store, int64_t where, int64_t count) {
    return static_cast<size_t>(std::clamp<int64_t>(store.size - where, 0, count));
}

void PaceWrite(Device& device, int64_t offset, int64_t count) {
    const Lie& lie = device.lie;
    const int64_t before = std::clamp<int64_t>(lie.at - offset, 0, count);
    const double seconds = static_cast<double>(before) / lie.bytesPerSecondBefore +
                           static_cast<double>(count - before) / lie.bytesPerSecondAfter;
    std::chrono::steady_clock::time_point done;
    {
        std::lock_guard<std::mutex> lock(device.pace.guard);
        const auto now = std::chrono::steady_clock::now();
        const auto start = std::max(device.pace.free, now - Credit);
        device.pace.free = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(seconds));
        done = device.pace.free;
    }
    std::this_thread::sleep_until(done);
}

bool IsTheFile(const char* path) { return path[0] == '/' && strcmp(path + 1, FileName) == 0; }

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
    memset(status, 0, sizeof *status);
    if (strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    if (!IsTheFile(path)) return -ENOENT;
    status->st_mode = S_IFREG | 0644;
    status->st_nlink = 1;
    status->st_size = TheDevice()->lie.claimedBytes;
    status->st_blksize = 4096;
    status->st_blocks = status->st_size / 512;
    return 0;
}

int ReadDirectory(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(entries, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(entries, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(entries, FileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    if (!IsTheFile(path)) return -ENOENT;
    // Every request comes here, never from or into the page cache.
    file->direct_io = 1;
    file->keep_cache = 0;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    Device& device = *TheDevice();
    const Lie& lie = device.lie;
    const int64_t end = std::min<int64_t>(offset + static_cast<int64_t>(size), lie.claimedBytes);
    if (offset >= end) return 0;
    if (lie.kind == LieKind::ReadErrors && offset < RegionEnd(lie) && end > lie.at) return -EIO;
    std::shared_lock<std::shared_mutex> lock(device.store.guard);
    ForEachPiece(lie, offset, end, false, [&](int64_t at, int64_t where, int64_t count) {
        char* part = buffer + (at - offset);
        const size_t kept = Kept(device.store, where, count);
        if (kept > 0) memcpy(part, device.store.bytes + where, kept);
        memset(part + kept, 0, static_cast<size_t>(count) - kept);
    });
    return static_cast<int>(end - offset);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    Device& device = *TheDevice();
    const Lie& lie = device.lie;
    if (offset >= lie.claimedBytes) return -ENOSPC;
    const int64_t end = std::min<int64_t>(offset + static_cast<int64_t>(size), lie.claimedBytes);
    if (lie.kind == LieKind::Slow) PaceWrite(device, offset, end - offset);
    std::unique_lock<std::shared_mutex> lock(device.store.guard);
    ForEachPiece(lie, offset, end, true, [&](int64_t at, int64_t where, int64_t count) {
        const size_t kept = Kept(device.store, where, count);
        if (kept > 0) memcpy(device.store.bytes + where, buffer + (at - offset), kept);
    });
    return static_cast<int>(end - offset);
}

// O_DSYNC writes ask for this; what the device keeps is kept at once.
int Sync(const char*, int, fuse_file_info*) { return 0; }

int Truncate(const char* path, off_t size, fuse_file_info*) {
    if (!IsTheFile(path)) return -ENOENT;
    return size == TheDevice()->lie.claimedBytes ? 0 : -EPERM;
}

void* Start(fuse_conn_info* connection, fuse_config* config) {
    connection->max_write = LargestRequest;
    connection->max_read = LargestRequest;
    connection->max_readahead = 0;
    // Large direct requests go to the file system as parallel pieces.
    connection->want |= connection->capable & FUSE_CAP_ASYNC_DIO;
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->attr_timeout = 3600;
    config->entry_timeout = 3600;
    return fuse_get_context()->private_data;
}

bool ParseBytes(const char* text, int64_t* value) {
    char* rest = nullptr;
    errno = 0;
    const long long number = strtoll(text, &rest, 10);
    if (errno != 0 || rest == text || number < 0) return false;
    int shift = 0;
    if (*rest == 'K' || *rest == 'k') shift = 10;
    if (*rest == 'M' || *rest == 'm') shift = 20;
    if (*rest == 'G' || *rest == 'g') shift = 30;
    if (shift != 0) ++rest;
    if (*rest != '\0') return false;
    *value = static_cast<int64_t>(number) << shift;
    return true;
}

bool ParseKind(const std::string& word, LieKind* kind) {
    const std::pair<const char*, LieKind> words[] = {
        {"healthy", LieKind::Healthy}, {"alias", LieKind::Alias},
        {"drop", LieKind::Drop},       {"misdirect", LieKind::Misdirect},
        {"read-errors", LieKind::ReadErrors}, {"slow", LieKind::Slow},
    };
    for (const auto& [text, value] : words) {
        if (word == text) {
            *kind = value;
            return true;
        }
    }
    return false;
}

// The lie from the command line after the mount point; an error text, or "" when it holds.
std::string ParseLie(int count, char** arguments, Lie* lie) {
    bool kindGiven = false;
    for (int i = 0; i < count; i += 2) {
        const std::string name = arguments[i];
        if (i + 1 >= count) return name + " needs a value";
        const char* value = arguments[i + 1];
        int64_t bytes = 0;
        if (name == "--lie") {
            if (!ParseKind(value, &lie->kind)) return std::string("unknown lie \"") + value + "\"";
            kindGiven = true;
            continue;
        }
        if (!ParseBytes(value, &bytes)) return name + " takes a whole number of bytes, got \"" + value + "\"";
        if (name == "--size") {
            lie->claimedBytes = bytes;
        } else if (name == "--at") {
            lie->at = bytes;
        } else if (name == "--length") {
            lie->length = bytes;
        } else if (name == "--before") {
            lie->bytesPerSecondBefore = static_cast<double>(bytes);
        } else if (name == "--after") {
            lie->bytesPerSecondAfter = static_cast<double>(bytes);
        } else {
            return "unknown switch " + name;
        }
    }
    if (!kindGiven) return "--lie is missing";
    if (lie->claimedBytes <= 0) return "--size is missing";
    const bool needsAt = lie->kind != LieKind::Healthy;
    if (needsAt && (lie->at <= 0 || lie->at >= lie->claimedBytes)) return "--at must lie inside the file";
    if (lie->kind == LieKind::ReadErrors && lie->length <= 0) return "read-errors needs --length";
    if (lie->kind == LieKind::Slow && (lie->bytesPerSecondBefore <= 0 || lie->bytesPerSecondAfter <= 0)) {
        return "slow needs --before and --after";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s MOUNTPOINT --size BYTES --lie KIND [--at BYTES] [--length BYTES] "
                        "[--before BYTES_PER_S] [--after BYTES_PER_S]\n", argv[0]);
        return 2;
    }
    // A test that dies leaves no server behind: the signal unmounts as SIGTERM does.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;

    Device device;
    const std::string problem = ParseLie(argc - 2, argv + 2, &device.lie);
    if (!problem.empty()) {
        fprintf(stderr, "velmora_lying_device: %s\n", problem.c_str());
        return 2;
    }
    device.store.size = StoredBytes(device.lie);
    void* memory = mmap(nullptr, static_cast<size_t>(device.store.size), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        perror("velmora_lying_device: mmap");
        return 1;
    }
    device.store.bytes = static_cast<uint8_t*>(memory);

    fuse_operations operations{};
    operations.getattr = GetAttributes;
    operations.readdir = ReadDirectory;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.fsync = Sync;
    operations.truncate = Truncate;
    operations.init = Start;

    char program[] = "velmora_lying_device";
    char optionSwitch[] = "-o";
    std::string options = "fsname=velmora-lying-device,subtype=velmora,max_read=" + std::to_string(LargestRequest);
    char* fuseArguments[] = {program, optionSwitch, options.data(), nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, fuseArguments);
    fuse* session = fuse_new(&arguments, &operations, sizeof operations, &device);
    int status = 1;
    if (session && fuse_mount(session, argv[1]) == 0) {
        if (fuse_set_signal_handlers(fuse_get_session(session)) == 0) {
            fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_clone_fd(loop, 1);
            fuse_loop_cfg_set_max_threads(loop, 32);
            // However the loop ends (unmounted, or stopped by a signal), the device did its work.
            fuse_loop_mt(session, loop);
            status = 0;
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(fuse_get_session(session));
        }
        fuse_unmount(session);
    }
    if (session) fuse_destroy(session);
    fuse_opt_free_args(&arguments);
    munmap(memory, static_cast<size_t>(device.store.size));
    return status;
}
