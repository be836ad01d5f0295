// Fuzz target for the character tokenizer. The first bytes choose a
// configuration (separator characters, closer, string delimiter, escape
// character, token separators, comment pairs, sorting, recording); the rest
// is the input, either one character per byte or two bytes per UTF-16 unit.
//
// Besides surviving every input, the tokenizer must keep these invariants:
// - with recording on, one line and one span per token;
// - every span lies inside the input, and a token's text is either the input
//   at its start or delimited text that begins there;
// - lines and starts never go backwards;
// - feeding the input through InitParse, ParseCar in pieces and CloseParse
//   gives exactly what Parse gives in one go;
// - recording changes nothing about the tokens themselves;
// - with escapes kept, delimited text is the input from its start to its
//   end; with them dropped, it is that text less its escape characters;
// - delimited text left open is the last token (unless a comment took it),
//   and its start is where it opened.

#include "FuzzData.h"

#include <KvParser.h>

#include <cstdint>
#include <string>
#include <vector>

// In the namespace of TokenSpan, where vector's comparison finds it.
namespace kvparser
{
static bool operator==(const TokenSpan& a, const TokenSpan& b)
{
    return a.nStart == b.nStart && a.nEnd == b.nEnd;
}
} // namespace kvparser

namespace
{
struct Config
{
    bool bSpans = false;
    bool bLines = false;
    bool bSort = true;
    bool bWide = false;
    bool bKeepEscapes = false;
    std::u16string seps;
    bool bNullSeps = false;
    char16_t cCloser = 0;
    char16_t cStrDelimiter = 0;
    char16_t cSpecial = 0;
    std::vector<std::u16string> tokSepsFront; // handed to the constructor
    std::vector<std::u16string> tokSepsAdded; // added one by one afterwards
    std::vector<std::u16string> commStart;
    std::vector<std::u16string> commEnd;
    std::vector<bool> commEndNull;
};

struct Result
{
    std::vector<std::u16string> tokens;
    std::vector<std::uint32_t> lines;
    std::vector<TokenSpan> spans;
    int nInParsing = 0;
    int nInComment = 0;
    int nInString = 0;
    std::int32_t nOpenToken = -1;
    std::int32_t nOpenStart = -1;
};

// Characters that the configuration and the input are likely to share, so
// that separators, delimiters and comment marks actually meet.
const char16_t kPalette[] = {u' ',  u'\t', u'\r', u'\n', u';', u',',   u'=',   u'<',
                             u'\'', u'"',  u'\\', u'/',  u'*', u'#',   u'a',   u'b',
                             u'A',  u'B',  u'(',  u')',  u'$', 0x00E9, 0xD800, 0xFF80};
const unsigned kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);

// A character for the configuration: mostly from the palette, sometimes any
// non-zero unit.
char16_t PickChar(FuzzData& in)
{
    std::uint8_t b = in.Byte();
    if (b < 0xF0)
        return kPalette[b % kPaletteSize];
    char16_t c = in.Word();
    return c ? c : u'x';
}

std::u16string PickText(FuzzData& in, unsigned length)
{
    std::u16string text;
    for (unsigned i = 0; i < length; ++i)
        text += PickChar(in);
    return text;
}

Config ReadConfig(FuzzData& in)
{
    Config cfg;
    std::uint8_t flags = in.Byte();
    cfg.bSpans = flags & 1;
    cfg.bLines = flags & 2;
    cfg.bSort = flags & 4;
    cfg.bWide = flags & 8;
    cfg.bNullSeps = (flags & 0x30) == 0x30;
    cfg.bKeepEscapes = flags & 0x40;
    cfg.seps = PickText(in, in.Pick(5));
    // 0 is a legal choice for both: Parse of a zero-terminated text never
    // meets it, so the feature is then off.
    cfg.cCloser = in.Pick(3) == 0 ? 0 : PickChar(in);
    cfg.cStrDelimiter = in.Pick(5) == 0 ? 0 : PickChar(in);
    cfg.cSpecial = PickChar(in);
    unsigned nTokSeps = in.Pick(7);
    for (unsigned i = 0; i < nTokSeps; ++i)
    {
        // Lengths 0 to 3: the empty separator is legal and has its own rule.
        std::u16string sep = PickText(in, in.Pick(4));
        (in.Bool() ? cfg.tokSepsFront : cfg.tokSepsAdded).push_back(sep);
    }
    unsigned nComments = in.Pick(3);
    for (unsigned i = 0; i < nComments; ++i)
    {
        cfg.commStart.push_back(PickText(in, 1 + in.Pick(3)));
        bool bNull = in.Pick(3) == 0;
        cfg.commEndNull.push_back(bNull);
        cfg.commEnd.push_back(bNull ? std::u16string() : PickText(in, 1 + in.Pick(2)));
    }
    return cfg;
}

