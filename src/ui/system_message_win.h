// The system's own text for an error code, in the user's language.
#pragma once

#include <cstdint>
#include <string>

// Empty when the system has no text for the code.
std::u16string SystemMessageText(uint32_t error);
