#include "KvString.h"

#include "KvArrays.h"

#include <unicode/uchar.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kvparser
{

namespace
{
bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

char16_t AsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

// ASCII letters are the common case; ICU handles the rest.
char32_t UpperCodePoint(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

// Reads one code point at text[i] (a lone surrogate counts as itself).
char32_t NextCodePoint(const char16_t* text, std::size_t count, std::size_t& i)
{
    char16_t c = text[i++];
    if (IsHighSurrogate(c) && i < count && IsLowSurrogate(text[i]))
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i++]) - 0xDC00);
    return c;
}

std::u16string Vformat(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return std::u16string();
    std::vector<char> narrow(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(narrow.data(), narrow.size(), format, args);
    return KvFromUtf8(narrow.data());
}
} // namespace

void KvMakeUpper(char16_t* text, std::size_t count)
{
    std::size_t i = 0;
    while (i < count)
    {
        std::size_t at = i;
        char32_t c = NextCodePoint(text, count, i);
        char32_t upper = UpperCodePoint(c);
        if (upper == c)
            continue;
        // The simple mapping keeps a code point inside its plane, so the
        // number of code units does not change.
        if (i - at == 1 && upper <= 0xFFFF)
            text[at] = static_cast<char16_t>(upper);
        else if (i - at == 2 && upper > 0xFFFF)
        {
            text[at] = static_cast<char16_t>(0xD800 + ((upper - 0x10000) >> 10));
            text[at + 1] = static_cast<char16_t>(0xDC00 + ((upper - 0x10000) & 0x3FF));
        }
    }
}

int KvCompareNoCase(const char16_t* a, const char16_t* b)
{
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    // Most texts are ASCII: compare them without decoding code points. The
    // first non-ASCII unit on either side hands the rest, which starts at a
    // code point boundary, to the general loop below (a non-ASCII letter can
    // upper-case to an ASCII one, U+0131 to I, for instance).
    for (;; ++a, ++b)
    {
        const char16_t ca = *a;
        const char16_t cb = *b;
        if (ca >= 0x80 || cb >= 0x80)
            break;
        if (ca != cb)
        {
            const char16_t ua = AsciiUpper(ca);
            const char16_t ub = AsciiUpper(cb);
            if (ua != ub)
                return ua < ub ? -1 : 1;
        }
        else if (ca == 0)
            return 0;
    }
    std::size_t na = KvLength(a), nb = KvLength(b), i = 0, j = 0;
    while (i < na && j < nb)
    {
        char32_t ca = UpperCodePoint(NextCodePoint(a, na, i));
        char32_t cb = UpperCodePoint(NextCodePoint(b, nb, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

std::string KvToUtf8(const char16_t* text, std::size_t count)
{
    std::string out;
    out.reserve(count);
    std::size_t i = 0;
    while (i < count)
    {
        char32_t c = text[i++];
        if (IsHighSurrogate(char16_t(c)) && i < count && IsLowSurrogate(text[i]))
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i++]) - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string KvToUtf8(const char16_t* text)
{
    return KvToUtf8(text ? text : u"", KvLength(text));
}

std::u16string KvFromUtf8(const char* text)
{
    std::u16string out;
    if (!text)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s)
    {
        char32_t c = *s;
        int extra = c < 0x80           ? 0
                    : (c >> 5) == 0x6  ? 1
                    : (c >> 4) == 0xE  ? 2
                    : (c >> 3) == 0x1E ? 3
                                       : -1;
        if (extra < 0)
        {
            out.push_back(0xFFFD);
            ++s;
            continue;
        }
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        int k = 1;
        for (; k <= extra; ++k)
        {
            if ((s[k] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (s[k] & 0x3F);
        }
        if (k <= extra || (extra == 1 && c < 0x80) || (extra == 2 && c < 0x800) ||
            (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        {
            out.push_back(0xFFFD);
            s += k;
            continue;
        }
        s += extra + 1;
        if (c >= 0x10000)
        {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

char16_t CString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength())
        AfxThrowInvalidArgException();
    return m_str[static_cast<std::size_t>(index)];
}

int CString::Compare(const char16_t* text) const
{
    return m_str.compare(text ? text : u"");
}

int CString::CompareNoCase(const char16_t* text) const
{
    return KvCompareNoCase(m_str.c_str(), text);
}

CString& CString::MakeUpper()
{
    KvMakeUpper(m_str.data(), m_str.size());
    return *this;
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_str = Vformat(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_str += Vformat(format, args);
    va_end(args);
}

} // namespace kvparser
