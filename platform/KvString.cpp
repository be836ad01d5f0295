#include "KvString.h"

#include "KvArrays.h"
#include "KvText.h"
#include "text/Utf8Decode.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kvparser
{

namespace
{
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
        char32_t c = KvNextCodePoint(text, count, i);
        char32_t upper = UpperCodePoint(c);
        if (upper == c)
            continue;
        // The simple mapping keeps a code point inside its plane, so the
        // number of code units does not change.
        if (i - at == 1 && upper <= 0xFFFF)
            text[at] = static_cast<char16_t>(upper);
        else if (i - at == 2 && upper > 0xFFFF)
        {
            text[at] = static_cast<char16_t>(U16_LEAD(upper));
            text[at + 1] = static_cast<char16_t>(U16_TRAIL(upper));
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
        char32_t ca = UpperCodePoint(KvNextCodePoint(a, na, i));
        char32_t cb = UpperCodePoint(KvNextCodePoint(b, nb, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

// A lone surrogate is a code point of its own, which KvAppendUtf8 writes as
// U+FFFD.
std::string KvToUtf8(const char16_t* text, std::size_t count)
{
    std::string out;
    out.reserve(count);
    std::size_t i = 0;
    while (i < count)
        KvAppendUtf8(out, KvNextCodePoint(text, count, i));
    return out;
}

std::string KvToUtf8(const char16_t* text)
{
    return KvToUtf8(text ? text : u"", KvLength(text));
}

// Every maximal invalid part becomes one U+FFFD, as CUtf8Text's
// replaceInvalid makes it.
std::u16string KvFromUtf8(const char* text)
{
    std::u16string out;
    if (!text)
        return out;
    const std::size_t count = std::char_traits<char>::length(text);
    out.reserve(count);
    std::size_t i = 0;
    while (i < count)
    {
        char32_t c;
        text::NextUtf8(text, count, i, c);
        KvAppendUtf16(out, c);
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
