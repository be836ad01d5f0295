#include "Parser.h"

#include "records/TokenBlocks.h"
#include "text/TextCopy.h"
#include "tokenizer/ScanTables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvparser
{

namespace
{
constexpr std::int32_t kTokGrowBy = 1024;
constexpr std::size_t kFileBlock = 100;
// The most characters that the run loop takes, or a search of the splitter
// looks at, between two reads of the break flag.
constexpr std::int64_t kLongestRun = 4096;

// A unit of the scanner's input as its character: a wide character as it
// stands, a byte of a file sign-extended, so that the bytes 0x80 to 0xFF
// become U+FF80 to U+FFFF.
inline char16_t Widen(char16_t c)
{
    return c;
}

inline char16_t Widen(char c)
{
    return static_cast<char16_t>(static_cast<signed char>(c));
}

ScanTables& TablesOf(char16_t* tok)
{
    return *reinterpret_cast<ScanTables*>(reinterpret_cast<char*>(tok) - kScanTablesBytes);
}

char16_t* NewTokBuffer(std::size_t chars)
{
    char* raw = static_cast<char*>(::operator new[](kScanTablesBytes + chars * sizeof(char16_t)));
    new (raw) ScanTables();
    return reinterpret_cast<char16_t*>(raw + kScanTablesBytes);
}

void DeleteTokBuffer(char16_t* tok)
{
    if (tok)
        ::operator delete[](&TablesOf(tok));
}

// The lengths of count separators, followed by the splitter's work space:
// count search marks and count + 1 frames.
std::int32_t* NewSplitSpace(std::int32_t count)
{
    const std::size_t n = static_cast<std::size_t>(count);
    return static_cast<std::int32_t*>(
        ::operator new[](2 * n * sizeof(std::int32_t) + (n + 1) * sizeof(SplitFrame)));
}

// Runs an action when the scope ends, on every way out.
template <typename Action> class ScopeExit
{
public:
    explicit ScopeExit(Action action) : m_action(action) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { m_action(); }

private:
    Action m_action;
};

template <typename Action> ScopeExit<Action> AtExit(Action action)
{
    return ScopeExit<Action>(action);
}

// Positions are 32-bit; the one span end that can pass the limit (a
// separator ending the very last character) is held at it.
std::int32_t ClampPos(std::int64_t pos)
{
    return pos > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos);
}

// The first occurrence of sep (sepLen > 0 characters) in text that starts at
// from or later and ends by end, as an offset into text; -1 when none.
std::int32_t FindText(const char16_t* text, std::int32_t from, std::int32_t end,
                      const char16_t* sep, std::int32_t sepLen)
{
    if (std::int64_t(end) - from < sepLen)
        return -1;
    const char16_t* p = text + from;
    const char16_t* last = text + (end - sepLen); // the last start that fits
    const char16_t head = sep[0];
    for (; p <= last; ++p)
        if (*p == head && std::char_traits<char16_t>::compare(
                              p + 1, sep + 1, static_cast<std::size_t>(sepLen) - 1) == 0)
            return static_cast<std::int32_t>(p - text);
    return -1;
}

// Room asked for and never filled is never touched, so its pages cost
// nothing; an input denser than the guess grows the arrays as before, and
// room that cannot be had is left to that growth too.
template <typename Array> void ReserveFor(Array& array, std::int64_t count)
{
    try
    {
        array.Reserve(static_cast<int>(std::min<std::int64_t>(count, INT32_MAX)));
    }
    catch (const std::bad_alloc&)
    {
    }
}

// Makes room in a full line or span array that has grown large: four times
// what it holds rather than the twice of its own growth, so that a large
// input copies it (and faults in the pages of the copy) less often; the room
// beyond what the input fills is never touched. When that much cannot be
// had, the array grows by itself.
template <typename Array> void GrowRecording(Array& array)
{
    constexpr std::int64_t kLarge = std::int64_t(1) << 20; // bytes held
    const std::int64_t size = array.GetSize();
    if (size * std::int64_t(sizeof(array[0])) < kLarge)
        return;
    ReserveFor(array, size * 4);
}

std::int32_t CountLineEnds(const char16_t* text, std::size_t length)
{
    return static_cast<std::int32_t>(std::count(text, text + length, u'\n'));
}

// The pieces of a token of len characters cut at separators of one
// character each, which nextCut(from) gives in ascending order from from on
// (len when there are no more): piece(from, to, bLast) for the text before a
// cut when there is any, for the cut itself, and for the text after the last
// cut, which alone is the last piece. Stops when piece returns false.
template <typename NextCut, typename Piece>
inline void ForEachPieceAtCuts(std::int32_t len, NextCut nextCut, Piece piece)
{
    std::int32_t off = 0;
    for (;;)
    {
        const std::int32_t at = nextCut(off);
        if (at >= len)
            break;
        if ((at > off && !piece(off, at, false)) || !piece(at, at + 1, false))
            return;
        off = at + 1;
    }
    if (off < len)
        piece(off, len, true);
}
} // namespace

// ---------------------------------------------------------------------------
// The object and its configuration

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
        DeleteTokBuffer(m_pTok);
        delete[] m_pSeps;
        throw;
    }
}

CParser::~CParser()
{
    ReleaseLookupTables();
    delete[] m_pSeps;
    DeleteTokBuffer(m_pTok);
}

inline ScanTables& CParser::Tables() const
{
    return TablesOf(m_pTok);
}

void CParser::SetSeps(const char16_t* seps)
{
    if (!seps)
        return;
    char16_t* copy = text::CopyOfText(seps, KvLength(seps));
    delete[] m_pSeps;
    m_pSeps = copy;
    BuildCharClasses();
}

void CParser::SetCloser(char16_t c)
{
    m_cCloser = c;
    BuildCharClasses();
}

void CParser::SetSpecial(char16_t c)
{
    m_cSpecial = c;
    BuildCharClasses();
}

