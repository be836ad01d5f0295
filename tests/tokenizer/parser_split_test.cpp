// CParser: splitting of plain tokens at the token separators, checked on
// fixed cases and against a plain reference over random inputs.
#include "NamedRow.h"
#include "Parser.h"
#include "TokenDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <pthread.h>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Piece
{
    std::u16string text;
    int start;
    int end;
    bool operator==(const Piece& o) const
    {
        return text == o.text && start == o.start && end == o.end;
    }
};

std::ostream& operator<<(std::ostream& os, const Piece& piece)
{
    os << '"';
    for (char16_t c : piece.text)
        os << (c < 0x80 ? char(c) : '?');
    return os << "\" (" << piece.start << ", " << piece.end << ')';
}

using kvtest::MakeArray;
using kvtest::Strings;
using kvtest::TokensOf;
using Pieces = std::vector<Piece>;

Pieces PiecesOf(const CParser& p)
{
    Pieces out;
    for (int i = 0; i < p.m_Tokens.GetSize(); ++i)
        out.push_back({p.m_Tokens[i], p.m_aTokSpans[i].nStart, p.m_aTokSpans[i].nEnd});
    return out;
}

// The splitting rule written the plain way: search every separator from the
// start of what is left, at every cut. start and end play the tokenizer's
// current start and end positions.
void ReferenceSplit(const Strings& table, const std::u16string& text, int& start, int& end,
                    Pieces& out)
{
    std::size_t at = 0;
    std::size_t consumed = 0;
    for (;;)
    {
        start += static_cast<int>(consumed);
        at += consumed;
        const std::u16string rest = text.substr(at);
        std::size_t winner = table.size();
        std::size_t k = 0;
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            k = rest.find(table[i]);
            if (k != std::u16string::npos)
            {
                winner = i;
                break;
            }
        }
        if (winner == table.size())
        {
            out.push_back({rest, start, end});
            return;
        }
        const int savedStart = start;
        const int savedEnd = end;
        if (k > 0)
        {
            end = start + static_cast<int>(k);
            ReferenceSplit(table, rest.substr(0, k), start, end, out);
            start = savedStart;
            end = savedEnd;
        }
        start = savedStart + static_cast<int>(k);
        end = start + static_cast<int>(table[winner].size());
        out.push_back({table[winner], start, end});
        start = savedStart;
        end = savedEnd;
        consumed = table[winner].size() + k;
        if (consumed == 0 || at + consumed >= text.size())
            return;
    }
}

// The tokens of a text whose only separator character is the space and that
// holds no delimiters, split by the reference.
Pieces ReferenceParse(const Strings& table, const std::u16string& text)
{
    Pieces out;
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == u' ')
        {
            ++i;
            continue;
        }
        std::size_t j = text.find(u' ', i);
        // A token that runs to the end ends at its own last character.
        int end =
            j == std::u16string::npos ? static_cast<int>(text.size()) - 1 : static_cast<int>(j);
        if (j == std::u16string::npos)
            j = text.size();
        int start = static_cast<int>(i);
        ReferenceSplit(table, text.substr(i, j - i), start, end, out);
        i = j;
    }
    return out;
}

Strings SortedDescending(Strings table)
{
    std::sort(table.begin(), table.end(), std::greater<std::u16string>());
    return table;
}

