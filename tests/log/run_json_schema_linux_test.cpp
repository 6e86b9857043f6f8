// Every shape of report either front end writes is valid against the schema the docs
// publish. Built into the Linux test binary: it reads the schema where it lies and asks
// python3's jsonschema to judge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "log/run_json.h"
#include "log/suite_report.h"

namespace {

RunReport Report(const char* program, bool random) {
    RunReport report{};
    report.program = program;
    report.target = "C:\\\xE6\x96\x87\"x\".bin";
    report.mode = RunReportModeWord(random ? WriteReadVerify : Read);
    report.streams = 16;
    report.timeSeconds = random ? 0 : 10;
    report.offsetPercent = 99;
    report.random = random;
    report.burst = !random;
    report.seed = UINT64_MAX;
    report.slotKilobytes = {65536, 0, 12};
    report.slotRequests = {1024, 0, 3};
    report.slotMilliseconds = {500, 500, 120};  // the last cut short by the user
    report.stoppedByUser = true;
    report.bytesMoved = 3ull << 40;
    report.averageBytesPerSecond = 44739242;
    report.errors = 1;
    report.blockSizes = {65536, 131072};
    for (uint64_t ns : {1ull, 999ull, 1000ull, 123456ull, 60000000000ull, 400000000000ull}) {
        RecordLatency(report.latency, ns);
    }
    return report;
}

bool ValidAgainstSchema(const std::string& json, std::string* why) {
    const std::string file = testing::TempDir() + "velmora-report.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json;
    const std::string command = "python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                                "json.load(open(sys.argv[2])))' '" + file + "' '" VELMORA_SOURCE_DIR
                                "/docs/run-report.schema.json' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) *why += buffer;
    const int status = pclose(pipe);
    std::remove(file.c_str());
    return status == 0;
}