void CParser::SetStrDelimiter(char16_t c)
{
    m_cStrDelimiter = c;
    BuildCharClasses();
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

void CParser::SetKeepEscapes(bool keep)
{
    Tables().bKeepEscapes = keep;
}

bool CParser::KeepsEscapes() const
{
    return Tables().bKeepEscapes;
}

void CParser::InitParse()
{
    m_nPos = -1;
    m_nLine = 0;
    m_nTokStart = 0;

    ReleaseLookupTables();
    // The heads of the token separators are classes of the scanner's table,
    // whatever happens while the tables are rebuilt.
    const auto classer = AtExit([this] { BuildCharClasses(); });
    if (m_bSortTokSeps && !m_bTokSepsSorted)
    {
        m_aTokSeps.Sort();
        m_bTokSepsSorted = true;
    }
    BuildSplitTables();

    m_Tokens.RemoveAll();
    m_aTokLines.RemoveAll();
    m_aTokSpans.RemoveAll();

    m_bInString = 0;
    m_bInCloser = 0;
    m_bInToken = 0;
    m_bEscape = 0;
    m_bInComment = 0;
    ScanTables& tables = Tables();
    tables.bSplitBroken = false;
    tables.bCommentEndAtSeps = false;
    tables.nCommentEndMatched = 0;
    tables.nOpenToken = -1;
    tables.nOpenStart = -1;

    EmptyTokBuffer();
}

// The tables hold their own copies, so that they keep answering after
// RemoveTokSep; m_nTokSeps counts only entries already filled, so an
// allocation failure leaves tables that can still be released.
void CParser::BuildSplitTables()
{
    const std::int32_t count = m_aTokSeps.GetSize();
    if (count == 0)
        return;
    m_ppTokSep = new char16_t*[static_cast<std::size_t>(count)];
    try
    {
        m_pTokSepLen = NewSplitSpace(count);
    }
    catch (...)
    {
        delete[] m_ppTokSep;
        m_ppTokSep = nullptr;
        throw;
    }
    ScanTables& tables = Tables();
    tables.pNext = m_pTokSepLen + count;
    tables.pFrames = reinterpret_cast<SplitFrame*>(tables.pNext + count);
    tables.bSingleChars = true;
    for (std::int32_t i = 0; i < count; ++i)
    {
        const CString& sep = m_aTokSeps[i];
        m_ppTokSep[i] = text::CopyOfText(sep.GetString(), static_cast<std::size_t>(sep.GetLength()));
        m_pTokSepLen[i] = sep.GetLength();
        m_nTokSeps = i + 1;
        tables.bSingleChars = tables.bSingleChars && sep.GetLength() == 1;
        if (sep.GetLength() == 0)
            tables.bEmptySep = true;
        else
        {
            // By the low seven bits of the first character: a text none of
            // whose characters hits the mask holds no separator.
            const unsigned head = m_ppTokSep[i][0] & 127u;
            tables.aHeads[head >> 6] |= std::uint64_t(1) << (head & 63u);
        }
    }
}

void CParser::ReleaseLookupTables()
{
    for (std::int32_t i = 0; i < m_nTokSeps; ++i)
        delete[] m_ppTokSep[i];
    delete[] m_ppTokSep;
    ::operator delete[](m_pTokSepLen);
    m_ppTokSep = nullptr;
    m_pTokSepLen = nullptr;
    m_nTokSeps = 0;
    if (!m_pTok)
        return;
    ScanTables& tables = Tables();
    tables.aHeads[0] = tables.aHeads[1] = 0;
    tables.bEmptySep = false;
    tables.bSingleChars = false;
    tables.pNext = nullptr;
    tables.pFrames = nullptr;
}

void CParser::BuildCharClasses()
{
    // Before the first GrowTok there is no table yet; it builds one.
    if (!m_pTok)
        return;
    ScanTables& tables = Tables();
    std::memset(tables.aClass, 0, sizeof(tables.aClass));
    const auto mark = [&tables](char16_t c, std::uint8_t kind)
    {
        if (c < kClassed)
            tables.aClass[c] |= kind;
    };
    char16_t highestSep = 0;
    if (m_pSeps)
        for (const char16_t* s = m_pSeps; *s; ++s)
        {
            highestSep = std::max(highestSep, *s);
            mark(*s, kSepChar);
        }
    mark(m_cCloser, kCloserChar);
    mark(m_cStrDelimiter, kDelimiterChar);
    mark(m_cSpecial, kEscapeChar);
    char16_t highestHead = 0;
    for (std::int32_t i = 0; i < m_nTokSeps; ++i)
        if (m_pTokSepLen[i] > 0)
        {
            highestHead = std::max(highestHead, m_ppTokSep[i][0]);
            mark(m_ppTokSep[i][0], kTokSepHead);
        }
    tables.aClass[0] |= kZeroChar;
    tables.cHighestSep = highestSep;
    tables.cHighest = std::max({highestSep, m_cCloser, m_cStrDelimiter, m_cSpecial, highestHead});
    tables.aClass[kClassed] = tables.cHighest >= kClassed ? kRareChar : 0;
    for (unsigned byte = 0; byte < 256; ++byte)
        tables.aByteClass[byte] = static_cast<std::uint8_t>(ClassOf(tables, Widen(char(byte))));
    // New separator characters may make the end of an open comment visible
    // to the scanner, or hide it.
    tables.bCommentEndAtSeps = m_bInComment && CommentEndIsSeparators();
}

// ---------------------------------------------------------------------------
// Classes of characters

// The one lookup of a character's class: its entry in the table, and for a
// character from 256 up that the entry cannot tell, the comparisons.
// A byte of a file has its entry with every comparison done.
template <typename Unit>
inline unsigned CParser::ClassOf(const ScanTables& tables, Unit unit) const
{
    if constexpr (sizeof(Unit) == 1)
        return tables.aByteClass[static_cast<unsigned char>(unit)];
    const char16_t c = Widen(unit);
    if (__builtin_expect(c < kClassed, 1))
        return tables.aClass[c];
    const unsigned kind = tables.aClass[kClassed];
    return (kind & kRareChar) ? RareClassOf(c) : kind;
}

// A character from 256 up. Kept out of the run loop's way: most texts have
// no scanner character that high.
unsigned CParser::RareClassOf(char16_t c) const
{
    const ScanTables& tables = Tables();
    if (c > tables.cHighest)
        return 0;
    unsigned kind = 0;
    if (c == m_cCloser)
        kind |= kCloserChar;
    if (c == m_cStrDelimiter)
        kind |= kDelimiterChar;
    if (c == m_cSpecial)
        kind |= kEscapeChar;
    if (c <= tables.cHighestSep && IsSeparatorChar(c))
        kind |= kSepChar;
    for (std::int32_t i = 0; i < m_nTokSeps; ++i)
        if (m_pTokSepLen[i] > 0 && m_ppTokSep[i][0] == c)
            return kind | kTokSepHead;
    return kind;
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

// ---------------------------------------------------------------------------
// The scanner, one character at a time

bool CParser::ParseCar(char16_t c)
{
    return ScanChar(c);
}

inline bool CParser::ScanChar(char16_t c)
{
    if (m_AsyncState.IsBreakSet() || m_nPos == INT32_MAX)
        return false;
    ++m_nPos;

    if (m_bInCloser)
    {
        ScanDelimited(c, m_cCloser, m_bInCloser);
        return true;
    }
    const unsigned kind = ClassOf(Tables(), c);
    // Tested before the string delimiter, so that the closer wins when both
    // are the same character.
    if ((kind & kCloserChar) && !m_bInString && !m_bInComment)
    {
        OpenAfterToken(c, m_bInCloser, true);
        return true;
    }
    if (m_bInString)
    {
        ScanDelimited(c, m_cStrDelimiter, m_bInString);
        return true;
    }
    if ((kind & kDelimiterChar) && !m_bInComment && OpenAfterToken(c, m_bInString, false))
        return true;
    if (kind & kSepChar)
    {
        TakeSeparatorChar(c);
        return true;
    }
    if (!m_bInToken)
        m_nTokStart = m_nPos;
    m_bInToken = 1;
    AppendChar(c);
    return true;
}

// Ends the pending token and opens closer text (bInside is m_bInCloser) or
// a string (m_bInString) at c, even when the token cannot be stored. A
// string does not open when the token opened a comment (then the delimiter
// is an ordinary character of it); closer text opens all the same
// (bEvenInComment). Returns whether it opened.
bool CParser::OpenAfterToken(char16_t c, int& bInside, bool bEvenInComment)
{
    const auto open = [&]
    {
        const bool bOpens = bEvenInComment || !m_bInComment;
        if (bOpens)
            OpenDelimited(c, bInside);
        return bOpens;
    };
    try
    {
        FlushToken();
    }
    catch (...)
    {
        open();
        throw;
    }
    return open();
}

void CParser::OpenDelimited(char16_t c, int& bInside)
{
    m_nTokStart = m_nPos;
    m_bInCloser = 0;
    m_bInString = 0;
    m_bEscape = 0;
    bInside = 1;
    AppendChar(c); // the buffer is empty here, so nothing grows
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
        bInside = 0; // closed, whether or not the recording succeeds
        CloseDelimited();
    }
    else if (c == m_cSpecial)
    {
        m_bEscape = 1;
        if (Tables().bKeepEscapes)
            AppendChar(c);
    }
    else
        AppendChar(c);
}

void CParser::CloseDelimited()
{
    const auto emptier = AtExit([this] { EmptyTokBuffer(); });
    AddToken(m_pTok);
}

// A separator character: it ends the pending token and is dropped. The line
// end counts even when the token before it cannot be stored. False when a
// break stopped the split of the token. (bTokensOnly: see FlushToken.)
template <bool bTokensOnly> inline bool CParser::EndTokenAtSeparator(char16_t c)
{
    bool bGoesOn = true;
    try
    {
        bGoesOn = FlushToken<bTokensOnly>();
    }
    catch (...)
    {
        CountSeparatorLineEnd(c);
        throw;
    }
    CountSeparatorLineEnd(c);
    if (m_bInComment)
        WatchCommentEnd(c);
    return bGoesOn;
}

// The separator path of ScanChar, out of its way: with the store of a token
// inlined there, every character would pay for the registers it needs.
__attribute__((noinline)) void CParser::TakeSeparatorChar(char16_t c)
{
    EndTokenAtSeparator(c);
}

void CParser::CountSeparatorLineEnd(char16_t c)
{
    if (c == u'\n' && m_nLine < INT32_MAX)
        ++m_nLine;
}

// Whether the end of the open comment consists of separator characters
// only: such an end never reaches the recording step as a piece, since the
// scanner drops separator characters, so the scanner watches for it.
bool CParser::CommentEndIsSeparators() const
{
    const char16_t* end = m_strCommEnd.GetString();
    if (*end == 0)
        return false;
    for (; *end; ++end)
        if (!IsSeparatorChar(*end))
            return false;
    return true;
}

namespace
{
// The longest proper prefix of the first matched characters of text that is
// also a suffix of them: how much of text is still matched after a mismatch.
std::int32_t LongestBorder(const char16_t* text, std::int32_t matched)
{
    for (std::int32_t k = matched - 1; k > 0; --k)
        if (std::char_traits<char16_t>::compare(text, text + (matched - k),
                                                static_cast<std::size_t>(k)) == 0)
            return k;
    return 0;
}
} // namespace

// A separator character c inside a comment whose end is made of separator
// characters: the comment ends once the separator characters in a row, with
// no piece between them, end with its end text.
void CParser::WatchCommentEnd(char16_t c)
{
    ScanTables& tables = Tables();
    if (!tables.bCommentEndAtSeps)
        return;
    const char16_t* end = m_strCommEnd.GetString();
    const std::int32_t length = m_strCommEnd.GetLength();
    std::int32_t matched = tables.nCommentEndMatched;
    while (matched > 0 && end[matched] != c)
        matched = LongestBorder(end, matched);
    if (end[matched] == c)
        ++matched;
    if (matched == length)
    {
        m_bInComment = 0;
        matched = 0;
    }
    tables.nCommentEndMatched = matched;
}

void CParser::AppendChar(char16_t c)
{
    // Growing before the store keeps the buffer terminated even when the
    // growth fails; the character is then lost.
    if (m_nTokLen + 1 >= m_nTokMax)
        GrowTok();
    Tables().bCutsKnown = false;
    m_pTok[m_nTokLen] = c;
    ++m_nTokLen;
    m_pTok[m_nTokLen] = 0;
}

void CParser::EmptyTokBuffer()
{
    m_pTok[0] = 0;
    m_nTokLen = 0;
}

void CParser::CloseParse()
{
    // Unterminated delimited text is recorded as it stands; the buffer keeps
    // it, so InParsing() tells the caller that the input ended inside it,
    // and the tables where it opened and which token it became.
    if (m_bInCloser || m_bInString)
    {
        Tables().nOpenStart = m_nTokStart;
        const std::int32_t index = m_Tokens.GetSize();
        AddToken(m_pTok);
        if (m_Tokens.GetSize() > index)
            Tables().nOpenToken = index;
    }
    if (m_bInToken)
        FlushToken();
}

int CParser::InComment()
{
    return m_bInComment;
}

int CParser::InParsing()
{
    return (m_bInToken || m_bInCloser || m_bInString) ? 0 : 1;
}

int CParser::InString()
{
    if (m_bInString)
        return 1;
    return m_bInCloser ? 2 : 0;
}

std::int32_t CParser::UnterminatedToken() const
{
    return Tables().nOpenToken;
}

std::int32_t CParser::UnterminatedStart() const
{
    return Tables().nOpenStart;
}

// ---------------------------------------------------------------------------
// The drivers and the run loop

bool CParser::Parse(const char16_t* text)
{
    const std::size_t count = KvLength(text);
    InitParse();
    // A parse that stopped before the end of its text (the break flag or the
    // position limit) is false even when the host has cleared the flag again
    // by now: what was cut is not the whole input.
    const bool stoppedEarly = !ParseChars(text, count);
    CloseParse();
    return !stoppedEarly && !m_AsyncState.Break() && !Tables().bSplitBroken;
}

// A file most often holds a token in two bytes or more (a word and its
// separator); the arrays are emptied first so that the old tokens are not
// copied into the new room.
void CParser::ReserveRecording(std::uint64_t inputBytes)
{
    const std::int64_t tokens =
        static_cast<std::int64_t>(std::min<std::uint64_t>(inputBytes / 2 + 1, INT32_MAX));
    if (m_bRecordLines)
    {
        m_aTokLines.RemoveAll();
        ReserveFor(m_aTokLines, tokens);
    }
    if (m_bRecordSpans)
    {
        m_aTokSpans.RemoveAll();
        ReserveFor(m_aTokSpans, tokens);
    }
}

bool CParser::Parse(CFile& file)
{
    // One more for the zero after the bytes read, which the run loop stops at.
    char buffer[kFileBlock + 1];
    return ParseFileBlocks(file, buffer, kFileBlock);
}

// Reads up to room bytes at a time into buffer (room + 1 long, room a
// multiple of kFileBlock) and hands the scanner kFileBlock bytes at a time,
// reading the break flag before each block as a read of kFileBlock bytes
// would: the size of the reads changes nothing but their number.
bool CParser::ParseFileBlocks(CFile& file, char* buffer, std::size_t room)
{
    InitParse();
    bool stoppedEarly = false;
    for (;;)
    {
        unsigned count = file.Read(buffer, static_cast<unsigned>(room));
        if (count == 0)
            break;
        if (count > room)
            count = static_cast<unsigned>(room); // a file object must not report more than it was asked for
        if (!ParseBlocksRead(buffer, count))
        {
            stoppedEarly = true;
            break;
        }
    }
    CloseParse();
    return !stoppedEarly && !m_AsyncState.Break() && !Tables().bSplitBroken;
}

// The bytes of one read, kFileBlock at a time; false when the break flag
// (or the position limit) stopped them.
bool CParser::ParseBlocksRead(char* bytes, std::size_t count)
{
    for (std::size_t at = 0; at < count; at += kFileBlock)
    {
        if (m_AsyncState.Break())
            return false;
        const std::size_t end = std::min(count, at + kFileBlock);
        // The scanner takes the bytes as they are read (see Widen), with a
        // zero after them; the byte that the zero covers is put back.
        const char covered = bytes[end];
        bytes[end] = 0;
        // Stopped inside the block (the break flag or the position limit):
        // reading on would glue later text to what was cut before the stop,
        // even if the host clears the flag meanwhile.
        const bool ok = ParseChars(bytes + at, end - at);
        bytes[end] = covered;
        if (!ok)
            return false;
    }
    return true;
}

template <typename Unit> bool CParser::ParseChars(const Unit* chars, std::size_t count)
{
    std::size_t i = 0;
    while (i < count)
    {
        // A break that stopped a split ends the parse there, even when the
        // host has cleared the flag since. (Tables() anew each time: ScanChar
        // may grow the buffer, and the tables move with it.)
        if (Tables().bSplitBroken)
            return false;
        // Most characters are taken in runs by the state they meet: plain
        // text, or the inside of closer text or a string; the rest, and
        // whatever a run stops at, one at a time.
        if (!m_bEscape)
        {
            if (m_bInCloser)
                i += ScanDelimitedText(chars + i, count - i, kCloserChar | kEscapeChar);
            else if (m_bInString)
                i += ScanDelimitedText(chars + i, count - i, kDelimiterChar | kEscapeChar);
            else
                i += ScanPlainText(chars + i, count - i);
            if (i == count)
                break;
        }
        if (!ScanChar(Widen(chars[i])))
            return false;
        ++i;
    }
    return !Tables().bSplitBroken;
}

// How many characters a run may take of the left ones: it ends before the
// position limit, before the token buffer would have to grow (ScanChar deals
// with both) and after kLongestRun, so that the break flag is read again.
inline std::size_t CParser::RunRoom(std::size_t left) const
{
    // Unsigned 32-bit: m_nPos runs from -1 to INT32_MAX, and the buffer always
    // has room for its zero.
    const std::uint32_t room =
        std::min({std::uint32_t(INT32_MAX) - std::uint32_t(m_nPos),
                  std::uint32_t(m_nTokMax - 1 - m_nTokLen), std::uint32_t(kLongestRun)});
    return std::min(left, std::size_t(room));
}

// The run loop: takes the leading units of chars, at most room of them, up
// to the first whose class is in stop, into the token buffer as ScanChar
// would take them; those of a class in note are noted as cuts of the token.
// kind holds the class of chars[0] on the way in (the caller has looked at
// it already) and, on the way out, the classes in stop of the unit the run
// stopped at (0 when it took up the room). Returns how many it took.
// Unbounded, it takes no count of room: a unit of a class in stop must come.
template <bool bBounded, typename Unit>
inline std::size_t CParser::TakeRun(ScanTables& tables, const Unit* chars, std::size_t room,
                                    unsigned stop, unsigned note, unsigned& kind)
{
    char16_t* const out = m_pTok + m_nTokLen;
    const std::int32_t len = m_nTokLen;
    // Most units are of neither kind: one test for both.
    const unsigned watch = stop | note;
    std::size_t i = 0;
    if (!bBounded || room != 0)
        // The unit is held, not read again: out may alias chars as far as the
        // compiler knows.
        for (Unit unit = chars[0];;)
        {
            if (kind & watch)
            {
                if (kind & stop)
                    break;
                // With separators of one character each, where they stand;
                // with others, that one may occur.
                if (tables.bSingleChars && tables.nCuts < kMaxCuts)
                    tables.aCuts[tables.nCuts++] = len + static_cast<std::int32_t>(i);
                else
                    tables.nCuts = kMaxCuts + 1;
            }
            out[i] = Widen(unit);
            if (++i == room && bBounded)
            {
                kind = 0; // room taken up: the unit after the run is not looked at
                break;
            }
            unit = chars[i];
            kind = ClassOf(tables, unit);
        }
    else
        kind = 0;
    kind &= stop;
    out[i] = 0;
    m_nTokLen += static_cast<std::int32_t>(i);
    m_nPos += static_cast<std::int32_t>(i);
    return i;
}

// A plain token begins at the next character: none of its cuts is known yet.
inline void CParser::StartPlainToken(ScanTables& tables)
{
    if (m_bInToken)
        return;
    m_nTokStart = m_nPos + 1;
    m_bInToken = 1;
    tables.nCuts = 0;
    tables.bCutsKnown = true;
}

// Plain text outside closer text and strings: the characters of tokens and
// the separator characters between them, taken as ScanChar takes them. Stops
// before any other character (while a comment is skipped, closer and
// delimiter are ordinary), at a break, before the position limit and before
// the token buffer would have to grow; ScanChar deals with all of those.
// Nothing but another thread can set the break flag while the run lasts, so
// it is read before every token and separator character and at least every
// kLongestRun characters of a token, not before each of them.
template <typename Unit>
inline std::size_t CParser::ScanPlainText(const Unit* chars, std::size_t count)
{
    // The run loop made twice: where only tokens are recorded it stores
    // each token by the fast path alone, so that both ways of storing are
    // inline where they are taken.
    return RecordsTokensOnly() ? ScanPlainTextAs<true>(chars, count)
                               : ScanPlainTextAs<false>(chars, count);
}

template <bool bTokensOnly, typename Unit>
std::size_t CParser::ScanPlainTextAs(const Unit* chars, std::size_t count)
{
    const std::atomic<bool>* pBreak = m_AsyncState.BreakFlag();
    ScanTables& tables = Tables(); // the run never grows the buffer
    // The units before windowEnd can be taken with no bound to look at: the
    // position limit, the room of the token buffer and kLongestRun are
    // further off (every unit taken moves the position by one and grows the
    // token by one at most; the buffer keeps its capacity). Past it, the
    // bounds are looked at again. When the window holds all of the input, a
    // run needs no count: the zero at chars[count] ends the last one by its
    // class.
    std::size_t windowEnd = RunRoom(count);
    const bool bRoomForAll = windowEnd == count;
    // While a comment is skipped, closer and delimiter are ordinary. Only a
    // token recorded at a separator can open or close one, and only when
    // comment pairs exist.
    const bool bComments = !RecordsNoComments();
    const auto stopOf = [this]
    {
        return (m_bInComment ? 0u : unsigned(kCloserChar | kDelimiterChar)) | kSepChar |
               kZeroChar;
    };
    unsigned stop = stopOf();
    std::size_t taken = 0;
    while (taken < count && !pBreak->load(std::memory_order_relaxed))
    {
        if (taken == windowEnd)
        {
            windowEnd = taken + RunRoom(count - taken);
            if (taken == windowEnd)
                break;
        }
        unsigned kind = ClassOf(tables, chars[taken]);
        if ((kind & stop) != kSepChar)
        {
            // Closer, delimiter or a zero, which would end the token's text early.
            if (kind & stop)
                break;
            StartPlainToken(tables);
            const std::size_t room = windowEnd - taken;
            taken += bRoomForAll
                         ? TakeRun<false>(tables, chars + taken, room, stop, kTokSepHead, kind)
                         : TakeRun<true>(tables, chars + taken, room, stop, kTokSepHead, kind);
            // Most tokens end at a separator character, which the run has
            // just looked at.
            if (kind != kSepChar || taken == windowEnd)
                continue;
        }
        ++m_nPos;
        if (!EndTokenAtSeparator<bTokensOnly>(Widen(chars[taken++])))
            break;
        if (bComments)
            stop = stopOf();
    }
    return taken;
}

// The inside of closer text or a string, up to a character of a class in
// stop (the closing character or the escape character), which ScanChar
// takes; the break flag is read as in plain text.
template <typename Unit>
std::size_t CParser::ScanDelimitedText(const Unit* chars, std::size_t count, unsigned stop)
{
    const std::atomic<bool>* pBreak = m_AsyncState.BreakFlag();
    ScanTables& tables = Tables();
    std::size_t taken = 0;
    while (taken < count && !pBreak->load(std::memory_order_relaxed))
    {
        const std::size_t room = RunRoom(count - taken);
        unsigned kind = ClassOf(tables, chars[taken]);
        const std::size_t took = TakeRun<true>(tables, chars + taken, room, stop, 0, kind);
        taken += took;
        if (took < room || room == 0)
            break;
    }
    return taken;
}

// ---------------------------------------------------------------------------
// Storing a finished plain token

// Stores the pending plain token; false when a break stopped its split.
// bTokensOnly: the caller knows that only tokens are recorded
// (RecordsTokensOnly), and the fast path for that case alone is tried.
template <bool bTokensOnly> inline bool CParser::FlushToken()
{
    if (!m_bInToken)
        return true;
    m_bInToken = 0;
    // The commonest tokens: the run loop took all of it (so none of it is a
    // zero), it holds no cut or only the few that the loop noted, and the
    // arrays have room for its pieces.
    const ScanTables& tables = Tables();
    if (tables.bCutsKnown && !tables.bEmptySep &&
        (bTokensOnly ? StoreTokensInRoomAtNotedCuts() : StoreInRoomAsNoted()))
    {
        EmptyTokBuffer();
        return true;
    }
    StoreBufferedToken();
    return !tables.bSplitBroken;
}

// The pending token whose cuts the run loop noted (no empty separator),
// into the room the arrays have, whatever they record; false, with nothing
// stored, when they have too little or it has too many cuts. Without token
// separators no cut is noted.
inline bool CParser::StoreInRoomAsNoted()
{
    const ScanTables& tables = Tables();
    if (tables.nCuts == 0 || IsOwnPiece())
    {
        const TokenPiece piece{m_pTok, m_nTokLen, m_nTokStart, m_nPos};
        return StoreEachInRoom(1, static_cast<std::size_t>(m_nTokLen) + 1,
                               [&piece](auto put) { put(piece); });
    }
    return tables.nCuts <= kMaxCuts && tables.bSingleChars && StoreInRoomAtNotedCuts();
}

// Whether the pending token is its own only piece whatever the separators:
// one character (no empty separator assumed), ended by the character after
// it, so that its span is the same as a separator's or a text's.
inline bool CParser::IsOwnPiece() const
{
    return m_nTokLen == 1 && m_nPos - m_nTokStart == 1; // m_nPos is never below m_nTokStart
}

// The pending token cut at the cuts the run loop noted, stored into the room
// the arrays have; false, with nothing stored, when they have too little.
// The pieces go to the arrays as they are cut, with no list of them in
// between.
bool CParser::StoreInRoomAtNotedCuts()
{
    const ScanTables& tables = Tables();
    const char16_t* const text = m_pTok;
    const std::int32_t len = m_nTokLen;
    const std::int32_t tokStart = m_nTokStart;
    const std::int32_t tokPos = m_nPos;
    const std::int32_t nCuts = tables.nCuts;
    // At most a piece before each cut, the cut itself and one after the last.
    const std::int32_t most = 2 * nCuts + 1;
    std::int32_t lastStart = 0;
    const auto eachPiece = [&](auto put)
    {
        std::int32_t k = 0;
        ForEachPieceAtCuts(
            len, [&](std::int32_t) { return k < nCuts ? tables.aCuts[k++] : len; },
            [&](std::int32_t from, std::int32_t to, bool bLast)
            {
                lastStart = from;
                put(TokenPiece{text + from, to - from, ClampPos(std::int64_t(tokStart) + from),
                               bLast ? tokPos : ClampPos(std::int64_t(tokStart) + to)});
                return true;
            });
    };
    // One search of the whole token for a line end rather than one a piece:
    // most tokens hold none.
    const bool bMayEndLines =
        m_bRecordLines && CountLineEnds(text, static_cast<std::size_t>(len)) != 0;
    if (!StoreEachInRoom(most, static_cast<std::size_t>(len) + static_cast<std::size_t>(most),
                         eachPiece, bMayEndLines))
        return false;
    m_nTokStart = ClampPos(std::int64_t(tokStart) + lastStart);
    return true;
}

// The pending token, split from the buffer itself. The buffer is emptied on
// every way out, so that a token whose storing failed is dropped, not joined
// to the next one.
void CParser::StoreBufferedToken()
{
    const auto emptier = AtExit([this] { EmptyTokBuffer(); });
    const ScanTables& tables = Tables();
    if (!tables.bCutsKnown)
        StoreTok(m_pTok);
    else if (m_nTokSeps == 0 || (tables.nCuts == 0 && !tables.bEmptySep))
        AddToken(m_pTok, static_cast<std::size_t>(m_nTokLen));
    else
        SplitToken(m_pTok, m_nTokLen, tables.nCuts <= kMaxCuts ? tables.aCuts : nullptr,
                   tables.nCuts);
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
    SplitToken(text, len, nullptr, 0);
}

// Whether some character of text can start a token separator, and the
// length of text (up to its zero), in one pass.
inline bool CParser::MayHoldTokSep(const char16_t* text, std::int32_t& length) const
{
    const ScanTables& tables = Tables();
    std::uint64_t hit = 0;
    const char16_t* p = text;
    for (; *p; ++p)
        hit |= tables.aHeads[(*p >> 6) & 1u] >> (*p & 63u);
    length = static_cast<std::int32_t>(p - text);
    return tables.bEmptySep || (hit & 1u) != 0;
}

// ---------------------------------------------------------------------------
// The splitter

// Cuts the token of len characters at its token separators and records the
// pieces in text order. When every separator is one character, the token is
// cut at each of them (the fast path, at the cuts the run loop noted when
// cuts is not null); otherwise by the table (SplitByTable). Both give the
// same pieces where both apply.
void CParser::SplitToken(const char16_t* text, std::int32_t len, const std::int32_t* cuts,
                         std::int32_t nCuts)
{
    if (len == 1 && !Tables().bEmptySep)
    {
        RecordOwnPiece(text);
        return;
    }
    SplitWork work;
    // At most 2 * kMaxCuts + 1 pieces at noted cuts: split whole, as the run
    // loop takes a short token whole.
    StartSplit(work, text, len, !cuts);
    // The scanner goes on from the position it had, whatever happens here;
    // m_nTokStart is left at the start of the last piece.
    const auto keeper = AtExit(
        [this, &work]
        {
            m_nPos = work.nTokPos;
            m_nTokStart = ClampPos(std::int64_t(work.nTokStart) + work.nLastStart);
        });
    if (Tables().bSingleChars)
        CutAtSingleChars(work, cuts, nCuts);
    else
        SplitByTable(work);
    FlushPieces(work);
}

// The one-character case: a single character is either a separator of its
// own or no piece of one, and in both cases the token's only piece; a
// separator ends one after its start.
void CParser::RecordOwnPiece(const char16_t* text)
{
    const std::int32_t tokPos = m_nPos;
    const auto keeper = AtExit([this, tokPos] { m_nPos = tokPos; });
    bool bSep = false;
    for (std::int32_t sep = 0; sep < m_nTokSeps && !bSep; ++sep)
        bSep = m_pTokSepLen[sep] == 1 && m_ppTokSep[sep][0] == text[0];
    const TokenPiece piece{text, 1, m_nTokStart,
                           bSep ? ClampPos(std::int64_t(m_nTokStart) + 1) : tokPos};
    if (!StoreEachInRoom(1, 2, [&piece](auto put) { put(piece); }))
        RecordPieces(&piece, 1, 2, text + 1);
}

// bWatchBreak: the token may have more than kPieceBatch pieces, and a break
// that comes meanwhile stops its split.
inline void CParser::StartSplit(SplitWork& work, const char16_t* text, std::int32_t len,
                                bool bWatchBreak)
{
    work.pText = text;
    work.nLen = len;
    work.nTokStart = m_nTokStart;
    work.nTokPos = m_nPos;
    work.bBounded = !bWatchBreak;
    work.bWatchBreak = bWatchBreak && !m_AsyncState.IsBreakSet();
}

// Every occurrence of a one-character separator is cut, whatever the table
// order: the separator chosen first in a piece occurs nowhere before it in
// table order, so the text before it, split by the separators after it, is
// cut at every other occurrence as well. The pieces and their spans are
// those of SplitByTable: a piece ends where the separator after it begins,
// the last one where the scanner stands.
inline void CParser::CutAtSingleChars(SplitWork& work, const std::int32_t* cuts, std::int32_t nCuts)
{
    std::int32_t k = 0;
    ForEachPieceAtCuts(
        work.nLen,
        [&](std::int32_t from)
        { return cuts ? (k < nCuts ? cuts[k++] : work.nLen) : NextSingleCharCut(work, from); },
        [&](std::int32_t from, std::int32_t to, bool bLast)
        {
            EmitPiece(work, from, to,
                      bLast ? work.nTokPos : ClampPos(std::int64_t(work.nTokStart) + to));
            return !work.bStopped;
        });
}

// The offset of the next one-character separator from from on, len when
// there is none (or a break stopped the search).
std::int32_t CParser::NextSingleCharCut(SplitWork& work, std::int32_t from)
{
    const ScanTables& tables = Tables();
    for (std::int32_t chunk = from; chunk < work.nLen; chunk += kLongestRun)
    {
        if (chunk > from && BreakStops(work))
            return work.nLen;
        const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(work.nLen, chunk + kLongestRun));
        for (std::int32_t i = chunk; i < end; ++i)
            if (ClassOf(tables, work.pText[i]) & kTokSepHead)
                return i;
    }
    return work.nLen;
}

