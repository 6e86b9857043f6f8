/*
 * Defines the single window-worker link; both events and the thread handle start null.
 */
#include "state/hand_over_state_win.h"

HandOverState handOver;
