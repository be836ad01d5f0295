#include "ParseDiagnostics.h"

#include "KvArrays.h"
#include "KvFile.h"
#include "KvText.h"
#include "grammar/TableWalk.h"
#include "text/MessageText.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace kvparser
{

namespace
{
// The key of the top table among the table names: no name can hold it.
const std::u16string kTopKey(1, u'\0');

// Characters of a long source line shown before the failing token, and in
// all, in an excerpt.
constexpr std::size_t kExcerptBefore = 40;
constexpr std::size_t kExcerptWidth = 120;

// A literal text of the grammar in the list of what was expected.
CString Quoted(const char16_t* text)
{
    return text::QuotedToken(text, KvLength(text), false);
}

void AddOnce(std::vector<CString>& list, const CString& text)
{
    for (const CString& s : list)
        if (s == text)
            return;
    list.push_back(text);
}

CString Number(long long n)
{
    CString s;
    s.Format("%lld", n);
    return s;
}
} // namespace

CParseDiagnostics::CParseDiagnostics(const PRS_ELEM* pGrammar)
    : m_Action(*this), m_pParser(nullptr), m_pInner(nullptr), m_bPositionPending(false),
      m_nError(0), m_nNotes(0), m_nHeard(0), m_pszHeard(nullptr), m_bFurthestInCurrent(false),
      m_nEndOffset(0), m_nEndLine(0), m_bPendingEnd(false), m_bPendingInTable(false)
{
    LearnGrammar(pGrammar);
}

// The code parser may be gone already: it is not touched. One that lives
// on and parses again must be given back its objects with Detach first.
CParseDiagnostics::~CParseDiagnostics() = default;

// The datums of the PRS_IDENT and PRS_VALUE elements, by kind and by the
// name of their table; every table read once, up to its end or 65536
// elements, by the walker of the tables.
void CParseDiagnostics::LearnGrammar(const PRS_ELEM* pGrammar)
{
    TableWalk walk(pGrammar, 65536);
    for (int t = walk.Next(); t >= 0; t = walk.Next())
    {
        const WalkedTable& table = walk.GetAt(t);
        const char16_t* entry = walk.GetEntryName(t);
        const std::u16string name = entry ? std::u16string(entry) : kTopKey;
        for (int i = 0; i < table.nCount; ++i)
        {
            const PRS_ELEM& e = table.pElems[i];
            if (e.nKind != PRS_IDENT && e.nKind != PRS_VALUE)
                continue;
            m_kinds[e.pData] |= e.nKind == PRS_IDENT ? 1 : 2;
            std::vector<const void*>& data = m_tableData[name];
            if (std::find(data.begin(), data.end(), e.pData) == data.end())
                data.push_back(e.pData);
        }
    }
}

void CParseDiagnostics::Attach(CCodeParser& parser)
{
    if (m_pParser && m_pParser != &parser)
        Detach();
    m_pParser = &parser;
    if (parser.m_pAction != &m_Action)
    {
        m_Action.SetTarget(parser.m_pAction);
        parser.m_pAction = &m_Action;
    }
    if (parser.m_pObserver != this)
    {
        m_pInner = parser.m_pObserver;
        parser.m_pObserver = this;
    }
}

void CParseDiagnostics::Detach()
{
    if (!m_pParser)
        return;
    if (m_pParser->m_pAction == &m_Action)
        m_pParser->m_pAction = m_Action.GetTarget();
    if (m_pParser->m_pObserver == this)
    {
        Sync();
        m_pParser->m_pObserver = m_pInner;
    }
    m_pParser = nullptr;
    m_pInner = nullptr;
}

void CParseDiagnostics::SetDescription(const void* pData, const char16_t* pszText)
{
    m_descriptions[pData] = pszText;
}

// ---------------------------------------------------------------------------
// The observer: every call passed on to the caller's observer, with the
// mute and the position that the code parser set on this one.

void CParseDiagnostics::Sync()
{
    if (!m_pInner)
        return;
    if (m_bPositionPending)
    {
        m_pInner->m_Position = m_Position;
        m_bPositionPending = false;
    }
    m_pInner->m_bMute = m_bMute;
}

void CParseDiagnostics::SyncBack()
{
    if (m_pInner)
        m_bMute = m_pInner->m_bMute;
}

void CParseDiagnostics::OnParseBegin()
{
    m_nError = 0;
    m_nNotes = 0;
    m_nHeard = 0;
    m_current = Place();
    m_furthest = Place();
    m_bFurthestInCurrent = false;
    m_pszHeard = nullptr;
    m_aCurrent.clear();
    m_aFurthest.clear();
    m_nEndOffset = 0;
    m_nEndLine = 0;
    m_bPendingEnd = false;
    m_Action.SetTarget(m_Action.GetTarget());
    if (m_pInner)
    {
        m_pInner->m_bMute = m_bMute;
        m_pInner->OnParseBegin();
        SyncBack();
    }
    else
        m_bMute = false;       // the library never clears it
    m_bPositionPending = true; // the driver sets it when this returns
}

void CParseDiagnostics::OnParseEnd(bool bOk)
{
    ResolvePendingEnd();
    if (m_pInner)
    {
        Sync();
        m_pInner->OnParseEnd(bOk);
        SyncBack();
    }
}

void CParseDiagnostics::OnToken(const char16_t* pszToken)
{
    m_pszHeard = pszToken;
    ++m_nHeard;
    if (m_pInner)
    {
        Sync();
        m_pInner->OnToken(pszToken);
        SyncBack();
    }
}

// Every token read comes here right after OnToken: it becomes the current
// token, and the furthest when it stands beyond every one before.
void CParseDiagnostics::OnPosition(const CSourceRef& position)
{
    ResolvePendingEnd();
    const int start = position.m_nStart;
    const unsigned line = position.m_nLine;
    if (!(m_current.bValid && !m_current.bEnd && m_current.nStart == start &&
          m_current.nLine == line))
    {
        LeaveCurrent();
        m_current.bValid = true;
        m_current.bEnd = false;
        m_current.strToken.str().assign(m_pszHeard ? m_pszHeard : u""); // keeps its room
        m_current.nStart = start;
        m_current.nLine = line;
        m_current.nLength = m_current.strToken.GetLength();
        m_aCurrent.clear();
    }
    const int length = m_current.nLength;
    if (!m_furthest.bValid ||
        (!m_furthest.bEnd &&
         (start > m_furthest.nStart || (start == m_furthest.nStart && line > m_furthest.nLine))))
    {
        m_furthest.bValid = true;
        m_furthest.bEnd = false;
        m_furthest.nStart = start;
        m_furthest.nLine = line;
        m_furthest.nLength = length;
        m_bFurthestInCurrent = true;
        m_aFurthest.clear();
    }
    if (start + length > m_nEndOffset || m_nHeard == 1)
    {
        m_nEndOffset = start + length;
        m_nEndLine = line;
    }
    if (m_pInner)
    {
        Sync();
        m_pInner->OnPosition(position);
        SyncBack();
    }
}

// A read that found no token (code 7) stands at the end of the input; what
// the element wanted comes next, as a literal, or not at all for a name or
// a value.
void CParseDiagnostics::OnError(int nCode, int nZero)
{
    ResolvePendingEnd();
    m_nError = nCode;
    if (nCode == PRS_ERR_NO_TOKEN)
    {
        Place end;
        end.bValid = true;
        end.bEnd = true;
        if (!m_current.bEnd)
        {
            LeaveCurrent();
            m_current = end;
            m_aCurrent.clear();
        }
        if (!m_furthest.bEnd)
        {
            m_bFurthestInCurrent = false;
            m_furthest = end;
            m_aFurthest.clear();
        }
        m_bPendingEnd = true;
        m_bPendingInTable = m_Action.InTable();
        const char16_t* table = m_Action.CurrentTable();
        m_pendingTable = m_Action.InTable() && table ? std::u16string(table) : kTopKey;
    }
    else if (nCode == PRS_ERR_KEYWORD)
    {
        // A name was wanted: the names of the table being walked.
        bool any = false;
        auto found = m_tableData.find(
            m_Action.CurrentTable() ? std::u16string(m_Action.CurrentTable()) : kTopKey);
        if (found != m_tableData.end())
            for (const void* d : found->second)
            {
                auto kind = m_kinds.find(d);
                if (kind != m_kinds.end() && (kind->second & 1))
                {
                    Note(Describe(d));
                    any = true;
                }
            }
        if (!any)
            Note(u"a name");
    }
    if (m_pInner)
    {
        Sync();
        m_pInner->OnError(nCode, nZero);
        SyncBack();
    }
}

void CParseDiagnostics::Reset()
{
    if (m_pInner)
        m_pInner->Reset();
}

void CParseDiagnostics::OnMessage(const char16_t* pszText)
{
    if (m_pInner)
        m_pInner->OnMessage(pszText);
}

// ---------------------------------------------------------------------------
// What was expected

void CParseDiagnostics::Note(const CString& strExpected)
{
    ++m_nNotes;
    if (!m_current.bValid)
        return;
    AddOnce(m_aCurrent, strExpected);
    const bool same = m_current.bEnd ? m_furthest.bEnd
                                     : !m_furthest.bEnd && m_furthest.bValid &&
                                           m_furthest.nStart == m_current.nStart &&
                                           m_furthest.nLine == m_current.nLine;
    if (same)
        AddOnce(m_aFurthest, strExpected);
}

void CParseDiagnostics::NoteLiteral(const CString& strText)
{
    m_bPendingEnd = false;
    Note(Quoted(strText));
}

void CParseDiagnostics::NoteRefused(const void* pData)
{
    Note(Describe(pData));
}

void CParseDiagnostics::NoteSubTable(const char16_t* pszTableName)
{
    Note(pszTableName ? text::VisibleName(pszTableName) : u"(null)");
}

// The read that found no token belonged to a name or a value of the table
// being walked.
void CParseDiagnostics::ResolvePendingEnd()
{
    if (!m_bPendingEnd)
        return;
    m_bPendingEnd = false;
    if (m_bMute)
        return;
    auto found = m_tableData.find(m_pendingTable);
    if (found == m_tableData.end() || found->second.empty())
    {
        Note(u"a name or a value");
        return;
    }
    for (const void* d : found->second)
        Note(Describe(d));
}

CString CParseDiagnostics::Describe(const void* pData) const
{
    auto described = m_descriptions.find(pData);
    if (described != m_descriptions.end())
        return text::VisibleName(described->second);
    auto kind = m_kinds.find(pData);
    const int bits = kind == m_kinds.end() ? 3 : kind->second;
    return bits == 1 ? u"a name" : bits == 2 ? u"a value" : u"a name or a value";
}

// ---------------------------------------------------------------------------
// The report

// Before m_current changes, the furthest token takes its text with it.
void CParseDiagnostics::LeaveCurrent()
{
    if (!m_bFurthestInCurrent)
        return;
    m_furthest.strToken.str().swap(m_current.strToken.str());
    m_bFurthestInCurrent = false;
}

const CParseDiagnostics::Place& CParseDiagnostics::Failure() const
{
    return m_bMute ? m_current : m_furthest;
}

const std::vector<CString>& CParseDiagnostics::FailureExpected() const
{
    return m_bMute ? m_aCurrent : m_aFurthest;
}

int CParseDiagnostics::GetError() const
{
    return m_pParser ? m_pParser->GetError() : m_nError;
}

bool CParseDiagnostics::AtEnd() const
{
    return Failure().bValid && Failure().bEnd;
}

bool CParseDiagnostics::HasToken() const
{
    return Failure().bValid && !Failure().bEnd;
}

const CString& CParseDiagnostics::GetToken() const
{
    return !m_bMute && m_bFurthestInCurrent ? m_current.strToken : Failure().strToken;
}

int CParseDiagnostics::GetTokenStart() const
{
    return Failure().nStart;
}

unsigned CParseDiagnostics::GetTokenLine() const
{
    return Failure().nLine;
}

int CParseDiagnostics::GetExpectedCount() const
{
    return static_cast<int>(FailureExpected().size());
}

const CString& CParseDiagnostics::GetExpected(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetExpectedCount())
        AfxThrowInvalidArgException();
    return FailureExpected()[static_cast<std::size_t>(nIndex)];
}

