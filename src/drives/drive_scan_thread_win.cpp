/*
 * Runs one drive scan on its own thread, which fills in the caller's job.
 */
#include <windows.h>

#include "drives/drive_scan_win.h"

namespace {

DWORD WINAPI DriveScanThread(LPVOID context) {
    DriveScanJob& job = *static_cast<DriveScanJob*>(context);
    Win32DriveScanSystem system;
    job.commandLineFileEntry = ScanDrives(system, job.found, job.commandLineDrive, job.commandLineFile);
    if (job.done) job.done(job.context);
    return 0;
}

}  // namespace

HANDLE StartDriveScanThread(DriveScanJob& job) {
    job.found.clear();
    job.commandLineFileEntry = -1;
    // The thread gets only a pointer, so the job must outlive the scan.
    return CreateThread(nullptr, 0, DriveScanThread, &job, 0, nullptr);
}
