// Constants and tables of a test run that every part of the program reads.
// Portable: no Win32 here, texts are UTF-16 as char16_t.
#pragma once

#include <cstdint>

inline constexpr uint32_t MaxStreams = 16;
// Requests each stream keeps in flight at most; each has a lane of its own.
inline constexpr uint32_t MaxDepth = 32;
inline constexpr uint32_t MaxLanes = MaxStreams * MaxDepth;
inline constexpr uint32_t IoBufferSize = 16u * 1024u * 1024u;
inline constexpr uint32_t SampleIntervalMs = 500;
inline constexpr uint32_t TransferUnit = 512;
inline constexpr uint32_t DefaultAutoBlockSize = 65536;
// A test starts at most this far into its target, in percent.
inline constexpr uint32_t MaxStartPercent = 99;

enum TestMode : uint32_t {
    TestModeNone = 0,
    Read = 1,
    Write = 2,
    WriteRead = 3,
    WriteReadVerify = 4,
    Check = 5,  // the whole target written once with stamped blocks, then read back
};

enum WorkerCommand : int32_t {
    WorkerCommandNone = 0,
    Quit = 1,
    Stop = 2,
    Start = 3,
};

struct ModeChoice {
    TestMode mode;
    const char16_t* label;
};

struct BlockSizeChoice {
    const char16_t* label;
    uint32_t bytes;
};

// The window lists the first ModeChoiceCount rows; the whole-target check follows them in
// the table, so that the window takes it up by listing AllModeChoiceCount rows.
inline constexpr uint32_t ModeChoiceCount = 4;
inline constexpr uint32_t AllModeChoiceCount = 5;
inline constexpr uint32_t BlockSizeChoiceCount = 16;
// Rows 1..15 of the block-size table are the sizes the auto-tuner may choose.
inline constexpr uint32_t FirstFixedBlockSizeRow = 1;
inline constexpr uint32_t LastBlockSizeRow = BlockSizeChoiceCount - 1;

extern const ModeChoice modeChoices[AllModeChoiceCount];
extern const BlockSizeChoice blockSizeChoices[BlockSizeChoiceCount];

// Row of the block-size table holding exactly `bytes`, or -1 when none does.
int32_t FindBlockSizeRow(uint32_t bytes);

// Longest test duration the window's timers can represent (596 hours, in ms);
// longer requests are clamped so that the shown duration and the timer agree.
inline constexpr int32_t MaxDurationMs = 596 * 3600 * 1000;
// The longest warm-up either front end accepts, in seconds: a ramp, not a test of its own.
inline constexpr uint32_t MaxWarmupSeconds = 600;