int CParseDiagnostics::GetOffset() const
{
    if (!Failure().bValid)
        return -1;
    return AtEnd() ? m_nEndOffset : GetTokenStart();
}

// In a text of UTF-8 bytes the token read holds bytes too: it is shown
// decoded.
CString CParseDiagnostics::GetMessage(unsigned nFlags) const
{
    const int code = GetError();
    CString token;
    if (HasToken())
    {
        const std::u16string& read = GetToken().str();
        const bool bRaw = (nFlags & rawText) != 0;
        token = (nFlags & utf8Bytes) ? text::QuotedBytes(read.data(), read.size(), bRaw)
                                     : text::QuotedToken(read.data(), read.size(), bRaw);
    }
    switch (code)
    {
    case PRS_ERR_SETUP:
        return u"no tokenizer or no parse table is set";
    case PRS_ERR_NO_NAME:
        return u"no source name";
    case PRS_ERR_OPEN:
        return u"the file cannot be opened";
    case PRS_ERR_NO_TABLE:
        return u"no table to walk, or no action object";
    case PRS_ERR_NO_ACTION:
        return u"the action object refused a table";
    case PRS_ERR_BREAK:
        return u"the parse was stopped before its end";
    case PRS_ERR_TOO_DEEP:
    {
        CString text(u"tables nested deeper than the limit");
        if (HasToken())
        {
            text += u" at ";
            text += token;
        }
        return text;
    }
    default:
        break;
    }
    const std::vector<CString>& expected = FailureExpected();
    if (!expected.empty())
    {
        CString text(u"expected ");
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            if (i > 0)
                text += i + 1 == expected.size() ? u" or " : u", ";
            text += expected[i];
        }
        if (AtEnd())
            text += u" at the end of the input";
        else if (HasToken())
        {
            text += u" before ";
            text += token;
        }
        return text;
    }
    switch (code)
    {
    case PRS_ERR_MISMATCH:
        return HasToken() ? u"unexpected " + token.str() : u"unexpected token";
    case PRS_ERR_NO_TOKEN:
        return u"unexpected end of the input";
    case PRS_ERR_KEYWORD:
        return token.str() + u" is a keyword";
    case PRS_ERR_REFUSED:
        return HasToken() ? token.str() + u" is not accepted here"
                          : u"a token is not accepted here";
    default:
        return u"error " + Number(code).str();
    }
}

