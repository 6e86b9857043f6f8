/*
 * Checks the order in which a target's size and its sector size are looked up, and when each
 * search stops. A scripted fake answers every method from a map and logs the question, so a case
 * pins two things: the value found and the exact list of methods asked on the way. The cases are
 * rows of two tables, one run through FindTargetSize and the other through FindSectorSize. Each
 * row builds its own fake, so no log carries over from one case to the next.
 */
#include "engine/size_query.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

class ScriptedSizeMethods final : public SizeMethods {
public:
    explicit ScriptedSizeMethods(std::map<SizeMethod, SizeAnswer> answers) : answers_(std::move(answers)) {}

    // Logs the question before looking it up, so methods that fail show in the log too. A method
    // missing from the map fails with error 1, which lets the search go on, whereas ErrorNotReady
    // ends it.
    SizeAnswer Ask(SizeMethod method) override {
        asked.push_back(method);
        const auto found = answers_.find(method);
        return found != answers_.end() ? found->second : SizeAnswer{false, 0, 1 /* invalid function */};
    }

    std::vector<SizeMethod> asked;

private:
    std::map<SizeMethod, SizeAnswer> answers_;
};

// Ok(0) is a call that succeeded and reported no bytes; Fails also holds 0 bytes but says why. The
// cases need both.
constexpr SizeAnswer Ok(int64_t bytes) { return {true, bytes, 0}; }
constexpr SizeAnswer Fails(uint32_t error) { return {false, 0, error}; }

using M = SizeMethod;

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores. expectedAsked includes the methods that failed before the
// answer.
struct SizeCase {
    const char* name;
    bool volumeForm;
    std::map<SizeMethod, SizeAnswer> answers;
    int64_t expected;
    std::vector<SizeMethod> expectedAsked;
};

class TargetSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(TargetSizeTest, TakesTheFirstSizeInOrder) {
    const SizeCase& c = GetParam();
    ScriptedSizeMethods methods(c.answers);
    EXPECT_EQ(FindTargetSize(methods, c.volumeForm), c.expected);
    // Compares order and length, so a needless question after the answer fails the test even when
    // the size is right.
    EXPECT_EQ(methods.asked, c.expectedAsked);
}

// The full search for a target that is not in volume form, in order. FileSize comes last, so an
// empty file and a target that answers nothing both end with 0 after the same five questions.
const std::vector<SizeMethod> allDeviceMethods = {M::DiskLength, M::PartitionInfoEx, M::PartitionInfo,
                                                  M::DriveGeometry, M::FileSize};

