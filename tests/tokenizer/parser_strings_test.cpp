// CParser: escapes kept in delimited text on request, what the tokenizer
// tells of a string or closer text that the input leaves open, and comments
// whose end is made of separator characters.
#include "NamedRow.h"
#include "Parser.h"
#include "TokenDump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using kvtest::LinesOf;
using kvtest::MakeArray;
using kvtest::Spans;
using kvtest::SpansOf;
using kvtest::Strings;
using kvtest::TokensOf;

// The line feed matters here. As a separator character it ends plain tokens, and it also lets a
// comment whose end is a line feed stop inside the scanner. Tests that need it as an ordinary
// character pass u" " instead.
const char16_t kSeps[] = u" \t\r\n";

// ---------------------------------------------------------------------------
// Escapes kept

struct EscapeCase : kvtest::NamedRow<EscapeCase>
{
    explicit EscapeCase(const char* what) : name(what) {}
    // The setters return the row, so a table entry chains only the values that differ from the
    // defaults below.
    EscapeCase& Closer(char16_t c) { return Set(closer, c); }
    EscapeCase& Input(std::u16string text) { return Set(input, std::move(text)); }
    EscapeCase& ExpectDropped(Strings t) { return Set(dropped, std::move(t)); }
    EscapeCase& ExpectKept(Strings t) { return Set(kept, std::move(t)); }

    const char* name;
    char16_t closer = u'"';
    std::u16string input;
    Strings dropped; // the tokens by default
    Strings kept;    // the tokens with the escapes kept
};

TEST(ParserKeepEscapes, DelimitedTextAsWritten)
{
    // The backslashes are doubled for C++. The first row's input is the eight characters a'it\'s',
    // whose string comes out as the six characters 'it's' by default and as seven with the escape
    // kept. The expected tokens include their delimiters in both lists.
    const EscapeCase cases[] = {
        EscapeCase("escaped delimiter in a string")
            .Input(u"a'it\\'s'")
            .ExpectDropped({u"a", u"'it's'"})
            .ExpectKept({u"a", u"'it\\'s'"}),
        EscapeCase("escaped closer in closer text")
            .Input(u"x \"say \\\"hi\\\"\" y")
            .ExpectDropped({u"x", u"\"say \"hi\"\"", u"y"})
            .ExpectKept({u"x", u"\"say \\\"hi\\\"\"", u"y"}),
        EscapeCase("escaped escape character")
            .Input(u"'a\\\\' b")
            .ExpectDropped({u"'a\\'", u"b"})
            .ExpectKept({u"'a\\\\'", u"b"}),
        EscapeCase("escaped letter and LF, no translation")
            .Input(u"'\\n\\\n'")
            .ExpectDropped({u"'n\n'"})
            .ExpectKept({u"'\\n\\\n'"}),
        EscapeCase("outside delimited text the escape is ordinary either way")
            .Input(u"a\\b \\' c'")
            .ExpectDropped({u"a\\b", u"\\", u"' c'"})
            .ExpectKept({u"a\\b", u"\\", u"' c'"}),
        EscapeCase("escape as the last character of an open string")
            .Input(u"x 'ab\\")
            .ExpectDropped({u"x", u"'ab"})
            .ExpectKept({u"x", u"'ab\\"}),
        EscapeCase("closer and escape the same character: the closer wins")
            .Closer(u'\\')
            .Input(u"\\a\\ b")
            .ExpectDropped({u"\\a\\", u"b"})
            .ExpectKept({u"\\a\\", u"b"}),
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both settings run on a parser of their own, so neither result can depend on a setting or
        // a token left by the other.
        for (const bool keep : {false, true})
        {
            CParser p(kSeps, c.closer, u'\'', u'\\');
            p.m_bRecordSpans = 1;
            p.SetKeepEscapes(keep);
            EXPECT_EQ(p.KeepsEscapes(), keep);
            EXPECT_TRUE(p.Parse(c.input.c_str()));
            EXPECT_EQ(TokensOf(p), keep ? c.kept : c.dropped) << "keep " << keep;
            // A kept token is its input exactly, from its start to its end.
            for (int i = 0; keep && i < p.m_Tokens.GetSize(); ++i)
            {
                // For delimited text nEnd is the position of its last character, hence the + 1 in
                // the length below. In a'it\'s' the string spans 1 to 7, and substr(1, 7) gives
                // the whole of 'it\'s'.
                const TokenSpan span = p.m_aTokSpans[i];
                const std::u16string token(p.m_Tokens[i]);
                // Plain tokens are left out because their end follows another rule: a token ended
                // by a separator has the separator's position as nEnd, one past its own last
                // character, so the same formula would take one character too many.
                if (token[0] == u'\'' || token[0] == c.closer)
                {
                    EXPECT_EQ(token, c.input.substr(span.nStart, span.nEnd - span.nStart + 1));
                }
            }
        }
    }
}

