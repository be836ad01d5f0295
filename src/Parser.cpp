#include "Parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace
{
constexpr std::int32_t kTokGrowBy = 1024;
// Text before a separator up to this size (zero included) is copied on the
// stack, so that splitting ordinary tokens allocates nothing.
constexpr std::int32_t kLocalPieceChars = 200;
// Remembered separator positions for tables up to this size live on the stack.
constexpr std::int32_t kLocalTokSeps = 256;
constexpr std::size_t kFileBlock = 100;

// Positions are 32-bit; the one span end that can pass the limit (a
// separator ending the very last character) is held at it.
std::int32_t ClampPos(std::int64_t pos)
{
    return pos > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos);
}

// The first occurrence of sep (sepLen > 0 characters) in text that starts at
// from or later and ends by end, as an offset into text; -1 when none.
inline std::int32_t FindText(const char16_t* text, std::int32_t from, std::int32_t end,
                             const char16_t* sep, std::int32_t sepLen)
{
    if (std::int64_t(end) - from < sepLen)
        return -1;
    const char16_t* p = text + from;
    const char16_t* last = text + (end - sepLen); // the last start that fits
    const char16_t head = sep[0];
    if (sepLen == 1)
    {
        for (; p <= last; ++p)
            if (*p == head)
                return static_cast<std::int32_t>(p - text);
        return -1;
    }
    for (; p <= last; ++p)
        if (*p == head && std::char_traits<char16_t>::compare(
                              p + 1, sep + 1, static_cast<std::size_t>(sepLen) - 1) == 0)
            return static_cast<std::int32_t>(p - text);
    return -1;
}

// The first occurrence of sep (sepLen > 0 characters) in the zero-terminated
// text, as an offset into it; -1 when none. Needs no length of the text.
inline std::int32_t FindInString(const char16_t* text, const char16_t* sep, std::int32_t sepLen)
{
    const char16_t head = sep[0];
    for (const char16_t* p = text; *p; ++p)
    {
        if (*p != head)
            continue;
        // Stops at the first difference, at the latest at the text's end.
        std::int32_t i = 1;
        while (i < sepLen && p[i] == sep[i])
            ++i;
        if (i == sepLen)
            return static_cast<std::int32_t>(p - text);
    }
    return -1;
}

// FindText through the remembered position of one separator in the token
// that StoreTok was given (offsets off and end into it; text holds the piece
// that starts at offset base). next is either where the separator was last
// found, or bounds a region known to hold no occurrence: a bound at or after
// off never fits before end, and one below off is stale.
inline std::int32_t FindTokSep(const char16_t* sep, std::int32_t sepLen, const char16_t* text,
                               std::int32_t base, std::int32_t off, std::int32_t end,
                               std::int32_t& next)
{
    if (sepLen == 0)
        return off; // the empty separator occurs at the start of every piece
    if (next >= off)
        return std::int64_t(next) + sepLen <= end ? next : -1;
    if (end - off < sepLen)
    {
        next = off;
        return -1;
    }
    const std::int32_t found = FindText(text, off - base, end - base, sep, sepLen);
    next = found < 0 ? end - sepLen + 1 : base + found;
    return found < 0 ? -1 : next;
}

char16_t* CopyString(const char16_t* text, std::size_t length)
{
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}
} // namespace

CParser::CParser(const char16_t* seps, char16_t closer, char16_t strDelimiter, char16_t special,
                 const CStringArray* tokSeps)
    : m_bRecordSpans(0), m_bRecordLines(0), m_Tokens(1024), m_nTokStart(0), m_nPos(-1), m_nLine(0),
      m_bEscape(0), m_pTok(nullptr), m_nTokLen(0), m_nTokMax(0), m_nTokSeps(0),
      m_aTokSeps(CSortStringArray::SORT_DESCENDING), m_ppTokSep(nullptr), m_pTokSepLen(nullptr),
      m_pSeps(nullptr), m_cCloser(0), m_cSpecial(0), m_cStrDelimiter(0), m_bSortTokSeps(true),
      m_bTokSepsSorted(false), m_bInToken(0), m_bInCloser(0), m_bInString(0), m_bInComment(0)
{
    try
    {
        SetSeps(seps);
        SetCloser(closer);
        SetSpecial(special);
        SetStrDelimiter(strDelimiter);
        SetTokSeps(tokSeps);
        GrowTok();
        InitParse();
    }
    catch (...)
    {
        // The destructor does not run for a constructor that throws.
        ReleaseLookupTables();
        delete[] m_pTok;
        delete[] m_pSeps;
        throw;
    }
}

