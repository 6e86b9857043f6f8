/*
 * Defines the one shared target list, empty until scan results are stored.
 */
#include "state/drive_list.h"

std::vector<DriveEntry> driveList;