// Cuts the token at the first separator in table order that occurs in it at
// all (not at the leftmost occurrence), splits the text before it again by
// the separators after that one, records the separator and goes on after
// it; the same in every piece. The levels of that splitting are kept in the
// frames of the split tables, not on the stack: their number is at most the
// number of separators plus one.
void CParser::SplitByTable(SplitWork& work)
{
    const ScanTables& tables = Tables();
    std::fill(tables.pNext, tables.pNext + m_nTokSeps, -1); // nothing searched yet
    const auto pos = [&work](std::int32_t offset)
    { return ClampPos(std::int64_t(work.nTokStart) + offset); };
    SplitFrame* frames = tables.pFrames;
    std::int32_t depth = 0;
    frames[0] = SplitFrame{0, work.nLen, work.nTokPos, 0, -1, 0};
    while (depth >= 0 && !work.bStopped)
    {
        SplitFrame& frame = frames[depth];
        if (frame.nSep >= 0)
        {
            // The text before the separator is done: the separator, then
            // the rest of the piece.
            const std::int32_t next = frame.nSepAt + m_pTokSepLen[frame.nSep];
            frame.nSep = -1;
            EmitPiece(work, frame.nSepAt, next, pos(next));
            // Only the empty separator at the start consumes nothing: the
            // rest of the piece is dropped. No empty piece is recorded after
            // a separator that ends the piece.
            if (next == frame.nOff || next >= frame.nEnd)
            {
                --depth;
                continue;
            }
            frame.nOff = next;
        }
        std::int32_t at = -1;
        const std::int32_t sep = FindFirstTokSep(work, frame, at);
        if (sep < 0)
        {
            EmitPiece(work, frame.nOff, frame.nEnd, frame.nEndPos);
            --depth;
            continue;
        }
        frame.nSep = sep;
        frame.nSepAt = at;
        // Neither this separator nor any before it occurs in the text before it.
        if (at > frame.nOff)
            frames[++depth] = SplitFrame{frame.nOff, at, pos(at), sep + 1, -1, 0};
    }
}