TEST(ParserKeepEscapes, SpansAndLinesDoNotDependOnIt)
{
    const char16_t input[] = u"a 'b\\'\nc' \"d\\\"\" e";
    Spans spans[2];
    kvtest::Lines lines[2];
    for (const bool keep : {false, true})
    {
        CParser p(kSeps, u'"');
        p.m_bRecordSpans = 1;
        p.m_bRecordLines = 1;
        p.SetKeepEscapes(keep);
        EXPECT_TRUE(p.Parse(input));
        // The bool serves as the index: 0 holds the result with the escapes dropped, 1 the result
        // with them kept.
        spans[keep] = SpansOf(p);
        lines[keep] = LinesOf(p);
    }
    EXPECT_EQ(spans[0], spans[1]);
    EXPECT_EQ(lines[0], lines[1]);
    // Positions count input characters, with the escapes included. The string opens at 2 and
    // closes at 8, the closer text runs from 10 to 14. The first token ends at the separator after
    // it (1), while the last one has none and ends on its own character (16).
    EXPECT_EQ(spans[1], (Spans{{0, 1}, {2, 8}, {10, 14}, {16, 16}}));
}

// The setting is read when the escape character is met: it takes effect at
// the next character, even inside a string, and stays across parses and
// across the growth of the token buffer, which moves the tables it lives in.
TEST(ParserKeepEscapes, TakesEffectAtTheNextCharacterAndStays)
{
    CParser p(kSeps);
    EXPECT_FALSE(p.KeepsEscapes());
    p.InitParse();
    // The string is still open after this loop. Its backslash was met with the setting off and is
    // dropped, so the text so far is 'ab.
    for (char16_t c : std::u16string(u"'a\\b"))
        p.ParseCar(c);
    // No InitParse follows, as that would start a new parse and lose the open string. The
    // backslash of the next loop is therefore kept in the same token that lost the earlier one.
    p.SetKeepEscapes(true);
    for (char16_t c : std::u16string(u"\\c'"))
        p.ParseCar(c);
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"'ab\\c'"}));

    EXPECT_TRUE(p.Parse(u"'\\x'"));
    EXPECT_EQ(TokensOf(p), (Strings{u"'\\x'"}));

    std::u16string longString = u"'";
    // The 3000 escaped delimiters and the two real ones make 6002 characters, well past the 1024
    // the token buffer starts with, so it has to grow several times within this one string. If the
    // setting were lost on the way, the later backslashes would be missing from the token.
    for (int i = 0; i < 3000; ++i)
        longString += u"\\'";
    longString += u"'";
    EXPECT_TRUE(p.Parse(longString.c_str()));
    EXPECT_TRUE(p.KeepsEscapes());
    EXPECT_EQ(TokensOf(p), (Strings{longString}));

    p.SetKeepEscapes(false);
    EXPECT_TRUE(p.Parse(u"'\\x'"));
    EXPECT_EQ(TokensOf(p), (Strings{u"'x'"}));
}

