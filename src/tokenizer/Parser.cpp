#include "Parser.h"

#include "records/TokenBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace kvparser
{

namespace
{
constexpr std::int32_t kTokGrowBy = 1024;
constexpr std::size_t kFileBlock = 100;
// The most characters of a token that the run loop takes between two reads
// of the break flag.
constexpr std::int64_t kLongestRun = 4096;

// Classes of the characters below 256, kept in front of the token buffer
// and rebuilt by every setter of a scanner character and by InitParse, so
// that the scanner decides most characters with one load. Characters from
// 256 on share one more entry, which says whether any of them is a scanner
// character or starts a token separator; they are then compared one by one,
// and those above every such character not at all.
enum : std::uint8_t
{
    kSepChar = 1,
    kCloserChar = 2,
    kDelimiterChar = 4,
    kEscapeChar = 8,
    kTokSepHead = 16, // the first character of a token separator
    kZeroChar = 32,   // the character 0, which ends a token's text
    kRareChar = 64,   // (the shared entry) compare the character one by one
};
constexpr unsigned kClassed = 256;

// Where a plain token that the run loop took holds a token separator of one
// character, as offsets into the token buffer, so that storing the token
// needs no second pass over it; more than this many and the store searches
// the token again.
constexpr std::int32_t kMaxCuts = 16;

struct CharClasses
{
    std::uint8_t aClass[kClassed + 1]; // the last entry for every character from 256 up
    // The classes of the 256 bytes of a file, each taken as its character,
    // token separator heads included and nothing left to compare.
    std::uint8_t aByteClass[256];
    char16_t cHighestSep; // the highest separator character, 0 for none
    char16_t cHighest;    // the highest scanner character or token separator head of any kind
    // The cuts describe the pending token while nCutsLen is its length: the
    // run loop sets it, and every other change of the buffer clears it.
    std::int32_t nCutsLen; // -1: no cuts known
    std::int32_t nCuts;    // kMaxCuts + 1: more than aCuts holds, or a longer separator may occur
    std::int32_t aCuts[kMaxCuts];
};
// The buffer's characters follow the table at a suitable alignment.
constexpr std::size_t kClassBytes = (sizeof(CharClasses) + 15) / 16 * 16;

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

CharClasses& ClassesOf(char16_t* tok)
{
    return *reinterpret_cast<CharClasses*>(reinterpret_cast<char*>(tok) - kClassBytes);
}

char16_t* NewTokBuffer(std::size_t chars)
{
    char* raw = static_cast<char*>(::operator new[](kClassBytes + chars * sizeof(char16_t)));
    (new (raw) CharClasses())->nCutsLen = -1;
    return reinterpret_cast<char16_t*>(raw + kClassBytes);
}

// The class of a unit of input as the run loop looks it up: a wide
// character from 256 up gets the shared entry, a byte its own.
inline unsigned ClassOfUnit(const CharClasses& classes, char16_t c)
{
    return classes.aClass[c < kClassed ? c : kClassed];
}

inline unsigned ClassOfUnit(const CharClasses& classes, char c)
{
    return classes.aByteClass[static_cast<unsigned char>(c)];
}

void DeleteTokBuffer(char16_t* tok)
{
    if (tok)
        ::operator delete[](&ClassesOf(tok));
}

// One level of the split of a token at its token separators, an offset range
// of it: the text before the separator found in a piece is split again, by
// the separators after that one in the table, before the separator itself
// and the rest of the piece are recorded.
struct SplitFrame
{
    std::int32_t nOff;      // start of what is left of the piece
    std::int32_t nEnd;      // end of the piece
    std::int32_t nEndPos;   // position recorded as the end of its last part
    std::int32_t nFirstSep; // separators before this one cannot occur in it
    std::int32_t nSep;      // found separator waiting for the text before it, or -1
    std::int32_t nSepAt;    // where that separator stands
};

// What the splitter needs per parse, built by InitParse in one allocation
// with the table of separator lengths, which follows it.
struct SplitTables
{
    std::uint64_t aHeads[2]; // first characters of the separators, low seven bits
    bool bEmptySep;          // an empty separator occurs in every text
    bool bFewSingleChars;    // a few separators, each of one character
    std::int32_t* pNext;     // per separator: see FindTokSep
    SplitFrame* pFrames;     // one more than there are separators
};

// Up to this many separators of one character each, a token is split by a
// single pass over it (SplitAtSingleChars).
constexpr std::int32_t kFewSeparators = 16;

SplitTables& TablesOf(std::int32_t* sepLen)
{
    return *reinterpret_cast<SplitTables*>(reinterpret_cast<char*>(sepLen) - sizeof(SplitTables));
}

// Lengths, remembered positions and frames for count separators.
std::int32_t* NewSplitTables(std::int32_t count)
{
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t bytes =
        sizeof(SplitTables) + 2 * n * sizeof(std::int32_t) + (n + 1) * sizeof(SplitFrame);
    char* raw = static_cast<char*>(::operator new[](bytes));
    auto* lengths = reinterpret_cast<std::int32_t*>(raw + sizeof(SplitTables));
    auto* next = lengths + n;
    new (raw) SplitTables{{0, 0}, false, false, next, reinterpret_cast<SplitFrame*>(next + n)};
    return lengths;
}

void DeleteSplitTables(std::int32_t* sepLen)
{
    if (sepLen)
        ::operator delete[](&TablesOf(sepLen));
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

// The first occurrence of a separator in text from off to end, through its
// remembered position in the token: next is either where the separator was
// last found, or bounds a region known to hold no occurrence (a bound at or
// after off never fits before end, and one below off is stale). The search
// of every later piece of the same token starts from there, which keeps the
// whole split linear in the token's length times the number of separators.
inline std::int32_t FindTokSep(const char16_t* sep, std::int32_t sepLen, const char16_t* text,
                               std::int32_t off, std::int32_t end, std::int32_t& next)
{
    if (sepLen == 0)
        return off; // the empty separator occurs at the start of every piece
    if (next >= off)
        return std::int64_t(next) + sepLen <= end ? next : -1;
    const std::int32_t found = FindText(text, off, end, sep, sepLen);
    next = found < 0 ? std::max(off, end - sepLen + 1) : found;
    return found;
}

// The one copy of a text this source makes: length characters and a zero.
char16_t* CopyOf(const char16_t* text, std::size_t length)
{
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}

std::int32_t CountLineEnds(const char16_t* text, std::size_t length)
{
    return static_cast<std::int32_t>(std::count(text, text + length, u'\n'));
}

// Calls piece(from, to, bLast) for each piece of a token of len characters
// cut at one-character separators standing at the ascending offsets cuts:
// the text before a cut (when there is any), the cut itself, and the text
// after the last cut, which alone is the last piece.
template <typename Piece>
inline void ForEachPiece(std::int32_t len, const std::int32_t* cuts, std::int32_t nCuts,
                         Piece piece)
{
    std::int32_t off = 0;
    for (std::int32_t k = 0; k < nCuts; ++k)
    {
        const std::int32_t i = cuts[k];
        if (i > off)
            piece(off, i, false);
        piece(i, i + 1, false);
        off = i + 1;
    }
    if (off < len)
        piece(off, len, true);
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
        DeleteTokBuffer(m_pTok);
        delete[] m_pSeps;
        throw;
    }
}

CParser::~CParser()
{
    delete[] m_pSeps;
    DeleteTokBuffer(m_pTok);
    ReleaseLookupTables();
}

void CParser::SetSeps(const char16_t* seps)
{
    if (!seps)
        return;
    char16_t* copy = CopyOf(seps, KvLength(seps));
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
    // The tables hold their own copies, so that they keep answering after
    // RemoveTokSep; m_nTokSeps counts only entries already filled, so an
    // allocation failure leaves tables that can still be released.
    const std::int32_t count = m_aTokSeps.GetSize();
    if (count > 0)
    {
        m_ppTokSep = new char16_t*[static_cast<std::size_t>(count)];
        try
        {
            m_pTokSepLen = NewSplitTables(count);
        }
        catch (...)
        {
            delete[] m_ppTokSep;
            m_ppTokSep = nullptr;
            throw;
        }
        SplitTables& tables = TablesOf(m_pTokSepLen);
        tables.bFewSingleChars = count <= kFewSeparators;
        for (std::int32_t i = 0; i < count; ++i)
        {
            const CString& sep = m_aTokSeps[i];
            m_ppTokSep[i] = CopyOf(sep.GetString(), static_cast<std::size_t>(sep.GetLength()));
            m_pTokSepLen[i] = sep.GetLength();
            m_nTokSeps = i + 1;
            // The first characters of the separators, by their low seven
            // bits: a text none of whose characters hits the mask holds none.
            if (sep.GetLength() != 1)
                tables.bFewSingleChars = false;
            if (sep.GetLength() == 0)
                tables.bEmptySep = true;
            else
            {
                const unsigned head = m_ppTokSep[i][0] & 127u;
                tables.aHeads[head >> 6] |= std::uint64_t(1) << (head & 63u);
            }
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

    EmptyTokBuffer();
}

void CParser::ReleaseLookupTables()
{
    for (std::int32_t i = 0; i < m_nTokSeps; ++i)
        delete[] m_ppTokSep[i];
    delete[] m_ppTokSep;
    DeleteSplitTables(m_pTokSepLen);
    m_ppTokSep = nullptr;
    m_pTokSepLen = nullptr;
    m_nTokSeps = 0;
}

void CParser::BuildCharClasses()
{
    // Before the first GrowTok there is no table yet; it builds one.
    if (!m_pTok)
        return;
    CharClasses& classes = ClassesOf(m_pTok);
    std::memset(classes.aClass, 0, sizeof(classes.aClass));
    char16_t highestSep = 0;
    if (m_pSeps)
        for (const char16_t* s = m_pSeps; *s; ++s)
        {
            highestSep = std::max(highestSep, *s);
            if (*s < kClassed)
                classes.aClass[*s] |= kSepChar;
        }
    const auto mark = [&classes](char16_t c, std::uint8_t kind)
    {
        if (c < kClassed)
            classes.aClass[c] |= kind;
    };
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
    classes.aClass[0] |= kZeroChar;
    classes.cHighestSep = highestSep;
    classes.cHighest = std::max({highestSep, m_cCloser, m_cStrDelimiter, m_cSpecial, highestHead});
    classes.aClass[kClassed] = classes.cHighest >= kClassed ? kRareChar : 0;
    for (unsigned byte = 0; byte < 256; ++byte)
    {
        const char16_t c = Widen(static_cast<char>(byte));
        classes.aByteClass[byte] =
            static_cast<std::uint8_t>(c < kClassed ? classes.aClass[c] : RareScanClassOf(c));
    }
}

inline unsigned CParser::ClassOf(char16_t c) const
{
    const CharClasses& classes = ClassesOf(m_pTok);
    if (c < kClassed)
        return classes.aClass[c];
    return c > classes.cHighest ? 0 : RareClassOf(c);
}

// A character from 256 up to the highest scanner character.
unsigned CParser::RareClassOf(char16_t c) const
{
    unsigned kind = 0;
    if (c == m_cCloser)
        kind |= kCloserChar;
    if (c == m_cStrDelimiter)
        kind |= kDelimiterChar;
    if (c == m_cSpecial)
        kind |= kEscapeChar;
    if (c <= ClassesOf(m_pTok).cHighestSep && IsSeparatorChar(c))
        kind |= kSepChar;
    return kind;
}

// The classes of a character from 256 on, token separator heads included.
unsigned CParser::RareScanClassOf(char16_t c) const
{
    if (c > ClassesOf(m_pTok).cHighest)
        return 0;
    unsigned kind = RareClassOf(c);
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

void CParser::AppendChar(char16_t c)
{
    // Growing before the store keeps the buffer terminated even when the
    // growth fails; the character is then lost.
    if (m_nTokLen + 1 >= m_nTokMax)
        GrowTok();
    ClassesOf(m_pTok).nCutsLen = -1;
    m_pTok[m_nTokLen] = c;
    ++m_nTokLen;
    m_pTok[m_nTokLen] = 0;
}

void CParser::EmptyTokBuffer()
{
    ClassesOf(m_pTok).nCutsLen = -1;
    m_pTok[0] = 0;
    m_nTokLen = 0;
}

void CParser::FlushToken()
{
    if (!m_bInToken)
        return;
    // The token is split from the buffer itself. Emptied on every way out,
    // so that a token whose storing failed is dropped, not joined to the
    // next one.
    const auto emptier = AtExit([this] { EmptyTokBuffer(); });
    if (ClassesOf(m_pTok).nCutsLen == m_nTokLen)
        StoreScannedToken();
    else
        StoreTok(m_pTok);
}

// StoreTok for a token of m_nTokLen characters, none of them zero, that the
// run loop took whole, with the cuts it noted on the way.
void CParser::StoreScannedToken()
{
    m_bInToken = 0;
    const CharClasses& classes = ClassesOf(m_pTok);
    if (m_nTokSeps == 0 || (classes.nCuts == 0 && !TablesOf(m_pTokSepLen).bEmptySep))
        AddToken(m_pTok, static_cast<std::size_t>(m_nTokLen));
    else if (classes.nCuts <= kMaxCuts && TablesOf(m_pTokSepLen).bFewSingleChars)
        CutAtSingleChars(m_pTok, m_nTokLen, classes.aCuts, classes.nCuts);
    else
        SplitToken(m_pTok, m_nTokLen);
}

void CParser::CloseDelimited()
{
    const auto emptier = AtExit([this] { EmptyTokBuffer(); });
    AddToken(m_pTok);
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
        m_bEscape = 1;
    else
        AppendChar(c);
}

bool CParser::ParseCar(char16_t c)
{
    return ScanChar(c);
}

inline bool CParser::ScanChar(char16_t c)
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
    const unsigned kind = ClassOf(c);
    // Tested before the string delimiter, so that the closer wins when both
    // are the same character.
    if ((kind & kCloserChar) && !m_bInString && !m_bInComment)
    {
        // Closer text opens even when the token before it cannot be stored.
        try
        {
            FlushToken();
        }
        catch (...)
        {
            OpenDelimited(c, m_bInCloser);
            throw;
        }
        OpenDelimited(c, m_bInCloser);
        return true;
    }
    if (m_bInString)
    {
        ScanDelimited(c, m_cStrDelimiter, m_bInString);
        return true;
    }
    if ((kind & kDelimiterChar) && !m_bInComment)
    {
        try
        {
            FlushToken();
        }
        catch (...)
        {
            if (!m_bInComment)
                OpenDelimited(c, m_bInString);
            throw;
        }
        // The flushed token may have opened a comment: then the delimiter is
        // an ordinary character of it.
        if (!m_bInComment)
        {
            OpenDelimited(c, m_bInString);
            return true;
        }
    }
    if (kind & kSepChar)
    {
        // The line end counts even when the token before it cannot be stored.
        try
        {
            FlushToken();
        }
        catch (...)
        {
            CountSeparatorLineEnd(c);
            throw;
        }
        CountSeparatorLineEnd(c);
        return true;
    }
    if (!m_bInToken)
        m_nTokStart = m_nPos;
    m_bInToken = 1;
    AppendChar(c);
    return true;
}

// Opens closer text (bInside is m_bInCloser) or a string (m_bInString) at c.
void CParser::OpenDelimited(char16_t c, int& bInside)
{
    m_nTokStart = m_nPos;
    m_bInCloser = 0;
    m_bInString = 0;
    m_bEscape = 0;
    bInside = 1;
    AppendChar(c); // the buffer is empty here, so nothing grows
}

void CParser::CountSeparatorLineEnd(char16_t c)
{
    if (c == u'\n' && m_nLine < INT32_MAX)
        ++m_nLine;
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
    // A parse that stopped before the end of its text (the break flag or the
    // position limit) is false even when the host has cleared the flag again
    // by now: what was cut is not the whole input.
    const bool stoppedEarly = !ParseChars(text, count);
    CloseParse();
    return !stoppedEarly && !m_AsyncState.Break();
}

bool CParser::Parse(CFile& file)
{
    InitParse();
    bool stoppedEarly = false;
    // One more for the zero after the bytes read, which the run loop stops at.
    char buffer[kFileBlock + 1];
    for (;;)
    {
        unsigned count = file.Read(buffer, kFileBlock);
        if (count == 0)
            break;
        if (m_AsyncState.Break())
        {
            stoppedEarly = true;
            break;
        }
        if (count > kFileBlock)
            count = kFileBlock; // a file object must not report more than it was asked for
        // The scanner takes the bytes as they are read (see Widen).
        buffer[count] = 0;
        // Stopped inside the block (the break flag or the position limit):
        // reading on would glue later text to what was cut before the stop,
        // even if the host clears the flag meanwhile.
        if (!ParseChars(buffer, count))
        {
            stoppedEarly = true;
            break;
        }
    }
    CloseParse();
    return !stoppedEarly && !m_AsyncState.Break();
}

template <typename Unit> bool CParser::ParseChars(const Unit* chars, std::size_t count)
{
    std::size_t i = 0;
    while (i < count)
    {
        // Most characters are taken in runs by the state they meet: plain
        // text, or the inside of closer text or a string; the rest, and
        // whatever a run stops at, one at a time.
        if (!m_bEscape)
        {
            if (m_bInCloser)
                i += AppendRun(chars + i, count - i, kCloserChar | kEscapeChar);
            else if (m_bInString)
                i += AppendRun(chars + i, count - i, kDelimiterChar | kEscapeChar);
            else
                i += ScanPlainText(chars + i, count - i);
            if (i == count)
                break;
        }
        if (!ScanChar(Widen(chars[i])))
            return false;
        ++i;
    }
    return true;
}

// Plain text outside closer text and strings: the characters of tokens and
// the separator characters between them, taken as ScanChar takes them. Stops
// before any other character (while a comment is skipped, closer and
// delimiter are ordinary), at a break, before the position limit and before
// the token buffer would have to grow; ScanChar deals with all of those.
// Nothing but another thread can set the break flag while the run lasts, so
// it is read before every token and separator character and at least every
// kLongestRun characters of a token, not before each of them. The unit at
// chars[count] is a zero, which ends a token's run by its class, so a run
// that has room for the rest of the input counts nothing.
template <typename Unit>
inline std::size_t CParser::ScanPlainText(const Unit* chars, std::size_t count)
{
    const std::atomic<bool>* pBreak = m_AsyncState.BreakFlag();
    CharClasses& classes = ClassesOf(m_pTok);
    // With separators of one character each, the run notes where they
    // stand; with others, that one may occur.
    const bool bNoteCuts = m_nTokSeps > 0 && TablesOf(m_pTokSepLen).bFewSingleChars;
    // A token whose cuts are known goes straight to the token array when
    // nothing else is recorded and no empty separator splits every token.
    const bool bSplitsAsCut = m_nTokSeps == 0 || !TablesOf(m_pTokSepLen).bEmptySep;
    const bool bStoreCut = RecordsTokensOnly() && bSplitsAsCut;
    // With lines or spans recorded, the same with a line and a span per piece.
    const bool bStoreCutRecorded = !bStoreCut && RecordsNoComments() && bSplitsAsCut;
    // The state lives in locals while the run lasts, and in the members
    // again around each token that is stored.
    std::int32_t pos = m_nPos;
    std::int32_t len = m_nTokLen;
    bool bInToken = m_bInToken != 0;
    // The cuts of a pending token are known when the run loop took all of it.
    bool bCutsKnown = bInToken && classes.nCutsLen == len;
    char16_t* const out = m_pTok;
    const std::int32_t lenLimit = m_nTokMax - 1;
    // The characters up to the position limit; pos - m_nPos is always taken.
    const std::size_t limit = static_cast<std::size_t>(
        std::min<std::int64_t>(std::int64_t(count), std::int64_t(INT32_MAX) - m_nPos));
    const auto stopOf = [this]
    {
        return (m_bInComment ? kSepChar : kSepChar | kCloserChar | kDelimiterChar) | kZeroChar |
               kTokSepHead | kRareChar;
    };
    unsigned stop = stopOf();
    // No bound can cut a run short before the end of the input: a token
    // grows by at most what the call takes.
    const bool bRoomForAll = limit == count && count <= static_cast<std::size_t>(kLongestRun) &&
                             static_cast<std::size_t>(lenLimit - len) >= count;
    const auto noteCut = [&classes, bNoteCuts](std::int32_t at)
    {
        if (bNoteCuts && classes.nCuts < kMaxCuts)
            classes.aCuts[classes.nCuts++] = at;
        else
            classes.nCuts = kMaxCuts + 1;
    };
    std::size_t taken = 0;
    // A separator character: it ends the pending token and is dropped.
    const auto takeSeparator = [&](char16_t c)
    {
        ++pos;
        ++taken;
        if (bInToken)
        {
            const bool bStored =
                bCutsKnown && (bStoreCut ? StoreCutToken(len)
                                         : bStoreCutRecorded && StoreCutTokenRecorded(len, pos));
            if (!bStored)
            {
                out[len] = 0;
                m_nPos = pos;
                m_nTokLen = len;
                m_bInToken = 1;
                classes.nCutsLen = bCutsKnown ? len : -1;
                try
                {
                    FlushToken();
                }
                catch (...)
                {
                    CountSeparatorLineEnd(c);
                    throw;
                }
                stop = stopOf();
            }
            len = 0;
            bInToken = false;
            bCutsKnown = false;
        }
        CountSeparatorLineEnd(c);
    };
    while (taken < count)
    {
        if (pBreak->load(std::memory_order_relaxed) || pos == INT32_MAX)
            break;
        Unit unit = chars[taken];
        unsigned kind = ClassOfUnit(classes, unit);
        if (kind & kRareChar)
            kind = RareScanClassOf(Widen(unit));
        kind &= stop;
        if (kind & (kCloserChar | kDelimiterChar))
            break;
        if (kind & kSepChar)
        {
            takeSeparator(Widen(unit));
            continue;
        }
        // A zero would end the token's text early: ScanChar takes it.
        if (kind & kZeroChar)
            break;
        // Up to the end of the input, unless a bound may come first.
        std::size_t room = count - taken;
        if (!bRoomForAll)
        {
            room = std::min({limit - taken, static_cast<std::size_t>(lenLimit - len),
                             static_cast<std::size_t>(kLongestRun)});
            if (room == 0)
                break;
        }
        if (!bInToken)
        {
            m_nTokStart = pos + 1;
            bInToken = true;
            bCutsKnown = true;
            classes.nCuts = 0;
        }
        // This character and those after it that go on with the token.
        const Unit* const src = chars + taken;
        char16_t* const dst = out + len;
        const unsigned runStop = stop & ~unsigned(kTokSepHead);
        std::size_t i = 0;
        if (bRoomForAll)
            for (;;)
            {
                if (kind & kTokSepHead)
                    noteCut(len + static_cast<std::int32_t>(i));
                dst[i] = Widen(unit);
                unit = src[++i];
                kind = ClassOfUnit(classes, unit);
                if (kind & runStop)
                    break;
            }
        else
            for (;;)
            {
                if (kind & kTokSepHead)
                    noteCut(len + static_cast<std::int32_t>(i));
                dst[i] = Widen(unit);
                if (++i == room)
                    break;
                unit = src[i];
                kind = ClassOfUnit(classes, unit);
                if (kind & runStop)
                    break;
            }
        const std::int32_t took = static_cast<std::int32_t>(i);
        len += took;
        pos += took;
        taken += static_cast<std::size_t>(took);
        // Most tokens end at a separator character, which the loop has just
        // looked at (at the end of the room, kind is still that of a
        // character of the token).
        if ((kind & ~unsigned(kTokSepHead)) == kSepChar)
            takeSeparator(Widen(unit));
    }
    m_nPos = pos;
    m_nTokLen = len;
    m_bInToken = bInToken ? 1 : 0;
    out[len] = 0;
    classes.nCutsLen = bInToken && bCutsKnown ? len : -1;
    return taken;
}

// Appends the leading characters of chars that are none of the kinds in
// stop, as ScanChar would. A run ends before the position limit and before
// the token buffer would have to grow; ScanChar deals with both.
template <typename Unit>
inline std::size_t CParser::AppendRun(const Unit* chars, std::size_t count, unsigned stop)
{
    const std::int64_t left =
        std::min(std::int64_t(INT32_MAX) - m_nPos, std::int64_t(m_nTokMax) - 1 - m_nTokLen);
    if (left <= 0)
        return 0;
    const std::size_t room = std::min(static_cast<std::size_t>(left), count);
    const std::atomic<bool>* pBreak = m_AsyncState.BreakFlag();
    const CharClasses& classes = ClassesOf(m_pTok);
    const std::uint8_t* table = classes.aClass;
    const char16_t highest = classes.cHighest;
    char16_t* out = m_pTok + m_nTokLen;
    std::size_t taken = 0;
    for (; taken < room; ++taken)
    {
        if (pBreak->load(std::memory_order_relaxed))
            break;
        const char16_t c = Widen(chars[taken]);
        if (c < kClassed ? (table[c] & stop) != 0 : c <= highest && (RareClassOf(c) & stop) != 0)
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
    ClassesOf(grown) = ClassesOf(m_pTok);
    std::memcpy(grown, m_pTok, static_cast<std::size_t>(m_nTokMax) * sizeof(char16_t));
    DeleteTokBuffer(m_pTok);
    m_pTok = grown;
    m_nTokMax = newMax;
}

// Whether some character of text can start a token separator, and the
// length of text (up to its zero), in one pass.
inline bool CParser::MayHoldTokSep(const char16_t* text, std::int32_t& length) const
{
    const SplitTables& tables = TablesOf(m_pTokSepLen);
    std::uint64_t hit = 0;
    const char16_t* p = text;
    for (; *p; ++p)
        hit |= tables.aHeads[(*p >> 6) & 1u] >> (*p & 63u);
    length = static_cast<std::int32_t>(p - text);
    return tables.bEmptySep || (hit & 1u) != 0;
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
    SplitToken(text, len);
}

// Cuts the token at the first separator in table order that occurs in it at
// all (not at the leftmost occurrence), splits the text before it again by
// the separators after that one, records the separator and goes on after
// it; the same in every piece. The pieces reach AddToken in text order. The
// levels of that splitting are kept in the frames of the split tables, not
// on the stack: their number is at most the number of separators plus one.
void CParser::SplitToken(const char16_t* text, std::int32_t len)
{
    const SplitTables& tables = TablesOf(m_pTokSepLen);
    if (len == 1 && !tables.bEmptySep)
    {
        // A single character is either a separator of its own or no piece
        // of one: the commonest case, with nothing to set up.
        for (std::int32_t sep = 0; sep < m_nTokSeps; ++sep)
            if (m_pTokSepLen[sep] == 1 && m_ppTokSep[sep][0] == text[0])
            {
                const std::int32_t tokPos = m_nPos;
                const auto keeper = AtExit([this, tokPos] { m_nPos = tokPos; });
                m_nPos = ClampPos(std::int64_t(m_nTokStart) + 1);
                AddToken(m_ppTokSep[sep], 1);
                return;
            }
        AddToken(text, 1);
        return;
    }
    if (tables.bFewSingleChars)
    {
        SplitAtSingleChars(text, len);
        return;
    }
    std::fill(tables.pNext, tables.pNext + m_nTokSeps, -1); // nothing searched yet
    const std::int32_t tokStart = m_nTokStart;
    const std::int32_t tokPos = m_nPos;
    // The scanner goes on from the position it had, whatever happens here.
    const auto keeper = AtExit([this, tokPos] { m_nPos = tokPos; });

    std::exception_ptr failure;
    SplitFrame* frames = tables.pFrames;
    std::int32_t depth = 0;
    frames[0] = SplitFrame{0, len, tokPos, 0, -1, 0};
    while (depth >= 0)
    {
        SplitFrame& frame = frames[depth];
        if (frame.nSep >= 0)
        {
            // The text before the separator is done: the separator, then
            // the rest of the piece.
            const std::int32_t sep = frame.nSep;
            const std::int32_t sepLen = m_pTokSepLen[sep];
            frame.nSep = -1;
            AddPiece(m_ppTokSep[sep], sepLen, ClampPos(std::int64_t(tokStart) + frame.nSepAt),
                     ClampPos(std::int64_t(tokStart) + frame.nSepAt + sepLen), failure);
            const std::int32_t next = frame.nSepAt + sepLen;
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

        std::int32_t sep = frame.nFirstSep;
        std::int32_t at = -1;
        for (; sep < m_nTokSeps; ++sep)
        {
            at = FindTokSep(m_ppTokSep[sep], m_pTokSepLen[sep], text, frame.nOff, frame.nEnd,
                            tables.pNext[sep]);
            if (at >= 0)
                break;
        }
        if (sep == m_nTokSeps)
        {
            AddPiece(text + frame.nOff, frame.nEnd - frame.nOff,
                     ClampPos(std::int64_t(tokStart) + frame.nOff), frame.nEndPos, failure);
            --depth;
            continue;
        }
        frame.nSep = sep;
        frame.nSepAt = at;
        if (at > frame.nOff)
        {
            // Neither this separator nor any before it occurs in the text
            // before it.
            frames[depth + 1] =
                SplitFrame{frame.nOff, at, ClampPos(std::int64_t(tokStart) + at), sep + 1, -1, 0};
            ++depth;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// When every separator is one character, each occurrence of one is cut,
// whatever the table order: the separator chosen first in a piece occurs
// nowhere before it in table order, so the text before it, split by the
// separators after it, is cut at every other occurrence as well. One pass
// then gives the pieces the frames of SplitToken would give, with the same
// spans: a piece ends where the separator after it begins, the last one
// where the scanner stands.
void CParser::SplitAtSingleChars(const char16_t* text, std::int32_t len)
{
    const SplitTables& tables = TablesOf(m_pTokSepLen);
    const std::int32_t tokStart = m_nTokStart;
    const std::int32_t tokPos = m_nPos;
    const auto keeper = AtExit([this, tokPos] { m_nPos = tokPos; });
    const auto at = [tokStart](std::int32_t offset)
    { return ClampPos(std::int64_t(tokStart) + offset); };

    std::exception_ptr failure;
    std::int32_t off = 0;
    for (std::int32_t i = 0; i < len; ++i)
    {
        const unsigned head = text[i] & 127u;
        if (((tables.aHeads[head >> 6] >> (head & 63u)) & 1u) == 0)
            continue;
        std::int32_t sep = 0;
        while (sep < m_nTokSeps && m_ppTokSep[sep][0] != text[i])
            ++sep;
        if (sep == m_nTokSeps)
            continue;
        if (i > off)
            AddPiece(text + off, i - off, at(off), at(i), failure);
        AddPiece(m_ppTokSep[sep], 1, at(i), at(i + 1), failure);
        off = i + 1;
    }
    if (off < len)
        AddPiece(text + off, len - off, at(off), tokPos, failure);
    if (failure)
        std::rethrow_exception(failure);
}

// Stores the pending token of len characters at its known cuts (none, or
// one-character separators) straight into the room of the token array, as
// CutAtSingleChars would store it; false, with nothing stored, when they do
// not all fit or there are too many cuts.
inline bool CParser::StoreCutToken(std::int32_t len)
{
    const CharClasses& classes = ClassesOf(m_pTok);
    const std::int32_t nCuts = classes.nCuts;
    if (nCuts > kMaxCuts)
        return false;
    // At most a piece before each cut, the cut and one piece after the last.
    const std::size_t pieces = 2 * static_cast<std::size_t>(nCuts) + 1;
    if (!m_Tokens.HasRoomFor(pieces, static_cast<std::size_t>(len) + pieces))
        return false;
    const char16_t* const text = m_pTok;
    // AddToRoom for every piece, with the free character and the next slot
    // kept in locals until the last piece is in. The loop is its own, not
    // ForEachPiece's, so that the copy of a cut has a length known when it
    // is compiled (4 % fewer instructions for the whole cut).
    SlotHeader& header = HeaderOf(m_Tokens.m_pTokens);
    char16_t* free = header.pFree;
    char16_t** const firstSlot = m_Tokens.m_pTokens + m_Tokens.m_nSize;
    char16_t** slot = firstSlot;
    const auto put = [&free, &slot](const char16_t* piece, std::size_t length)
    {
        CopyTokenChars(free, piece, length);
        free[length] = 0;
        *slot++ = free;
        free += length + 1;
    };
    std::int32_t off = 0;
    std::int32_t lastStart = 0;
    for (std::int32_t k = 0; k < nCuts; ++k)
    {
        const std::int32_t i = classes.aCuts[k];
        if (i > off)
            put(text + off, static_cast<std::size_t>(i - off));
        put(text + i, 1);
        lastStart = i;
        off = i + 1;
    }
    if (off < len)
    {
        put(text + off, static_cast<std::size_t>(len - off));
        lastStart = off;
    }
    header.pFree = free;
    m_Tokens.m_nSize += static_cast<int>(slot - firstSlot);
    // Where the split leaves it: at the start of the last piece.
    m_nTokStart = ClampPos(std::int64_t(m_nTokStart) + lastStart);
    return true;
}

// StoreCutToken where lines or spans are recorded too, as CutAtSingleChars
// records them: every piece gets the line and the span it would get there.
// False, with nothing stored, when a line end in the token would move the
// line from piece to piece, or when some array has no room for all pieces.
inline bool CParser::StoreCutTokenRecorded(std::int32_t len, std::int32_t pos)
{
    const CharClasses& classes = ClassesOf(m_pTok);
    const std::int32_t nCuts = classes.nCuts;
    if (nCuts > kMaxCuts)
        return false;
    const std::int32_t pieces = 2 * nCuts + 1;
    const char16_t* const text = m_pTok;
    if (!m_Tokens.HasRoomFor(static_cast<std::size_t>(pieces),
                             static_cast<std::size_t>(len) + static_cast<std::size_t>(pieces)) ||
        (m_bRecordLines &&
         (!m_aTokLines.HasRoomFor(pieces) || std::find(text, text + len, u'\n') != text + len)) ||
        (m_bRecordSpans && !m_aTokSpans.HasRoomFor(pieces)))
        return false;
    const std::int32_t tokStart = m_nTokStart;
    const auto at = [tokStart](std::int32_t offset)
    { return ClampPos(std::int64_t(tokStart) + offset); };
    const auto line = static_cast<std::uint32_t>(m_nLine);
    std::int32_t lastStart = 0;
    // The last piece ends where the scanner stands.
    ForEachPiece(len, classes.aCuts, nCuts,
                 [&](std::int32_t from, std::int32_t to, bool bLast)
                 {
                     lastStart = from;
                     if (m_bRecordLines)
                         m_aTokLines.Add(line);
                     if (m_bRecordSpans)
                         m_aTokSpans.Add(TokenSpan{at(from), bLast ? pos : at(to)});
                     m_Tokens.AddToRoom(text + from, static_cast<std::size_t>(to - from));
                 });
    m_nTokStart = at(lastStart);
    return true;
}

// SplitAtSingleChars for a token whose separators the run loop found: cuts
// holds the offsets of all of them, in ascending order. A piece that goes
// to the token array alone, into the room it has, needs no span and cannot
// fail; any other piece takes AddPiece.
void CParser::CutAtSingleChars(const char16_t* text, std::int32_t len, const std::int32_t* cuts,
                               std::int32_t nCuts)
{
    const std::int32_t tokStart = m_nTokStart;
    const std::int32_t tokPos = m_nPos;
    const auto keeper = AtExit([this, tokPos] { m_nPos = tokPos; });
    const auto at = [tokStart](std::int32_t offset)
    { return ClampPos(std::int64_t(tokStart) + offset); };
    const bool bTokensOnly = RecordsTokensOnly();

    std::exception_ptr failure;
    std::int32_t lastStart = 0;
    // The last piece ends where the scanner stands.
    ForEachPiece(len, cuts, nCuts,
                 [&](std::int32_t from, std::int32_t to, bool bLast)
                 {
                     lastStart = from;
                     if (bTokensOnly && m_Tokens.AddToCurrentBlock(
                                            text + from, static_cast<std::size_t>(to - from)))
                         return;
                     AddPiece(text + from, to - from, at(from), bLast ? tokPos : at(to), failure);
                 });
    m_nTokStart = at(lastStart);
    if (failure)
        std::rethrow_exception(failure);
}

// A piece that cannot be recorded is dropped, and the split goes on with the
// next one; the first failure passes to the caller once the split is done.
void CParser::AddPiece(const char16_t* text, std::int32_t length, std::int32_t start,
                       std::int32_t end, std::exception_ptr& failure)
{
    m_nTokStart = start;
    m_nPos = end;
    try
    {
        AddToken(text, static_cast<std::size_t>(length));
    }
    catch (...)
    {
        if (!failure)
            failure = std::current_exception();
    }
}

void CParser::AddToken(const char16_t* text)
{
    AddToken(text, KvLength(text));
}

// Whether a token goes to the token array and nowhere else: no comment
// pairs (so none is open either) and neither lines nor spans recorded.
inline bool CParser::RecordsTokensOnly() const
{
    return !m_bInComment && !m_bRecordLines && !m_bRecordSpans && m_aCommStart.GetSize() == 0;
}

// Whether no comment pairs exist (so none is open either).
inline bool CParser::RecordsNoComments() const
{
    return !m_bInComment && m_aCommStart.GetSize() == 0;
}

// text holds length characters; it need not end with a zero there.
inline void CParser::AddToken(const char16_t* text, std::size_t length)
{
    // The common case: nothing but the token to record, and room for it in
    // the token array as it stands.
    if (RecordsTokensOnly() && m_Tokens.AddToCurrentBlock(text, length))
        return;
    RecordToken(text, length);
}

void CParser::RecordToken(const char16_t* text, std::size_t length)
{
    const std::int32_t comments = m_aCommStart.GetSize();
    if (m_bInComment || comments > 0)
    {
        // The comparisons need the piece as a string of its own. A piece
        // that cannot be copied is dropped as an ordinary one would be: its
        // line ends still count.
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
            if (m_strCommEnd.CompareNoCase(m_strTok) == 0)
                m_bInComment = 0;
            if (m_bRecordLines)
                AddLines(text, length);
            return;
        }
        for (std::int32_t i = 0; i < comments; ++i)
        {
            if (m_aCommStart[i].CompareNoCase(m_strTok) == 0)
            {
                m_strCommEnd = m_aCommEnd[i];
                m_bInComment = 1;
                return;
            }
        }
    }

    if (!m_bRecordLines && !m_bRecordSpans)
    {
        m_Tokens.AddBlockToken(text, length);
        return;
    }
    // All or nothing: room in every array first, then the token goes into
    // all of them. Its line ends count either way.
    if (m_bRecordLines)
        AddLines(text, length);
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

void CParser::OpenTraceFile(CString name)
{
    name += u".prs";
    // Tracing is optional: a file that cannot be opened stays closed.
    m_TraceFile.Open(name, CFile::modeWrite | CFile::modeCreate);
}

} // namespace kvparser
