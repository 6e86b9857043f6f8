// Asks the system what drive holds a test target (model, bus, size) for the suite's
// results.
#pragma once

#include "engine/storage_identity.h"

// `target` as a test names it: a volume (\\.\X:), a physical disk (\\.\PHYSICALDRIVEn),
// another device, or a file, for which the volume that holds it is asked. A volume is
// answered for the one disk it lies on. Only questions that need no write access are
// asked, and nothing is locked; what the system does not tell stays empty.
StorageIdentity QueryStorageIdentity(const wchar_t* target);
