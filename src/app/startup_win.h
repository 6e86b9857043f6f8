// What exists before the main window and after it: start-up and shutdown.
#pragma once

// True when the main dialog may run.
bool StartUp();
void ShutDown();

// Fills the write buffers of every stream: zeros, or a fresh pattern that stream 0
// gets and the others copy.
void FillWriteBuffers(bool zeros);
