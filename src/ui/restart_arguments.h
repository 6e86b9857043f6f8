// The command line an elevated restart of the program is given: the switches this run was
// started with, so that the restarted program does what the user asked of this one.
// Portable.
#pragma once

#include <string>
#include <vector>

// `arguments` (the program's name excluded) as one parameter string that the system
// splits back into the same arguments: each quoted where it must be, backslashes before a
// quote doubled as the splitting rules require. /DESTROYDATA is left out: consent to
// destroy data was given to this run's test, and a restarted test asks again.
std::u16string RestartParameters(const std::vector<std::u16string>& arguments);
