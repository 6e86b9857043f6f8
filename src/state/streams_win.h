// The streams' events and buffers: made at start-up, refilled when a test starts,
// released at shutdown. Window thread only, and never while the worker uses them.
#pragma once


// Gives streams 0 .. streamCount - 1 their event (also the request record's event), an
// invalid handle and both 16 MiB buffers, committed but untouched: the write buffers
// hold zeros, and writeBuffersHoldZeros says so. False when an event or a buffer cannot
// be had; ReleaseStreams frees what was made. StartUp uses this.
bool AllocateStreams();
// AllocateStreams, then fills the write buffers as the write zeros setting asks.
bool SetUpStreams();
void ReleaseStreams();

// Fills the write buffers of every stream: zeros, or a fresh pattern that stream 0
// gets and the others copy.
void FillWriteBuffers(bool zeros);
