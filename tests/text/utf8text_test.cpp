// CUtf8Text: UTF-8 into the library's text, the map back to byte offsets,
// and the outcomes of invalid input.
#include <KvParser.h>

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// One row of the valid table. Each setter returns the row itself, so a row is built in a single
// chained expression and can be copied into a constant array.
struct DecodeCase : kvtest::NamedRow<DecodeCase>
{
    explicit DecodeCase(const char* what) : name(what) {}
    DecodeCase& Bytes(std::string b) { return Set(bytes, std::move(b)); }
    DecodeCase& ExpectText(std::u16string t) { return Set(text, std::move(t)); }
    DecodeCase& ExpectOffsets(std::vector<std::uint64_t> o) { return Set(offsets, std::move(o)); }

    const char* name;
    std::string bytes;
    std::u16string text;                // what is decoded (before the error, if any)
    std::vector<std::uint64_t> offsets; // byte offset of every character, then of the end
};

// Offsets are indexed by UTF-16 unit, not by code point. In "x", F0 9F 98 80, "y" the four bytes
// become two units that both map to byte 1, so y is at 5 and the end at 6. A dropped byte-order
// mark still counts as input, which is why that row starts at 3. A hex escape takes in all hex
// digits that follow it, so a character placed right after one must not be 0-9 or a-f.
const DecodeCase kValid[] = {
    DecodeCase("ascii").Bytes("ab").ExpectText(u"ab").ExpectOffsets({0, 1, 2}),
    DecodeCase("two bytes").Bytes("a\xC3\xA9z").ExpectText(u"a\u00E9z").ExpectOffsets({0, 1, 3, 4}),
    DecodeCase("three bytes")
        .Bytes("\xE2\x82\xAC!")
        .ExpectText(u"\u20AC!")
        .ExpectOffsets({0, 3, 4}),
    DecodeCase("four bytes are a surrogate pair")
        .Bytes("x\xF0\x9F\x98\x80y")
        .ExpectText(u"x\U0001F600y")
        .ExpectOffsets({0, 1, 1, 5, 6}),
    DecodeCase("largest code point")
        .Bytes("\xF4\x8F\xBF\xBF")
        .ExpectText(u"\U0010FFFF")
        .ExpectOffsets({0, 0, 4}),
    DecodeCase("smallest of each length")
        .Bytes("\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80")
        .ExpectText(u"\u007F\u0080\u0800\U00010000")
        .ExpectOffsets({0, 1, 3, 6, 6, 10}),
    DecodeCase("byte-order mark dropped")
        .Bytes("\xEF\xBB\xBFok")
        .ExpectText(u"ok")
        .ExpectOffsets({3, 4, 5}),
    DecodeCase("byte-order mark only at the start")
        .Bytes("a\xEF\xBB\xBF")
        .ExpectText(u"a\uFEFF")
        .ExpectOffsets({0, 1, 4}),
    DecodeCase("a real U+FFFD is three bytes")
        .Bytes("\xEF\xBF\xBD.")
        .ExpectText(u"\uFFFD.")
        .ExpectOffsets({0, 3, 4}),
    DecodeCase("empty").Bytes("").ExpectText(u"").ExpectOffsets({0}),
};

class Utf8Valid : public testing::TestWithParam<DecodeCase>
{
};

