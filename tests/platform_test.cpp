// The stand-ins for the class library: CString and the UTF-8 conversions,
// the growable arrays, CFile and CStdioFile.
#include "KvArrays.h"
#include "KvFile.h"
#include "KvString.h"
#include "NamedRow.h"
#include "Parser.h" // TokenSpan

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
std::u16string Str(const CString& s)
{
    return s.str();
}

// Compare promises only the sign of its result, so the tests reduce it to -1, 0 or 1.
int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- CString

TEST(StringTest, NullAndCountedConstruction)
{
    CString null(nullptr);
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_EQ(null.GetLength(), 0);
    // Even an empty string hands out a pointer to a terminating zero, so callers need no null
    // check.
    ASSERT_NE(null.GetString(), nullptr);
    EXPECT_EQ(null.GetString()[0], u'\0');
    EXPECT_EQ(null.Compare(nullptr), 0);
    // A null pointer wins over its count, and a negative count gives an empty string. A count
    // shorter than the text takes that many units from the front.
    EXPECT_TRUE(CString(nullptr, 3).IsEmpty());
    EXPECT_TRUE(CString(u"abc", -1).IsEmpty());
    EXPECT_EQ(Str(CString(u"abc", 2)), u"ab");

    CString s(u"x");
    // Appending null changes nothing, while assigning it below empties the string. The cast gives
    // the null the type of a character pointer.
    s += static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(Str(s), u"x");
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    // An empty string has no index 0; the terminating zero cannot be reached through GetAt.
    EXPECT_THROW(s.GetAt(0), CInvalidArgException);
}

TEST(StringTest, CompareByCodeUnit)
{
    // sign is the expected sign of a.Compare(b). b may be null, which compares as the empty
    // string.
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        {u"a", u"b", -1},
        {u"b", u"a", 1},
        {u"abc", u"abc", 0},
        {u"a", u"ab", -1},
        {u"A", u"a", -1},
        {u"", nullptr, 0},
        {u"\u00e9", u"z", 1},          // above 0x7F: unsigned
        {u"\uFFFF", u"\U00010000", 1}, // 0xFFFF above the high surrogate 0xD800
        {u"\xD800", u"\u00e9", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(Sign(CString(c.a).Compare(c.b)), c.sign);
    }
}

TEST(StringTest, CompareNoCaseBySimpleUpperCasePerCodePoint)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        {u"abc", u"ABC", 0},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
        {u"\u03c2", u"\u03a3", 0},         // final sigma
        {u"\u03c3", u"\u03c2", 0},         // both map to capital sigma
        {u"stra\u00dfe", u"STRASSE", 1},   // no expansion of sharp s
        {u"\U00010428", u"\U00010400", 0}, // Deseret, one code point
        {u"\xD800", u"\xD800", 0},         // lone surrogates compare as they are
        {u"\xD800"
         u"a",
         u"\xD800"
         u"A",
         0},
        {u"a", u"B", -1},
        {u"B", u"a", 1},
        {u"ab", u"A", 1},
        {u"", nullptr, 0},
        {u"\U00010000", u"\uFFFF", 1}, // by code point, not by code unit
        // ASCII first, then a text that is not
        {u"abI", u"AB\u0131", 0},       // dotless i upper-cases to I
        {u"PRINTs", u"print\u017f", 0}, // long s upper-cases to S
        {u"ab\u00e9", u"AB\u00c9", 0},
        {u"ab", u"ab\u00e9", -1},
        {u"abK", u"ab\u212a", -1}, // the Kelvin sign is already upper case
        {u"ab{", u"AB\u00e9", -1},
        {u"a[", u"AZ", 1}, // '[' follows 'Z' and precedes 'a'
        {u"a_", u"A`", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(Sign(CString(c.a).CompareNoCase(c.b)), c.sign);
        // Swapping the operands has to turn the sign round, so each row also tests the mixed ASCII
        // and non-ASCII path from the other side.
        EXPECT_EQ(Sign(CString(c.b).CompareNoCase(c.a)), -c.sign);
    }
}

