#include "ParseError.h"

#include "KvArrays.h"
#include "KvText.h"
#include "ParseDiagnostics.h"
#include "text/MessageText.h"

#include <string>

namespace kvparser
{

namespace
{
// Characters of a long source line shown before the failing token, and in
// all, in an excerpt.
constexpr std::size_t kExcerptBefore = 40;
constexpr std::size_t kExcerptWidth = 120;

CString Number(long long n)
{
    CString s;
    s.Format("%lld", n);
    return s;
}
} // namespace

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

CParseError::CParseError()
    : m_nCode(0), m_bValid(false), m_bNoPositions(false), m_bAtEnd(false), m_nTokenStart(0),
      m_nTokenLine(0), m_nTokenLength(0), m_nEndOffset(0), m_bRefusal(false),
      m_bHasSourceName(false)
{
}

int CParseError::GetError() const
{
    return m_nCode;
}

bool CParseError::AtEnd() const
{
    return m_bValid && m_bAtEnd;
}

bool CParseError::HasToken() const
{
    return m_bValid && !m_bAtEnd;
}

const CString& CParseError::GetToken() const
{
    return m_strToken;
}

int CParseError::GetTokenStart() const
{
    return m_nTokenStart;
}

unsigned CParseError::GetTokenLine() const
{
    return m_nTokenLine;
}

int CParseError::GetOffset() const
{
    if (!m_bValid || m_bNoPositions)
        return -1;
    return m_bAtEnd ? m_nEndOffset : m_nTokenStart;
}

int CParseError::GetExpectedCount() const
{
    return static_cast<int>(m_aExpected.size());
}

const CString& CParseError::GetExpected(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetExpectedCount())
        AfxThrowInvalidArgException();
    return m_aExpected[static_cast<std::size_t>(nIndex)];
}

const CString& CParseError::GetReason() const
{
    return m_strReason;
}

int CParseError::GetNoteCount() const
{
    return static_cast<int>(m_aNotes.size());
}

const CString& CParseError::GetNote(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetNoteCount())
        AfxThrowInvalidArgException();
    return m_aNotes[static_cast<std::size_t>(nIndex)].strText;
}

int CParseError::GetNoteOffset(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetNoteCount())
        AfxThrowInvalidArgException();
    return m_aNotes[static_cast<std::size_t>(nIndex)].nOffset;
}

// In a text of UTF-8 bytes the token read holds bytes too: it is shown
// decoded.
CString CParseError::QuotedToken(unsigned nFlags) const
{
    if (!HasToken())
        return CString();
    const std::u16string& read = m_strToken.str();
    const bool bRaw = (nFlags & CParseDiagnostics::rawText) != 0;
    return (nFlags & CParseDiagnostics::utf8Bytes)
               ? text::QuotedBytes(read.data(), read.size(), bRaw)
               : text::QuotedToken(read.data(), read.size(), bRaw);
}