// The first separator in table order from the frame's first on that occurs
// in what is left of its piece, and where (at); -1 when none does.
std::int32_t CParser::FindFirstTokSep(SplitWork& work, SplitFrame& frame, std::int32_t& at)
{
    for (std::int32_t sep = frame.nFirstSep; sep < m_nTokSeps && !work.bStopped; ++sep)
    {
        at = SearchTokSep(work, sep, frame.nOff, frame.nEnd);
        if (at >= 0)
            return sep;
    }
    return -1;
}

// The first occurrence of a separator in the token from off to end, through
// its remembered position: pNext[sep] is either where the separator was
// last found, or bounds a region known to hold no occurrence (a bound at or
// after off never fits before end, and one below off is stale). The search
// of every later piece of the same token starts from there, which keeps the
// whole split linear in the token's length times the number of separators.
// It reads the break flag every kLongestRun characters.
std::int32_t CParser::SearchTokSep(SplitWork& work, std::int32_t sep, std::int32_t off,
                                   std::int32_t end)
{
    const std::int32_t sepLen = m_pTokSepLen[sep];
    std::int32_t& next = Tables().pNext[sep];
    if (sepLen == 0)
        return off; // the empty separator occurs at the start of every piece
    if (next >= off)
        return std::int64_t(next) + sepLen <= end ? next : -1;
    std::int32_t found = -1;
    for (std::int32_t from = off; found < 0 && from < end; from += kLongestRun)
    {
        if (from > off && BreakStops(work))
            return -1;
        const std::int32_t to = ClampPos(std::min<std::int64_t>(
            end, std::int64_t(from) + kLongestRun + sepLen - 1));
        found = FindText(work.pText, from, to, m_ppTokSep[sep], sepLen);
    }
    next = found < 0 ? std::max(off, end - sepLen + 1) : found;
    return found;
}