TEST(ParserSplit, Cases)
{
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Sorted(bool v) { return Set(sort, v); }
        Case& TokSeps(Strings t) { return Set(tokSeps, std::move(t)); }
        Case& Input(std::u16string text) { return Set(input, std::move(text)); }
        Case& ExpectTokens(Strings t) { return Set(tokens, std::move(t)); }

        const char* name;
        bool sort = true;
        Strings tokSeps;
        std::u16string input;
        Strings tokens;
    };
    const std::u16string x250(250, u'x');
    const std::u16string y198(198, u'y');
    const std::u16string y199(199, u'y');
    const Case cases[] = {
        Case("longer and shorter")
            .TokSeps({u"=", u"=="})
            .Input(u"a=b==c")
            .ExpectTokens({u"a", u"=", u"b", u"==", u"c"}),
        Case("first in table order wins, not leftmost")
            .TokSeps({u"=", u"<="})
            .Input(u"a<=b")
            .ExpectTokens({u"a<", u"=", u"b"}),
        Case("unsorted, shorter first")
            .Sorted(false)
            .TokSeps({u"=", u"=="})
            .Input(u"a==b")
            .ExpectTokens({u"a", u"=", u"=", u"b"}),
        Case("unsorted, later entry found first")
            .Sorted(false)
            .TokSeps({u"b", u"ab"})
            .Input(u"xab")
            .ExpectTokens({u"xa", u"b"}),
        Case("separator at the end").TokSeps({u";"}).Input(u"a;").ExpectTokens({u"a", u";"}),
        Case("separator at the start").TokSeps({u";"}).Input(u";a").ExpectTokens({u";", u"a"}),
        Case("separator alone").TokSeps({u";"}).Input(u";").ExpectTokens({u";"}),
        Case("separators in a row")
            .TokSeps({u";"})
            .Input(u";;a;;")
            .ExpectTokens({u";", u";", u"a", u";", u";"}),
        Case("recursion by the whole table")
            .TokSeps({u";", u","})
            .Input(u"a,b;c,d")
            .ExpectTokens({u"a", u",", u"b", u";", u"c", u",", u"d"}),
        Case("overlapping occurrences")
            .TokSeps({u"=="})
            .Input(u"a===b")
            .ExpectTokens({u"a", u"==", u"=b"}),
        Case("empty separator drops the text")
            .TokSeps({u";", u""})
            .Input(u"ab;cd")
            .ExpectTokens({u"", u";", u""}),
        Case("empty separator alone").TokSeps({u""}).Input(u"abc").ExpectTokens({u""}),
        Case("no separator occurs").TokSeps({u"+"}).Input(u"abc").ExpectTokens({u"abc"}),
        Case("long piece before a separator")
            .TokSeps({u";"})
            .Input(x250 + u";y")
            .ExpectTokens({x250, u";", u"y"}),
        Case("piece of 198 characters")
            .TokSeps({u";"})
            .Input(y198 + u";" + y199 + u";")
            .ExpectTokens({y198, u";", y199, u";"}),
        Case("long piece split again")
            .TokSeps({u";", u","})
            .Input(x250 + u"," + x250 + u";")
            .ExpectTokens({x250, u",", x250, u";"}),
        Case("separator of several characters")
            .TokSeps({u"<>", u"<"})
            .Input(u"a<b<>c")
            .ExpectTokens({u"a", u"<", u"b", u"<>", u"c"}),
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringArray tokSeps = MakeArray(c.tokSeps);
        CParser p(u" \t\r", 0, u'\'', u'\\');
        p.SetSortTokSeps(c.sort);
        p.SetTokSeps(&tokSeps);
        p.m_bRecordSpans = 1;
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(TokensOf(p), c.tokens);
        const Strings table = c.sort ? SortedDescending(c.tokSeps) : c.tokSeps;
        EXPECT_EQ(PiecesOf(p), ReferenceParse(table, c.input));
    }
}

TEST(ParserSplit, DelimitedTextIsNeverSplit)
{
    CStringArray tokSeps = MakeArray({u";", u"'"});
    CParser p(u" ", u'"', u'\'', u'\\', &tokSeps);
    EXPECT_TRUE(p.Parse(u"a;b 'c;d' \"e;f\""));
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u";", u"b", u"'c;d'", u"\"e;f\""}));
}

TEST(ParserSplit, LongTokenFullOfSeparators)
{
    // Each cut is found from the remembered positions; the pieces are the
    // plain rule's.
    std::u16string text;
    for (int i = 0; i < 50000; ++i)
        text += i % 3 == 0 ? u")" : u"(";
    text += std::u16string(30000, u'(') + std::u16string(30000, u')');
    CStringArray tokSeps = MakeArray({u"(", u")"});
    CParser p(nullptr, 0, u'\'', u'\\', &tokSeps);
    p.m_bRecordSpans = 1;
    ASSERT_TRUE(p.Parse(text.c_str()));
    ASSERT_EQ(p.m_Tokens.GetSize(), static_cast<int>(text.size()));
    // Every character is a separator piece of its own, the last one too.
    Pieces expected;
    for (std::size_t i = 0; i < text.size(); ++i)
        expected.push_back({text.substr(i, 1), static_cast<int>(i), static_cast<int>(i) + 1});
    EXPECT_EQ(PiecesOf(p), expected);
}

