/*
 * Defines the one LiveLatency object, whose static storage is zeroed at program start.
 */
#include "state/live_latency.h"

LiveLatency liveLatency;