// In ZeroMovesOn, DiskLength succeeds with 0, which does not count as a size, so PartitionInfoEx
// is asked and its 6000 is taken. In NotReadyLater two plain failures are passed over, then the
// third answer stops the search before FileSize could give 9.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetSizeTest,
    testing::Values(
        // A volume is measured by its file system's total, not by its partition length.
        SizeCase{"VolumeByFileSystem", true, {{M::VolumeFreeSpaceEx, Ok(1000)}, {M::DiskLength, Ok(2000)}}, 1000,
                 {M::VolumeFreeSpaceEx}},
        SizeCase{"VolumeByClusters", true, {{M::VolumeFreeSpace, Ok(3000)}}, 3000,
                 {M::VolumeFreeSpaceEx, M::VolumeFreeSpace}},
        SizeCase{"VolumeByFilePointer", true, {{M::VolumeFilePointer, Ok(4000)}}, 4000,
                 {M::VolumeFreeSpaceEx, M::VolumeFreeSpace, M::VolumeFilePointer}},
        // A card reader without a card: the first answer "not ready" ends the search with 0.
        SizeCase{"NoMedium", true, {{M::VolumeFreeSpaceEx, Fails(ErrorNotReady)}, {M::DiskLength, Ok(9)}}, 0,
                 {M::VolumeFreeSpaceEx}},
        SizeCase{"NotReadyLater", false, {{M::PartitionInfo, Fails(ErrorNotReady)}, {M::FileSize, Ok(9)}}, 0,
                 {M::DiskLength, M::PartitionInfoEx, M::PartitionInfo}},
        // A physical disk by its length; the volume methods are not asked.
        SizeCase{"DiskByLength", false, {{M::DiskLength, Ok(5000)}, {M::DriveGeometry, Ok(4999)}}, 5000,
                 {M::DiskLength}},
        SizeCase{"ZeroMovesOn", false, {{M::DiskLength, Ok(0)}, {M::PartitionInfoEx, Ok(6000)}}, 6000,
                 {M::DiskLength, M::PartitionInfoEx}},
        SizeCase{"GeometryOnlyWhenLengthsFail", false, {{M::DriveGeometry, Ok(7000)}}, 7000,
                 {M::DiskLength, M::PartitionInfoEx, M::PartitionInfo, M::DriveGeometry}},
        // A file: every device call fails and the file size is the answer, 0 included.
        SizeCase{"File", false, {{M::FileSize, Ok(123457)}}, 123457, allDeviceMethods},
        SizeCase{"EmptyFile", false, {{M::FileSize, Ok(0)}}, 0, allDeviceMethods},
        SizeCase{"NothingAnswers", false, {}, 0, allDeviceMethods}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

class ScriptedSectorMethods final : public SectorMethods {
public:
    explicit ScriptedSectorMethods(std::map<SectorMethod, uint32_t> answers) : answers_(std::move(answers)) {}
    uint32_t Ask(SectorMethod method) override {
        // A method with no scripted answer returns 0, meaning no size reported. There is no error
        // code here, so no answer can end the search early as "not ready" does above.
        asked.push_back(method);
        const auto found = answers_.find(method);
        return found != answers_.end() ? found->second : 0;
    }
    std::vector<SectorMethod> asked;

private:
    std::map<SectorMethod, uint32_t> answers_;
};

using S = SectorMethod;

struct SectorCase {
    const char* name;
    bool volumeForm;
    std::map<SectorMethod, uint32_t> answers;
    uint32_t expected;
    std::vector<SectorMethod> expectedAsked;
};

class SectorSizeTest : public testing::TestWithParam<SectorCase> {};

TEST_P(SectorSizeTest, TakesTheFirstReportedSize) {
    const SectorCase& c = GetParam();
    ScriptedSectorMethods methods(c.answers);
    EXPECT_EQ(FindSectorSize(methods, c.volumeForm), c.expected);
    EXPECT_EQ(methods.asked, c.expectedAsked);
}

// FreeSpaceOfDrive is asked only in volume form. When every method asked gives 0 the result is
// 512, so the two default cases differ only in their lists of questions.
INSTANTIATE_TEST_SUITE_P(
    Targets, SectorSizeTest,
    testing::Values(SectorCase{"Geometry", true, {{S::DriveGeometry, 4096}, {S::FreeSpaceOfPath, 512}}, 4096,
                               {S::DriveGeometry}},
                    SectorCase{"PathFreeSpace", false, {{S::FreeSpaceOfPath, 2048}}, 2048,
                               {S::DriveGeometry, S::FreeSpaceOfPath}},
                    SectorCase{"DriveFreeSpace", true, {{S::FreeSpaceOfDrive, 4096}}, 4096,
                               {S::DriveGeometry, S::FreeSpaceOfPath, S::FreeSpaceOfDrive}},
                    SectorCase{"FileDefault", false, {}, 512, {S::DriveGeometry, S::FreeSpaceOfPath}},
                    SectorCase{"VolumeDefault", true, {}, 512,
                               {S::DriveGeometry, S::FreeSpaceOfPath, S::FreeSpaceOfDrive}}),
    [](const testing::TestParamInfo<SectorCase>& info) { return info.param.name; });

}  // namespace
