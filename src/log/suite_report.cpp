/*
 * Collects the results of a suite's cells and turns them into an aligned text table, a one-line
 * JSON summary or an exit code. It also reads such a summary back, so that an earlier suite can
 * stand beside the new one. StartSuiteReport lays out the cells, SuiteCellResultFromRun condenses
 * one test into a cell's result, and the outputs work from the finished SuiteReport. Cells of two
 * reports are matched by name, so names must be unique within a report. Writer and reader must
 * agree on member names and on where null stands for an unknown value.
 */
#include "log/suite_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/decimal_text.h"
#include "core/exit_codes.h"
#include "core/format_scaled.h"
#include "core/json_reader.h"
#include "core/run_figures.h"
#include "core/utf8.h"

namespace {

constexpr size_t ScaledUnits = 64;

// Scales by 1024 and not by 1000, for rates and drive sizes alike.
std::u16string Scaled(int64_t value) {
    char16_t text[ScaledUnits] = {};
    FormatScaled(value, 1024, text, ScaledUnits, u"B");
    return text;
}

std::u16string RateText(int64_t bytesPerSecond) { return Scaled(bytesPerSecond) + u"/s"; }

// Zero stands for no latency measured, not for a very fast request, and shows as "-".
std::u16string LatencyCell(uint64_t nanoseconds) { return nanoseconds == 0 ? u"-" : LatencyText(nanoseconds); }

// A cell stopped by the user or with errors still counts as measured, so its figures are shown and
// compared.
bool Measured(const SuiteCellResult& result) { return result.ran && !result.failed; }

// "+12.3%": the change from `before` to `after`, in tenths of a percent rounded half away
// from zero; "-" when there is nothing to compare with.
std::u16string ChangeText(long double before, long double after) {
    // Also keeps the division below from meeting a zero.
    if (before <= 0) return u"-";
    // The factor 1000 gives tenths of a percent: from 200 to 225 is 25 * 1000 / 200 = 125, shown
    // as "+12.5%".
    const long double change = (after - before) * 1000.0L / before;
    // Only a rise can be this large (a fall stops at -100 %), and no drive's change is.
    if (change >= 1e12L) return u">+99999999999%";
    // The limit above keeps the value within what llround can return.
    const long long tenths = std::llround(change);
    // The sign is split off first because -5 / 10 is 0 and would lose it: -5 tenths have to read
    // "-0.5%". A change that rounds to 0 shows as "+0.0%".
    const uint64_t magnitude = tenths < 0 ? static_cast<uint64_t>(-tenths) : static_cast<uint64_t>(tenths);
    std::u16string text = tenths < 0 ? u"-" : u"+";
    text += DecimalText(magnitude / 10) + u"." + DecimalText(magnitude % 10) + u"%";
    return text;
}

// The order of the tests matters: failed outranks not run, and only a cell that ran shows its
// error count. Three errors in a stopped cell give "3, stopped", none give just "stopped".
std::u16string StatusText(const SuiteCellResult& result) {
    if (result.failed) return u"failed";
    if (!result.ran) return u"not run";
    if (result.stoppedByUser) return result.errors == 0 ? u"stopped" : DecimalText(result.errors) + u", stopped";
    return DecimalText(result.errors);
}

std::u16string SettingsText(const SuiteReport& report) {
    std::u16string text = DecimalText(report.seconds) + u" s per cell";
    // The two variants bring their own joint, a comma or a blank: "10 s per cell, no warm-up" or
    // "10 s per cell after 2 s of warm-up".
    text += report.warmupSeconds == 0 ? u", no warm-up" : u" after " + DecimalText(report.warmupSeconds) + u" s of warm-up";
    text += report.readOnly ? u"; read cells only (read-only)" : u"; read and write cells (the target is written)";
    text += u"; 1 stream, the depth in each cell's name (streams x depth); sequential cells from 0 %, random cells "
            u"over the whole target";
    return text;
}

std::u16string RunText(const SuiteReport& report) {
    std::u16string text = Utf16FromUtf8(report.target) + u" (" + Utf16FromUtf8(report.program) + u")";
    if (!report.startedAt.empty()) text += u", started " + Utf16FromUtf8(report.startedAt);
    return text;
}

// The pointer leads into report.cells and is good only until that vector changes. Null when no
// cell has the name; the first match wins.
const SuiteCellResult* FindCell(const SuiteReport& report, const std::string& name) {
    for (const SuiteCellResult& result : report.cells) {
        if (result.cell.name == name) return &result;
    }
    return nullptr;
}

// The rows' columns: the name left-aligned, every other column right-aligned, two blanks
// between them, each as wide as its widest entry.
std::vector<std::u16string> AlignedRows(const std::vector<std::vector<std::u16string>>& rows) {
    // Widths need a pass over all rows before the first line can be built. They count UTF-16
    // units, and a row may have fewer entries than the others.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::vector<std::u16string> lines;
    for (const auto& row : rows) {
        std::u16string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // Cannot go below zero, since the width is the largest size found in this column.
            const std::u16string padding(widths[i] - row[i].size(), u' ');
            if (i == 0) {
                line += row[i] + padding;
            } else {
                line += u"  " + padding + row[i];
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Each path adds exactly four entries, matching the four headings that SuiteTableLines adds for an
// earlier report; a path with fewer would leave the row short.
void AppendEarlierColumns(const SuiteCellResult& result, const SuiteReport& earlier, std::vector<std::u16string>& row) {
    const SuiteCellResult* before = FindCell(earlier, result.cell.name);
    if (!before) {
        row.insert(row.end(), {u"not in earlier", u"-", u"-", u"-"});
        return;
    }
    // The earlier cell exists but has no figures, so its state takes the place of the rate and no
    // change is worked out.
    if (!Measured(*before)) {
        row.insert(row.end(), {before->failed ? u"failed" : u"not run", u"-", u"-", u"-"});
        return;
    }
    row.push_back(RateText(before->averageBytesPerSecond));
    row.push_back(DecimalText(before->iops));
    // The earlier figures are shown even when the new cell has none; only the two changes stay
    // empty.
    if (!Measured(result)) {
        row.insert(row.end(), {u"-", u"-"});
        return;
    }
    row.push_back(ChangeText(static_cast<long double>(before->averageBytesPerSecond),
                             static_cast<long double>(result.averageBytesPerSecond)));
    row.push_back(ChangeText(static_cast<long double>(before->iops), static_cast<long double>(result.iops)));
}

// ---- JSON ----

const char* Boolean(bool value) { return value ? "true" : "false"; }

// Fields::Text with nullable set undoes this, turning null back into an empty string.
std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// Here 0 means unknown. Fields::Whole with nullable set reads the null back as 0, so a value
// survives the round trip.
std::string NumberOrNull(uint64_t value) { return value == 0 ? "null" : std::to_string(value); }

// Reads the members of one object, naming `where` in its message on the first fault.
struct Fields {
    // Held by reference, so the parsed value must outlive this reader.
    const JsonValue& object;
    // Put in front of each message; ReadCell replaces it once the cell's name is known.
    std::string where;
    std::string* error;

    // Records the missing member itself, so callers only have to return false on null.
    const JsonValue* Find(const char* name) {
        const JsonValue* value = FindJsonMember(object, name);
        if (!value) *error = where + "\"" + name + "\" is missing";
        return value;
    }
    // Returns false in every case, so that a caller can record the fault and leave in one
    // statement. A wrong number is quoted with its text, any other value only by its kind.
    bool Wrong(const char* name, const JsonValue& value, const std::string& wanted) {
        *error = where + "\"" + name + "\" is " + (value.kind == JsonKind::Number ? "the number " + value.text
                                                                                    : std::string(JsonKindText(value.kind))) +
                 ", not " + wanted;
        return false;
    }
    bool Text(const char* name, std::string* out, bool nullable = false) {
        const JsonValue* value = Find(name);
        if (!value) return false;
        if (nullable && value->kind == JsonKind::Null) {
            out->clear();
            return true;
        }
        if (value->kind != JsonKind::String) return Wrong(name, *value, nullable ? "a string or null" : "a string");
        *out = value->text;
        return true;
    }
    bool Flag(const char* name, bool* out) {
        const JsonValue* value = Find(name);
        if (!value) return false;
        if (value->kind != JsonKind::Boolean) return Wrong(name, *value, "true or false");
        *out = value->boolean;
        return true;
    }
    // `largest` bounds the accepted value and also appears in the message, so the user sees the
    // range that was broken.
    bool Whole(const char* name, uint64_t largest, uint64_t* out, bool nullable = false) {
        const JsonValue* value = Find(name);
        if (!value) return false;
        if (nullable && value->kind == JsonKind::Null) {
            *out = 0;
            return true;
        }
        if (!JsonWholeNumber(*value, largest, out)) {
            return Wrong(name, *value, "a whole number from 0 to " + std::to_string(largest) + (nullable ? " or null" : ""));
        }
        return true;
    }
    // The value is read in 64 bits against a limit of at most UINT32_MAX, so the narrowing cannot
    // cut it. mixReadPercent passes 100 as a tighter limit.
    bool Whole32(const char* name, uint32_t* out, uint32_t largest = UINT32_MAX) {
        uint64_t value = 0;
        if (!Whole(name, largest, &value)) return false;
        *out = static_cast<uint32_t>(value);
        return true;
    }
};

// Fills `result` member by member and stops at the first fault, so after false it may be half
// filled and must not be used. Messages count cells from 1.
bool ReadCell(const JsonValue& object, size_t index, SuiteCellResult* result, std::string* error) {
    if (object.kind != JsonKind::Object) {
        *error = "cell " + std::to_string(index + 1) + " is " + JsonKindText(object.kind) + ", not an object";
        return false;
    }
    // The name is not known yet, so until it has been read a fault can name the cell only by its
    // number.
    Fields fields{object, "cell " + std::to_string(index + 1) + ": ", error};
    if (!fields.Text("cell", &result->cell.name)) return false;
    fields.where = "cell " + std::to_string(index + 1) + " (" + JsonString(result->cell.name) + "): ";
    std::string mode;
    if (!fields.Text("mode", &mode)) return false;
    if (mode != "read" && mode != "write") {
        *error = fields.where + "\"mode\" is " + JsonString(mode) + ", not \"read\" or \"write\"";
        return false;
    }
    // Anything but the two words was refused above, so whatever is not "read" is "write" here.
    result->cell.mode = mode == "read" ? Read : Write;
    // Read as unsigned with INT64_MAX as its limit, which makes the later cast to the signed
    // member exact.
    uint64_t average = 0;
    // The chain stops at the first member that fails, so `error` keeps the message for that one.
    // Only p50 and p99 may be null, as NumberOrNull writes them for a cell without latencies.
    if (!fields.Flag("random", &result->cell.random) || !fields.Whole32("blockSize", &result->cell.blockSize) ||
        !fields.Whole32("streams", &result->cell.streams) || !fields.Whole32("depth", &result->cell.depth) ||
        !fields.Whole32("mixReadPercent", &result->cell.mixReadPercent, 100) || !fields.Flag("ran", &result->ran) ||
        !fields.Flag("failed", &result->failed) || !fields.Flag("stoppedByUser", &result->stoppedByUser) ||
        !fields.Whole("averageBytesPerSecond", static_cast<uint64_t>(INT64_MAX), &average) ||
        !fields.Whole("iops", UINT64_MAX, &result->iops) || !fields.Whole("p50", UINT64_MAX, &result->p50Ns, true) ||
        !fields.Whole("p99", UINT64_MAX, &result->p99Ns, true) || !fields.Whole32("errors", &result->errors)) {
        return false;
    }
    result->averageBytesPerSecond = static_cast<int64_t>(average);
    return true;
}

bool ReadSummary(const JsonValue& object, SuiteReport* report, std::string* error) {
    Fields fields{object, "", error};
    // Must be present and a whole number, but is not kept: SuiteSummaryJson adds the total up
    // again from the cells.
    uint64_t totalErrors = 0;
    if (!fields.Text("program", &report->program) || !fields.Text("target", &report->target) ||
        !fields.Text("startedAt", &report->startedAt)) {
        return false;
    }
    const JsonValue* drive = fields.Find("drive");
    if (!drive) return false;
    if (drive->kind != JsonKind::Object) return fields.Wrong("drive", *drive, "an object");
    // A second reader with its own prefix, so a fault inside the drive object is not taken for one
    // of the summary's members.
    Fields driveFields{*drive, "drive: ", error};
    if (!driveFields.Text("model", &report->drive.model, true) || !driveFields.Text("bus", &report->drive.bus, true) ||
        !driveFields.Whole("sizeBytes", UINT64_MAX, &report->drive.sizeBytes, true)) {
        return false;
    }
    if (!fields.Whole32("timeSeconds", &report->seconds) || !fields.Whole32("warmupSeconds", &report->warmupSeconds) ||
        !fields.Flag("readOnly", &report->readOnly) || !fields.Whole("errors", UINT64_MAX, &totalErrors)) {
        return false;
    }
    const JsonValue* cells = fields.Find("cells");
    if (!cells) return false;
    if (cells->kind != JsonKind::Array) return fields.Wrong("cells", *cells, "an array");
    report->cells.clear();
    for (size_t i = 0; i < cells->items.size(); ++i) {
        SuiteCellResult result{};
        if (!ReadCell(cells->items[i], i, &result, error)) return false;
        // FindCell would only ever reach the first of two cells with one name, so a duplicate is
        // refused. The check runs before the cell is added, or it would find itself.
        if (FindCell(*report, result.cell.name)) {
            *error = "cell " + std::to_string(i + 1) + ": the name " + JsonString(result.cell.name) + " is given twice";
            return false;
        }
        report->cells.push_back(std::move(result));
    }
    return true;
}

bool IsSuiteSummary(const JsonValue& value) {
    const JsonValue* kind = FindJsonMember(value, "kind");
    return kind && kind->kind == JsonKind::String && kind->text == "suite";
}

}  // namespace

SuiteReport StartSuiteReport(std::string program, std::string target, bool readOnly) {
    SuiteReport report;
    report.program = std::move(program);
    report.target = std::move(target);
    report.readOnly = readOnly;
    // Each standard cell gets its entry before any test runs, so a cell that is never reached
    // still has its row in the table.
    for (const SuiteCell& cell : StandardSuiteCells(readOnly)) {
        SuiteCellResult result{};
        result.cell = cell;
        report.cells.push_back(std::move(result));
    }
    return report;
}

SuiteCellResult SuiteCellResultFromRun(const SuiteCell& cell, const RunReport& run) {
    SuiteCellResult result{};
    result.cell = cell;
    result.ran = true;
    result.stoppedByUser = run.stoppedByUser;
    result.averageBytesPerSecond = run.averageBytesPerSecond;
    // 64 bits, because the sum over a long test can exceed the 32-bit slot counts.
    uint64_t requests = 0;
    for (const uint32_t slot : run.slotRequests) requests += slot;
    // Divides by the time the slots really ran, the same way RunJson does, so both reports give
    // the same IOPS for one test.
    result.iops = IopsOverMilliseconds(requests, SlotsMilliseconds(run.slotMilliseconds));
    const LatencySummary latency = SummariseLatency(run.latency);
    // Without a counted request both percentiles keep their initial value instead of taking
    // figures from an empty histogram.
    if (latency.count != 0) {
        result.p50Ns = latency.p50;
        result.p99Ns = latency.p99;
    }
    result.errors = run.errors;
    return result;
}

std::u16string DriveIdentityText(const DriveIdentity& drive) {
    // One "not told" for a wholly unknown drive; otherwise each unknown part says so by itself.
    if (drive.model.empty() && drive.bus.empty() && drive.sizeBytes == 0) return u"not told";
    std::u16string text = u"model " + (drive.model.empty() ? u"not told" : Utf16FromUtf8(drive.model));
    text += u", bus " + (drive.bus.empty() ? u"not told" : Utf16FromUtf8(drive.bus));
    text += u", size ";
    if (drive.sizeBytes == 0) {
        text += u"not told";
    } else {
        // Scaled takes a signed value, so a larger size is capped for the short form only; the
        // exact byte count beside it is printed uncapped.
        const int64_t shown = drive.sizeBytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(drive.sizeBytes);
        text += Scaled(shown) + u" (" + DecimalText(drive.sizeBytes) + u" bytes)";
    }
    return text;
}

std::vector<std::u16string> SuiteTableLines(const SuiteReport& now, const SuiteReport* earlier) {
    std::vector<std::u16string> lines;
    lines.push_back(u"suite: " + RunText(now));
    lines.push_back(u"drive: " + DriveIdentityText(now.drive));
    lines.push_back(u"settings: " + SettingsText(now));
    if (earlier) {
        lines.push_back(u"earlier: " + RunText(*earlier));
        lines.push_back(u"earlier drive: " + DriveIdentityText(earlier->drive));
        lines.push_back(u"earlier settings: " + SettingsText(*earlier));
    }
    lines.push_back(u"");

    std::vector<std::vector<std::u16string>> rows;
    rows.push_back({u"cell", u"rate/s", u"IOPS", u"p50", u"p99", u"errors"});
    // These headings and the entries from AppendEarlierColumns depend on the same `earlier`
    // pointer, which keeps headings and rows equally long.
    if (earlier) rows.back().insert(rows.back().end(), {u"earlier rate/s", u"earlier IOPS", u"rate change", u"IOPS change"});
    for (const SuiteCellResult& result : now.cells) {
        std::vector<std::u16string> row{Utf16FromUtf8(result.cell.name)};
        if (Measured(result)) {
            row.insert(row.end(), {RateText(result.averageBytesPerSecond), DecimalText(result.iops),
                                   LatencyCell(result.p50Ns), LatencyCell(result.p99Ns)});
        } else {
            // Four dashes stand for rate, IOPS, p50 and p99, so the status that follows still
            // lands under "errors".
            row.insert(row.end(), {u"-", u"-", u"-", u"-"});
        }
        row.push_back(StatusText(result));
        if (earlier) AppendEarlierColumns(result, *earlier, row);
        rows.push_back(std::move(row));
    }
    // Alignment comes last because a single wide entry in any row moves the columns of all of
    // them.
    for (std::u16string& line : AlignedRows(rows)) lines.push_back(std::move(line));
    return lines;
}

std::string SuiteSummaryJson(const SuiteReport& report) {
    std::string out = "{\"program\":" + JsonString(report.program);
    // IsSuiteSummary looks for this member to tell the summary from other JSON lines in the same
    // text.
    out += ",\"kind\":\"suite\"";
    out += ",\"target\":" + JsonString(report.target);
    out += ",\"startedAt\":" + JsonString(report.startedAt);
    out += ",\"drive\":{\"model\":" + TextOrNull(report.drive.model) + ",\"bus\":" + TextOrNull(report.drive.bus) +
           ",\"sizeBytes\":" + NumberOrNull(report.drive.sizeBytes) + "}";
    out += ",\"timeSeconds\":" + std::to_string(report.seconds);
    out += ",\"warmupSeconds\":" + std::to_string(report.warmupSeconds);
    out += std::string(",\"readOnly\":") + Boolean(report.readOnly);
    // Member names here have to match those ReadCell asks for: a missing one makes the whole
    // report unreadable.
    out += ",\"cells\":[";
    uint64_t errors = 0;
    for (size_t i = 0; i < report.cells.size(); ++i) {
        const SuiteCellResult& result = report.cells[i];
        const SuiteCell& cell = result.cell;
        errors += result.errors;
        if (i > 0) out += ',';
        out += "{\"cell\":" + JsonString(cell.name);
        out += ",\"mode\":" + JsonString(cell.mode == Read ? "read" : "write");
        out += std::string(",\"random\":") + Boolean(cell.random);
        out += ",\"blockSize\":" + std::to_string(cell.blockSize);
        out += ",\"streams\":" + std::to_string(cell.streams);
        out += ",\"depth\":" + std::to_string(cell.depth);
        out += ",\"mixReadPercent\":" + std::to_string(cell.mixReadPercent);
        out += std::string(",\"ran\":") + Boolean(result.ran);
        out += std::string(",\"failed\":") + Boolean(result.failed);
        out += std::string(",\"stoppedByUser\":") + Boolean(result.stoppedByUser);
        // A negative average is written as 0, since ReadCell accepts only whole numbers from 0 up.
        out += ",\"averageBytesPerSecond\":" + std::to_string(result.averageBytesPerSecond < 0 ? 0 : result.averageBytesPerSecond);
        out += ",\"iops\":" + std::to_string(result.iops);
        out += ",\"p50\":" + NumberOrNull(result.p50Ns);
        out += ",\"p99\":" + NumberOrNull(result.p99Ns);
        out += ",\"errors\":" + std::to_string(result.errors) + "}";
    }
    out += "],\"errors\":" + std::to_string(errors);
    // ReadSuiteReport parses line by line, so the object must stay on one line and end in a line
    // feed.
    return out + "}\n";
}

// Goes through the text one line at a time, keeps the last suite summary it meets and reads that
// one's members at the end. Lines with other JSON are passed over, but one that is not JSON fails
// the whole text, even after a summary was found.
bool ReadSuiteReport(std::string_view text, SuiteReport* report, std::string* error) {
    // A UTF-8 byte-order mark would otherwise make the first line fail as JSON.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    JsonValue last;
    size_t lastLine = 0;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes all that is left, which empties the text and ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are skipped after being counted, so line numbers in messages match what an
        // editor shows.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        JsonValue value;
        std::string why;
        if (!ReadJson(line, &value, &why)) {
            *error = "line " + std::to_string(lineNumber) + " is not JSON: " + why;
            return false;
        }
        if (IsSuiteSummary(value)) {
            last = std::move(value);
            lastLine = lineNumber;
        }
    }
    // Lines count from 1, so 0 can only mean that no summary was met.
    if (lastLine == 0) {
        *error = "it holds no suite report (no line whose \"kind\" is \"suite\")";
        return false;
    }
    // Read into a local first, so the caller's report stays as it was when a member is faulty.
    SuiteReport read;
    std::string why;
    if (!ReadSummary(last, &read, &why)) {
        *error = "the suite report on line " + std::to_string(lastLine) + " does not read: " + why;
        return false;
    }
    *report = std::move(read);
    return true;
}

// With nothing measured the answer is ExitCannotRun, even if cells failed. Otherwise one failed
// cell or one error is enough for ExitTestHadErrors: two clean cells and one failed give that.
// Cells that were not run do not count as a fault by themselves.
int SuiteExitCode(const SuiteReport& report) {
    bool anyMeasured = false;
    bool anyFault = false;
    for (const SuiteCellResult& result : report.cells) {
        if (Measured(result)) anyMeasured = true;
        if (result.failed || result.errors != 0) anyFault = true;
    }
    if (!anyMeasured) return ExitCannotRun;
    return anyFault ? ExitTestHadErrors : ExitTestClean;
}
