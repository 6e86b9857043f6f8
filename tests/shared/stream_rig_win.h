// The per-stream events and buffers that start-up creates, for tests that run real
// transfers without the program's start-up.
#pragma once

#include <cstdint>

// Sets up all 16 streams as start-up would (invalid handles, events, 16 MiB buffers, the
// write pattern) and the hand-over events; appState.streamCount is left at 16.
void SetUpTestStreams();
void TearDownTestStreams();