TEST(StringTest, MakeUpperKeepsTheLength)
{
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    };
    // Characters whose full upper case would be longer, such as sharp s and the ff ligature, stay
    // as they are. A surrogate pair is mapped as one letter, and half a pair is copied unchanged.
    const Case cases[] = {
        {u"abc xyz 09", u"ABC XYZ 09"},
        {u"stra\u00dfe", u"STRA\u00dfE"},
        {u"\u00e9\u00ff", u"\u00c9\u0178"},
        {u"\u01c6", u"\u01c4"},           // simple mapping of dz with caron
        {u"\ufb00", u"\ufb00"},           // the ff ligature has no simple upper case
        {u"\U00010428x", u"\U00010400X"}, // supplementary letter
        {u"\xD800"
         u"x",
         u"\xD800"
         u"X"},                   // lone high surrogate stays
        {u"x\xDC00", u"X\xDC00"}, // lone low surrogate stays
        {u"\xDC00\xD800", u"\xDC00\xD800"},
        {u"", u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CString s(c.in);
        int length = s.GetLength();
        // MakeUpper works on the string itself, so the length is read again from s and not from
        // the returned value.
        EXPECT_EQ(Str(s.MakeUpper()), c.out);
        EXPECT_EQ(s.GetLength(), length);
    }
}

TEST(StringTest, Format)
{
    CString s(u"old");
    // The format and its %s arguments are UTF-8: the bytes C3 A9 become one character. %05.1f
    // rounds 3.14159 to 3.1 and pads it with zeros to five places, 003.1. The old text is
    // replaced.
    s.Format("%d|%s|%05.1f|%x", 42, "\xc3\xa9", 3.14159, 255u);
    EXPECT_EQ(Str(s), u"42|\u00e9|003.1|ff");
    // AppendFormat keeps what is there; %3d pads the 7 with two spaces.
    s.AppendFormat("-%3d", 7);
    EXPECT_EQ(Str(s), u"42|\u00e9|003.1|ff-  7");
    // A long result must not be cut: 299 zeros and then the 1 at index 299.
    s.Format("%0300d", 1);
    EXPECT_EQ(s.GetLength(), 300);
    EXPECT_EQ(s.GetAt(299), u'1');
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(Utf8Test, KnownEncodings)
{
    struct Case
    {
        std::u16string utf16;
        std::string utf8;
    };
    // The last row walks along the edges of the encoded lengths: U+07FF is the last with two
    // bytes, U+0800 the first with three, U+FFFF the last with three, U+10000 the first with four,
    // and U+10FFFF the end of the range.
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"a\u07ff\u0800\uffff\U00010000\U0010FFFF",
         "a\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(KvToUtf8(c.utf16.c_str()), c.utf8);
        // The counted form must agree with the one that stops at the terminating zero.
        EXPECT_EQ(KvToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
        EXPECT_EQ(KvFromUtf8(c.utf8.c_str()), c.utf16);
    }
    // Null converts to an empty text in both directions.
    EXPECT_EQ(KvToUtf8(nullptr), "");
    EXPECT_EQ(KvFromUtf8(nullptr), u"");
}

TEST(Utf8Test, InvalidInputBecomesReplacementCharacters)
{
    // The literals are split because a hex escape takes in all hex digits that follow it, and b is
    // one. The lone surrogate becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(KvToUtf8(u"a\xD800"
                       u"b"),
              "a\xef\xbf\xbd"
              "b");
    // A low surrogate before a high one makes no pair, so each is replaced on its own.
    EXPECT_EQ(KvToUtf8(u"\xDC00\xD800"), "\xef\xbf\xbd\xef\xbf\xbd");
    struct Case
    {
        const char* utf8;
        std::u16string utf16;
    };
    // In E0 80 AF the E0 needs a second byte of at least A0, so it is replaced alone, and 80 and
    // AF are stray continuation bytes: three replacements. F0 9F 98 is a proper beginning, so the
    // three bytes together give one.
    const Case cases[] = {
        {"\x80", u"\uFFFD"},
        {"\xff"
         "a",
         u"\uFFFDa"},
        // Every maximal invalid part is one U+FFFD, as CUtf8Text replaces
        // them: C0 starts no sequence, and E0 80, ED A0, F4 90 are no
        // beginning of one.
        {"\xc0\x80", u"\uFFFD\uFFFD"}, // overlong
        {"\xe2\x82", u"\uFFFD"},       // cut short at the end
        {"\xe2\x82"
         "a",
         u"\uFFFDa"},                                      // cut short before a character
        {"\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},           // overlong
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xf0\x9f\x98"
         "a",
         u"\uFFFDa"}, // a four-byte sequence cut short is one part
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(KvFromUtf8(c.utf8), c.utf16);
    }
}