// One token that holds count single-character separators in ascending order:
// the table stands in descending order, so each cut leaves all the text
// before it to be split again by the rest of the table, as many levels deep
// as there are separators. Every character is a piece of its own.
void ExpectManyNestedCuts(int count)
{
    CParser p(u" ");
    std::u16string token;
    for (int i = 0; i < count; ++i)
    {
        const char16_t c = static_cast<char16_t>(0x1000 + i);
        p.AddTokSep(std::u16string(1, c).c_str());
        token += c;
    }
    p.m_bRecordSpans = 1;
    p.m_bRecordLines = 1;
    const std::u16string text = u" " + token + u" x";
    ASSERT_TRUE(p.Parse(text.c_str()));
    Pieces expected;
    for (int i = 0; i < count; ++i)
        expected.push_back({token.substr(static_cast<std::size_t>(i), 1), 1 + i, 2 + i});
    expected.push_back({u"x", count + 2, count + 2});
    EXPECT_EQ(PiecesOf(p), expected);
    EXPECT_EQ(p.m_aTokLines.GetSize(), count + 1);
}

TEST(ParserSplit, ManyNestedCutsNeedNoStack)
{
    ExpectManyNestedCuts(30000);
}

TEST(ParserSplit, ManyNestedCutsOnAThreadWithASmallStack)
{
    std::function<void()> body = [] { ExpectManyNestedCuts(2000); };
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1024 * 1024), 0);
    pthread_t thread;
    auto start = [](void* p) -> void*
    {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, start, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(ParserSplit, LargeTableMatchesThePlainRule)
{
    // More separators than the splitter keeps on the stack.
    Strings table;
    for (char16_t a = u'a'; a <= u'z'; ++a)
        for (char16_t b = u'a'; b <= u'l'; ++b)
            table.push_back(std::u16string{a, b});
    ASSERT_GT(table.size(), 300u);
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round)
    {
        std::u16string text;
        for (int i = 0; i < 300; ++i)
            text += random() % 12 == 0 ? u' ' : static_cast<char16_t>(u'a' + random() % 26);
        CParser p(u" ", 0, 0, 0);
        for (const auto& sep : table)
            p.AddTokSep(sep.c_str());
        p.m_bRecordSpans = 1;
        ASSERT_TRUE(p.Parse(text.c_str()));
        ASSERT_EQ(PiecesOf(p), ReferenceParse(SortedDescending(table), text)) << "round " << round;
    }
}

// The pieces, with their spans, that a tokenizer with these token separators
// (sorted or in table order) cuts text into.
Pieces CutWith(const Strings& table, bool sort, const std::u16string& text)
{
    CParser p(u" ", 0, 0, 0);
    p.SetSortTokSeps(sort);
    for (const auto& sep : table)
        p.AddTokSep(sep.c_str());
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(text.c_str()));
    return PiecesOf(p);
}

// Tables of a few one-character separators (the common case, which takes a
// path of its own), tables of many, and duplicates, against the plain rule.
TEST(ParserSplit, OneCharacterSeparatorsMatchThePlainRule)
{
    const std::u16string alphabet = u"ab;,()=";
    std::mt19937 random(20261223);
    for (int round = 0; round < 2000; ++round)
    {
        Strings table;
        const int entries = static_cast<int>(random() % 6) + (round % 10 == 0 ? 20 : 0);
        for (int i = 0; i < entries; ++i)
            table.push_back(std::u16string(1, alphabet[random() % alphabet.size()]));
        const bool sort = random() % 2 == 0;
        const std::size_t length = random() % 8 == 0 ? 200 + random() % 300 : random() % 30;
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i)
            text += random() % 8 == 0 ? u' ' : alphabet[random() % alphabet.size()];

        ASSERT_EQ(CutWith(table, sort, text),
                  ReferenceParse(sort ? SortedDescending(table) : table, text))
            << "round " << round << " text \"" << std::string(text.begin(), text.end()) << '"';
    }
}