// The input: zero units are replaced, since Parse stops at the first zero
// and the two ways of feeding must see the same text.
std::u16string ReadInput(FuzzData& in, bool bWide)
{
    std::u16string text;
    const std::uint8_t* p = in.Rest();
    std::size_t n = in.Remaining();
    if (bWide)
    {
        for (std::size_t i = 0; i + 1 < n; i += 2)
            text += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    }
    else
    {
        for (std::size_t i = 0; i < n; ++i)
            text += static_cast<char16_t>(p[i]);
    }
    for (char16_t& c : text)
        if (c == 0)
            c = u'0';
    return text;
}

void Configure(CParser& parser, const Config& cfg)
{
    for (std::size_t i = 0; i < cfg.tokSepsAdded.size(); ++i)
        parser.AddTokSep(cfg.tokSepsAdded[i].c_str());
    for (std::size_t i = 0; i < cfg.commStart.size(); ++i)
        parser.AddComm(cfg.commStart[i].c_str(),
                       cfg.commEndNull[i] ? nullptr : cfg.commEnd[i].c_str());
    parser.SetSortTokSeps(cfg.bSort);
    parser.SetKeepEscapes(cfg.bKeepEscapes);
    parser.m_bRecordSpans = cfg.bSpans;
    parser.m_bRecordLines = cfg.bLines;
}

Result Collect(CParser& parser)
{
    Result r;
    for (int i = 0; i < parser.m_Tokens.GetSize(); ++i)
        r.tokens.emplace_back(parser.m_Tokens[i]);
    for (int i = 0; i < parser.m_aTokLines.GetSize(); ++i)
        r.lines.push_back(parser.m_aTokLines[i]);
    for (int i = 0; i < parser.m_aTokSpans.GetSize(); ++i)
        r.spans.push_back(parser.m_aTokSpans[i]);
    r.nInParsing = parser.InParsing();
    r.nInComment = parser.InComment();
    r.nInString = parser.InString();
    r.nOpenToken = parser.UnterminatedToken();
    r.nOpenStart = parser.UnterminatedStart();
    return r;
}

bool SameResult(const Result& a, const Result& b)
{
    return a.tokens == b.tokens && a.lines == b.lines && a.spans == b.spans &&
           a.nInParsing == b.nInParsing && a.nInComment == b.nInComment &&
           a.nInString == b.nInString && a.nOpenToken == b.nOpenToken &&
           a.nOpenStart == b.nOpenStart;
}

void ReportDifference(const Result& a, const Result& b)
{
    std::fprintf(stderr, "one go: %zu tokens, pieces: %zu tokens\n", a.tokens.size(),
                 b.tokens.size());
    for (std::size_t i = 0; i < a.tokens.size() || i < b.tokens.size(); ++i)
        std::fprintf(stderr, "  [%zu] %s | %s\n", i,
                     i < a.tokens.size() ? FuzzShow(a.tokens[i]).c_str() : "-",
                     i < b.tokens.size() ? FuzzShow(b.tokens[i]).c_str() : "-");
}

// Feeds the text character by character, in pieces of random sizes; between
// pieces the read-only queries must not disturb the scanner.
Result ParseInPieces(CParser& parser, const std::u16string& text, FuzzRandom& random)
{
    parser.InitParse();
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t piece = 1 + random.Below(random.Below(4) == 0 ? 200 : 8);
        for (std::size_t i = 0; i < piece && pos < text.size(); ++i, ++pos)
            FUZZ_CHECK(parser.ParseCar(text[pos]));
        int nInParsing = parser.InParsing();
        FUZZ_CHECK(nInParsing == 0 || nInParsing == 1);
        int nInComment = parser.InComment();
        FUZZ_CHECK(nInComment == 0 || nInComment == 1);
        FUZZ_CHECK(parser.UnterminatedToken() == -1 && parser.UnterminatedStart() == -1);
    }
    parser.CloseParse();
    return Collect(parser);
}