CParser::~CParser()
{
    delete[] m_pSeps;
    delete[] m_pTok;
    ReleaseLookupTables();
}

void CParser::SetSeps(const char16_t* seps)
{
    if (!seps)
        return;
    char16_t* copy = CopyString(seps, KvLength(seps));
    delete[] m_pSeps;
    m_pSeps = copy;
}

void CParser::SetCloser(char16_t c)
{
    m_cCloser = c;
}

void CParser::SetSpecial(char16_t c)
{
    m_cSpecial = c;
}

void CParser::SetStrDelimiter(char16_t c)
{
    m_cStrDelimiter = c;
}

void CParser::SetTokSeps(const CStringArray* tokSeps)
{
    if (!tokSeps)
        return;
    m_aTokSeps.InsertAt(0, tokSeps);
    m_bTokSepsSorted = false;
}

void CParser::AddTokSep(const char16_t* tokSep)
{
    if (!tokSep)
        return;
    m_aTokSeps.Add(tokSep);
    m_bTokSepsSorted = false;
}

void CParser::RemoveTokSep()
{
    m_aTokSeps.RemoveAll();
}

void CParser::SetSortTokSeps(bool sort)
{
    m_bSortTokSeps = sort;
}

bool CParser::IsTokSep(const char16_t* s)
{
    if (!s)
        return false;
    const std::u16string_view text(s);
    for (std::int32_t i = 0; i < m_nTokSeps; ++i)
    {
        // Sorted descending: once s starts above an entry, no later entry
        // can equal it.
        if (m_bTokSepsSorted && s[0] > m_ppTokSep[i][0])
            return false;
        if (text == std::u16string_view(m_ppTokSep[i], static_cast<std::size_t>(m_pTokSepLen[i])))
            return true;
    }
    return false;
}

void CParser::AddComm(const char16_t* start, const char16_t* end)
{
    if (!start)
        return;
    m_aCommStart.Add(start);
    m_aCommEnd.Add(end ? end : u"\n");
}

void CParser::InitParse()
{
    m_nPos = -1;
    m_nLine = 0;
    m_nTokStart = 0;

    ReleaseLookupTables();
    if (m_bSortTokSeps && !m_bTokSepsSorted)
    {
        m_aTokSeps.Sort();
        m_bTokSepsSorted = true;
    }
    // The tables hold their own copies, so that they keep answering after
    // RemoveTokSep; m_nTokSeps counts only entries already filled, so an
    // allocation failure leaves tables that can still be released.
    const std::int32_t count = m_aTokSeps.GetSize();
    if (count > 0)
    {
        m_ppTokSep = new char16_t*[static_cast<std::size_t>(count)];
        try
        {
            m_pTokSepLen = new std::int32_t[static_cast<std::size_t>(count)];
        }
        catch (...)
        {
            delete[] m_ppTokSep;
            m_ppTokSep = nullptr;
            throw;
        }
        for (std::int32_t i = 0; i < count; ++i)
        {
            const CString& sep = m_aTokSeps[i];
            m_ppTokSep[i] = CopyString(sep.GetString(), static_cast<std::size_t>(sep.GetLength()));
            m_pTokSepLen[i] = sep.GetLength();
            m_nTokSeps = i + 1;
        }
    }

    // Every token is released, but the slot array is kept for the next parse:
    // giving it back and growing it again made the allocator merge all the
    // freed tokens at every parse.
    if (m_Tokens.GetSize() > 0)
        m_Tokens.RemoveAt(0, m_Tokens.GetSize());
    m_aTokLines.RemoveAll();
    m_aTokSpans.RemoveAll();

    m_bInString = 0;
    m_bInCloser = 0;
    m_bInToken = 0;
    m_bEscape = 0;
    m_bInComment = 0;

    m_pTok[0] = 0;
    m_nTokLen = 0;
}

void CParser::ReleaseLookupTables()
{
    for (std::int32_t i = 0; i < m_nTokSeps; ++i)
        delete[] m_ppTokSep[i];
    delete[] m_ppTokSep;
    delete[] m_pTokSepLen;
    m_ppTokSep = nullptr;
    m_pTokSepLen = nullptr;
    m_nTokSeps = 0;
}

