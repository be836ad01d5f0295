/*
 * Maps positions in a source, held either as UTF-16 units or as raw bytes, to line, column and
 * UTF-8 byte offset, and cuts text out of it. Setting a source scans it once and records where
 * each line begins; a lookup searches that table and then counts forward within one line. The
 * buffer is borrowed, not copied, so it has to stay alive and unchanged until Forget or the next
 * setter.
 */
#include "grammar/TreeSource.h"

#include "KvText.h"

#include <algorithm>

namespace kvparser
{

void TreeSource::SetText(const char16_t* pszText, std::size_t nLength, std::int64_t nByteBase)
{
    m_pText = pszText;
    m_pBytes = nullptr;
    m_nLength = pszText ? nLength : 0;
    // Added to every offset: with a base of 3, position 0 lies at byte 3.
    m_nByteBase = nByteBase;
    IndexLines();
}

void TreeSource::SetBytes(const char* pBytes, std::size_t nCount)
{
    m_pText = nullptr;
    m_pBytes = pBytes;
    m_nLength = pBytes ? nCount : 0;
    m_nByteBase = 0;
    IndexLines();
}

void TreeSource::Forget()
{
    m_pText = nullptr;
    m_pBytes = nullptr;
    m_nLength = 0;
    m_aLineStarts.clear();
    m_aLineStarts.shrink_to_fit();
}

int TreeSource::UnitBytes(std::size_t nPos) const
{
    if (m_pBytes)
        return 1;
    const char16_t c = m_pText[nPos];
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDBFF && nPos + 1 < m_nLength && m_pText[nPos + 1] >= 0xDC00 &&
        m_pText[nPos + 1] <= 0xDFFF)
        return 4; // the pair's two units are one character of four bytes
    // The low half adds nothing, since the high half already counted all four bytes; a surrogate
    // without its partner falls through to 3.
    if (c >= 0xDC00 && c <= 0xDFFF && nPos > 0 && m_pText[nPos - 1] >= 0xD800 && m_pText[nPos - 1] <= 0xDBFF)
        return 0;
    return 3;
}

bool TreeSource::StartsCharacter(std::size_t nPos) const
{
    // Continuation bytes, with 10 as their top two bits, add no column.
    if (m_pBytes)
        return (static_cast<unsigned char>(m_pBytes[nPos]) & 0xC0) != 0x80;
    return UnitBytes(nPos) != 0;
}

bool TreeSource::IsLineFeed(std::size_t nPos) const
{
    return m_pBytes ? m_pBytes[nPos] == '\n' : m_pText[nPos] == u'\n';
}

// One entry a line: the lines of a place are found by a binary search, its
// column and offset by counting from the line's start.
void TreeSource::IndexLines()
{
    m_aLineStarts.clear();
    if (!IsSet())
        return;
    std::int64_t nOffset = m_nByteBase;
    m_aLineStarts.push_back({0, nOffset});
    for (std::size_t i = 0; i < m_nLength; ++i)
    {
        nOffset += UnitBytes(i);
        // The line feed belongs to the line it ends: "a\nb" gets starts at 0 and 2, and a final
        // line feed opens an empty last line.
        if (IsLineFeed(i))
            m_aLineStarts.push_back({i + 1, nOffset});
    }
}

KvTreePoint TreeSource::PointAt(std::int64_t nPos) const
{
    if (!IsSet())
        return {0, 0, nPos};
    const std::size_t nAt = static_cast<std::size_t>(std::clamp<std::int64_t>(nPos, 0, static_cast<std::int64_t>(m_nLength)));
    auto it = std::upper_bound(m_aLineStarts.begin(), m_aLineStarts.end(), nAt,
                               [](std::size_t pos, const LineStart& line) { return pos < line.nPos; });
    --it; // the first line starts at 0, so there is one at or before nAt
    KvTreePoint point{static_cast<int>(it - m_aLineStarts.begin()) + 1, 1, it->nOffset};
    for (std::size_t i = it->nPos; i < nAt; ++i)
    {
        point.nOffset += UnitBytes(i);
        if (StartsCharacter(i))
            ++point.nColumn;
    }
    return point;
}

std::string TreeSource::TextBetween(std::int64_t nStart, std::int64_t nEnd) const
{
    std::string out;
    if (!IsSet())
        return out;
    const std::int64_t nLength = static_cast<std::int64_t>(m_nLength);
    nStart = std::clamp<std::int64_t>(nStart, 0, nLength);
    // An end before the start gives an empty range.
    nEnd = std::clamp<std::int64_t>(nEnd, nStart, nLength);
    if (m_pBytes)
        return std::string(m_pBytes + nStart, m_pBytes + nEnd);
    for (std::size_t i = static_cast<std::size_t>(nStart); i < static_cast<std::size_t>(nEnd);)
        KvAppendUtf8(out, KvNextCodePoint(m_pText, static_cast<std::size_t>(nEnd), i));
    return out;
}

std::string TreeSource::TokenUtf8(const char16_t* pszToken) const
{
    if (!pszToken)
        return std::string(); // a token that the tokenizer no longer has
    // Tokens cut from bytes have to be converted before Forget, which would send them down this
    // path as UTF-16.
    if (!m_pBytes)
        return KvToUtf8(pszToken);
    std::string out;
    for (; *pszToken; ++pszToken)
    {
        const char16_t c = *pszToken;
        // Byte 0xE9 arrives sign-extended as 0xFFE9; its low byte restores it.
        if (c >= 0xFF80 || c < 0x80)
            out += static_cast<char>(c & 0xFF);
        else
            KvAppendUtf8(out, c);
    }
    return out;
}

} // namespace kvparser
