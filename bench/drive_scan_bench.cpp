// Benchmark, not a test: how long the full drive scan takes, and where the time goes.
// Built and run by hand (see docs/performance.md, "Drive scan and result log").
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "drives/drive_paths.h"
#include "drives/drive_scan_win.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // The ticks are subtracted as integers before the conversion, so a large counter value costs
    // no precision; at 10,000,000 ticks a second, 25,000,000 ticks give 2.5 s.
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Sorts its own copy, so the caller's values keep their order. Needs at least one value: five give
// index 2, the middle one, and an even count gives the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const int rounds = 5;
    std::vector<double> full, letters, disks;
    // A letter gets a time only in rounds where its drive exists, so a list can stay empty or hold
    // fewer values than there are rounds.
    std::vector<std::vector<double>> perLetter(26);
    size_t found = 0;
    for (int round = 0; round < rounds; ++round) {
        Win32DriveScanSystem system;
        std::vector<ScannedDrive> list;
        LARGE_INTEGER start = Now();
        ScanDrives(system, list, u"", u"");
        full.push_back(Seconds(start, Now()));
        // Overwritten in each round, so the count printed is the last round's.
        found = list.size();

        // The same probes again, timed part by part.
        list.clear();
        const uint32_t mask = GetLogicalDrives();
        start = Now();
        for (uint32_t bit = 0; bit < 26; ++bit) {
            // Bit 0 stands for A, so bit 2 leads to a probe of C.
            if (!(mask & (1u << bit))) continue;
            const LARGE_INTEGER one = Now();
            ProbeDrive(system, list, DriveLetterDevicePath(static_cast<char16_t>(u'A' + bit)));
            perLetter[bit].push_back(Seconds(one, Now()));
        }
        letters.push_back(Seconds(start, Now()));
        start = Now();
        for (uint32_t disk = 0; disk <= HighestPhysicalDisk; ++disk) ProbeDrive(system, list, PhysicalDiskPath(disk));
        disks.push_back(Seconds(start, Now()));
    }
    printf("full scan (letters + 256 disk numbers), %zu targets listed: median %.3f s of %d rounds\n", found,
           Median(full), rounds);
    printf("  drive letters: %.3f s\n", Median(letters));
    for (int bit = 0; bit < 26; ++bit) {
        // Median cannot take an empty list, so letters without a time are left out.
        if (!perLetter[bit].empty()) printf("    %c: %.3f s\n", 'A' + bit, Median(perLetter[bit]));
    }
    printf("  physical disks 0..255: %.3f s\n", Median(disks));
    return 0;
}