bool CParser::IsSeparatorChar(char16_t c) const
{
    if (!m_pSeps)
        return false;
    // The walk stops at the terminator, so the character 0 never matches.
    for (const char16_t* s = m_pSeps; *s; ++s)
        if (*s == c)
            return true;
    return false;
}

void CParser::AppendChar(char16_t c)
{
    // Growing before the store keeps the buffer terminated even when the
    // growth fails.
    if (m_nTokLen + 1 >= m_nTokMax)
        GrowTok();
    m_pTok[m_nTokLen] = c;
    ++m_nTokLen;
    m_pTok[m_nTokLen] = 0;
}

void CParser::FlushToken()
{
    if (!m_bInToken)
        return;
    // A work copy whose capacity is reused token after token.
    m_strTok.str().assign(m_pTok, static_cast<std::size_t>(m_nTokLen));
    StoreTok(m_strTok);
    m_pTok[0] = 0;
    m_nTokLen = 0;
}

void CParser::CloseDelimited()
{
    AddToken(m_pTok);
    m_pTok[0] = 0;
    m_nTokLen = 0;
}

// One character inside closer text or a string, which close ends: an
// escaped character is taken whatever it is, the escape character itself is
// dropped.
inline void CParser::ScanDelimited(char16_t c, char16_t close, int& bInside)
{
    if (m_bEscape)
    {
        AppendChar(c);
        m_bEscape = 0;
    }
    else if (c == close)
    {
        AppendChar(c);
        CloseDelimited();
        bInside = 0;
    }
    else if (c == m_cSpecial)
        m_bEscape = 1;
    else
        AppendChar(c);
}

bool CParser::ParseCar(char16_t c)
{
    return ScanChar(c, 0xFFFF);
}

inline bool CParser::ScanChar(char16_t c, char16_t highestSep)
{
    if (m_AsyncState.IsBreakSet())
        return false;
    if (m_nPos == INT32_MAX)
        return false;
    ++m_nPos;

    if (m_bInCloser)
    {
        ScanDelimited(c, m_cCloser, m_bInCloser);
        return true;
    }
    // Tested before the string delimiter, so that the closer wins when both
    // are the same character.
    if (c == m_cCloser && !m_bInString && !m_bInComment)
    {
        FlushToken();
        m_nTokStart = m_nPos;
        AppendChar(c);
        m_bInCloser = 1;
        m_bInString = 0;
        m_bEscape = 0;
        return true;
    }
    if (m_bInString)
    {
        ScanDelimited(c, m_cStrDelimiter, m_bInString);
        return true;
    }
    if (c == m_cStrDelimiter && !m_bInComment)
    {
        FlushToken();
        // The flushed token may have opened a comment: then the delimiter is
        // an ordinary character of it.
        if (!m_bInComment)
        {
            m_nTokStart = m_nPos;
            AppendChar(c);
            m_bInString = 1;
            m_bInCloser = 0;
            m_bEscape = 0;
            return true;
        }
    }
    if (c <= highestSep && IsSeparatorChar(c))
    {
        FlushToken();
        if (c == u'\n' && m_nLine < INT32_MAX)
            ++m_nLine;
        return true;
    }
    if (!m_bInToken)
        m_nTokStart = m_nPos;
    m_bInToken = 1;
    AppendChar(c);
    return true;
}

void CParser::CloseParse()
{
    // Unterminated delimited text is recorded as it stands; the buffer keeps
    // it, so InParsing() tells the caller that the input ended inside it.
    if (m_bInCloser)
        AddToken(m_pTok);
    if (m_bInString)
        AddToken(m_pTok);
    if (m_bInToken)
        FlushToken();
}

bool CParser::Parse(const char16_t* text)
{
    const std::size_t count = KvLength(text);
    InitParse();
    const bool limitReached = !ParseChars(text, count) && m_nPos == INT32_MAX;
    CloseParse();
    return !limitReached && !m_AsyncState.Break();
}