CString CParseError::GetMessage(unsigned nFlags) const
{
    const int code = m_nCode;
    if (m_bNoPositions && m_bValid)
        return u"the tokens were cut without lines and spans: the place of the failure is not "
               u"known (error " +
               Number(code).str() + u")";
    // A string or closer text that the input left open is named for what it
    // is, at its opening delimiter, rather than shown whole as a token.
    if (!m_strOpen.IsEmpty())
        return m_strOpen;
    const CString token = QuotedToken(nFlags);
    // The caller's words, then the token.
    if (!m_strReason.IsEmpty() || m_bRefusal)
    {
        CString text;
        if (!m_strReason.IsEmpty())
            text = text::VisibleName(m_strReason.GetString());
        else
            text = u"the action object refused " + m_strRefusedTable.str() +
                   (HasToken() ? u" at" : u"");
        if (HasToken())
        {
            text += u' ';
            text += token;
        }
        else if (AtEnd())
            text += u" at the end of the input";
        return text;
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
    const std::vector<CString>& expected = m_aExpected;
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

bool CParseError::Locate(const char16_t* pszText, unsigned nFlags, int& nLine, int& nColumn) const
{
    if (!pszText || !m_bValid || m_bNoPositions)
        return false;
    const std::size_t length = KvLength(pszText);
    const TextPlace place =
        FindPlace(pszText, length, static_cast<std::size_t>(GetOffset()), nFlags);
    nLine = place.nLine;
    nColumn = place.nColumn;
    return true;
}

CString CParseError::Format(const char16_t* pszText, unsigned nFlags) const
{
    CString text;
    const char16_t* name = m_bHasSourceName ? m_strSourceName.GetString() : nullptr;
    if (name)
    {
        text +=
            (nFlags & CParseDiagnostics::rawText) ? std::u16string(name) : text::VisibleName(name);
        text += u':';
    }
    const bool bPlace = pszText && m_bValid && !m_bNoPositions;
    const std::size_t length = KvLength(pszText);
    if (bPlace)
    {
        const TextPlace place =
            FindPlace(pszText, length, static_cast<std::size_t>(GetOffset()), nFlags);
        text.AppendFormat("%d:%d:", place.nLine, place.nColumn);
    }
    if (!text.IsEmpty())
        text += u' ';
    text += u"error: ";
    text += GetMessage(nFlags);
    text += u'\n';
    if (bPlace && !(nFlags & CParseDiagnostics::noExcerpt))
        text += GetExcerpt(pszText, nFlags);
    for (const Note& note : m_aNotes)
    {
        if (name)
        {
            text += (nFlags & CParseDiagnostics::rawText) ? std::u16string(name)
                                                          : text::VisibleName(name);
            text += u':';
        }
        const bool bOwn = note.nOffset >= 0;
        if (bPlace)
        {
            const TextPlace at =
                FindPlace(pszText, length,
                          static_cast<std::size_t>(bOwn ? note.nOffset : GetOffset()), nFlags);
            text.AppendFormat("%d:%d:", at.nLine, at.nColumn);
        }
        if (name || bPlace)
            text += u' ';
        text += u"note: ";
        text += note.strText;
        text += u'\n';
        if (bPlace && bOwn && !(nFlags & CParseDiagnostics::noExcerpt))
            text += ExcerptAt(pszText, nFlags, note.nOffset, note.nLength, true);
    }
    return text;
}

// The source line and a caret under the token; a long line is shown from a
// little before the token, and cut, with "..." where it is cut.
CString CParseError::GetExcerpt(const char16_t* pszText, unsigned nFlags) const
{
    if (!pszText || !m_bValid || m_bNoPositions)
        return CString();
    return ExcerptAt(pszText, nFlags, GetOffset(), m_nTokenLength, HasToken());
}

CString CParseError::GetNoteExcerpt(int nIndex, const char16_t* pszText, unsigned nFlags) const
{
    const int offset = GetNoteOffset(nIndex);
    if (!pszText || offset < 0)
        return CString();
    return ExcerptAt(pszText, nFlags, offset, m_aNotes[static_cast<std::size_t>(nIndex)].nLength,
                     true);
}

CString CParseError::ExcerptAt(const char16_t* pszText, unsigned nFlags, int nOffset, int nLength,
                               bool bToken) const
{
    const std::size_t offset = static_cast<std::size_t>(nOffset);
    const std::size_t tokenLength = static_cast<std::size_t>(nLength);
    CString text;
    const std::size_t length = KvLength(pszText);
    const TextPlace place = FindPlace(pszText, length, offset, nFlags);
    const bool bBytes = (nFlags & CParseDiagnostics::utf8Bytes) != 0;
    std::size_t lineEnd = place.nLineStart;
    while (lineEnd < length && pszText[lineEnd] != u'\n')
        ++lineEnd;
    if (lineEnd > place.nLineStart && pszText[lineEnd - 1] == u'\r')
        --lineEnd; // of a CR LF line end
    const std::size_t at = place.nAt < lineEnd ? place.nAt : lineEnd;
    const ExcerptRange range = FindExcerptRange(pszText, place.nLineStart, lineEnd, at, bBytes);
    const std::size_t tokenEnd = bToken ? at + tokenLength : at;

    if (range.bCutBefore)
        text += u"...";
    text += ShownLine(pszText, range, bBytes, (nFlags & CParseDiagnostics::rawText) != 0);
    if (range.bCutAfter)
        text += u"...";
    text += u'\n';
    text += CaretLine(pszText, range, tokenEnd, bBytes);
    text += u'\n';
    return text;
}

} // namespace kvparser