TEST(RunJsonSchema, EveryReportShapeIsValidAndABrokenOneIsNot) {
    if (system("python3 -c 'import jsonschema' 2>/dev/null") != 0) GTEST_SKIP() << "python3-jsonschema is needed";
    for (const char* program : {"velmora", "velmora-cli"}) {
        for (const bool random : {false, true}) {
            RunReport report = Report(program, random);
            std::string why;
            EXPECT_TRUE(ValidAgainstSchema(RunJson(report), &why)) << program << " " << random << ": " << why;
            // A fixed size on a target smaller than one block: what moved, and what was asked.
            report.blockSize = 512;
            report.requestedBlockSize = 16777216;
            EXPECT_TRUE(ValidAgainstSchema(RunJson(report), &why)) << "cut block: " << why;
            report.slotKilobytes.clear();
            report.slotRequests.clear();
            report.slotMilliseconds.clear();
            report.stoppedByUser = false;
            report.blockSizes.clear();
            ResetLatency(report.latency);
            EXPECT_TRUE(ValidAgainstSchema(RunJson(report), &why)) << "empty: " << why;
        }
    }
    // A test stopped in its warm-up measured nothing; a warm-up longer than either front end
    // takes is no report of theirs.
    RunReport warm = Report("velmora-cli", false);
    warm.warmupSeconds = 600;
    warm.stoppedInWarmup = true;
    warm.slotKilobytes.clear();
    warm.slotRequests.clear();
    warm.slotMilliseconds.clear();
    warm.bytesMoved = 0;
    warm.averageBytesPerSecond = 0;
    ResetLatency(warm.latency);
    std::string warmWhy;
    EXPECT_TRUE(ValidAgainstSchema(RunJson(warm), &warmWhy)) << warmWhy;
    warm.warmupSeconds = 601;
    EXPECT_FALSE(ValidAgainstSchema(RunJson(warm), &warmWhy));

    // A write test with a read/write mix: its share and both kinds; a share past 100 is no report.
    RunReport mixed = Report("velmora", false);
    mixed.mode = RunReportModeWord(Write);
    mixed.mixReadPercent = 70;
    mixed.kindFigures = true;
    mixed.reads.bytes = 1 << 20;
    mixed.reads.requests = 700;
    RecordLatency(mixed.reads.latency, 5000);
    mixed.writes.bytes = 1 << 19;
    mixed.writes.requests = 300;
    std::string mixedWhy;
    const std::string mixedJson = RunJson(mixed);
    EXPECT_NE(mixedJson.find("\"read\":{"), std::string::npos) << mixedJson;
    EXPECT_TRUE(ValidAgainstSchema(mixedJson, &mixedWhy)) << mixedWhy << mixedJson;
    mixed.mixReadPercent = 101;
    EXPECT_FALSE(ValidAgainstSchema(RunJson(mixed), &mixedWhy));

    // A check that found a wrapping drive after sweeping it, and a verify that found stale data.
    RunReport check = Report("velmora-cli", false);
    check.mode = RunReportModeWord(Check);
    check.checkSpan = 1 << 30;
    check.readBack.checkedBytes = 1 << 30;
    check.readBack.bytes[static_cast<uint32_t>(BlockVerdict::Good)] = 1 << 28;
    check.readBack.bytes[static_cast<uint32_t>(BlockVerdict::Aliased)] = 3 << 28;
    check.readBack.firstBadOffset = 0;
    check.readBack.firstBadKind = BlockVerdict::Aliased;
    check.readBack.aliasedAt = 0;
    check.readBack.aliasedFrom = 3 << 28;
    check.sweep = StartPositionRates(0, 1 << 30);
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
        AddSweepSlot(check.sweep, ZoneStart(check.sweep, zone), ZoneStart(check.sweep, zone + 1), zone < 30 ? 50 << 20 : 5 << 20, 500000);
    }
    check.sweep.complete = true;
    std::string checkWhy;
    const std::string checkJson = RunJson(check);
    EXPECT_NE(checkJson.find("\"rateDrop\":{\"offset\":"), std::string::npos) << checkJson;
    EXPECT_TRUE(ValidAgainstSchema(checkJson, &checkWhy)) << checkWhy << checkJson;
    RunReport verify = Report("velmora", false);
    verify.mode = RunReportModeWord(WriteReadVerify);
    verify.readBack.firstBadOffset = 4096;
    verify.readBack.firstBadKind = BlockVerdict::Stale;
    verify.readBack.bytes[static_cast<uint32_t>(BlockVerdict::Stale)] = 512;
    const std::string verifyJson = RunJson(verify);
    EXPECT_NE(verifyJson.find("\"firstBadOffset\":4096,\"badKind\":\"stale\""), std::string::npos) << verifyJson;
    EXPECT_TRUE(ValidAgainstSchema(verifyJson, &checkWhy)) << checkWhy;
    // A check's fields on another mode are refused.
    std::string misplaced = checkJson;
    misplaced.replace(misplaced.find("\"check\""), 7, "\"write\"");
    EXPECT_FALSE(ValidAgainstSchema(misplaced, &checkWhy));

    // The schema does judge: a seed on a test that is not random, and a missing field.
    std::string json = RunJson(Report("velmora", false));
    json.insert(json.find(",\"zeros\""), ",\"seed\":\"1\"");
    std::string why;
    EXPECT_FALSE(ValidAgainstSchema(json, &why));
    json = RunJson(Report("velmora", true));
    json.erase(json.find("\"iops\":"), json.find(",\"errors\"") - json.find("\"iops\":") + 1);
    EXPECT_FALSE(ValidAgainstSchema(json, &why)) << json;
    // Whether the user cut the test short is never left out.
    json = RunJson(Report("velmora-cli", false));
    json.erase(json.find(",\"stoppedByUser\":true"), std::string(",\"stoppedByUser\":true").size());
    EXPECT_FALSE(ValidAgainstSchema(json, &why)) << json;
}