bool IsSubsequence(const std::u16string& small, const std::u16string& big)
{
    std::size_t j = 0;
    for (std::size_t i = 0; i < big.size() && j < small.size(); ++i)
        if (big[i] == small[j])
            ++j;
    return j == small.size();
}

void CheckSpans(CParser& parser, const Config& cfg, const Result& r, const std::u16string& text)
{
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t lastStart = 0;
    for (std::size_t i = 0; i < r.spans.size(); ++i)
    {
        const TokenSpan& span = r.spans[i];
        const std::u16string& token = r.tokens[i];
        FUZZ_CHECK(span.nStart >= 0);
        FUZZ_CHECK(span.nStart < length);
        FUZZ_CHECK(span.nStart <= span.nEnd);
        FUZZ_CHECK(span.nEnd <= length);
        FUZZ_CHECK(span.nStart >= lastStart);
        lastStart = span.nStart;
        // Only a token separator piece at the very end reaches one past the
        // last character; every other piece ends on or before it.
        if (span.nEnd == length)
            FUZZ_CHECK(parser.IsTokSep(token.c_str()));
        FUZZ_CHECK(token.size() <= std::size_t(span.nEnd - span.nStart) + 1);
        // Plain text stands in the input where its span starts; delimited
        // text begins with its delimiter there and only loses escapes, or
        // keeps them and is the input from its start to its end.
        bool bPlain = text.compare(span.nStart, token.size(), token) == 0;
        const std::u16string written = text.substr(span.nStart, span.nEnd - span.nStart + 1);
        if (!bPlain)
        {
            char16_t first = text[span.nStart];
            FUZZ_CHECK(first == cfg.cCloser || first == cfg.cStrDelimiter);
            FUZZ_CHECK(!token.empty() && token[0] == first);
            FUZZ_CHECK(!cfg.bKeepEscapes);
            FUZZ_CHECK(IsSubsequence(token, written));
        }
    }
}

// Delimited text left open at the end: its start is a delimiter of the
// input, and its token, when recorded, is the last one and runs to the end.
void CheckOpenText(const Config& cfg, const Result& r, const std::u16string& text)
{
    FUZZ_CHECK(r.nInString >= 0 && r.nInString <= 2);
    if (r.nInString == 0)
    {
        FUZZ_CHECK(r.nOpenToken == -1 && r.nOpenStart == -1);
        return;
    }
    FUZZ_CHECK(r.nInParsing == 0);
    FUZZ_CHECK(r.nOpenStart >= 0 && std::size_t(r.nOpenStart) < text.size());
    const char16_t opener = text[r.nOpenStart];
    FUZZ_CHECK(opener == (r.nInString == 1 ? cfg.cStrDelimiter : cfg.cCloser));
    if (r.nOpenToken == -1)
        return;
    FUZZ_CHECK(std::size_t(r.nOpenToken) + 1 == r.tokens.size());
    const std::u16string& token = r.tokens[r.nOpenToken];
    const std::u16string written = text.substr(r.nOpenStart);
    if (cfg.bKeepEscapes)
        FUZZ_CHECK(token == written);
    else
        FUZZ_CHECK(IsSubsequence(token, written));
    if (cfg.bSpans)
        FUZZ_CHECK(r.spans[r.nOpenToken].nStart == r.nOpenStart);
}

// Delimited text written as kept (as it stands in the input) scanned once
// more as the default setting scans it: an escape character is dropped and
// the character after it taken, whatever it is; close ends the text.
std::u16string DropEscapes(const std::u16string& kept, char16_t special, char16_t close)
{
    std::u16string out = kept.substr(0, 1);
    bool bEscape = false;
    for (std::size_t i = 1; i < kept.size(); ++i)
    {
        const char16_t c = kept[i];
        if (bEscape)
        {
            out += c;
            bEscape = false;
        }
        else if (c == close)
        {
            out += c;
            break;
        }
        else if (c == special)
            bEscape = true;
        else
            out += c;
    }
    return out;
}