TEST(ParserSplit, MatchesThePlainRuleOnRandomInput)
{
    const Strings pool = {u"=", u"==", u"<=", u"<",  u"a",  u"ab",  u"ba", u"(",
                          u")", u"((", u"",   u"b=", u"=a", u"aaa", u"=<", u"<=="};
    const std::u16string alphabets[] = {u"ab=<", u"a=", u"()", u"ab()=<", u"ab"};
    std::mt19937 random(20240521);
    int compared = 0;
    for (int round = 0; round < 4000; ++round)
    {
        const std::u16string& alphabet = alphabets[random() % std::size(alphabets)];
        Strings table;
        const int entries = static_cast<int>(random() % 8);
        for (int i = 0; i < entries; ++i)
        {
            // The empty separator swallows everything; keep it rarer.
            std::u16string sep = pool[random() % pool.size()];
            if (sep.empty() && random() % 3 != 0)
                continue;
            table.push_back(sep);
        }
        const bool sort = random() % 2 == 0;

        // Mostly short texts, sometimes pieces beyond the local buffer.
        const std::size_t length = random() % 8 == 0 ? 200 + random() % 500 : random() % 40;
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i)
            text += random() % 10 == 0 ? u' ' : alphabet[random() % alphabet.size()];

        const Pieces expected = ReferenceParse(sort ? SortedDescending(table) : table, text);
        const Pieces actual = CutWith(table, sort, text);
        if (actual != expected)
        {
            std::string description;
            for (const auto& sep : table)
                description += "[" + std::string(sep.begin(), sep.end()) + "]";
            ADD_FAILURE() << "round " << round << " sort " << sort << " table " << description
                          << " text \"" << std::string(text.begin(), text.end()) << '"';
            EXPECT_EQ(actual, expected);
            return;
        }
        ++compared;
    }
    EXPECT_EQ(compared, 4000);
}
} // namespace

namespace
{
// A cut that records nothing but the tokens, against the reference: the run
// loop then stores the pieces at the cuts it noted itself, and the texts are
// long enough to fill the token array's blocks and slots several times, so
// that tokens also meet an array without room for them.
struct TokensAloneCase : kvtest::NamedRow<TokensAloneCase>
{
    const char* name;
    Strings table;
    std::u16string alphabet;
    explicit TokensAloneCase(const char* n) : name(n) {}
    TokensAloneCase& Table(Strings t) { return Set(table, std::move(t)); }
    TokensAloneCase& Alphabet(std::u16string a) { return Set(alphabet, std::move(a)); }
};

Strings TextsOf(const Pieces& pieces)
{
    Strings out;
    for (const Piece& piece : pieces)
        out.push_back(piece.text);
    return out;
}
} // namespace

TEST(ParserSplit, TokensAloneAreCutAsTheReferenceCutsThem)
{
    const TokensAloneCase cases[] = {
        TokensAloneCase("one-character separators").Table({u";", u","}).Alphabet(u"ab;,"),
        TokensAloneCase("tokens of separators only").Table({u"(", u")"}).Alphabet(u"()"),
        TokensAloneCase("a longer separator among them").Table({u";;", u";", u","}).Alphabet(u"a;,"),
        TokensAloneCase("no token separators").Table({}).Alphabet(u"ab"),
        TokensAloneCase("an empty separator").Table({u"", u";"}).Alphabet(u"a;"),
    };
    std::mt19937 random(20261224);
    for (const TokensAloneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 4; ++round)
        {
            // Mostly short tokens, some with more cuts than the run loop notes.
            std::u16string text;
            while (text.size() < 60000)
            {
                const std::size_t length = random() % 16 == 0 ? 20 + random() % 40 : 1 + random() % 6;
                for (std::size_t i = 0; i < length; ++i)
                    text += c.alphabet[random() % c.alphabet.size()];
                text += u' ';
            }
            CParser p(u" ", 0, 0, 0);
            for (const auto& sep : c.table)
                p.AddTokSep(sep.c_str());
            ASSERT_TRUE(p.Parse(text.c_str()));
            ASSERT_EQ(TokensOf(p), TextsOf(ReferenceParse(SortedDescending(c.table), text)))
                << "round " << round;
            // The same texts as where spans are recorded, which stores them
            // another way.
            CParser withSpans(u" ", 0, 0, 0);
            for (const auto& sep : c.table)
                withSpans.AddTokSep(sep.c_str());
            withSpans.m_bRecordSpans = 1;
            ASSERT_TRUE(withSpans.Parse(text.c_str()));
            ASSERT_EQ(TokensOf(p), TokensOf(withSpans)) << "round " << round;
        }
    }
}
