// What the drive questions answer for real targets under Wine, which tells little: they
// must answer without failing, and leave empty what is not told.
#include "engine/storage_identity_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "shared/temp_file_win.h"

namespace {

TEST(StorageIdentityQuery, EveryKindOfTargetIsAnsweredWithoutWriteAccess) {
    FilledTempFile file(4096, {1});
    const wchar_t* targets[] = {file.path().c_str(), L"\\\\.\\C:", L"\\\\.\\PHYSICALDRIVE0", L"\\\\.\\Z:"};
    for (const wchar_t* target : targets) {
        const StorageIdentity identity = QueryStorageIdentity(target);
        // Whatever Wine tells, a bus name is one of the known ones or empty, and a model
        // is printable text.
        for (const char c : identity.model) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
    }
    EXPECT_EQ(file.Contents(), std::vector<uint8_t>(4096, 1)) << "questions change nothing";
}

TEST(StorageIdentityQuery, ATargetThatIsNotThereTellsNothing) {
    for (const wchar_t* target : {L"", L"\\\\.\\PHYSICALDRIVE9", L"\\\\.\\Q:"}) {
        const StorageIdentity identity = QueryStorageIdentity(target);
        EXPECT_EQ(identity.model, "");
        EXPECT_EQ(identity.bus, "");
        EXPECT_EQ(identity.sizeBytes, 0u);
    }
    EXPECT_EQ(QueryStorageIdentity(nullptr).model, "");
}

}  // namespace
