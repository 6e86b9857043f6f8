/*
 * Defines the single progress record shared by worker and window code.
 */
#include "state/worker_progress.h"

WorkerProgress workerProgress;
