// What the main window does once a drive scan has finished: the fields from the command
// line, the drive and mode it selects, and the start of a command-line test.
#pragma once

#include <windows.h>

void OnScanDone();
// The command-line target is not in the drive list.
void OnTargetNotFound();
