/*
 * Defines the graph's one ring; static storage leaves `samples` null and `capacity` 0 until
 * allocation.
 */
#include "state/graph_history.h"

GraphHistory graphHistory;
