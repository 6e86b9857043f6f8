// The lanes' events and buffers: made at start-up, remade when a test needs another
// shape, refilled when a test starts, released at shutdown. Window thread only, and never
// while the worker uses them.
#pragma once

#include <cstdint>

// Gives streams 0 .. streamCount - 1 their event (also the request record's event), an
// invalid handle and both 16 MiB buffers, committed but untouched: the write buffers
// hold zeros, and writeBuffersHoldZeros says so. False when an event or a buffer cannot
// be had; ReleaseStreams frees what was made. StartUp uses this.
bool AllocateStreams();
// The same for lanes 0 .. laneCount - 1, each buffer `bufferBytes` large.
bool AllocateLanes(uint32_t laneCount, uint32_t bufferBytes);
// AllocateStreams, then fills the write buffers as the write zeros setting asks.
bool SetUpStreams();
// Frees every lane's event and buffers.
void ReleaseStreams();

// The size of each lane buffer a test of this depth and block size (0 = Auto) needs.
uint32_t LaneBufferBytesFor(uint32_t depth, uint32_t blockSize);
// Makes streamCount x depth lanes with buffers of LaneBufferBytesFor the settings, unless
// the lanes already have that shape; new buffers hold zeros. False, with no lanes left,
// when they cannot be had. The worker must be idle.
bool PrepareLanes();

// Fills the write buffers of every lane: zeros, or a fresh pattern that lane 0 gets and
// the others copy.
void FillWriteBuffers(bool zeros);