bool CParser::Parse(CFile& file)
{
    InitParse();
    bool limitReached = false;
    char buffer[kFileBlock];
    char16_t chars[kFileBlock];
    for (;;)
    {
        unsigned count = file.Read(buffer, kFileBlock);
        if (count == 0)
            break;
        if (m_AsyncState.Break())
            break;
        if (count > kFileBlock)
            count = kFileBlock; // a file object must not report more than it was asked for
        // Sign extension: the bytes 0x80 to 0xFF become U+FF80 to U+FFFF.
        for (unsigned i = 0; i < count; ++i)
            chars[i] = static_cast<char16_t>(static_cast<signed char>(buffer[i]));
        // A break is seen by the next pass; past the limit, reading on is
        // pointless.
        if (!ParseChars(chars, count) && m_nPos == INT32_MAX)
        {
            limitReached = true;
            break;
        }
    }
    CloseParse();
    return !limitReached && !m_AsyncState.Break();
}

char16_t CParser::HighestSeparatorChar() const
{
    char16_t highest = 0;
    if (m_pSeps)
        for (const char16_t* s = m_pSeps; *s; ++s)
            highest = std::max(highest, *s);
    return highest;
}

bool CParser::ParseChars(const char16_t* chars, std::size_t count)
{
    // The separator characters cannot change while the drivers feed.
    const char16_t highestSep = HighestSeparatorChar();
    std::size_t i = 0;
    while (i < count)
    {
        // Most characters only extend the pending token, closer text or
        // string: those are taken in runs, the rest one at a time.
        if (m_bInToken && !m_bInCloser && !m_bInString)
            i += AppendPlainRun(chars + i, count - i, highestSep);
        else if (m_bInCloser && !m_bEscape)
            i += AppendDelimitedRun(chars + i, count - i, m_cCloser);
        else if (m_bInString && !m_bEscape)
            i += AppendDelimitedRun(chars + i, count - i, m_cStrDelimiter);
        if (i == count)
            break;
        if (!ScanChar(chars[i], highestSep))
            return false;
        ++i;
    }
    return true;
}

// A run ends before the position limit and before the token buffer would
// have to grow; ParseCar deals with both.
inline std::size_t CParser::RunRoom(std::size_t count) const
{
    const std::int64_t left =
        std::min(std::int64_t(INT32_MAX) - m_nPos, std::int64_t(m_nTokMax) - 1 - m_nTokLen);
    return left <= 0 ? 0 : std::min(static_cast<std::size_t>(left), count);
}

inline std::size_t CParser::AppendPlainRun(const char16_t* chars, std::size_t count,
                                           char16_t highestSep)
{
    const std::size_t room = RunRoom(count);
    if (room == 0)
        return 0;

    // Nothing is recorded while the run lasts, so the comment state stays as
    // it is. Characters above every separator and delimiter are plain without
    // further tests.
    const bool delimitersOpen = !m_bInComment;
    const char16_t highest =
        delimitersOpen ? std::max({highestSep, m_cCloser, m_cStrDelimiter}) : highestSep;
    const std::atomic<bool>* pBreak = m_AsyncState.m_pBreak;

    char16_t* out = m_pTok + m_nTokLen;
    std::size_t taken = 0;
    for (; taken < room; ++taken)
    {
        if (pBreak->load(std::memory_order_relaxed))
            break;
        const char16_t c = chars[taken];
        if (c <= highest && ((delimitersOpen && (c == m_cCloser || c == m_cStrDelimiter)) ||
                             (c <= highestSep && IsSeparatorChar(c))))
            break;
        out[taken] = c;
    }
    m_nTokLen += static_cast<std::int32_t>(taken);
    m_nPos += static_cast<std::int32_t>(taken);
    out[taken] = 0;
    return taken;
}

inline std::size_t CParser::AppendDelimitedRun(const char16_t* chars, std::size_t count,
                                               char16_t close)
{
    const std::size_t room = RunRoom(count);
    if (room == 0)
        return 0;
    const char16_t special = m_cSpecial;
    const std::atomic<bool>* pBreak = m_AsyncState.m_pBreak;
    char16_t* out = m_pTok + m_nTokLen;
    std::size_t taken = 0;
    for (; taken < room; ++taken)
    {
        if (pBreak->load(std::memory_order_relaxed))
            break;
        const char16_t c = chars[taken];
        if (c == close || c == special)
            break;
        out[taken] = c;
    }
    m_nTokLen += static_cast<std::int32_t>(taken);
    m_nPos += static_cast<std::int32_t>(taken);
    out[taken] = 0;
    return taken;
}

int CParser::InComment()
{
    return m_bInComment;
}

