/*
 * Checks the conversion between typed durations and milliseconds in both directions. A text is
 * read as minutes, a colon and seconds, or as seconds alone, and the sum is held between 0 and
 * MaxDurationMs. Milliseconds are written in two styles, padded for the countdown and unpadded for
 * the finished scan. The last test feeds both written forms back to the reader, so the two
 * directions have to agree.
 */
#include "ui/duration_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/run_tables.h"

namespace {

// Cuts each UTF-16 unit to one char so that gtest can print it; this keeps the text intact only
// for ASCII, which all the tables here hold.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(DurationFromText, TableOfTexts) {
    struct Case {
        const char16_t* text;
        int32_t milliseconds;
    };
    // The limits apply to the sum, not to each part: "-1:61" is -60 + 61 = 1 second, and
    // "35761:-61" ends one second below the maximum of 35760 minutes.
    const Case cases[] = {
        {u"1:30", 90000},
        {u"90", 90000},
        {u":45", 45000},
        {u"2:", 120000},
        {u"", 0},
        {u":", 0},
        {u"0:0", 0},
        {u"-5", 0},
        {u"1:-30", 30000},
        {u"0:90", 90000},
        {u"0:-1", 0},
        {u"-1:59", 0},
        {u"-1:61", 1000},
        {u"abc", 0},
        {u"1x:30", 90000},       // the minutes stop at the x, the seconds after the colon
        {u"1:30:15", 90000},     // only the first colon divides
        {u" 2 : 5", 125000},     // blanks before either part's digits are skipped
        {u"+3", 3000},
        {u"35760:00", MaxDurationMs},
        {u"35760:01", MaxDurationMs},
        {u"35759:60", MaxDurationMs},
        {u"35759:59", MaxDurationMs - 1000},
        {u"2145600", MaxDurationMs},
        {u"2145601", MaxDurationMs},
        {u"2147484", MaxDurationMs},  // beyond 2^31 ms: must not wrap negative
        {u"99999999", MaxDurationMs},
        {u"99999999:0", MaxDurationMs},
        {u"-99999999:0", 0},
        {u"99999999:-5999999880", 60000},  // 5,999,999,940 - 5,999,999,880
        {u"1:-60", 0},
        {u"35761:-60", MaxDurationMs},
        {u"35761:-61", MaxDurationMs - 1000},
        // Parts far beyond what minutes * 60 can hold in 64 bits.
        {u"9223372036854775807:0", MaxDurationMs},
        {u"9223372036854775807:9223372036854775807", MaxDurationMs},
        {u"-9223372036854775808:0", 0},
        {u"-9223372036854775808:-9223372036854775808", 0},
        {u"153722867280912930:-9223372036854775800", 0},     // 153722867280912930 * 60 = 9223372036854775800
        {u"153722867280912930:-9223372036854775740", 60000},
        {u"-153722867280912930:9223372036854775807", 7000},
        {u"9223372036854775807:-9223372036854775808", MaxDurationMs},
        {u"9999999999999999999", 0},  // past 2^63: read as a negative number
    };
    for (const Case& c : cases) EXPECT_EQ(DurationFromText(c.text), c.milliseconds) << Narrow(c.text);
}

// Kept out of the table because its failure message builds a std::u16string from the text, which
// is undefined for a null pointer.
TEST(DurationFromText, NullTextIsUntimed) { EXPECT_EQ(DurationFromText(nullptr), 0); }

TEST(DurationTexts, TableOfMilliseconds) {
    struct Case {
        int32_t milliseconds;
        const char* countdown;
        const char* scanDone;
    };
    // Part seconds are dropped, so 90999 still shows 1:30, and negative values show as zero.
    // Minutes never roll over into hours and may grow past two digits.
    const Case cases[] = {
        {0, "00:00", "0:0"},
        {999, "00:00", "0:0"},
        {1000, "00:01", "0:1"},
        {5000, "00:05", "0:5"},
        {59999, "00:59", "0:59"},
        {60000, "01:00", "1:0"},
        {90000, "01:30", "1:30"},
        {90999, "01:30", "1:30"},
        {600000, "10:00", "10:0"},
        {5999000, "99:59", "99:59"},
        {6000000, "100:00", "100:0"},
        {MaxDurationMs, "35760:00", "35760:0"},
        {INT32_MAX, "35791:23", "35791:23"},
        {-1, "00:00", "0:0"},
        {-90000, "00:00", "0:0"},
        {INT32_MIN, "00:00", "0:0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(CountdownText(c.milliseconds)), c.countdown) << c.milliseconds;
        EXPECT_EQ(Narrow(ScanDoneDurationText(c.milliseconds)), c.scanDone) << c.milliseconds;
    }
}

TEST(DurationTexts, ReadBackAsTheSameWholeSeconds) {
    struct Case {
        int32_t milliseconds;
        int32_t readBack;
    };
    // The trip loses what the texts cannot carry: 90999 comes back as 90000 and -5000 as 0. Values
    // above MaxDurationMs would come back as that maximum.
    const Case cases[] = {
        {0, 0},
        {1000, 1000},
        {59000, 59000},
        {60000, 60000},
        {90000, 90000},
        {90999, 90000},
        {3600000, 3600000},
        {MaxDurationMs - 1000, MaxDurationMs - 1000},
        {MaxDurationMs, MaxDurationMs},
        {-5000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DurationFromText(CountdownText(c.milliseconds).c_str()), c.readBack) << c.milliseconds;
        EXPECT_EQ(DurationFromText(ScanDoneDurationText(c.milliseconds).c_str()), c.readBack) << c.milliseconds;
    }
}

}  // namespace
