// The About box's texts: its version line and the address its link opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the link opens; the link shows this host.
inline constexpr char16_t AboutSiteUrl[] = u"https://velmora.example";

// Units of the buffer the About text is filled in; a longer text is cut.
inline constexpr size_t AboutTextUnits = 1024;

// `templateText` with "<hi_ms>", "<lo_ms>", "<hi_ls>" and "<lo_ls>" (the first of each)
// replaced, in that order, by the decimal high and low 16 bits of the file version's
// most and least significant halves; cut at AboutTextUnits - 1 units.
std::u16string AboutVersionText(const char16_t* templateText, uint32_t fileVersionMS, uint32_t fileVersionLS);