int CParser::InParsing()
{
    return (m_bInToken || m_bInCloser || m_bInString) ? 0 : 1;
}

void CParser::GrowTok()
{
    if (!m_pTok)
    {
        m_pTok = new char16_t[kTokGrowBy];
        m_pTok[0] = 0;
        m_nTokLen = 0;
        m_nTokMax = kTokGrowBy;
        return;
    }
    // The capacity is a 32-bit count: a token cannot outgrow it.
    if (m_nTokMax == INT32_MAX)
        throw std::length_error("token longer than the token buffer can hold");
    // Growing by a fixed 1024 would make one huge token cost time quadratic
    // in its length; the step is half the capacity, in whole steps of 1024,
    // so short tokens grow as before (1024, 2048, 3072, 4096) and long ones
    // geometrically.
    const std::int32_t step = std::max(kTokGrowBy, m_nTokMax / 2 / kTokGrowBy * kTokGrowBy);
    const std::int32_t newMax = ClampPos(std::int64_t(m_nTokMax) + step);
    auto* grown = new char16_t[static_cast<std::size_t>(newMax)];
    std::memcpy(grown, m_pTok, static_cast<std::size_t>(m_nTokMax) * sizeof(char16_t));
    delete[] m_pTok;
    m_pTok = grown;
    m_nTokMax = newMax;
}

// Whether some character of text can start a token separator, and the
// length of text, in one pass. The first characters of the separators are
// kept as a 128-bit mask of their low seven bits: a hit may be false, a miss
// never is. The empty separator occurs in every text.
inline bool CParser::MayHoldTokSep(const char16_t* text, std::int32_t& length) const
{
    std::uint64_t heads[2] = {0, 0};
    bool empty = false;
    for (std::int32_t sep = 0; sep < m_nTokSeps; ++sep)
    {
        if (m_pTokSepLen[sep] == 0)
        {
            empty = true;
            continue;
        }
        const unsigned head = m_ppTokSep[sep][0] & 127u;
        heads[head >> 6] |= std::uint64_t(1) << (head & 63u);
    }
    std::uint64_t hit = 0;
    const char16_t* p = text;
    for (; *p; ++p)
        hit |= heads[(*p >> 6) & 1u] >> (*p & 63u);
    length = static_cast<std::int32_t>(p - text);
    return empty || (hit & 1u) != 0;
}

void CParser::StoreTok(const char16_t* text)
{
    m_bInToken = 0;
    if (m_nTokSeps == 0)
    {
        AddToken(text, KvLength(text));
        return;
    }
    // Most tokens hold no separator at all, which the pass that measures the
    // text shows when none of its characters can start one.
    std::int32_t len = 0;
    if (!MayHoldTokSep(text, len))
    {
        AddToken(text, static_cast<std::size_t>(len));
        return;
    }
    // Find the first separator that occurs before measuring the text and
    // setting up the split.
    std::int32_t first = 0;
    std::int32_t at = -1;
    for (; first < m_nTokSeps; ++first)
    {
        at = m_pTokSepLen[first] == 0 ? 0
                                      : FindInString(text, m_ppTokSep[first], m_pTokSepLen[first]);
        if (at >= 0)
            break;
    }
    if (first == m_nTokSeps)
    {
        AddToken(text, static_cast<std::size_t>(len));
        return;
    }
    if (at == 0 && m_pTokSepLen[first] == len)
    {
        // The token is a separator and nothing else, as operators between
        // spaces are: its one piece ends at its start plus its length.
        const std::int32_t savedPos = m_nPos;
        m_nPos = ClampPos(std::int64_t(m_nTokStart) + len);
        AddToken(m_ppTokSep[first], static_cast<std::size_t>(len));
        m_nPos = savedPos;
        return;
    }

    // One table of remembered positions serves the whole split, the
    // recursion on the text before each separator included: that keeps the
    // cost linear in the token's length times the number of separators.
    std::int32_t localNext[kLocalTokSeps];
    std::unique_ptr<std::int32_t[]> heapNext;
    std::int32_t* pNext = localNext;
    if (m_nTokSeps > kLocalTokSeps)
    {
        heapNext.reset(new std::int32_t[static_cast<std::size_t>(m_nTokSeps)]);
        pNext = heapNext.get();
    }
    for (std::int32_t sep = 0; sep < first; ++sep)
        pNext[sep] = std::max(0, len - m_pTokSepLen[sep] + 1); // none fits anywhere
    pNext[first] = at;
    std::fill(pNext + first + 1, pNext + m_nTokSeps, -1); // not searched yet
    SplitPiece(text, 0, len, 0, pNext);
}