// Whether a break that came while the token is split stops it now.
inline bool CParser::BreakStops(SplitWork& work)
{
    if (work.bWatchBreak && m_AsyncState.IsBreakSet())
    {
        work.bStopped = true;
        Tables().bSplitBroken = true;
    }
    return work.bStopped;
}

// Queues the piece from offset from to offset to of the token, ending at the
// position end, and records the queue when it is full. The break flag is
// read before every piece.
inline void CParser::EmitPiece(SplitWork& work, std::int32_t from, std::int32_t to,
                               std::int32_t end)
{
    if (!work.bBounded)
    {
        if (work.nPieces == kPieceBatch)
            FlushPieces(work);
        if (BreakStops(work))
            return;
    }
    work.aPieces[work.nPieces++] =
        TokenPiece{work.pText + from, to - from, ClampPos(std::int64_t(work.nTokStart) + from), end};
    work.nChars += static_cast<std::size_t>(to - from) + 1;
    work.nLastStart = from;
}

inline void CParser::FlushPieces(SplitWork& work)
{
    if (work.nPieces == 0)
        return;
    const std::int32_t count = work.nPieces;
    const std::size_t chars = work.nChars;
    work.nPieces = 0;
    work.nChars = 0;
    RecordPieces(work.aPieces, count, chars, work.pText + work.nLen);
}

