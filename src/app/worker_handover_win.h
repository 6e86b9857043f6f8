// The window's side of the hand-over with the test worker.
#pragma once

#include "app/run_tables.h"

// Writes the command, wakes the worker and waits until it has taken the command.
void SendWorkerCommand(WorkerCommand command);