TEST(Utf8Test, RandomTextRoundTrips)
{
    std::mt19937 random(12345);
    // Picks an entry of limits below, not a Unicode plane.
    std::uniform_int_distribution<std::uint32_t> plane(0, 3);
    for (int round = 0; round < 200; ++round)
    {
        std::u16string text;
        // Counts code points. A supplementary one adds two units, so the text can be longer than
        // this.
        int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
        {
            // Mostly the interesting ranges: ASCII, two and three bytes, and
            // supplementary code points; never a surrogate on its own.
            std::uint32_t limits[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
            std::uint32_t cp;
            // Starts at 1 because the text is passed as a C string, where a zero would end it.
            // Surrogates are drawn again, as a lone one would come back as U+FFFD.
            do
                cp = 1 + random() % limits[plane(random)];
            while (cp >= 0xD800 && cp <= 0xDFFF);
            if (cp >= 0x10000)
            {
                // Splits the code point into a surrogate pair. For U+1F600 the offset is 0xF600:
                // its upper bits 0x3D give 0xD83D, and its lower ten bits 0x200 give 0xDE00 below.
                text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            }
            else
                text.push_back(static_cast<char16_t>(cp));
        }
        ASSERT_EQ(KvFromUtf8(KvToUtf8(text.c_str()).c_str()), text) << "round " << round;
    }
}

// ---------------------------------------------------------------- arrays

TEST(ArrayTest, BadIndexThrowsInvalidArgument)
{
    // Each array holds one element, so index 1 is the first bad one for access. For insertion it
    // would still be allowed, which is why that row uses 2.
    CStringArray strings;
    strings.Add(u"a");
    CDWordArray words;
    words.Add(1);
    CArray<TokenSpan> spans;
    spans.Add(TokenSpan{1, 2});
    // The lambdas hold the arrays by reference and each runs twice, so a call that throws must
    // leave its array as it was.
    const std::vector<std::pair<const char*, std::function<void()>>> misuses = {
        {"GetAt(-1)", [&] { strings.GetAt(-1); }},
        {"GetAt(size)", [&] { strings.GetAt(1); }},
        {"[size]", [&] { (void)strings[1]; }},
        {"SetAt(size)", [&] { strings.SetAt(1, u"x"); }},
        {"RemoveAt(size)", [&] { strings.RemoveAt(1); }},
        {"RemoveAt(-1)", [&] { strings.RemoveAt(-1); }},
        {"InsertAt(size + 1, array)", [&] { strings.InsertAt(2, &strings); }},
        {"InsertAt(-1, text)", [&] { strings.InsertAt(-1, u"x"); }},
        {"words[-1]", [&] { (void)words[-1]; }},
        {"words.GetAt(1)", [&] { words.GetAt(1); }},
        {"spans[1]", [&] { (void)spans[1]; }},
        {"const spans[-1]", [&] { (void)static_cast<const CArray<TokenSpan>&>(spans)[-1]; }},
        {"empty[0]", [&] { (void)CDWordArray()[0]; }},
    };
    for (const auto& misuse : misuses)
    {
        SCOPED_TRACE(misuse.first);
        EXPECT_THROW(misuse.second(), CInvalidArgException);
        // Callers may also catch the exception by its standard base class.
        EXPECT_THROW(misuse.second(), std::invalid_argument);
    }
    EXPECT_THROW(AfxThrowInvalidArgException(), CInvalidArgException);
    // Nothing changed on the way.
    EXPECT_EQ(strings.GetSize(), 1);
    EXPECT_EQ(Str(strings[0]), u"a");
}

// Copies the elements into a vector, so that a whole array can be compared with one expected list.
std::vector<std::u16string> Items(const CStringArray& a)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < a.GetSize(); ++i)
        out.push_back(a[i].str());
    return out;
}

