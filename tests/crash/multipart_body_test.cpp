/*
 * Checks how a multipart/form-data body is built: choosing a boundary, sizing the block and
 * writing the bytes. ChooseBoundary draws its letters through Scripted, which plays back numbers
 * that Script has put into file-wide variables, so a test loads the script before it chooses. Draw
 * turns wanted letters into such numbers. Body sizes a block with MultipartRoom, has
 * WriteMultipartBody fill it and returns the bytes as a string to compare. The clash cases join
 * both halves by choosing a boundary and then counting it in the finished body.
 */
#include "crash/multipart_body.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// next() is a plain function, as the run-time's generator is; it plays a script.
std::vector<int> script;
size_t scriptPosition = 0;
int Scripted() {
    EXPECT_LT(scriptPosition, script.size()) << "drew more often than scripted";
    // Past the end the failure is already noted, and 0, which draws an 'a', is returned instead of
    // reading outside the vector.
    return scriptPosition < script.size() ? script[scriptPosition++] : 0;
}

// Replaces the whole script and rewinds it, because both variables outlive a test. The draws are
// laid end to end, so a second boundary starts at position 16.
void Script(std::initializer_list<std::vector<int>> draws) {
    script.clear();
    scriptPosition = 0;
    for (const std::vector<int>& draw : draws) script.insert(script.end(), draw.begin(), draw.end());
}

// Sixteen values that draw the letters of `letters`, disguised as the generator's larger
// numbers to show that only the remainder counts.
std::vector<int> Draw(const std::string& letters) {
    std::vector<int> values;
    // Adds a multiple of 26 that changes with the position: the second letter 'b' becomes 1 + 26 *
    // 97 = 2523, and 2523 % 26 is 1 again. The largest possible value is 25 + 26 * 1259 = 32759.
    for (char c : letters) values.push_back((c - 'a') + 26 * static_cast<int>(values.size() * 97 % 1260));
    return values;
}

FormPart Part(const char* name, const std::string& data, const char* fileName = nullptr,
              const char* contentType = nullptr) {
    // Passes the address of the string's own bytes with their count, so zero bytes inside the data
    // are kept. The callers here pass strings that outlive their parts.
    return FormPart{name, fileName, contentType, reinterpret_cast<const uint8_t*>(data.data()),
                    static_cast<int32_t>(data.size())};
}

std::string Body(const std::vector<FormPart>& parts, const char* boundary) {
    std::vector<uint8_t> room(MultipartRoom(parts.data(), static_cast<int>(parts.size())));
    const size_t length = WriteMultipartBody(parts.data(), static_cast<int>(parts.size()), boundary, room.data(),
                                             room.size());
    // The writer stops at the end of the block, so a length equal to the room could mean a body
    // cut short; a smaller one shows that all of it fitted.
    EXPECT_LT(length, room.size());
    return std::string(reinterpret_cast<const char*>(room.data()), length);
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Moves on by one character and not by the length of the match, so overlapping matches count
    // too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

const std::string Cmd = "crashlog";
// Binary data with the body's own line end and hyphens in it.
const std::string Compressed = std::string("\x78\xDA\x00\r\n--\xFF", 9);

TEST(ChooseBoundary, SixteenLettersFromTheRemainderOfEachDraw) {
    // Each value counts modulo 26: 32767 = 26 * 1260 + 7 gives 'h', 100 gives 22 or 'w', and
    // 2147483647 gives 23 or 'x'.
    Script({{0, 1, 25, 26, 27, 51, 52, 32767, 12, 100, 7, 8, 9, 10, 11, 2147483647}});
    const FormPart parts[] = {Part("cmd", Cmd)};
    // One more than the letters, for the terminating zero that the string comparison relies on.
    char boundary[BoundaryLength + 1];
    ChooseBoundary(parts, 1, Scripted, boundary);
    EXPECT_STREQ(boundary, "abzabzahmwhijklx");
    EXPECT_EQ(scriptPosition, 16u);
}

TEST(WriteMultipartBody, TwoPartsByteForByte) {
    const std::vector<FormPart> parts = {Part("cmd", Cmd), Part("crashlogZ", Compressed)};
    EXPECT_EQ(Body(parts, "abcdefghijklmnop"),
              "--abcdefghijklmnop\r\n"
              "Content-Disposition: form-data; name=\"cmd\"\r\n"
              "\r\n"
              "crashlog\r\n"
              "--abcdefghijklmnop\r\n"
              "Content-Disposition: form-data; name=\"crashlogZ\"\r\n"
              "\r\n" +
                  Compressed +
                  "\r\n"
                  "--abcdefghijklmnop--\r\n");
}

TEST(WriteMultipartBody, ThreePartsWithFileNameAndContentType) {
    const std::string text = "LogDateTime: 2014-06-07 05:42:49\r\n";
    // The length is given because the data ends in two zero bytes, which a constructor that looks
    // for the terminator would drop.
    const std::string dump = std::string("MDMP\x93\xA7\x00\x00", 8);
    const std::vector<FormPart> parts = {Part("cmd", Cmd), Part("crashlog", text, nullptr, "text/plain"),
                                         Part("crashdmp", dump, "dmp1A2B.tmp", "application/octet-stream")};
    EXPECT_EQ(Body(parts, "qwertyuiopasdfgh"),
              "--qwertyuiopasdfgh\r\n"
              "Content-Disposition: form-data; name=\"cmd\"\r\n"
              "\r\n"
              "crashlog\r\n"
              "--qwertyuiopasdfgh\r\n"
              "Content-Disposition: form-data; name=\"crashlog\"\r\n"
              "Content-Type: text/plain\r\n"
              "\r\n" +
                  text +
                  "\r\n"
                  "--qwertyuiopasdfgh\r\n"
                  "Content-Disposition: form-data; name=\"crashdmp\"; filename=\"dmp1A2B.tmp\"\r\n"
                  "Content-Type: application/octet-stream\r\n"
                  "\r\n" +
                  dump +
                  "\r\n"
                  "--qwertyuiopasdfgh--\r\n");
}

// An empty dump goes as a part without bytes.
TEST(WriteMultipartBody, AnEmptyPartHasOnlyItsHeaderAndLineEnds) {
    const std::vector<FormPart> parts = {FormPart{"crashdmp", nullptr, nullptr, nullptr, 0}};
    EXPECT_EQ(Body(parts, "abcdefghijklmnop"),
              "--abcdefghijklmnop\r\n"
              "Content-Disposition: form-data; name=\"crashdmp\"\r\n"
              "\r\n"
              "\r\n"
              "--abcdefghijklmnop--\r\n");
}

TEST(WriteMultipartBody, NeverWritesPastItsBlock) {
    const std::vector<FormPart> parts = {Part("cmd", Cmd), Part("crashlogZ", Compressed, "log.z", "x/y")};
    const std::string full = Body(parts, "abcdefghijklmnop");
    // Goes one past the full size, so the run covers no room at all, every cut, the exact fit and
    // one spare byte.
    for (size_t capacity = 0; capacity <= full.size() + 1; ++capacity) {
        SCOPED_TRACE(capacity);
        // Allocated with exactly `capacity` bytes, so a write beyond them leaves the allocation,
        // where a tool such as AddressSanitizer can notice it. The checks below see only the
        // length and the bytes inside.
        std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
        const size_t length = WriteMultipartBody(parts.data(), 2, "abcdefghijklmnop", block.get(), capacity);
        // A block that is too small yields the first `capacity` bytes of the body, and the
        // returned length says how many were written.
        ASSERT_EQ(length, std::min(capacity, full.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), length), full.substr(0, length));
    }
}

