#include "cli/cli_report.h"

#include "core/format_scaled.h"
#include "core/rate_ring.h"
#include "log/log_lines.h"
#include "log/start_line_text.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;
// Readouts are formatted into this many units, as the window's are.
constexpr size_t ReadoutUnits = 64;

void AppendUtf16(char32_t point, std::u16string& out) {
    if (point < 0x10000) {
        out += static_cast<char16_t>(point);
        return;
    }
    point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (point >> 10));
    out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
}

void AppendUtf8(char32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The code point starting at text[i]; moves i past it. Overlong forms, surrogates and
// values past U+10FFFF are not UTF-8: the first byte becomes U+FFFD and decoding goes on
// with the next.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    char32_t point = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, smallest = 0x10000;
    } else {
        ++i;
        return Replacement;
    }
    if (i + length > text.size()) {
        ++i;
        return Replacement;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return Replacement;
        }
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++i;
        return Replacement;
    }
    i += length;
    return point;
}

void AppendDecimal(int64_t value, std::u16string& out) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char16_t digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += u'-';
    while (count > 0) out += digits[--count];
}

const char16_t* ModeLabel(TestMode mode) {
    for (const ModeChoice& choice : modeChoices) {
        if (choice.mode == mode) return choice.label;
    }
    return u"";
}

std::u16string Readout(int64_t bytesPerSecond) {
    char16_t text[ReadoutUnits] = {};
    FormatScaled(bytesPerSecond, 1024, text, ReadoutUnits, u"B");
    return text;
}

void AppendNumbers(const std::vector<uint32_t>& values, std::string& out) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(values[i]);
    }
    out += ']';
}

const char* Boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf16(DecodeUtf8(text, i), out);
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t point = text[i];
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = Replacement;
        }
        AppendUtf8(point, out);
    }
    return out;
}

std::u16string FormatLogText(const char16_t* format, std::initializer_list<LogValue> values) {
    std::u16string out;
    const LogValue* next = values.begin();
    const auto take = [&](bool wantText) -> const LogValue* {
        if (next == values.end() || next->isText != wantText) return nullptr;
        return next++;
    };
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        const bool wide = p[0] == u'l' && p[1] == u'l';
        if (wide) p += 2;
        if (*p == u'\0') break;
        const LogValue* value = take(*p == u's');
        if (!value) {
            out += u'?';
        } else if (*p == u's') {
            out += value->text;
        } else {
            AppendDecimal(wide ? value->number : static_cast<int32_t>(value->number), out);
        }
    }
    return out;
}

std::u16string ResultLine(const RateSample& sample) {
    return FormatLogText(LogResultLineFormat, {LogRateKilobytesPerSecond(sample.kilobytes), sample.positionPercent,
                                               LogOffsetKilobytes(sample.offset)});
}

std::u16string BlockSizeLine(uint32_t blockSize) {
    return FormatLogText(LogBlockSizeLineFormat, {LogBlockSizeKilobytes(blockSize)});
}

std::u16string StartLine(std::u16string_view timestamp, const CliOptions& options) {
    const std::u16string target = Utf16FromUtf8(options.target);
    const std::u16string blockSize = BlockSizeLogText(options.blockSize);
    return FormatLogText(LogStartLineFormat,
                         {timestamp, target, static_cast<int32_t>(options.startPercent), ModeLabel(options.mode),
                          blockSize, TestTypeLogText(options.burst), static_cast<int32_t>(options.streamCount)});
}

std::u16string StopLine(std::u16string_view timestamp, uint32_t errorCount, std::u16string_view averageReadout) {
    return FormatLogText(LogStopLineFormat, {timestamp, static_cast<int32_t>(errorCount), averageReadout});
}

std::string ConsoleText(std::u16string_view line) {
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.remove_suffix(1);
    return Utf8FromUtf16(line) + "\n";
}

int64_t AverageBytesPerSecond(const std::vector<uint32_t>& slotKilobytes) {
    const auto count = static_cast<uint32_t>(slotKilobytes.size());
    // The whole record is the ring: full, and written up to its end.
    const uint64_t kilobytesPerSlot = NewestSamplesMean(slotKilobytes.data(), count, static_cast<int32_t>(count),
                                                        count, AverageRateSamples);
    return static_cast<int64_t>(kilobytesPerSlot) * BytesPerSecondPerKilobytePerSlot;
}

std::u16string AverageReadout(const std::vector<uint32_t>& slotKilobytes) {
    return Readout(AverageBytesPerSecond(slotKilobytes));
}

std::u16string AverageLine(const std::vector<uint32_t>& slotKilobytes) {
    return u"average: " + AverageReadout(slotKilobytes);
}

std::string JsonString(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char32_t point = DecodeUtf8(text, i);
        switch (point) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            default:
                if (point < 0x20) {
                    out += "\\u00";
                    out += hex[point >> 4];
                    out += hex[point & 0xF];
                } else {
                    AppendUtf8(point, out);
                }
        }
    }
    return out + "\"";
}

std::string RunJson(const CliOptions& options, const CliRunRecord& record) {
    std::string out = "{\"target\":" + JsonString(options.target);
    out += ",\"mode\":" + JsonString(options.modeWord);
    out += ",\"blockSize\":" + (options.blockSize == 0 ? std::string("\"auto\"") : std::to_string(options.blockSize));
    out += ",\"streams\":" + std::to_string(options.streamCount);
    out += ",\"timeSeconds\":" + std::to_string(options.seconds);
    out += ",\"offsetPercent\":" + std::to_string(options.startPercent);
    out += std::string(",\"burst\":") + Boolean(options.burst);
    out += std::string(",\"zeros\":") + Boolean(options.zeros);
    out += ",\"slotsKB\":";
    AppendNumbers(record.slotKilobytes, out);
    out += ",\"bytesMoved\":" + std::to_string(record.bytesMoved);
    out += ",\"averageBytesPerSecond\":" + std::to_string(AverageBytesPerSecond(record.slotKilobytes));
    out += ",\"errors\":" + std::to_string(record.errorCount);
    out += ",\"blockSizes\":";
    AppendNumbers(record.blockSizes, out);
    return out + "}\n";
}