TEST(ArrayTest, StringArrayOperations)
{
    CStringArray a;
    // Add returns the index of the new element. A null text still takes up a place, here index 2,
    // which SetAt then fills.
    EXPECT_EQ(a.Add(u"a"), 0);
    EXPECT_EQ(a.Add(CString(u"b")), 1);
    EXPECT_EQ(a.Add(static_cast<const char16_t*>(nullptr)), 2);
    a.SetAt(2, u"c");
    EXPECT_EQ(Items(a), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(a.GetUpperBound(), 2);
    // A count of zero or less removes nothing and does not throw, unlike a bad index.
    a.RemoveAt(1, 0);
    a.RemoveAt(1, -2);
    EXPECT_EQ(a.GetSize(), 3);
    // A count that runs past the end is cut down to what is there: b and c go, a stays.
    a.RemoveAt(1, 99);
    EXPECT_EQ(Items(a), std::vector<std::u16string>{u"a"});
    a.InsertAt(0, u"z");
    // An index equal to the size appends: the array is z, a at this point, so index 2 is its end.
    a.InsertAt(2, u"end");
    EXPECT_EQ(Items(a), (std::vector<std::u16string>{u"z", u"a", u"end"}));
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(ArrayTest, InsertAnotherArrayOrItself)
{
    CStringArray other;
    other.Add(u"x");
    other.Add(u"y");
    // The setters come back as Case&, so that a row can name its values in a chain. A value that
    // is not set keeps its default.
    struct Case : kvtest::NamedRow<Case>
    {
        Case& Index(int i) { return Set(index, i); }
        // Inserts the array into itself instead of the other one.
        Case& IntoItself(bool v) { return Set(self, v); }
        Case& ExpectResult(std::vector<std::u16string> r) { return Set(result, std::move(r)); }

        int index = 0;
        bool self = false;
        std::vector<std::u16string> result;
    };
    // Inserting an array into itself must use its contents from before the call. At index 1, a, b
    // becomes a, then the copy a, b, then the old b: a, a, b, b.
    const Case cases[] = {
        Case().Index(0).IntoItself(false).ExpectResult({u"x", u"y", u"a", u"b"}),
        Case().Index(1).IntoItself(false).ExpectResult({u"a", u"x", u"y", u"b"}),
        Case().Index(2).IntoItself(false).ExpectResult({u"a", u"b", u"x", u"y"}),
        Case().Index(0).IntoItself(true).ExpectResult({u"a", u"b", u"a", u"b"}),
        Case().Index(1).IntoItself(true).ExpectResult({u"a", u"a", u"b", u"b"}),
        Case().Index(2).IntoItself(true).ExpectResult({u"a", u"b", u"a", u"b"}),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << (c.self ? ", itself" : ""));
        // Built anew for each row because the insertion changes it; other is shared by the rows
        // and checked at the end.
        CStringArray a;
        a.Add(u"a");
        a.Add(u"b");
        a.InsertAt(c.index, c.self ? &a : &other);
        EXPECT_EQ(Items(a), c.result);
    }
    CStringArray a;
    a.Add(u"a");
    // A null array inserts nothing. The cast picks the overload that takes an array and not a
    // text.
    a.InsertAt(1, static_cast<const CStringArray*>(nullptr));
    EXPECT_EQ(Items(a), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(Items(other), (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(ArrayTest, WordAndSpanArraysHoldTheirValues)
{
    CDWordArray words;
    // The largest 32-bit value must come back unsigned and whole.
    EXPECT_EQ(words.Add(0xFFFFFFFFu), 0);
    EXPECT_EQ(words.Add(7), 1);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    // The index operator gives access to the element itself, so it can be assigned to.
    words[1] = 8;
    EXPECT_EQ(words.GetAt(1), 8u);
    words.RemoveAll();
    EXPECT_EQ(words.GetSize(), 0);

    CArray<TokenSpan> spans;
    // Positions are signed; a negative start is kept as it is.
    spans.Add(TokenSpan{-1, 5});
    EXPECT_EQ(spans[0].nStart, -1);
    EXPECT_EQ(spans[0].nEnd, 5);
}

// HasRoomFor tells whether so many more elements fit without an allocation:
// none in a new array, at least the reserved count after Reserve, and
// emptying keeps the room.
TEST(ArrayTest, HasRoomForFollowsTheReservedRoom)
{
    CDWordArray words;
    EXPECT_TRUE(words.HasRoomFor(0));
    // A negative count asks for no room and so fits even into a new array.
    EXPECT_TRUE(words.HasRoomFor(-1));
    EXPECT_FALSE(words.HasRoomFor(1));
    words.Reserve(4);
    EXPECT_TRUE(words.HasRoomFor(4));
    words.Add(1);
    words.Add(2);
    // Two of the four reserved places are taken, so exactly the remaining two are sure to fit.
    EXPECT_TRUE(words.HasRoomFor(2));
    words.RemoveAll();
    EXPECT_TRUE(words.HasRoomFor(4));
}

// ---------------------------------------------------------------- files

class FileTest : public ::testing::Test
{
protected:
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards. Each
    // test gets a directory of its own, and file names can be reused between tests.
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kvparser-file-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // The error code form does not throw when removal fails, so cleaning up cannot turn into a
        // test failure.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }
    // CFile takes UTF-16 paths, while the standard streams in this fixture use the UTF-8 form from
    // PathOf.
    std::u16string Path16(const std::string& name) const
    {
        return KvFromUtf8(PathOf(name).c_str());
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes) const
    {
        // Binary, so that line ends reach the disk as given. The stream is closed when the
        // function returns, so the caller can open the file at once.
        std::ofstream out(PathOf(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return PathOf(name);
    }
    std::string ReadBytes(const std::string& name) const
    {
        // Reads past CFile altogether, so writing is checked without help from the reading code. A
        // file that cannot be opened gives an empty string.
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Reads a whole file through f in pieces of chunk bytes.
    static std::string ReadAll(CFile& f, unsigned chunk)
    {
        std::string out;
        std::vector<char> buffer(chunk);
        unsigned got;
        // A result of 0 is taken as the end, so Read must not return 0 while data is left. chunk
        // must be greater than 0.
        while ((got = f.Read(buffer.data(), chunk)) > 0)
        {
            EXPECT_LE(got, chunk);
            out.append(buffer.data(), got);
        }
        return out;
    }

    std::string m_dir;
};

// The same size and seed give the same bytes. Zeros, line ends and 0x1A can all occur, which shows
// up any unwanted translation.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

TEST_F(FileTest, BufferedReadsDeliverTheWholeFile)
{
    // The odd 37 bytes make the last piece a short one for each chunk size below.
    const std::string data = RandomBytes(1024 * 1024 + 37, 1);
    WriteBytes("big", data);
    // Pieces smaller than 65536 bytes, exactly that size, one byte more, and several times as
    // large.
    for (unsigned chunk : {100u, 1u << 16, (1u << 16) + 1, 200000u})
    {
        SCOPED_TRACE(chunk);
        CFile f;
        ASSERT_TRUE(f.Open(Path16("big").c_str(), CFile::modeRead));
        std::string read = ReadAll(f, chunk);
        EXPECT_TRUE(read == data) << "read " << read.size() << " of " << data.size() << " bytes";
        // Reading again at the end gives 0 once more and does not throw.
        EXPECT_EQ(f.Read(&read[0], 1), 0u);
    }
}

TEST_F(FileTest, OpenFailureReturnsFalse)
{
    CFile f;
    // Starts with error 0, so the code seen afterwards must have been filled in by Open.
    CFileException error("", 0);
    EXPECT_FALSE(f.Open(Path16("missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_lOsError, ENOENT);
    EXPECT_FALSE(f.IsOpen());
    // A null path is a plain failure, reported without an exception object.
    EXPECT_FALSE(f.Open(nullptr, CFile::modeRead));
    EXPECT_FALSE(f.Open(KvFromUtf8(m_dir.c_str()).c_str(), CFile::modeWrite, &error));
    EXPECT_EQ(error.m_lOsError, EISDIR);
    char byte;
    // None of the opens succeeded, and reading from a file that is not open throws instead of
    // returning 0, which would look like an empty file.
    EXPECT_THROW(f.Read(&byte, 1), CFileException);
}

TEST_F(FileTest, DirectoryDoesNotOpen)
{
    // A directory would open for reading on Linux, then fail at the first
    // read: it is refused at the open.
    for (unsigned flags : {unsigned(CFile::modeRead), unsigned(CFile::typeBinary)})
    {
        CFile f;
        CStdioFile text;
        CFileException error("", 0);
        // Both file classes must refuse it, and a failed open leaves the object closed.
        EXPECT_FALSE(f.Open(KvFromUtf8(m_dir.c_str()).c_str(), flags, &error));
        EXPECT_EQ(error.m_lOsError, EISDIR);
        EXPECT_FALSE(text.Open(KvFromUtf8(m_dir.c_str()).c_str(), flags));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_FALSE(text.IsOpen());
    }
}

TEST_F(FileTest, ReadErrorThrows)
{
    // A file opened for writing only cannot be read: the system's read error
    // comes out as CFileException, in binary and in text mode.
    CFile f;
    CStdioFile text;
    ASSERT_TRUE(f.Open(Path16("wo1").c_str(), CFile::modeWrite | CFile::modeCreate));
    ASSERT_TRUE(text.Open(Path16("wo2").c_str(), CFile::modeWrite | CFile::modeCreate));
    char buffer[100];
    // Both are read through the base class, so one loop covers the binary and the text path.
    for (CFile* file : {&f, static_cast<CFile*>(&text)})
    {
        // Caught by hand because the error code inside the exception is checked too; EBADF is what
        // the system reports for reading a write-only descriptor.
        try
        {
            file->Read(buffer, sizeof buffer);
            ADD_FAILURE() << "no exception";
        }
        catch (const CFileException& e)
        {
            EXPECT_EQ(e.m_lOsError, EBADF);
        }
    }
}

// Reference for text mode: CR LF becomes LF, and the byte 0x1A ends the text.
std::string TextOf(const std::string& raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\x1A')
            break;
        // Drops only the CR directly before an LF: in CR CR LF the first stays and the second
        // goes. The bounds check keeps a CR that is the last byte.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        out.push_back(raw[i]);
    }
    return out;
}

TEST_F(FileTest, TextModeReading)
{
    // The long rows are built around this size. With kBuffer - 1 letters in front, the CR is the
    // last byte of the first 64 KB and its LF the first byte of the next.
    const std::size_t kBuffer = 64 * 1024;
    struct Case
    {
        const char* what;
        std::string raw;
        std::string text;
    };
    // In the last row the first CR is at offset 65535. After its LF and 65534 letters the second
    // CR is at 131071, again the last byte of a 64 KB block.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR", "a\rb", "a\rb"},
        {"CR at the end", "a\r", "a\r"},
        {"CR CR LF", "\r\r\n", "\r\n"},
        {"LF CR", "\n\r", "\n\r"},
        {"end mark",
         std::string("ab\x1A"
                     "cd\r\n"),
         "ab"},
        {"end mark first",
         std::string("\x1A"
                     "cd"),
         ""},
        {"CR before the end mark", std::string("a\r\x1A\n"), "a\r"},
        {"CR LF across the buffer", std::string(kBuffer - 1, 'a') + "\r\nb",
         std::string(kBuffer - 1, 'a') + "\nb"},
        {"lone CR across the buffer", std::string(kBuffer - 1, 'a') + "\rb",
         std::string(kBuffer - 1, 'a') + "\rb"},
        {"CR as the last byte of a full buffer", std::string(kBuffer - 1, 'a') + "\r",
         std::string(kBuffer - 1, 'a') + "\r"},
        {"CR LF after the buffer", std::string(kBuffer, 'a') + "\r\n",
         std::string(kBuffer, 'a') + "\n"},
        {"two boundaries",
         std::string(kBuffer - 1, 'a') + "\r\n" + std::string(kBuffer - 2, 'b') + "\r\nc",
         std::string(kBuffer - 1, 'a') + "\n" + std::string(kBuffer - 2, 'b') + "\nc"},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(TextOf(c.raw), c.text) << c.what; // the reference agrees
        WriteBytes("text", c.raw);
        // With pieces of one byte, a CR that is dropped must not make Read return 0, or ReadAll
        // would stop too early.
        for (unsigned chunk : {1u, 3u, 100u, 70000u})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << chunk);
            CStdioFile f;
            ASSERT_TRUE(f.Open(Path16("text").c_str(), CFile::modeRead | CFile::typeText));
            // EXPECT_TRUE keeps a failure from printing 64 KB of text; the trace names the row and
            // the piece size.
            EXPECT_TRUE(ReadAll(f, chunk) == c.text);
            char byte;
            EXPECT_EQ(f.Read(&byte, 1), 0u); // also after an end mark
        }
    }
}

TEST_F(FileTest, TextModeReadingOfRandomLineEnds)
{
    std::mt19937 random(7);
    // CR is listed twice, so about half of the bytes are CR and runs of them before an LF are
    // common, also where two pieces or buffers meet.
    const char alphabet[] = {'a', '\r', '\n', '\r'};
    std::string raw(200000, 'a');
    for (char& c : raw)
        c = alphabet[random() % 4];
    WriteBytes("random", raw);
    for (unsigned chunk : {100u, 4096u})
    {
        SCOPED_TRACE(chunk);
        CStdioFile f;
        // No type flag is given: CStdioFile reads as text by default.
        ASSERT_TRUE(f.Open(Path16("random").c_str(), CFile::modeRead));
        EXPECT_TRUE(ReadAll(f, chunk) == TextOf(raw));
    }
}

TEST_F(FileTest, BinaryModeReadsRawBytes)
{
    // Has a CR LF pair, a lone CR and an end mark near the front. In text mode the read would stop
    // at the 0x1A; here the random bytes after it must come through too.
    const std::string raw = std::string("a\r\nb\rc\x1A"
                                        "d\r\n") +
                            RandomBytes(70000, 3);
    WriteBytes("raw", raw);
    CStdioFile f;
    ASSERT_TRUE(f.Open(Path16("raw").c_str(), CFile::modeRead | CFile::typeBinary));
    EXPECT_TRUE(ReadAll(f, 100) == raw);
}

TEST_F(FileTest, WriteStringWritesUtf8)
{
    // Has a bare LF and a CR LF, to show what text mode does with each.
    const char16_t* text = u"\u00e9\nx\r\n\U0001F600";
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path16("out").c_str(), CFile::modeWrite | CFile::modeCreate));
        f.WriteString(text);
        // Writes nothing: the bytes expected below have no trace of it.
        f.WriteString(nullptr);
        f.WriteString(u"\n");
    }
    // Each LF gets a CR in front, even where one was already there, so CR LF becomes CR CR LF.
    // Reading drops just one CR again, which brings back the original text.
    EXPECT_EQ(ReadBytes("out"), "\xc3\xa9\r\nx\r\r\n\xf0\x9f\x98\x80\r\n");
    // Text mode reads back what was written.
    CStdioFile in;
    ASSERT_TRUE(in.Open(Path16("out").c_str(), CFile::modeRead));
    EXPECT_EQ(ReadAll(in, 100), KvToUtf8(text) + "\n");

    CStdioFile binary;
    ASSERT_TRUE(binary.Open(Path16("bin").c_str(),
                            CFile::modeWrite | CFile::modeCreate | CFile::typeBinary));
    binary.WriteString(u"a\nb");
    binary.Close();
    // Closing a second time must do no harm.
    binary.Close();
    EXPECT_EQ(ReadBytes("bin"), "a\nb");
}

// Writes that fill the write buffer, in pieces of every kind of size, one of
// them larger than the buffer.
TEST_F(FileTest, LargeWritesKeepEveryByte)
{
    const std::string data = RandomBytes(300000, 5);
    {
        CFile f;
        ASSERT_TRUE(f.Open(Path16("large").c_str(), CFile::modeWrite | CFile::modeCreate));
        std::size_t at = 0;
        // The first two pieces add up to exactly 65536 bytes. The pieces make 281173 bytes, and
        // the write after the loop adds the remaining 18827.
        for (std::size_t piece : {std::size_t(1), std::size_t(65535), std::size_t(1),
                                  std::size_t(100), std::size_t(150000), std::size_t(65536)})
        {
            f.Write(data.data() + at, static_cast<unsigned>(piece));
            at += piece;
        }
        f.Write(data.data() + at, static_cast<unsigned>(data.size() - at));
    }
    EXPECT_TRUE(ReadBytes("large") == data) << ReadBytes("large").size() << " of " << data.size();

    // One call that turns into 200000 bytes of UTF-8, as each character takes two.
    std::u16string text(100000, u'\u00e9');
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(Path16("large-text").c_str(), CFile::modeWrite | CFile::modeCreate));
        f.WriteString(text.c_str());
    }
    EXPECT_TRUE(ReadBytes("large-text") == KvToUtf8(text.c_str()));
}

TEST_F(FileTest, CreateEmptiesAndNoTruncateKeeps)
{
    WriteBytes("f", "old contents");
    {
        CFile f;
        // With modeNoTruncate the old contents stay and writing starts at the front, so three of
        // the old characters are replaced and the rest remains. Without it, the second open
        // empties the file.
        ASSERT_TRUE(f.Open(Path16("f").c_str(),
                           CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate));
        f.Write("NEW", 3);
    }
    EXPECT_EQ(ReadBytes("f"), "NEW contents");
    {
        CFile f;
        ASSERT_TRUE(f.Open(Path16("f").c_str(), CFile::modeWrite | CFile::modeCreate));
        f.Write("x", 1);
    }
    EXPECT_EQ(ReadBytes("f"), "x");
}

// Writing after reading goes on where the reading stopped, not where the
// read-ahead buffer ended.
TEST_F(FileTest, WriteAfterReadContinuesAtTheReadPosition)
{
    WriteBytes("rw", "0123456789");
    {
        CFile f;
        // The file holds only ten bytes, so the first read can take them all into the buffer while
        // the caller has got just three.
        ASSERT_TRUE(f.Open(Path16("rw").c_str(), CFile::modeReadWrite));
        char buffer[3];
        ASSERT_EQ(f.Read(buffer, 3), 3u);
        // Goes to offsets 3 and 4, over the digits 3 and 4. The next read then starts at offset 5
        // and gives 567.
        f.Write("XY", 2);
        // Puts the written bytes out before the object turns back to reading.
        f.Flush();
        ASSERT_EQ(f.Read(buffer, 3), 3u);
        EXPECT_EQ(std::string(buffer, 3), "567");
    }
    EXPECT_EQ(ReadBytes("rw"), "012XY56789");
}

TEST_F(FileTest, NonAsciiPathsAreUtf8ForTheSystem)
{
    const std::u16string name = u"na\u00efve-\u65e5\u672c-\U0001F600.txt";
    // The same name spelled out as bytes, so the check does not depend on the conversion under
    // test.
    const std::string utf8Name = "na\xc3\xafve-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x98\x80.txt";
    const std::u16string path = KvFromUtf8(m_dir.c_str()) + u"/" + name;
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate));
        f.WriteString(u"content");
    }
    // Looks for the file by its bytes through the standard library. Writing and reading with CFile
    // alone would also succeed if both used the same wrong name.
    EXPECT_TRUE(std::filesystem::exists(PathOf(utf8Name)));
    EXPECT_EQ(ReadBytes(utf8Name), "content");
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));
    EXPECT_EQ(ReadAll(f, 100), "content");
}
} // namespace