// ---------------------------------------------------------------------------
// Strings and closer text left open

struct OpenCase : kvtest::NamedRow<OpenCase>
{
    explicit OpenCase(const char* what) : name(what) {}
    OpenCase& Input(std::u16string text) { return Set(input, std::move(text)); }
    OpenCase& LineComment() { return Set(bComment, true); }
    // The arguments are what InString() gives (0 for nothing open, 1 for a string, 2 for closer
    // text), the index of the open token in m_Tokens, and the input position of its opening
    // character. The last two are -1 when there is nothing to tell.
    OpenCase& Expect(int in, int token, int start)
    {
        inString = in;
        openToken = token;
        openStart = start;
        return *this;
    }

    const char* name;
    std::u16string input;
    bool bComment = false; // "//" opens a comment that ends at a line end
    int inString = 0;
    int openToken = -1;
    int openStart = -1;
};

TEST(ParserUnterminated, TellsTheTokenAndWhereItOpened)
{
    // In it's the delimiter ends the token "it" (index 0) and opens the next one, so the open
    // token is 1 and starts at position 2. In the last row the closer stands at position 4 but its
    // text belongs to a comment: there is a start, yet no token to name.
    const OpenCase cases[] = {
        OpenCase("closed text").Input(u"a 'b' \"c\" d").Expect(0, -1, -1),
        OpenCase("open string").Input(u"it's").Expect(1, 1, 2),
        OpenCase("open closer text").Input(u"x y \"a b").Expect(2, 2, 4),
        OpenCase("escaped delimiter keeps it open").Input(u"'a\\'").Expect(1, 0, 0),
        OpenCase("open after a closed one").Input(u"'a' 'b").Expect(1, 1, 4),
        OpenCase("the input ends right after the delimiter").Input(u"a b \"").Expect(2, 2, 4),
        OpenCase("open in a comment's line is no string").LineComment().Input(u"// it's").Expect(0, -1, -1),
        // Closer text right after a comment's start is skipped with it.
        OpenCase("taken by a comment").LineComment().Input(u"a //\"b").Expect(2, -1, 4),
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser p(kSeps, u'"');
        p.m_bRecordSpans = 1;
        if (c.bComment)
        {
            // Token separators are taken over by the InitParse that begins a parse, so this must
            // come before Parse.
            p.AddTokSep(u"//");
            // A null end stands for the line feed.
            p.AddComm(u"//", nullptr);
        }
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(p.InString(), c.inString);
        // The result runs against the name: 1 means that the scanner stands between tokens, 0 that
        // something is still open.
        EXPECT_EQ(p.InParsing(), c.inString ? 0 : 1);
        EXPECT_EQ(p.UnterminatedToken(), c.openToken);
        EXPECT_EQ(p.UnterminatedStart(), c.openStart);
        // An index of -1 cannot be looked up, which also covers the row that has a start but no
        // token.
        if (c.openToken >= 0)
        {
            // Open text takes in the rest of the input, so nothing can be recorded after it and it
            // has to be the last token.
            EXPECT_EQ(p.UnterminatedToken(), p.m_Tokens.GetSize() - 1);
            EXPECT_EQ(p.m_aTokSpans[c.openToken].nStart, c.openStart);
        }
    }
}

// Known after CloseParse only; the next parse starts without it.
TEST(ParserUnterminated, KnownAfterCloseParseUntilTheNextParse)
{
    CParser p(kSeps);
    p.InitParse();
    for (char16_t c : std::u16string(u"a 'b"))
        p.ParseCar(c);
    EXPECT_EQ(p.InString(), 1);
    // InString() already tells of the open string, but its token is recorded only by CloseParse,
    // so there is no index to give yet.
    EXPECT_EQ(p.UnterminatedToken(), -1);
    EXPECT_EQ(p.UnterminatedStart(), -1);
    p.CloseParse();
    EXPECT_EQ(p.UnterminatedToken(), 1);
    EXPECT_EQ(p.UnterminatedStart(), 2);

    EXPECT_TRUE(p.Parse(u"'c'"));
    EXPECT_EQ(p.InString(), 0);
    EXPECT_EQ(p.UnterminatedToken(), -1);
    EXPECT_EQ(p.UnterminatedStart(), -1);
}

