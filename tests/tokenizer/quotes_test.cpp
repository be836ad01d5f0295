// Two kinds of quotes in one tokenizer: the string delimiter and the closer.
// The closer opens and closes text by the same character, honours the escape
// character exactly as a string does, and gives a token of its own, so "..."
// and '...' can stand side by side.
#include "TokenDump.h"

#include <KvParser.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace
{
using kvtest::Spans;
using kvtest::SpansOf;
using kvtest::Strings;
using kvtest::TokensOf;

// Blanks separate; the quotation mark is the closer, the apostrophe the
// string delimiter, the backslash the escape character of both.
struct TwoQuotes
{
    CParser tokenizer{u" \t\r\n", u'"', u'\'', u'\\'};
    TwoQuotes()
    {
        tokenizer.m_bRecordSpans = 1;
        tokenizer.AddTokSep(u"=");
        tokenizer.AddTokSep(u";");
    }
    Strings Cut(const char16_t* text)
    {
        EXPECT_TRUE(tokenizer.Parse(text));
        return TokensOf(tokenizer);
    }
};

struct QuoteCase
{
    const char* name;
    const char16_t* text;
    Strings tokens;
};

const QuoteCase kCases[] = {
    {"both kinds side by side",
     u"say \"hello world\" 'good bye'",
     {u"say", u"\"hello world\"", u"'good bye'"}},
    {"each kind holds the other", u"\"it's\" 'say \"hi\"'", {u"\"it's\"", u"'say \"hi\"'"}},
    {"the escape character works in both", u"\"a\\\"b\" 'c\\'d'", {u"\"a\"b\"", u"'c'd'"}},
    {"an escaped escape character", u"\"a\\\\\" x", {u"\"a\\\"", u"x"}},
    {"an escape translates nothing", u"\"a\\nb\"", {u"\"anb\""}},
    {"quotes end a plain token and start the next",
     u"x\"y\"z'w'v",
     {u"x", u"\"y\"", u"z", u"'w'", u"v"}},
    {"token separators do not cut quoted text",
     u"a=\"b=c\";'d;e'",
     {u"a", u"=", u"\"b=c\"", u";", u"'d;e'"}},
    {"blanks and line ends stay inside", u"\"a \n b\" 'c\td'", {u"\"a \n b\"", u"'c\td'"}},
    {"empty quoted texts", u"\"\" ''", {u"\"\"", u"''"}},
    {"an unterminated closer text ends the input", u"a \"b c", {u"a", u"\"b c"}},
};

TEST(TwoKindsOfQuotes, CutAsOneTokenEach)
{
    for (const QuoteCase& c : kCases)
    {
        TwoQuotes q;
        EXPECT_EQ(q.Cut(c.text), c.tokens) << c.name;
    }
}

// Spans cover both delimiters, for either kind: from the opening one to the
// closing one, which is the token's own last character (a plain token ends
// at the separator after it).
TEST(TwoKindsOfQuotes, SpansCoverTheDelimiters)
{
    TwoQuotes q;
    q.Cut(u"a \"b c\" 'd' e");
    EXPECT_EQ(SpansOf(q.tokenizer), (Spans{{0, 1}, {2, 6}, {8, 10}, {12, 12}}));
}

TEST(TwoKindsOfQuotes, AnOpenQuoteLeavesTheScannerInside)
{
    TwoQuotes q;
    q.Cut(u"a \"b");
    EXPECT_EQ(q.tokenizer.InParsing(), 0);
    q.Cut(u"a 'b");
    EXPECT_EQ(q.tokenizer.InParsing(), 0);
    q.Cut(u"\"a\" 'b'");
    EXPECT_EQ(q.tokenizer.InParsing(), 1);
}

// With the same character as closer and string delimiter, the closer takes
// it: the text is closer text and is cut the same way.
TEST(TwoKindsOfQuotes, OneCharacterForBothIsTheCloser)
{
    CParser tokenizer(u" ", u'"', u'"', u'\\');
    ASSERT_TRUE(tokenizer.Parse(u"a \"b 'c\" d"));
    EXPECT_EQ(TokensOf(tokenizer), (Strings{u"a", u"\"b 'c\"", u"d"}));
}

// Inside a comment neither kind opens quoted text: a comment that runs to
// the end of the line passes over both.
TEST(TwoKindsOfQuotes, ACommentPassesOverBoth)
{
    CParser tokenizer(u" \t", u'"', u'\'', u'\\');
    tokenizer.AddTokSep(u"#");
    tokenizer.AddTokSep(u"\n");
    tokenizer.AddComm(u"#", nullptr);
    ASSERT_TRUE(tokenizer.Parse(u"a # it's \"x\nb 'c d' \"e f\""));
    EXPECT_EQ(TokensOf(tokenizer), (Strings{u"a", u"b", u"'c d'", u"\"e f\""}));
    EXPECT_EQ(tokenizer.InParsing(), 1);
}

// The tokenizer drops the escape character and keeps the character after it;
// for a value with its escapes translated, the escape character is 0, so that
// the backslashes reach KvUnquote. The quotation mark then cannot be escaped
// inside (it ends the text), which is why the example escapes none.
TEST(TwoKindsOfQuotes, EscapesKeptForKvUnquote)
{
    CParser tokenizer(u" ", u'"', u'\'', 0);
    ASSERT_TRUE(tokenizer.Parse(u"\"tab\\there\" '\\x41' \"\\u00e9t\\u00e9\""));
    const Strings tokens = TokensOf(tokenizer);
    ASSERT_EQ(tokens.size(), 3u);
    const std::u16string values[] = {u"tab\there", u"A", u"\u00E9t\u00E9"};
    for (std::size_t i = 0; i < tokens.size(); ++i)
    {
        std::u16string value;
        KvEscapeError error;
        EXPECT_TRUE(KvUnquote(tokens[i].data(), tokens[i].size(), KvEscapeC, value, error))
            << KvToUtf8(error.strMessage);
        EXPECT_EQ(value, values[i]);
    }
}
} // namespace