namespace
{
// Where the failure stands in a text: its line and column, and the units
// of its line.
struct TextPlace
{
    int nLine = 1;
    int nColumn = 1;
    std::size_t nLineStart = 0;
    std::size_t nAt = 0;
};

// Columns count characters as the excerpt shows them (text::CharacterEnd),
// or units with countUnits.
TextPlace FindPlace(const char16_t* text, std::size_t length, std::size_t offset, unsigned nFlags)
{
    const bool bBytes = (nFlags & CParseDiagnostics::utf8Bytes) != 0;
    const bool bUnits = (nFlags & CParseDiagnostics::countUnits) != 0;
    TextPlace place;
    if (offset > length)
        offset = length;
    for (std::size_t i = 0; i < offset;)
    {
        if (text[i] == u'\n')
        {
            ++place.nLine;
            place.nColumn = 1;
            place.nLineStart = ++i;
            continue;
        }
        char32_t c;
        i = bUnits ? i + 1 : text::CharacterEnd(text, i, length, bBytes, c);
        ++place.nColumn;
    }
    place.nAt = offset;
    return place;
}

// The part of a source line that an excerpt shows, [nFrom, nTo), and the
// characters of it before the failure.
struct ExcerptRange
{
    std::size_t nFrom = 0;
    std::size_t nTo = 0;
    std::size_t nAt = 0;
    bool bCutBefore = false;
    bool bCutAfter = false;
};

// A long line is shown from kExcerptBefore characters before the failure,
// kExcerptWidth characters in all.
ExcerptRange FindExcerptRange(const char16_t* text, std::size_t lineStart, std::size_t lineEnd,
                              std::size_t at, bool bBytes)
{
    ExcerptRange range;
    range.nAt = at;
    char32_t c;
    std::size_t before = 0;
    for (std::size_t i = lineStart; i < at; ++before)
        i = text::CharacterEnd(text, i, lineEnd, bBytes, c);
    range.nFrom = lineStart;
    for (; before > kExcerptBefore; --before)
        range.nFrom = text::CharacterEnd(text, range.nFrom, lineEnd, bBytes, c);
    range.bCutBefore = range.nFrom > lineStart;
    range.nTo = range.nFrom;
    for (std::size_t chars = 0; range.nTo < lineEnd && chars < kExcerptWidth; ++chars)
        range.nTo = text::CharacterEnd(text, range.nTo, lineEnd, bBytes, c);
    range.bCutAfter = range.nTo < lineEnd;
    return range;
}

// The characters of the range as they are shown. Control characters of the
// input would act on a terminal, and format characters (a byte-order mark,
// direction marks) hide or reorder the text: unless bRaw each shows as one
// replacement character, so the caret still lines up (a tab stays a tab).
std::u16string ShownLine(const char16_t* text, const ExcerptRange& range, bool bBytes, bool bRaw)
{
    std::u16string line;
    for (std::size_t i = range.nFrom; i < range.nTo;)
    {
        const std::size_t at = i;
        char32_t c;
        i = text::CharacterEnd(text, i, range.nTo, bBytes, c);
        const bool bHidden = !bRaw && c != u'\t' && KvIsHiddenCharacter(c);
        if (bHidden || bBytes)
            KvAppendUtf16(line, bHidden ? 0xFFFD : c);
        else
            line.append(text + at, i - at);
    }
    return line;
}

// One blank for every character before the failure (a tab for a tab), the
// caret, and a tilde for each further character of the token shown.
std::u16string CaretLine(const char16_t* text, const ExcerptRange& range, std::size_t tokenEnd,
                         bool bBytes)
{
    std::u16string caret(range.bCutBefore ? 3 : 0, u' ');
    char32_t c;
    for (std::size_t i = range.nFrom; i < range.nAt && i < range.nTo;)
    {
        caret += text[i] == u'\t' ? u'\t' : u' ';
        i = text::CharacterEnd(text, i, range.nTo, bBytes, c);
    }
    caret += u'^';
    std::size_t i = range.nAt < range.nTo
                        ? text::CharacterEnd(text, range.nAt, range.nTo, bBytes, c)
                        : range.nTo;
    for (; i < tokenEnd && i < range.nTo; i = text::CharacterEnd(text, i, range.nTo, bBytes, c))
        caret += u'~';
    return caret;
}
} // namespace