// ---------------------------------------------------------------------------
// Recording

void CParser::AddToken(const char16_t* text)
{
    AddToken(text, KvLength(text));
}

// text holds length characters; it need not end with a zero there.
inline void CParser::AddToken(const char16_t* text, std::size_t length)
{
    // Where only tokens are recorded, most go into the room of the current
    // block as they are.
    if (RecordsTokensOnly() && m_Tokens.AddToCurrentBlock(text, length))
        return;
    const TokenPiece piece{text, static_cast<std::int32_t>(length), m_nTokStart, m_nPos};
    if (!StoreEachInRoom(1, length + 1, [&piece](auto put) { put(piece); }))
        RecordToken(text, length);
}

// The one place where pieces become recorded tokens, each with the span it
// holds. Pieces that all fit into the room of every array go there at once;
// otherwise piece by piece, and the first that cannot be recorded ends the
// recording: its failure passes on, and the line ends of the text from it
// to textEnd (the rest of its token) still count when lines are recorded.
void CParser::RecordPieces(const TokenPiece* pieces, std::int32_t count, std::size_t chars,
                           const char16_t* textEnd)
{
    if (StoreInRoom(pieces, count, chars))
        return;
    for (std::int32_t i = 0; i < count; ++i)
    {
        const TokenPiece& piece = pieces[i];
        m_nTokStart = piece.nStart;
        m_nPos = piece.nEnd;
        if (StoreInRoom(&piece, 1, static_cast<std::size_t>(piece.nLength) + 1))
            continue;
        try
        {
            RecordToken(piece.pText, static_cast<std::size_t>(piece.nLength));
        }
        catch (...)
        {
            // RecordToken has counted the piece's own line ends.
            const char16_t* rest = piece.pText + piece.nLength;
            if (m_bRecordLines && rest < textEnd)
                AddLines(rest, static_cast<std::size_t>(textEnd - rest));
            throw;
        }
    }
}

