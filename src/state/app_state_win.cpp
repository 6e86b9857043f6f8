/*
 * Defines the single process-wide settings and test state, whose handles start null.
 */
#include "state/app_state_win.h"

AppState appState;