bool CParseDiagnostics::Locate(const char16_t* pszText, unsigned nFlags, int& nLine,
                               int& nColumn) const
{
    if (!pszText || !Failure().bValid)
        return false;
    const std::size_t length = KvLength(pszText);
    const TextPlace place =
        FindPlace(pszText, length, AtEnd() ? m_nEndOffset : GetTokenStart(), nFlags);
    nLine = place.nLine;
    nColumn = place.nColumn;
    return true;
}

CString CParseDiagnostics::Format(const char16_t* pszText, unsigned nFlags) const
{
    CString text;
    const char16_t* name = m_Position.GetSourceName();
    if (name)
    {
        text += (nFlags & rawText) ? std::u16string(name) : text::VisibleName(name);
        text += u':';
    }
    const bool bPlace = pszText && Failure().bValid;
    const std::size_t length = KvLength(pszText);
    TextPlace place;
    if (bPlace)
    {
        place = FindPlace(pszText, length, AtEnd() ? m_nEndOffset : GetTokenStart(), nFlags);
        text.AppendFormat("%d:%d:", place.nLine, place.nColumn);
    }
    if (!text.IsEmpty())
        text += u' ';
    text += u"error: ";
    text += GetMessage(nFlags);
    text += u'\n';
    if (bPlace && !(nFlags & noExcerpt))
        text += GetExcerpt(pszText, nFlags);
    return text;
}