// Decodes one row without flags and compares the text, the offset map and the final state with it.
TEST_P(Utf8Valid, DecodesAndMapsEveryCharacterToItsByte)
{
    const DecodeCase& c = GetParam();
    CUtf8Text text;
    // Fatal, because the later comparisons mean nothing for a text that failed to decode.
    ASSERT_TRUE(text.Decode(c.bytes)) << text.GetErrorMessage();
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusOk);
    EXPECT_EQ(text.GetString(), c.text);
    // Building a string from the bare pointer stops at the first zero unit, so a missing or early
    // terminator would show as a different text.
    EXPECT_EQ(std::u16string(text.GetText()), c.text); // zero-terminated
    // Checks the row rather than the decoder: it needs one offset for each UTF-16 unit and one
    // more for the end. The surrogate pair row has four units and so five offsets.
    ASSERT_EQ(c.offsets.size(), c.text.size() + 1);
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
        EXPECT_EQ(text.GetByteOffset(i), c.offsets[i]) << "character " << i;
    // The count covers the whole input, a dropped byte-order mark included: EF BB BF followed by
    // "ok" gives 5, not 2.
    EXPECT_EQ(text.GetByteCount(), c.bytes.size());
    EXPECT_TRUE(text.GetErrorMessage().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Valid, testing::ValuesIn(kValid),
                         [](const testing::TestParamInfo<DecodeCase>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs distinct names, so two rows must not differ in punctuation
                             // alone. "byte-order mark dropped" becomes "byte_order_mark_dropped".
                             std::string name = info.param.name;
                             // The cast in the loop matters where char is signed: std::isalnum is
                             // undefined for negative values other than EOF.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// One row of the invalid table, holding what is expected of both ways to decode the same bytes:
// stopping at the fault, and replacing it. It has no name, since the test prints the bytes to
// identify it.
struct InvalidCase : kvtest::NamedRow<InvalidCase>
{
    explicit InvalidCase(std::string input) : bytes(std::move(input)) {}
    InvalidCase& ExpectErrorOffset(std::uint64_t at) { return Set(errorOffset, at); }
    InvalidCase& ExpectReason(const char* r) { return Set(reason, r); }
    InvalidCase& ExpectReplaced(std::u16string t) { return Set(replaced, std::move(t)); }
    InvalidCase& ExpectReplacedOffsets(std::vector<std::uint64_t> o)
    {
        return Set(replacedOffsets, std::move(o));
    }

    std::string bytes;
    // A byte offset that the test also uses as a character index when it cuts the text before the
    // fault out of the replaced text. That works as long as the bytes before the fault are ASCII,
    // as in "ab" before E2 82, where both are 2. A row with a longer character there would need
    // its own expected prefix.
    std::uint64_t errorOffset = 0;
    const char* reason = ""; // the end of the message
    std::u16string replaced; // the text with replaceInvalid
    // One offset for each unit of the replaced text, then the end. E2 82 at the end of "ab" is a
    // valid beginning, so both bytes share one U+FFFD and the list is 0, 1, 2, 4. C0 AF has no
    // valid beginning, so each byte gets its own and the list is 0, 1, 2.
    std::vector<std::uint64_t> replacedOffsets;
};

// Every kind of invalid input: the error names the first offending byte,
// and with replaceInvalid each maximal invalid part is one U+FFFD.
const InvalidCase kInvalid[] = {
    InvalidCase("a\x80z")
        .ExpectErrorOffset(1)
        .ExpectReason("a continuation byte without a lead byte")
        .ExpectReplaced(u"a\uFFFDz")
        .ExpectReplacedOffsets({0, 1, 2, 3}),
    InvalidCase("\xC3z")
        .ExpectErrorOffset(0)
        .ExpectReason("a lead byte without its continuation bytes")
        .ExpectReplaced(u"\uFFFDz")
        .ExpectReplacedOffsets({0, 1, 2}),
    InvalidCase("ab\xE2\x82")
        .ExpectErrorOffset(2)
        .ExpectReason("a sequence cut off by the end of the input")
        .ExpectReplaced(u"ab\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 4}),
    InvalidCase("\xC0\xAF")
        .ExpectErrorOffset(0)
        .ExpectReason("an overlong form")
        .ExpectReplaced(u"\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2}),
    InvalidCase("\xE0\x80\xAF")
        .ExpectErrorOffset(0)
        .ExpectReason("an overlong form")
        .ExpectReplaced(u"\uFFFD\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 3}),
    InvalidCase("\xF0\x80\x80\xAF")
        .ExpectErrorOffset(0)
        .ExpectReason("an overlong form")
        .ExpectReplaced(u"\uFFFD\uFFFD\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 3, 4}),
    InvalidCase("\xED\xA0\x80")
        .ExpectErrorOffset(0)
        .ExpectReason("an encoded surrogate")
        .ExpectReplaced(u"\uFFFD\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 3}),
    InvalidCase("\xF4\x90\x80\x80")
        .ExpectErrorOffset(0)
        .ExpectReason("a value above U+10FFFF")
        .ExpectReplaced(u"\uFFFD\uFFFD\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 3, 4}),
    InvalidCase("\xF5\x80\x80\x80")
        .ExpectErrorOffset(0)
        .ExpectReason("a value above U+10FFFF")
        .ExpectReplaced(u"\uFFFD\uFFFD\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 3, 4}),
    InvalidCase("\xF8\x88\x80\x80\x80")
        .ExpectErrorOffset(0)
        .ExpectReason("a byte that starts no valid sequence")
        .ExpectReplaced(u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD")
        .ExpectReplacedOffsets({0, 1, 2, 3, 4, 5}),
    InvalidCase("x\xF0\x9F\x98y")
        .ExpectErrorOffset(1)
        .ExpectReason("a lead byte without its continuation bytes")
        .ExpectReplaced(u"x\uFFFDy")
        .ExpectReplacedOffsets({0, 1, 4, 5}),
    InvalidCase("\xFF")
        .ExpectErrorOffset(0)
        .ExpectReason("a byte that starts no valid sequence")
        .ExpectReplaced(u"\uFFFD")
        .ExpectReplacedOffsets({0, 1}),
};

// Decodes each row twice with separate objects, first without flags and then with replaceInvalid,
// so the second result cannot depend on the state the failure left behind.
TEST(Utf8Text, InvalidSequenceStopsWithItsOffsetOrIsReplaced)
{
    for (const InvalidCase& c : kInvalid)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        CUtf8Text text;
        EXPECT_FALSE(text.Decode(c.bytes));
        EXPECT_EQ(text.GetStatus(), CUtf8Text::statusInvalid);
        EXPECT_EQ(text.GetErrorOffset(), c.errorOffset);
        // After a failure the byte count stops at the fault: "ab" followed by E2 82 gives 2, not
        // 4.
        EXPECT_EQ(text.GetByteCount(), c.errorOffset);
        const std::string message = text.GetErrorMessage();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test, and the result is 0 when it holds.
        EXPECT_EQ(message.rfind("invalid UTF-8 at byte " + std::to_string(c.errorOffset) + ": ", 0),
                  0u)
            << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // What came before the fault is kept.
        EXPECT_EQ(text.GetString(), std::u16string(c.replaced.substr(0, c.errorOffset)));

        CUtf8Text replaced;
        ASSERT_TRUE(replaced.Decode(c.bytes, CUtf8Text::replaceInvalid));
        EXPECT_EQ(replaced.GetString(), c.replaced);
        for (std::size_t i = 0; i < c.replacedOffsets.size(); ++i)
            EXPECT_EQ(replaced.GetByteOffset(i), c.replacedOffsets[i]) << "character " << i;
        // Only the presence of replacements is checked; their number differs from row to row and
        // already shows in the text.
        EXPECT_GT(replaced.GetReplacementCount(), 0u);
    }
}

TEST(Utf8Text, ZeroByteIsAnErrorOrReplaced)
{
    // The length is given because a plain literal would end at its zero byte and leave just "ab".
    const std::string bytes("ab\0c", 4);
    CUtf8Text text;
    EXPECT_FALSE(text.Decode(bytes));
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusZeroByte);
    EXPECT_EQ(text.GetErrorOffset(), 2u);
    EXPECT_EQ(text.GetString(), u"ab");
    EXPECT_EQ(text.GetErrorMessage(), "a zero byte at byte 2 (text cannot hold one)");

    // The same object is used again after a failure. The expected text shows that Decode starts
    // afresh and does not append to the "ab" kept before.
    ASSERT_TRUE(text.Decode(bytes, CUtf8Text::replaceInvalid));
    EXPECT_EQ(text.GetString(), u"ab\uFFFDc");
    // Offsets follow the input, not the output: the zero was one byte at 2, so c is at 3, although
    // U+FFFD itself would take three bytes in UTF-8.
    EXPECT_EQ(text.GetByteOffset(3), 3u);
    EXPECT_EQ(text.GetReplacementCount(), 1u);
}

// The error names its line and column as the parse diagnostics count
// them (characters, a pair one), with the byte offset kept in the message.
TEST(Utf8Text, ErrorNamesItsLineAndColumn)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* formatted; // FormatError(u"in.kv")
    };
    // Worked through for the third row: the characters before FF take 2, 4 and 3 bytes, so the
    // fault is at byte 9 but in column 4. Counting UTF-16 units would give column 5. A byte-order
    // mark takes up no column, yet its three bytes count in the byte offset.
    const Case cases[] = {
        {"first line", "ab\x80",
         "in.kv:1:3: error: invalid UTF-8 at byte 2: a continuation byte "
         "without a lead byte"},
        {"after line feeds", "a\n\nxyz\xC3z",
         "in.kv:3:4: error: invalid UTF-8 at byte 6: a lead byte without its continuation bytes"},
        {"characters, not bytes or units", "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC\xFF",
         "in.kv:1:4: error: invalid UTF-8 at byte 9: a byte that starts no valid sequence"},
        {"after a byte-order mark", "\xEF\xBB\xBF\xC0",
         "in.kv:1:1: error: invalid UTF-8 at byte 3: an overlong form"},
        {"a tab is one column", "\t\t\xED\xA0\x80",
         "in.kv:1:3: error: invalid UTF-8 at byte 2: an encoded surrogate"},
        {"zero byte", std::string("x\ny\0", 4),
         "in.kv:2:2: error: a zero byte at byte 3 (text cannot hold one)"},
        {"cut off at the end", "ab\nc\xE2\x82",
         "in.kv:2:2: error: invalid UTF-8 at byte 4: a sequence cut off by the end of the input"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CUtf8Text text;
        ASSERT_FALSE(text.Decode(c.bytes));
        EXPECT_EQ(text.FormatError(u"in.kv"), c.formatted);
        // The sentence itself is unchanged.
        EXPECT_NE(std::string(c.formatted).find(": error: " + text.GetErrorMessage()),
                  std::string::npos);
    }
}

// The steps share one object and their order matters: each one checks what the previous call left
// behind, from a decoding error through a released text and a failed open to a success.
TEST(Utf8Text, FormattedErrorWithoutNameOrPlace)
{
    CUtf8Text text;
    ASSERT_FALSE(text.Decode("a\x80"));
    std::uint64_t line = 0, column = 0;
    ASSERT_TRUE(text.GetErrorPlace(line, column));
    // Lines and columns count from 1 while byte offsets count from 0, so the fault at byte 1 is in
    // column 2.
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(column, 2u);
    // Without a name the message starts directly with the place, with no leading colon.
    EXPECT_EQ(text.FormatError(nullptr),
              "1:2: error: invalid UTF-8 at byte 1: a continuation byte without a lead byte");
    // A name is shown with its hidden characters escaped.
    EXPECT_EQ(text.FormatError(u"a\nb\x1B.kv").substr(0, 15), "a\\nb\\x1B.kv:1:2");
    // Once the text is released the place is unknown; the message stays.
    text.Empty();
    EXPECT_FALSE(text.GetErrorPlace(line, column));
    // Without a place the name is followed directly by the error, with no empty line or column
    // fields.
    EXPECT_EQ(text.FormatError(u"in.kv"),
              "in.kv: error: invalid UTF-8 at byte 1: a continuation byte without a lead byte");
    // Other failures have no place; success has no message.
    EXPECT_FALSE(text.ReadFile(u"/nonexistent/file.kv"));
    EXPECT_FALSE(text.GetErrorPlace(line, column));
    EXPECT_EQ(text.FormatError(u"f.kv"),
              "f.kv: error: cannot open the file: No such file or directory");
    // A successful decode clears the earlier failure, so both the place and the formatted message
    // are gone afterwards.
    ASSERT_TRUE(text.Decode("ok"));
    EXPECT_FALSE(text.GetErrorPlace(line, column));
    EXPECT_EQ(text.FormatError(u"f.kv"), "");
}

// The map holds a checkpoint every few characters: offsets far from the
// start, past replacements and between the two halves of pairs, must agree
// with a plain count.
TEST(Utf8Text, ByteOffsetsOfALongMixedTextMatchAPlainCount)
{
    // The loop refers to entries 3 and 5 by index, so the order must not change: 3 is the
    // surrogate pair, which yields two units, and 5 is the cut sequence. No entry begins with a
    // continuation byte, so a cut E2 82 can never be completed by what follows. The zero byte is
    // built by count, since a literal would come out empty.
    const std::vector<std::string> pieces = {
        "a",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\xFF", "\xE2\x82", "\xEF\xBF\xBD", std::string(1, '\0')};
    // The seed is fixed and the standard defines this generator's sequence, so each run builds the
    // same bytes and a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes;
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < 5000; ++i)
    {
        std::size_t kind = random() % pieces.size();
        // A cut sequence must not take the next piece's lead byte as its own.
        if (kind == 5)
            bytes += "\xE2\x82";
        else
            bytes += pieces[kind];
        // Taken after appending, so the piece's own length is subtracted to get its first byte:
        // with 10 bytes before it, a three-byte piece makes the size 13 and the start 10.
        std::uint64_t start = bytes.size() - (kind == 5 ? 2 : pieces[kind].size());
        expected.push_back(start);
        // Both halves of a pair map to the first of its four bytes.
        if (kind == 3)
            expected.push_back(start);
    }
    expected.push_back(bytes.size());
    CUtf8Text text;
    ASSERT_TRUE(text.Decode(bytes, CUtf8Text::replaceInvalid));
    // Compared first and fatally: one unit too many or too few would shift all later offsets and
    // hide the real cause.
    ASSERT_EQ(text.GetLength() + 1, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(text.GetByteOffset(i), expected[i]) << "character " << i;
    // An index beyond the end is answered with the total byte count.
    EXPECT_EQ(text.GetByteOffset(expected.size() + 10), bytes.size());
}

// Gives each test an empty directory and removes it afterwards. GoogleTest makes a new fixture
// object for each test, so no file passes from one to the next.
class Utf8Files : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("kvparser-utf8-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Creates a file with exactly these bytes and returns its path as UTF-16, the form ReadFile
    // takes.
    std::u16string Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before a caller can read it.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return KvFromUtf8((m_dir / name).c_str());
    }

    std::filesystem::path m_dir;
};

TEST_F(Utf8Files, ReadsFilesDescriptorsAndCFiles)
{
    const std::string bytes = "\xEF\xBB\xBFVAR caf\xC3\xA9 ;\r\n";
    const std::u16string path = Write("a.kv", bytes);
    CUtf8Text text;
    ASSERT_TRUE(text.ReadFile(path.c_str())) << text.GetErrorMessage();
    EXPECT_EQ(text.GetString(), u"VAR caf\u00E9 ;\r\n"); // no line-end translation
    EXPECT_TRUE(text.HasByteOrderMark());
    // Character 8 is the space: three bytes of byte-order mark, seven ASCII characters and the two
    // bytes of U+00E9 come to 12.
    EXPECT_EQ(text.GetByteOffset(8), 12u); // after the two bytes of U+00E9

    int fd = ::open((m_dir / "a.kv").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Skips the byte-order mark, so the read starts at V. The text stays the same, but no mark may
    // be reported, even though the previous read into this object had found one.
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    ASSERT_TRUE(text.ReadDescriptor(fd)); // from the current position
    EXPECT_EQ(text.GetString(), u"VAR caf\u00E9 ;\r\n");
    EXPECT_FALSE(text.HasByteOrderMark());
    ::close(fd);

    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    ASSERT_TRUE(text.Read(file));
    EXPECT_EQ(text.GetString(), u"VAR caf\u00E9 ;\r\n");
}

TEST_F(Utf8Files, FailuresToOpenOrReadAndTheSizeLimitAreReported)
{
    CUtf8Text text;
    const std::u16string missing = KvFromUtf8((m_dir / "missing").c_str());
    EXPECT_FALSE(text.ReadFile(missing.c_str()));
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusOpenError);
    EXPECT_EQ(text.GetOsError(), ENOENT);
    EXPECT_EQ(text.GetErrorMessage(), "cannot open the file: No such file or directory");

    // Only the system error is checked for a directory, not whether opening or reading it was what
    // failed.
    const std::u16string dir = KvFromUtf8(m_dir.c_str());
    EXPECT_FALSE(text.ReadFile(dir.c_str()));
    EXPECT_EQ(text.GetOsError(), EISDIR);
    // A null path is reported as a failure to open.
    EXPECT_FALSE(text.ReadFile(nullptr));
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusOpenError);

    // A descriptor that reading refuses (a directory opened anyway).
    int fd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(text.ReadDescriptor(fd));
    // Here the caller has opened the directory already, so the failure counts as a read error,
    // with the same system error as before.
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusReadError);
    EXPECT_EQ(text.GetOsError(), EISDIR);
    ::close(fd);

    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
    const std::u16string ten = Write("ten", "0123456789");
    EXPECT_TRUE(text.ReadFile(ten.c_str(), 0, 10));
    EXPECT_FALSE(text.ReadFile(ten.c_str(), 0, 9));
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusTooLarge);
    EXPECT_EQ(text.GetErrorMessage(), "the input is larger than 9 bytes");

    // An endless device is cut off by the limit.
    EXPECT_FALSE(text.ReadFile(u"/dev/zero", CUtf8Text::replaceInvalid, 1 << 20));
    // The device yields nothing but zero bytes, so replaceInvalid is needed to get as far as the
    // limit of 1048576 bytes; otherwise the first zero could be reported instead.
    EXPECT_EQ(text.GetStatus(), CUtf8Text::statusTooLarge);
}

// A FIFO has no length to ask for in advance, so the reader has to go on until the writer closes
// its end.
TEST_F(Utf8Files, ReadsAFifoAsItComes)
{
    const std::filesystem::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other end is opened too, so writing needs its own thread.
    // The temporary stream closes at the end of the statement, which gives the reader its end of
    // input.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "PRINT \xE2\x82\xAC ;"; });
    CUtf8Text text;
    const std::u16string path = KvFromUtf8(fifo.c_str());
    // Not fatal on purpose: returning from the test before the join would destroy a running thread
    // object, and that ends the whole program.
    EXPECT_TRUE(text.ReadFile(path.c_str()));
    writer.join();
    EXPECT_EQ(text.GetString(), u"PRINT \u20AC ;");
}

// How a host parses a UTF-8 file: the spans that the library reports are
// character indices of the text, which the map turns into byte offsets.
TEST(Utf8Text, SpansOfAParseMapToByteOffsets)
{
    CUtf8Text text;
    // The tokens start at bytes 0, 6 and 11, but at characters 0, 4 and 7, because U+00E9 takes
    // two bytes for one unit and the pair takes four bytes for two.
    ASSERT_TRUE(text.Decode("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 z"));
    CParser tokenizer(u" ");
    tokenizer.m_bRecordSpans = 1;
    ASSERT_TRUE(tokenizer.Parse(text.GetText()));
    // Fatal, because the lines below index the tokens and their spans up to 2.
    ASSERT_EQ(tokenizer.m_Tokens.GetSize(), 3);
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[1]), u"\U0001F600");
    EXPECT_EQ(text.GetByteOffset(tokenizer.m_aTokSpans[0].nStart), 0u);
    EXPECT_EQ(text.GetByteOffset(tokenizer.m_aTokSpans[1].nStart), 6u);
    EXPECT_EQ(text.GetByteOffset(tokenizer.m_aTokSpans[2].nStart), 11u);
}
} // namespace
