/*
 * Holds the option tables of a test run and finds the row of a block size.
 */
#include "core/run_tables.h"

const ModeChoice modeChoices[AllModeChoiceCount] = {
    {Read, u"读"},
    {Write, u"写"},
    {WriteRead, u"写+读"},
    {WriteReadVerify, u"写+读+效验"},
    {Check, u"全盘检查"},
};

// Row 0 carries 0 bytes, so looking up 0 finds "Auto" and not -1.
const BlockSizeChoice blockSizeChoices[BlockSizeChoiceCount] = {
    {u"Auto", 0},
    {u"1 KB", 1024},
    {u"2 KB", 2048},
    {u"4 KB", 4096},
    {u"8 KB", 8192},
    {u"16 KB", 16384},
    {u"32 KB", 32768},
    {u"64 KB", 65536},
    {u"128 KB", 131072},
    {u"256 KB", 262144},
    {u"512 KB", 524288},
    {u"1 MB", 1048576},
    {u"2 MB", 2097152},
    {u"4 MB", 4194304},
    {u"8 MB", 8388608},
    {u"16 MB", 16777216},
};

// Only exact sizes match: 4096 gives row 3, 5000 gives -1.
int32_t FindBlockSizeRow(uint32_t bytes) {
    for (uint32_t row = 0; row < BlockSizeChoiceCount; ++row) {
        if (blockSizeChoices[row].bytes == bytes) return static_cast<int32_t>(row);
    }
    return -1;
}