// Stores the pieces, of chars characters in all (a zero for each included),
// into the room that the token array (and the line and span arrays, where
// they are recorded) has without allocating; false, with nothing stored,
// when they do not all fit or comments are to be looked at. The busy
// stores of one piece (AddToken, StoreInRoomAsNoted, RecordOwnPiece) hand
// it to StoreEachInRoom themselves: each is then compiled inline where it
// stands, not shared out of line as this loop is.
inline bool CParser::StoreInRoom(const TokenPiece* pieces, std::int32_t count, std::size_t chars)
{
    return StoreEachInRoom(count, chars,
                           [pieces, count](auto put)
                           {
                               for (std::int32_t i = 0; i < count; ++i)
                                   put(pieces[i]);
                           });
}

// StoreInRoom for pieces that are made as they are stored: eachPiece(put)
// calls put(piece) for each of them in text order, count at most, of chars
// characters at most in all. Where only tokens are recorded, the spans that
// the pieces carry are never read. bMayEndLines false: the caller knows that
// no piece holds a line end, and the pieces are not searched for one.
template <typename EachPiece>
inline bool CParser::StoreEachInRoom(std::int32_t count, std::size_t chars, EachPiece eachPiece,
                                     bool bMayEndLines)
{
    if (!RecordsNoComments())
        return false;
    const bool bLines = m_bRecordLines != 0;
    const bool bSpans = m_bRecordSpans != 0;
    if (!m_Tokens.HasRoomFor(static_cast<std::size_t>(count), chars) ||
        (bLines && !m_aTokLines.HasRoomFor(count)) || (bSpans && !m_aTokSpans.HasRoomFor(count)))
        return false;
    if (!(bLines | bSpans))
    {
        TokenRoom room = OpenTokenRoom();
        eachPiece([&room](const TokenPiece& piece)
                  { room.Put(piece.pText, static_cast<std::size_t>(piece.nLength)); });
        CloseTokenRoom(room);
        return true;
    }
    eachPiece(
        [this, bLines, bSpans, bMayEndLines](const TokenPiece& piece)
        {
            const auto length = static_cast<std::size_t>(piece.nLength);
            if (bLines)
            {
                if (bMayEndLines)
                    AddLines(piece.pText, length);
                m_aTokLines.Add(static_cast<std::uint32_t>(m_nLine));
            }
            if (bSpans)
                m_aTokSpans.Add(TokenSpan{piece.nStart, piece.nEnd});
            m_Tokens.AddToRoom(piece.pText, length);
        });
    return true;
}