void CheckLines(const Result& r, const std::u16string& text)
{
    std::uint32_t lineEnds = 0;
    for (char16_t c : text)
        if (c == u'\n')
            ++lineEnds;
    std::uint32_t last = 0;
    for (std::uint32_t line : r.lines)
    {
        FUZZ_CHECK(line >= last);
        FUZZ_CHECK(line <= lineEnds);
        last = line;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzData in(data, size);
    Config cfg = ReadConfig(in);
    std::u16string text = ReadInput(in, cfg.bWide);
    FuzzRandom random = FuzzRandom::FromBytes(data, size);

    CStringArray front;
    for (const std::u16string& sep : cfg.tokSepsFront)
        front.Add(sep.c_str());
    CParser parser(cfg.bNullSeps ? nullptr : cfg.seps.c_str(), cfg.cCloser, cfg.cStrDelimiter,
                   cfg.cSpecial, &front);
    Configure(parser, cfg);

    FUZZ_CHECK(parser.Parse(text.c_str()));
    Result whole = Collect(parser);
    FUZZ_CHECK(whole.lines.size() == (cfg.bLines ? whole.tokens.size() : 0));
    FUZZ_CHECK(whole.spans.size() == (cfg.bSpans ? whole.tokens.size() : 0));
    for (const std::u16string& sep : cfg.tokSepsFront)
        FUZZ_CHECK(parser.IsTokSep(sep.c_str()));
    for (const std::u16string& sep : cfg.tokSepsAdded)
        FUZZ_CHECK(parser.IsTokSep(sep.c_str()));
    if (cfg.bSpans)
        CheckSpans(parser, cfg, whole, text);
    if (cfg.bLines)
        CheckLines(whole, text);
    CheckOpenText(cfg, whole, text);

    Result pieces = ParseInPieces(parser, text, random);
    if (!SameResult(whole, pieces))
    {
        ReportDifference(whole, pieces);
        FUZZ_CHECK(!"pieces differ from one go");
    }

    // The same object once more, recording switched off: the same tokens.
    parser.m_bRecordSpans = 0;
    parser.m_bRecordLines = 0;
    FUZZ_CHECK(parser.Parse(text.c_str()));
    Result plain = Collect(parser);
    FUZZ_CHECK(plain.tokens == whole.tokens);
    FUZZ_CHECK(plain.lines.empty() && plain.spans.empty());
    FUZZ_CHECK(plain.nInParsing == whole.nInParsing && plain.nInComment == whole.nInComment);

    // The other setting of the escapes: without comments (whose marks may
    // be delimited text), the same tokens but for the escapes in delimited
    // text. Kept, a delimited token is the text as written, so dropping its
    // escapes gives the token the default setting records.
    if (cfg.commStart.empty())
    {
        parser.SetKeepEscapes(!cfg.bKeepEscapes);
        FUZZ_CHECK(parser.Parse(text.c_str()));
        Result other = Collect(parser);
        FUZZ_CHECK(other.tokens.size() == whole.tokens.size());
        FUZZ_CHECK(other.nInString == whole.nInString && other.nOpenToken == whole.nOpenToken);
        const Result& kept = cfg.bKeepEscapes ? whole : other;
        const Result& dropped = cfg.bKeepEscapes ? other : whole;
        for (std::size_t i = 0; i < kept.tokens.size() && i < dropped.tokens.size(); ++i)
        {
            const std::u16string& token = kept.tokens[i];
            // The closer wins where both are the same character.
            const bool bCloser = !token.empty() && token[0] == cfg.cCloser;
            const bool bDelimited = bCloser || (!token.empty() && token[0] == cfg.cStrDelimiter);
            if (bDelimited)
                FUZZ_CHECK(DropEscapes(token, cfg.cSpecial,
                                       bCloser ? cfg.cCloser : cfg.cStrDelimiter) ==
                           dropped.tokens[i]);
            else
                FUZZ_CHECK(token == dropped.tokens[i]);
        }
    }
    return 0;
}
