/*
 * Defines the one object that the extern declaration refers to.
 */
#include "app/app_state_win.h"

// Static storage, so plain fields start zeroed.
AppState appState;
