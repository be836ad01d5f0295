// The token checks: JSON numbers, C integer and floating constants,
// identifiers and numbers with a unit.
#include "TokenChecks.h"

#include <string>

namespace kvparser
{

namespace
{
bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Walks a token from the front; every Skip returns how many it took.
class TokenScanner
{
public:
    TokenScanner(const char16_t* token, std::size_t length)
        : m_token(token), m_length(token ? length : 0)
    {
    }

    bool AtEnd() const { return m_pos == m_length; }
    std::size_t Position() const { return m_pos; }
    std::size_t Rest() const { return m_length - m_pos; }
    const char16_t* Here() const { return m_token + m_pos; }
    char16_t Peek(std::size_t ahead = 0) const
    {
        return m_pos + ahead < m_length ? m_token[m_pos + ahead] : 0;
    }

    bool Take(char16_t c)
    {
        if (Peek() != c || AtEnd())
            return false;
        ++m_pos;
        return true;
    }
    // Takes either of two characters (the two cases of a letter).
    bool TakeEither(char16_t a, char16_t b) { return Take(a) || Take(b); }

    template <typename Test> std::size_t SkipWhile(Test test)
    {
        const std::size_t from = m_pos;
        while (m_pos < m_length && test(m_token[m_pos]))
            ++m_pos;
        return m_pos - from;
    }
    std::size_t SkipDigits() { return SkipWhile(IsDigit); }
    std::size_t SkipHexDigits() { return SkipWhile(IsHexDigit); }

    // An exponent: the letter (either case), an optional sign, decimal digits.
    bool TakeExponent(char16_t lower, char16_t upper)
    {
        if (!TakeEither(lower, upper))
            return false;
        if (!Take(u'+'))
            Take(u'-');
        return SkipDigits() > 0;
    }

private:
    const char16_t* m_token;
    std::size_t m_length;
    std::size_t m_pos = 0;
};

// The C integer suffix: u and an l part (l, L, ll or LL) in either order,
// each at most once, or nothing.
bool IsCIntegerSuffix(const char16_t* suffix, std::size_t length)
{
    static const char16_t* const kSuffixes[] = {
        u"u",  u"U",  u"l",  u"L",   u"ll",  u"LL",  u"ul",  u"uL",  u"Ul",  u"UL",  u"lu",
        u"lU", u"Lu", u"LU", u"ull", u"uLL", u"Ull", u"ULL", u"llu", u"llU", u"LLu", u"LLU",
    };
    if (length == 0)
        return true;
    const std::u16string text(suffix, length);
    for (const char16_t* entry : kSuffixes)
        if (text == entry)
            return true;
    return false;
}

// The digits of a C integer constant, up to its suffix.
bool SkipCIntegerDigits(TokenScanner& scan)
{
    if (scan.Take(u'0'))
    {
        if (scan.TakeEither(u'x', u'X'))
            return scan.SkipHexDigits() > 0;
        if (scan.TakeEither(u'b', u'B'))
            return scan.SkipWhile([](char16_t c) { return c == u'0' || c == u'1'; }) > 0;
        scan.SkipWhile([](char16_t c) { return c >= u'0' && c <= u'7'; });
        return true;
    }
    return scan.SkipDigits() > 0;
}

bool IsCFloatingSuffix(TokenScanner& scan)
{
    if (scan.AtEnd())
        return true;
    const char16_t c = scan.Peek();
    return scan.Rest() == 1 && (c == u'f' || c == u'F' || c == u'l' || c == u'L');
}

// The part of a C floating constant after 0x: digits with or without a
// point, at least one digit, then the binary exponent.
bool SkipCHexFloating(TokenScanner& scan)
{
    std::size_t digits = scan.SkipHexDigits();
    if (scan.Take(u'.'))
        digits += scan.SkipHexDigits();
    return digits > 0 && scan.TakeExponent(u'p', u'P');
}

// A decimal C floating constant: digits with a point and an optional
// exponent, or digits and an exponent.
bool SkipCDecimalFloating(TokenScanner& scan)
{
    std::size_t digits = scan.SkipDigits();
    const bool bPoint = scan.Take(u'.');
    if (bPoint)
        digits += scan.SkipDigits();
    if (digits == 0)
        return false;
    const char16_t c = scan.Peek();
    if (!scan.AtEnd() && (c == u'e' || c == u'E'))
        return scan.TakeExponent(u'e', u'E');
    return bPoint;
}
} // namespace

bool KvIsJsonNumber(const char16_t* token, std::size_t length)
{
    TokenScanner scan(token, length);
    scan.Take(u'-');
    // A leading zero stands alone; otherwise SkipDigits starts at 1 to 9.
    if (!scan.Take(u'0') && scan.SkipDigits() == 0)
        return false;
    if (scan.Take(u'.') && scan.SkipDigits() == 0)
        return false;
    const char16_t c = scan.Peek();
    if (!scan.AtEnd() && (c == u'e' || c == u'E') && !scan.TakeExponent(u'e', u'E'))
        return false;
    return scan.AtEnd();
}

bool KvIsCInteger(const char16_t* token, std::size_t length)
{
    TokenScanner scan(token, length);
    if (!SkipCIntegerDigits(scan))
        return false;
    return IsCIntegerSuffix(scan.Here(), scan.Rest());
}

bool KvIsCFloating(const char16_t* token, std::size_t length)
{
    TokenScanner scan(token, length);
    const bool bHex =
        scan.Rest() >= 2 && scan.Peek() == u'0' && (scan.Peek(1) == u'x' || scan.Peek(1) == u'X');
    if (bHex)
    {
        scan.Take(u'0');
        scan.TakeEither(u'x', u'X');
        if (!SkipCHexFloating(scan))
            return false;
    }
    else if (!SkipCDecimalFloating(scan))
        return false;
    return IsCFloatingSuffix(scan);
}

bool KvIsIdentifier(const char16_t* token, std::size_t length)
{
    TokenScanner scan(token, length);
    const char16_t first = scan.Peek();
    if (scan.AtEnd() || !(IsAsciiLetter(first) || first == u'_'))
        return false;
    scan.SkipWhile([](char16_t c) { return IsAsciiLetter(c) || IsDigit(c) || c == u'_'; });
    return scan.AtEnd();
}

bool KvIsNumberWithUnit(const char16_t* token, std::size_t length, const char16_t* const* units,
                        int* pnUnit)
{
    if (pnUnit)
        *pnUnit = -1;
    TokenScanner scan(token, length);
    if (scan.SkipDigits() == 0)
        return false;
    if (scan.Rest() >= 2 && scan.Peek() == u'.' && IsDigit(scan.Peek(1)))
    {
        scan.Take(u'.');
        scan.SkipDigits();
    }
    if (!units)
        return false;
    const std::u16string unit(scan.Here(), scan.Rest());
    for (int n = 0; units[n]; ++n)
    {
        if (unit == units[n])
        {
            if (pnUnit)
                *pnUnit = n;
            return true;
        }
    }
    return false;
}

} // namespace kvparser
