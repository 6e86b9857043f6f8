// Delivering a crash report: saved to the crash log, offered to the user, and sent to
// the report server only after the user answers Yes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "crash/crash_report_win.h"
#include "crash/multipart_body.h"
#include "crash/upload_exchange.h"

// Saves the report, asks, uploads on Yes (waiting for the upload until its deadline, at
// most uploadLimitMs after the answer); releases report.text.
void DeliverCrashReport(CrashReport& report);

struct MappedFile {
    HANDLE file;  // INVALID_HANDLE_VALUE when none
    HANDLE mapping;
    int32_t size;
    const uint8_t* view;
    const uint8_t* cursor;
    const uint8_t* end;
};

// 0, or the system's error code (the file is then closed again).
DWORD MapFileReadOnly(MappedFile& mapped, const wchar_t* path);
void UnmapFile(MappedFile& mapped);

struct ServerReply {
    DWORD result;    // 0 on success, else a system or WinINet error code
    char* reply;     // process heap, terminated; null unless result is 0
    int32_t length;  // bytes, terminator not counted; at most ReplyLimitBytes
    bool cut;        // the reply goes on past `length` (or its end was not awaited)
};

// Where reports go: the build's report host (VELMORA_REPORT_HOST) on port 80. Only tests
// change it, to reach a server of their own.
struct ReportServerAddress {
    const char* host;
    uint16_t port;
};
extern ReportServerAddress reportServerAddress;
// How long an upload may take from the user's Yes: UploadLimitMs. Only tests shorten it.
extern uint32_t uploadLimitMs;

// POST / on reportServerAddress, ending by `deadline`: no step of it starts after the
// deadline and none may block past it. At most ReplyLimitBytes of the reply are read. A bodyLength of -1 measures a terminated body.
ServerReply PostToReportServer(const char* body, int32_t bodyLength, const char* headers,
                               const UploadDeadline& deadline);
// The same with a deadline uploadLimitMs from now.
ServerReply PostToReportServer(const char* body, int32_t bodyLength, const char* headers);

struct MultipartBodyBlock {
    uint8_t* data;   // process heap; null when there was no memory for it
    int32_t length;  // bytes
};

// The parts laid out under a fresh boundary (16 letters from rand(), terminated, into
// `boundary`, 17 bytes) that none of their data contains.
MultipartBodyBlock BuildMultipartBody(const FormPart* parts, int count, char* boundary);