TEST(RunJsonSchema, ASuiteSummaryAndItsCellsReportsAreValidAndReadBack) {
    if (system("python3 -c 'import jsonschema' 2>/dev/null") != 0) GTEST_SKIP() << "python3-jsonschema is needed";
    // A cell's run report names its cell; a test of its own has no such field.
    RunReport cell = Report("velmora-cli", true);
    cell.suiteCell = "rnd 4K 1x1 read";
    std::string why;
    const std::string cellJson = RunJson(cell);
    EXPECT_NE(cellJson.find(",\"suiteCell\":\"rnd 4K 1x1 read\","), std::string::npos) << cellJson;
    EXPECT_TRUE(ValidAgainstSchema(cellJson, &why)) << why << cellJson;
    EXPECT_EQ(RunJson(Report("velmora", true)).find("suiteCell"), std::string::npos);

    // A suite the user stopped in its second cell, on a drive that told everything; and one
    // that ran nothing on a drive that told nothing.
    SuiteReport suite = StartSuiteReport("velmora-cli", "/dev/shm/\xE6\x96\x87.bin", false);
    suite.startedAt = "12/15/2026 1:02:03 AM";
    suite.drive = {"ACME Fast 1T", "NVMe", 1000204886016ull};
    suite.cells[0] = SuiteCellResultFromRun(suite.cells[0].cell, Report("velmora-cli", false));
    suite.cells[1] = SuiteCellResultFromRun(suite.cells[1].cell, Report("velmora-cli", false));
    suite.cells[1].stoppedByUser = true;
    suite.cells[2].failed = true;
    const std::string summary = SuiteSummaryJson(suite);
    EXPECT_TRUE(ValidAgainstSchema(summary, &why)) << why << summary;
    SuiteReport readOnly = StartSuiteReport("velmora", "C:\\x.bin", true);
    readOnly.warmupSeconds = 0;
    const std::string nothing = SuiteSummaryJson(readOnly);
    EXPECT_TRUE(ValidAgainstSchema(nothing, &why)) << why << nothing;

    // Both read back from the file --json writes: the cells' reports, then the summary.
    SuiteReport read;
    std::string error;
    ASSERT_TRUE(ReadSuiteReport(cellJson + cellJson + summary, &read, &error)) << error;
    EXPECT_EQ(read.target, suite.target);
    EXPECT_EQ(read.drive.model, "ACME Fast 1T");
    ASSERT_EQ(read.cells.size(), suite.cells.size());
    EXPECT_EQ(read.cells[0].iops, suite.cells[0].iops);
    EXPECT_TRUE(read.cells[1].stoppedByUser);
    EXPECT_TRUE(read.cells[2].failed);
    ASSERT_TRUE(ReadSuiteReport(nothing, &read, &error)) << error;
    EXPECT_TRUE(read.readOnly);

    // The schema judges the summary too: a cell of a mode the suite has none of, a summary
    // without its cells, a drive size of 0 (not told is null), and a run report's field.
    std::string broken = summary;
    broken.replace(broken.find("\"mode\":\"read\""), std::string("\"mode\":\"read\"").size(), "\"mode\":\"verify\"");
    EXPECT_FALSE(ValidAgainstSchema(broken, &why)) << broken;
    broken = summary;
    broken.replace(broken.find("\"cells\":"), std::string("\"cells\":").size(), "\"cellz\":");
    EXPECT_FALSE(ValidAgainstSchema(broken, &why)) << broken;
    broken = summary;
    broken.replace(broken.find("\"sizeBytes\":1000204886016"), std::string("\"sizeBytes\":1000204886016").size(), "\"sizeBytes\":0");
    EXPECT_FALSE(ValidAgainstSchema(broken, &why)) << broken;
    broken = summary;
    broken.insert(broken.find(",\"cells\""), ",\"mode\":\"read\"");
    EXPECT_FALSE(ValidAgainstSchema(broken, &why)) << broken;
    // and a run report that says it is a suite is neither.
    broken = cellJson;
    broken.insert(1, "\"kind\":\"suite\",");
    EXPECT_FALSE(ValidAgainstSchema(broken, &why)) << broken;
}

}  // namespace
