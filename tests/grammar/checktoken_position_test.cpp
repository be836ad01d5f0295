// What a CheckToken learns of the token it judges: m_pCodeParser->GetPosition()
// holds that token's line and span, and the span leads to its index in the
// tokenizer.
#include <KvParser.h>

#include "NamedRow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// The index of the token whose span the position holds, or -1. Spans are
// recorded in token order, so their starts never go backwards.
int TokenIndex(const CParser& tokenizer, const CSourceRef& position)
{
    const CArray<TokenSpan>& spans = tokenizer.m_aTokSpans;
    int low = 0, high = spans.GetSize();
    while (low < high)
    {
        const int mid = low + (high - low) / 2;
        if (spans[mid].nStart < position.m_nStart)
            low = mid + 1;
        else
            high = mid;
    }
    for (; low < spans.GetSize() && spans[low].nStart == position.m_nStart; ++low)
        if (spans[low].nEnd == position.m_nEnd)
            return low;
    return -1;
}

struct Judged
{
    std::u16string token;
    int index;
    std::uint32_t line;
    int start;
    int end;

    bool operator==(const Judged& other) const
    {
        return token == other.token && index == other.index && line == other.line &&
               start == other.start && end == other.end;
    }
};

std::ostream& operator<<(std::ostream& out, const Judged& j)
{
    return out << KvToUtf8(j.token.c_str()) << " #" << j.index << " line " << j.line << " ["
               << j.start << ", " << j.end << "]";
}

// Notes what GetPosition tells at every CheckToken; accepts names that start
// with a letter and values that are JSON numbers.
class CPositionAction : public CParseAction
{
public:
    explicit CPositionAction(const CParser& tokenizer) : m_tokenizer(tokenizer) {}

    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        const CSourceRef& position = m_pCodeParser->GetPosition();
        m_judged.push_back({pszToken, TokenIndex(m_tokenizer, position), position.m_nLine,
                            position.m_nStart, position.m_nEnd});
        return pData ? KvIsJsonNumber(pszToken) : KvIsIdentifier(pszToken);
    }

    const CParser& m_tokenizer;
    std::vector<Judged> m_judged;
};

const int kValue = 0;

// name = value ; over lines, with the separator-list token "," passed over.
const PRS_ELEM kAssign[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr}, {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kValue}, {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM kAssignments[] = {
    {u"Assign", PRS_TABLE, PRS_LOOP_END, kAssign},
    {nullptr, PRS_END, 0, nullptr},
};
const char16_t* const kSeparators[] = {u",", nullptr};

struct AssignmentParse
{
    CParser tokenizer{u" \n"};
    CCodeParser parser{&tokenizer, kAssignments};
    CPositionAction action{tokenizer};

    explicit AssignmentParse(bool bRecord)
    {
        tokenizer.AddTokSep(u"=");
        tokenizer.AddTokSep(u";");
        tokenizer.AddTokSep(u",");
        tokenizer.m_bRecordLines = bRecord;
        tokenizer.m_bRecordSpans = bRecord;
        parser.m_pAction = &action;
        parser.SetSeparators(kSeparators);
    }
};

TEST(CheckTokenPosition, LineSpanAndIndexOfTheTokenJudged)
{
    AssignmentParse s(true);
    // Tokens: 0 a, 1 =, 2 1, 3 ;, 4 ",", 5 bb, 6 =, 7 -2.5, 8 ;
    ASSERT_TRUE(s.parser.ParseLine(u"a = 1;,\n  bb=-2.5 ;", nullptr));
    const std::vector<Judged> expected = {
        {u"a", 0, 0, 0, 1},
        {u"1", 2, 0, 4, 5},
        {u"bb", 5, 1, 10, 12},
        {u"-2.5", 7, 1, 13, 17},
    };
    EXPECT_EQ(s.action.m_judged, expected);
}

// A refused token: the position that the parse leaves is still the token's,
// so the caller can point at it after the parse.
TEST(CheckTokenPosition, TheRefusedTokenStaysThePosition)
{
    AssignmentParse s(true);
    s.parser.SetParseTable(kAssign);
    ASSERT_FALSE(s.parser.ParseLine(u"\nb = 01;", nullptr));
    EXPECT_EQ(s.parser.GetError(), PRS_ERR_REFUSED);
    ASSERT_FALSE(s.action.m_judged.empty());
    const Judged& last = s.action.m_judged.back();
    EXPECT_EQ(last, (Judged{u"01", 2, 1, 5, 7}));
    EXPECT_EQ(s.parser.GetPosition().m_nStart, 5);
    EXPECT_EQ(s.parser.GetPosition().m_nEnd, 7);
    EXPECT_EQ(s.parser.GetPosition().m_nLine, 1u);
}

// When an alternative fails and the next one reads the same token again,
// CheckToken sees that token's position again, not the one read last.
TEST(CheckTokenPosition, AnAlternativeReadsTheSameTokenAgain)
{
    const PRS_ELEM named[] = {
        {nullptr, PRS_IDENT, PRS_MUST, nullptr},
        {nullptr, PRS_TOKEN, PRS_MUST, u":"},
        {nullptr, PRS_END, 0, nullptr},
    };
    const PRS_ELEM valued[] = {
        {nullptr, PRS_IDENT, PRS_MUST, nullptr},
        {nullptr, PRS_VALUE, PRS_MUST, &kValue},
        {nullptr, PRS_END, 0, nullptr},
    };
    const PRS_ELEM top[] = {
        {u"Named", PRS_TABLE, PRS_ALT, named},
        {u"Valued", PRS_TABLE, PRS_ALT_LAST, valued},
        {nullptr, PRS_END, 0, nullptr},
    };
    CParser tokenizer(u" ");
    tokenizer.m_bRecordSpans = 1;
    CCodeParser parser(&tokenizer, top);
    CPositionAction action(tokenizer);
    parser.m_pAction = &action;
    ASSERT_TRUE(parser.ParseLine(u"x 42", nullptr));
    const std::vector<Judged> expected = {
        {u"x", 0, 0, 0, 1}, {u"x", 0, 0, 0, 1}, {u"42", 1, 0, 2, 3}};
    EXPECT_EQ(action.m_judged, expected);
}

// Upper-casing changes the text that CheckToken gets, not the position.
TEST(CheckTokenPosition, UpperCasedTokensKeepTheirPosition)
{
    AssignmentParse s(true);
    s.parser.m_bUpperCase = true;
    ASSERT_TRUE(s.parser.ParseLine(u"ab = 3;", nullptr));
    const std::vector<Judged> expected = {{u"AB", 0, 0, 0, 2}, {u"3", 2, 0, 5, 6}};
    EXPECT_EQ(s.action.m_judged, expected);
}

// A tokenizer that records no lines and no spans gives 0 for all three, and
// the index cannot be learnt.
TEST(CheckTokenPosition, WithoutRecordingThePositionIsZero)
{
    AssignmentParse s(false);
    ASSERT_TRUE(s.parser.ParseLine(u"a = 1;\nb = 2;", nullptr));
    ASSERT_EQ(s.action.m_judged.size(), 4u);
    for (const Judged& j : s.action.m_judged)
    {
        EXPECT_EQ(j.line, 0u) << j;
        EXPECT_EQ(j.start, 0) << j;
        EXPECT_EQ(j.end, 0) << j;
        EXPECT_EQ(j.index, -1) << j;
    }
}
// ParseFile makes room for the lines and spans from the length of the file
// before it cuts: whatever is recorded (lines, spans, both), the positions
// are those of this file's tokens alone, after a parse of a longer file
// whose records filled that room before.
struct FileRecording : kvtest::NamedRow<FileRecording>
{
    const char* name = "";
    bool bLines = false;
    bool bSpans = false;
    FileRecording& Name(const char* value) { return Set(name, value); }
    FileRecording& Lines(bool value) { return Set(bLines, value); }
    FileRecording& Spans(bool value) { return Set(bSpans, value); }
};

std::u16string WriteTestFile(const char* suffix, const std::string& text)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("kvparser_position_" + std::to_string(::getpid()) + suffix);
    std::ofstream(path, std::ios::binary) << text;
    return KvFromUtf8(path.string().c_str());
}