// The recording step's fast path, for the commonest tokens where only
// tokens are recorded (no comments, lines or spans): the pending token's
// pieces at the cuts the run loop noted, which need no span, straight into
// the room of the token array; false, with nothing stored, when it has too
// little. The run loop made for that case (ScanPlainTextAs<true>) takes it
// inline, as the other one takes StoreInRoomAsNoted.
inline bool CParser::StoreTokensInRoomAtNotedCuts()
{
    const ScanTables& tables = Tables();
    const std::int32_t len = m_nTokLen;
    const char16_t* const text = m_pTok;
    const std::int32_t nCuts = tables.nCuts;
    if (nCuts == 0 || len == 1)
    {
        // The commonest tokens of all: whole, or one character, which is
        // its own only piece whether or not it is a cut.
        if (!m_Tokens.HasRoomFor(1, static_cast<std::size_t>(len) + 1))
            return false;
        TokenRoom room = OpenTokenRoom();
        room.Put(text, static_cast<std::size_t>(len));
        CloseTokenRoom(room);
        return true;
    }
    // With separators of one character each, where they stand (no more
    // than kMaxCuts of them): at most a piece before each cut, the cut
    // itself and one after the last.
    const auto most = static_cast<std::size_t>(2 * nCuts + 1);
    if (nCuts > kMaxCuts || !m_Tokens.HasRoomFor(most, static_cast<std::size_t>(len) + most))
        return false;
    TokenRoom room = OpenTokenRoom();
    std::int32_t k = 0;
    std::int32_t lastStart = 0;
    ForEachPieceAtCuts(
        len, [&](std::int32_t) { return k < nCuts ? tables.aCuts[k++] : len; },
        [&](std::int32_t from, std::int32_t to, bool)
        {
            lastStart = from;
            room.Put(text + from, static_cast<std::size_t>(to - from));
            return true;
        });
    CloseTokenRoom(room);
    m_nTokStart = ClampPos(std::int64_t(m_nTokStart) + lastStart);
    return true;
}

// Whether no comment pairs exist. None is open then either: pairs are never
// removed, and only a pair opens a comment.
inline bool CParser::RecordsNoComments() const
{
    return m_aCommStart.GetSize() == 0;
}

// Whether the tokens are all that is recorded: no comments, lines or spans.
inline bool CParser::RecordsTokensOnly() const
{
    return RecordsNoComments() && !(m_bRecordLines | m_bRecordSpans);
}

inline void TokenRoom::Put(const char16_t* text, std::size_t length)
{
    CopyTokenChars(pFree, text, length);
    pFree[length] = 0;
    *pSlot++ = pFree;
    pFree += length + 1;
}

// The token array's room, to be filled through a TokenRoom; only where it
// is known to hold what goes in (HasRoomFor).
inline TokenRoom CParser::OpenTokenRoom()
{
    return TokenRoom{HeaderOf(m_Tokens.m_pTokens).pFree, m_Tokens.m_pTokens + m_Tokens.m_nSize};
}

// The token array takes over what went into its room.
inline void CParser::CloseTokenRoom(const TokenRoom& room)
{
    HeaderOf(m_Tokens.m_pTokens).pFree = room.pFree;
    m_Tokens.m_nSize = static_cast<int>(room.pSlot - m_Tokens.m_pTokens);
}

// Whether a comment takes the piece: a piece inside one, its end included,
// or the start of one. Such a piece is not recorded.
bool CParser::TakenByComment(const char16_t* text, std::size_t length)
{
    const std::int32_t comments = m_aCommStart.GetSize();
    if (!m_bInComment && comments == 0)
        return false;
    // The comparisons need the piece as a string of its own. A piece that
    // cannot be copied is dropped as an ordinary one would be: its line ends
    // still count.
    try
    {
        m_strTok.str().assign(text, length);
    }
    catch (...)
    {
        if (m_bRecordLines)
            AddLines(text, length);
        throw;
    }
    if (m_bInComment)
    {
        // A piece breaks a run of separator characters that the comment's
        // end is being matched against.
        Tables().nCommentEndMatched = 0;
        if (m_strCommEnd.CompareNoCase(m_strTok) == 0)
            m_bInComment = 0;
        if (m_bRecordLines)
            AddLines(text, length);
        return true;
    }
    for (std::int32_t i = 0; i < comments; ++i)
        if (m_aCommStart[i].CompareNoCase(m_strTok) == 0)
        {
            m_strCommEnd = m_aCommEnd[i];
            m_bInComment = 1;
            ScanTables& tables = Tables();
            tables.bCommentEndAtSeps = CommentEndIsSeparators();
            tables.nCommentEndMatched = 0;
            return true;
        }
    return false;
}

// One piece with all that it may involve: comments, and the arrays growing.
void CParser::RecordToken(const char16_t* text, std::size_t length)
{
    if (TakenByComment(text, length))
        return;
    if (!m_bRecordLines && !m_bRecordSpans)
    {
        m_Tokens.AddBlockToken(text, length);
        return;
    }
    // All or nothing: room in every array first, then the token goes into
    // all of them. Its line ends count either way.
    if (m_bRecordLines)
        AddLines(text, length);
    if (m_bRecordLines && !m_aTokLines.HasRoomFor(1))
        GrowRecording(m_aTokLines);
    if (m_bRecordSpans && !m_aTokSpans.HasRoomFor(1))
        GrowRecording(m_aTokSpans);
    char16_t* where = m_Tokens.ReserveBlockToken(length);
    if (m_bRecordLines)
        m_aTokLines.Add(static_cast<std::uint32_t>(m_nLine));
    if (m_bRecordSpans)
    {
        try
        {
            m_aTokSpans.Add(TokenSpan{m_nTokStart, m_nPos});
        }
        catch (...)
        {
            if (m_bRecordLines)
                m_aTokLines.RemoveAt(m_aTokLines.GetUpperBound());
            throw;
        }
    }
    m_Tokens.AddReserved(where, text, length);
}

void CParser::AddLines(const char16_t* text, std::size_t length)
{
    m_nLine = ClampPos(std::int64_t(m_nLine) + CountLineEnds(text, length));
}

// ---------------------------------------------------------------------------
// The token buffer and the trace file

void CParser::GrowTok()
{
    if (!m_pTok)
    {
        m_pTok = NewTokBuffer(kTokGrowBy);
        m_pTok[0] = 0;
        m_nTokLen = 0;
        m_nTokMax = kTokGrowBy;
        BuildCharClasses();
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
    char16_t* grown = NewTokBuffer(static_cast<std::size_t>(newMax));
    TablesOf(grown) = Tables();
    std::memcpy(grown, m_pTok, static_cast<std::size_t>(m_nTokMax) * sizeof(char16_t));
    DeleteTokBuffer(m_pTok);
    m_pTok = grown;
    m_nTokMax = newMax;
}

void CParser::OpenTraceFile(CString name)
{
    name += u".prs";
    // Tracing is optional: a file that cannot be opened stays closed.
    m_TraceFile.Open(name, CFile::modeWrite | CFile::modeCreate);
}

} // namespace kvparser