TEST(ParserUnterminated, FromAFile)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char name[] = "/tmp/kvparser_strings_testXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const char bytes[] = "one\ntwo 'three";
    // The array's terminating zero is left out, or it would reach the tokenizer as one more
    // character of the string.
    ASSERT_EQ(write(fd, bytes, sizeof(bytes) - 1), static_cast<ssize_t>(sizeof(bytes) - 1));
    close(fd);
    CParser p(kSeps);
    CFile file;
    // Widening the path one char at a time is enough because it is plain ASCII.
    ASSERT_TRUE(file.Open(std::u16string(name, name + sizeof(name) - 1).c_str(), CFile::modeRead));
    EXPECT_TRUE(p.Parse(file));
    file.Close();
    std::remove(name);
    EXPECT_EQ(p.InString(), 1);
    EXPECT_EQ(p.UnterminatedToken(), 2);
    // The line feed counts as a position too: "one\n" takes 0 to 3 and "two " takes 4 to 7, so the
    // delimiter is at 8.
    EXPECT_EQ(p.UnterminatedStart(), 8);
}

// ---------------------------------------------------------------------------
// Comments that end at separator characters

struct SepEndCase : kvtest::NamedRow<SepEndCase>
{
    explicit SepEndCase(const char* what) : name(what) {}
    SepEndCase& Seps(const char16_t* s) { return Set(seps, s); }
    SepEndCase& End(const char16_t* e) { return Set(end, e); }
    SepEndCase& Input(std::u16string text) { return Set(input, std::move(text)); }
    SepEndCase& ExpectTokens(Strings t) { return Set(tokens, std::move(t)); }
    // One zero-based line for each expected token; skipped pieces have no entry.
    SepEndCase& ExpectLines(kvtest::Lines l) { return Set(lines, std::move(l)); }
    SepEndCase& ExpectInComment(int v) { return Set(inComment, v); }

    const char* name;
    const char16_t* seps = kSeps;
    const char16_t* end = nullptr; // null: the line feed
    std::u16string input;
    Strings tokens;
    kvtest::Lines lines;
    // 1 when the input ends with the comment still open.
    int inComment = 0;
};

