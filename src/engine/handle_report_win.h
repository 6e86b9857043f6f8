// Asking an open target what it reached, for the judgement in engine/opened_target.h.
#pragma once

#include <windows.h>

#include "engine/opened_target.h"

// The answers of the file type, the file system's standard information and name, the
// storage device number and the volume extents queries.
HandleReport ReadHandleReport(HANDLE handle);

// `path` judged by what `handle`, the target opened from it, reached.
JudgedTarget JudgeOpenTarget(HANDLE handle, const wchar_t* path);

// `path` opened for reading only, judged, and closed again; judged from the path alone
// when it does not open.
JudgedTarget JudgeTargetByOpening(const wchar_t* path);