// The source line and a caret under the token; a long line is shown from a
// little before the token, and cut, with "..." where it is cut.
CString CParseDiagnostics::GetExcerpt(const char16_t* pszText, unsigned nFlags) const
{
    CString text;
    if (!pszText || !Failure().bValid)
        return text;
    const std::size_t length = KvLength(pszText);
    const TextPlace place =
        FindPlace(pszText, length, static_cast<std::size_t>(GetOffset()), nFlags);
    const bool bBytes = (nFlags & utf8Bytes) != 0;
    std::size_t lineEnd = place.nLineStart;
    while (lineEnd < length && pszText[lineEnd] != u'\n')
        ++lineEnd;
    if (lineEnd > place.nLineStart && pszText[lineEnd - 1] == u'\r')
        --lineEnd; // of a CR LF line end
    const std::size_t at = place.nAt < lineEnd ? place.nAt : lineEnd;
    const ExcerptRange range = FindExcerptRange(pszText, place.nLineStart, lineEnd, at, bBytes);
    const std::size_t tokenEnd = HasToken() ? at + static_cast<std::size_t>(Failure().nLength) : at;

    if (range.bCutBefore)
        text += u"...";
    text += ShownLine(pszText, range, bBytes, (nFlags & rawText) != 0);
    if (range.bCutAfter)
        text += u"...";
    text += u'\n';
    text += CaretLine(pszText, range, tokenEnd, bBytes);
    text += u'\n';
    return text;
}

CString CParseDiagnostics::FormatFile(unsigned nFlags) const
{
    nFlags |= utf8Bytes;
    const char16_t* name = m_Position.GetSourceName();
    std::u16string content;
    CStdioFile file;
    bool bRead = name && file.Open(name, CFile::modeRead);
    if (bRead)
    {
        try
        {
            unsigned char buffer[4096];
            unsigned got;
            while ((got = file.Read(buffer, sizeof buffer)) > 0)
                for (unsigned i = 0; i < got; ++i)
                    content.push_back(buffer[i]);
        }
        catch (const CFileException&)
        {
            bRead = false;
        }
    }
    if (!bRead)
        return Format(nullptr, nFlags);
    return Format(content.c_str(), nFlags);
}

} // namespace kvparser