TEST(MultipartRoom, AKilobytePerPartPlusTheData) {
    const std::string dump(5000, 'd');
    const FormPart parts[] = {Part("cmd", Cmd), Part("crashlogZ", Compressed), Part("crashdmp", dump),
                              FormPart{"empty", nullptr, nullptr, nullptr, 0}};
    // 3072 for three parts plus 8 bytes of Cmd, 9 of Compressed (its literal's closing zero is
    // counted) and 5000 of dump make 8089. The empty fourth part below adds only its 1024.
    EXPECT_EQ(MultipartRoom(parts, 3), 3 * 1024 + 8 + 9 + 5000u);
    EXPECT_EQ(MultipartRoom(parts, 4), 4 * 1024 + 8 + 9 + 5000u);
    EXPECT_EQ(MultipartRoom(parts, 0), 0u);
}

struct ClashCase {
    const char* name;
    std::string first, second, third;  // the data of the three parts
    size_t draws;                       // boundaries drawn
    std::string chosen;
};

class BoundaryClashTest : public testing::TestWithParam<ClashCase> {};

// The script draws A, then B, then C.
const std::string A = "abcdefghijklmnop";
// A moved on by one letter: the two share fifteen letters in a row, yet neither contains the
// other, so data that holds A does not clash with B.
const std::string B = "bcdefghijklmnopq";
const std::string C = "zyxwvutsrqponmlk";

TEST_P(BoundaryClashTest, DrawsAgainUntilNoPartContainsTheBoundary) {
    const ClashCase& c = GetParam();
    // All three boundaries are loaded even where one is enough; what is left over stays unread,
    // and a fourth draw would fail in Scripted.
    Script({Draw(A), Draw(B), Draw(C)});
    const std::vector<FormPart> parts = {Part("cmd", c.first), Part("crashlogZ", c.second), Part("crashdmp", c.third)};
    char boundary[BoundaryLength + 1];
    ChooseBoundary(parts.data(), 3, Scripted, boundary);
    EXPECT_EQ(std::string(boundary), c.chosen);
    // Sixteen numbers go into each boundary, rejected ones included. In the last case A is in the
    // third part and B in the first, so C is reached after 48.
    EXPECT_EQ(scriptPosition, 16 * c.draws);
    // The boundary appears in the delimiter lines alone: three openings and the close.
    EXPECT_EQ(Occurrences(Body(parts, boundary), boundary), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, BoundaryClashTest,
    testing::Values(ClashCase{"NoClash", Cmd, Compressed, "plain", 1, A},
                    ClashCase{"InTheMiddleOfTheLastPart", Cmd, Compressed, "xx" + A + "yy", 2, B},
                    ClashCase{"AtTheStartOfAPart", Cmd, A + "tail", "", 2, B},
                    ClashCase{"AtTheEndOfAPart", Cmd, "head" + A, "", 2, B},
                    ClashCase{"TheWholePart", A, "", "", 2, B},
                    // Fifteen letters of it are no clash.
                    ClashCase{"OnlyAPrefix", Cmd, A.substr(0, 15), A.substr(1), 1, A},
                    // B clashes with the first part, which was already checked against A:
                    // each new boundary is checked from the first part on.
                    ClashCase{"SecondDrawClashesWithAnEarlierPart", "x" + B, Compressed, A, 3, C}),
    [](const testing::TestParamInfo<ClashCase>& info) { return info.param.name; });

}  // namespace