// Cuts the piece at the first separator in table order that occurs in it at
// all (not at the leftmost occurrence), splits the text before it again and
// goes on after it. Separators before firstSep are known not to occur.
void CParser::SplitPiece(const char16_t* text, std::int32_t base, std::int32_t len,
                         std::int32_t firstSep, std::int32_t* pNext)
{
    const std::int32_t end = base + len;
    std::int32_t off = base;
    for (;;)
    {
        const char16_t* p = text + (off - base);
        std::int32_t sep = firstSep;
        std::int32_t at = -1;
        for (; sep < m_nTokSeps; ++sep)
        {
            at = FindTokSep(m_ppTokSep[sep], m_pTokSepLen[sep], text, base, off, end, pNext[sep]);
            if (at >= 0)
                break;
        }
        if (sep == m_nTokSeps)
        {
            AddToken(p, static_cast<std::size_t>(end - off));
            return;
        }

        const std::int32_t k = at - off;
        const std::int32_t sepLen = m_pTokSepLen[sep];
        const std::int32_t savedStart = m_nTokStart;
        const std::int32_t savedPos = m_nPos;
        if (k > 0)
        {
            char16_t localPiece[kLocalPieceChars];
            std::unique_ptr<char16_t[]> heapPiece;
            char16_t* piece = localPiece;
            if (k + 1 >= kLocalPieceChars)
            {
                heapPiece.reset(new char16_t[static_cast<std::size_t>(k) + 1]);
                piece = heapPiece.get();
            }
            std::memcpy(piece, p, static_cast<std::size_t>(k) * sizeof(char16_t));
            piece[k] = 0;
            m_nPos = ClampPos(std::int64_t(m_nTokStart) + k);
            // Neither this separator nor any before it occurs in the piece.
            SplitPiece(piece, off, k, sep + 1, pNext);
            m_nTokStart = savedStart;
            m_nPos = savedPos;
        }

        m_nTokStart = ClampPos(std::int64_t(savedStart) + k);
        m_nPos = ClampPos(std::int64_t(m_nTokStart) + sepLen);
        AddToken(m_ppTokSep[sep], static_cast<std::size_t>(sepLen));
        m_nTokStart = savedStart;
        m_nPos = savedPos;

        const std::int32_t consumed = sepLen + k;
        if (consumed <= 0)
            return; // only the empty separator: the rest of the piece is dropped
        if (off + consumed >= end)
            return; // no empty piece after a separator that ends the text
        m_nTokStart = ClampPos(std::int64_t(m_nTokStart) + consumed);
        off += consumed;
    }
}

void CParser::AddLines(const char16_t* text)
{
    std::int64_t line = m_nLine;
    for (const char16_t* s = text; *s; ++s)
        if (*s == u'\n')
            ++line;
    m_nLine = ClampPos(line);
}

void CParser::AddToken(const char16_t* text)
{
    AddToken(text, KvLength(text));
}

void CParser::AddToken(const char16_t* text, std::size_t length)
{
    if (m_bInComment)
    {
        if (m_strCommEnd.CompareNoCase(text) == 0)
            m_bInComment = 0;
        if (m_bRecordLines)
            AddLines(text);
        return;
    }
    const std::int32_t comments = m_aCommStart.GetSize();
    for (std::int32_t i = 0; i < comments; ++i)
    {
        if (m_aCommStart[i].CompareNoCase(text) == 0)
        {
            m_bInComment = 1;
            m_strCommEnd = m_aCommEnd[i];
            return;
        }
    }

    char16_t* where = m_Tokens.ReserveBlockToken(length);
    m_Tokens.AddReserved(where, text, length);
    if (m_bRecordLines)
    {
        AddLines(text);
        m_aTokLines.Add(static_cast<std::uint32_t>(m_nLine));
    }
    if (m_bRecordSpans)
        m_aTokSpans.Add(TokenSpan{m_nTokStart, m_nPos});
}

void CParser::OpenTraceFile(CString name)
{
    name += u".prs";
    // Tracing is optional: a file that cannot be opened stays closed.
    m_TraceFile.Open(name, CFile::modeWrite | CFile::modeCreate);
}