TEST(CheckTokenPosition, ParseFileRecordsThePositionsOfItsOwnFile)
{
    std::string longer;
    for (int i = 0; i < 2000; ++i)
        longer += "name" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    const std::u16string longFile = WriteTestFile("_long.kv", longer);
    const std::u16string file = WriteTestFile(".kv", "a = 1;,\n  bb=-2.5 ;\n\nc = 3;");
    const std::vector<Judged> full = {
        {u"a", 0, 0, 0, 1}, {u"1", 2, 0, 4, 5}, {u"bb", 5, 1, 10, 12},
        {u"-2.5", 7, 1, 13, 17}, {u"c", 9, 3, 21, 22}, {u"3", 11, 3, 25, 26},
    };
    const FileRecording rows[] = {
        FileRecording().Name("lines and spans").Lines(true).Spans(true),
        FileRecording().Name("spans alone").Spans(true),
        FileRecording().Name("lines alone").Lines(true),
    };
    for (const FileRecording& row : rows)
    {
        SCOPED_TRACE(row.name);
        AssignmentParse s(false);
        s.tokenizer.m_bRecordLines = row.bLines;
        s.tokenizer.m_bRecordSpans = row.bSpans;
        ASSERT_TRUE(s.parser.ParseFile(longFile.c_str()));
        s.action.m_judged.clear();
        ASSERT_TRUE(s.parser.ParseFile(file.c_str()));
        const int tokens = s.tokenizer.m_Tokens.GetSize();
        EXPECT_EQ(tokens, 13);
        EXPECT_EQ(s.tokenizer.m_aTokLines.GetSize(), row.bLines ? tokens : 0);
        EXPECT_EQ(s.tokenizer.m_aTokSpans.GetSize(), row.bSpans ? tokens : 0);
        std::vector<Judged> expected;
        for (Judged j : full)
        {
            if (!row.bLines)
                j.line = 0;
            if (!row.bSpans)
                j.start = j.end = 0, j.index = -1;
            expected.push_back(j);
        }
        EXPECT_EQ(s.action.m_judged, expected);
    }
    std::filesystem::remove(KvToUtf8(longFile.c_str()));
    std::filesystem::remove(KvToUtf8(file.c_str()));
}
} // namespace