TEST(ParserCommentEndAtSeparators, EndsWhereTheSeparatorsStand)
{
    const SepEndCase cases[] = {
        SepEndCase("LF")
            .Input(u"a # b c\nd")
            .ExpectTokens({u"a", u"d"})
            .ExpectLines({0, 1}),
        SepEndCase("CR LF line ends")
            .Input(u"a # b\r\nd # e\r\n'f'")
            .ExpectTokens({u"a", u"d", u"'f'"})
            .ExpectLines({0, 1, 2}),
        SepEndCase("the LF that ends its start piece ends it too")
            .Input(u"a #\nb")
            .ExpectTokens({u"a", u"b"})
            .ExpectLines({0, 1}),
        SepEndCase("open at the end of the input")
            .Input(u"a\n# b")
            .ExpectTokens({u"a"})
            .ExpectLines({0})
            .ExpectInComment(1),
        SepEndCase("a start inside a string opens nothing")
            .Input(u"'a # b'\nc")
            .ExpectTokens({u"'a # b'", u"c"})
            .ExpectLines({0, 1}),
        SepEndCase("a delimiter inside the comment opens no string")
            .Input(u"# it's\n'x y'")
            .ExpectTokens({u"'x y'"})
            .ExpectLines({1}),
        SepEndCase("an LF inside a skipped string-like piece ends it")
            .Input(u"#'a\nb")
            .ExpectTokens({u"b"})
            .ExpectLines({1}),
        SepEndCase("an end of two: CR LF, not LF alone")
            .End(u"\r\n")
            .Input(u"a # b\nc\r\nd")
            .ExpectTokens({u"a", u"d"})
            .ExpectLines({0, 2}),
        SepEndCase("the characters of the end in a row, with no piece between")
            .End(u"\n\n")
            .Input(u"# a\nb\n \nc\n\nd")
            .ExpectTokens({u"d"})
            .ExpectLines({5}),
        SepEndCase("a false start of the end still counts towards it")
            .End(u"\n\r\n")
            .Input(u"# a\n\n\r\nb")
            .ExpectTokens({u"b"})
            .ExpectLines({3}),
        // An end that mixes separator and other characters can never be one
        // piece: the comment stays open to the end of the input.
        SepEndCase("an end of separator and other characters never ends")
            .End(u"\n;")
            .Input(u"a # b\n;c")
            .ExpectTokens({u"a"})
            .ExpectLines({0})
            .ExpectInComment(1),
        // With LF not a separator character, the end is a piece as before:
        // here no piece is an LF alone, so the comment stays open.
        SepEndCase("LF no separator character: the pieces decide")
            .Seps(u" ")
            .Input(u"a # b\nc")
            .ExpectTokens({u"a"})
            .ExpectLines({0})
            .ExpectInComment(1),
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser p(c.seps);
        p.m_bRecordLines = 1;
        p.AddComm(u"#", c.end);
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(TokensOf(p), c.tokens);
        // The lines show that line feeds skipped within a comment, and the one that ends it, are
        // still counted for the tokens that follow.
        EXPECT_EQ(LinesOf(p), c.lines);
        EXPECT_EQ(p.InComment(), c.inComment);
    }
}

// The same with the comment's start a token separator, as "//" in C++: the
// comment ends at the line end whichever way the text is fed.
TEST(ParserCommentEndAtSeparators, StartAsTokenSeparatorFedAnyWay)
{
    // Three comments are covered: one with text, an empty one after a statement and an empty one
    // alone on its line. None may swallow the line after it.
    const char16_t input[] = u"x=1;// set x\ny=2;//\n//\nz";
    const Strings expected{u"x", u"=", u"1", u";", u"y", u"=", u"2", u";", u"z"};
    CStringArray tokSeps = MakeArray({u"//", u"=", u";"});
    // With 0 as the closer, no character of this input opens closer text.
    CParser p(kSeps, 0, u'\'', u'\\', &tokSeps);
    p.AddComm(u"//", nullptr);
    EXPECT_TRUE(p.Parse(input));
    EXPECT_EQ(TokensOf(p), expected);
    EXPECT_EQ(p.InComment(), 0);

    // InitParse empties the token array; without it the characters fed below would add to the
    // tokens of the parse above.
    p.InitParse();
    for (const char16_t* c = input; *c; ++c)
        p.ParseCar(*c);
    // No separator follows the z, so it is recorded only here.
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), expected);
}

// The separator characters are those of the moment: made a separator
// character while a comment is open, the LF ends it from then on.
TEST(ParserCommentEndAtSeparators, FollowsTheSeparatorCharactersOfTheMoment)
{
    CParser p(u" ");
    p.AddComm(u"#", nullptr);
    p.InitParse();
    // With only the space as a separator character, "b\nc" is one piece. It is not equal to a line
    // feed, so it is skipped and the comment stays open.
    for (char16_t c : std::u16string(u"a # b\nc "))
        p.ParseCar(c);
    EXPECT_EQ(p.InComment(), 1);
    // Unlike the list of token separators, which waits for the next InitParse, the separator
    // characters change at once, in the middle of a parse.
    p.SetSeps(kSeps);
    // The d is still part of the comment; the line feed after it now ends the comment, so e is the
    // first character to count again.
    for (char16_t c : std::u16string(u"d\ne"))
        p.ParseCar(c);
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u"e"}));
    EXPECT_EQ(p.InComment(), 0);
}
} // namespace
