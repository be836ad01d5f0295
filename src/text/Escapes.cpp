// KvUnescape and KvUnquote: the escape rules of JSON strings and of C
// literals.
#include "TokenChecks.h"

#include <unicode/utf16.h>

namespace kvparser
{

namespace
{
// The value of a hexadecimal digit, or -1.
int HexValue(char16_t c)
{
    // Each case is tested by range; letters add 10, so both 'b' and 'B' give 11. The negative
    // result doubles as the end-of-digits test in ReadCHex.
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool IsOctal(char16_t c)
{
    return c >= u'0' && c <= u'7';
}

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// value in hexadecimal, upper case, at least digits wide.
std::u16string Hex(char32_t value, int digits)
{
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    // The body runs before the test, so 0 still gives a digit. Digits come out lowest first and
    // are put in front: Hex(0x1F, 4) builds "F", "1F", "01F", "001F".
    do
    {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0 || static_cast<int>(text.size()) < digits);
    return text;
}

// Whether a character can be shown as it is inside a message.
bool IsShowable(char16_t c)
{
    // Left out are the space and the controls, which would not be seen, and a surrogate unit,
    // which alone is no character; FailInvalid names those by number instead.
    return (c > 0x20 && c < 0x7F) || (c >= 0xA0 && !U16_IS_SURROGATE(c));
}

// Reads one text under one set of rules into out; stops at the first fault.
class EscapeReader
{
public:
    // Keeps references to out and error and a pointer to the text, so all three must outlive the
    // reader. base is added to offsets in errors only; reading itself counts from the start of
    // text.
    EscapeReader(const char16_t* text, std::size_t length, std::size_t base, char16_t delimiter,
                 std::u16string& out, KvEscapeError& error)
        : m_text(text), m_length(length), m_base(base), m_delimiter(delimiter), m_out(out),
          m_error(error)
    {
    }

    // Alternates between copying a run of plain characters and decoding one escape. On a fault,
    // out keeps what was decoded before it, and error tells the place.
    bool Read(KvEscapeRules rules)
    {
        if (rules != KvEscapeJson && rules != KvEscapeC)
            return Fail(0, u"unknown escape rules");
        // An escape never yields more units than it is written with (\n takes 2 and gives 1, \U
        // takes 10 and gives at most 2), so this room is enough for the whole text.
        m_out.reserve(m_out.size() + m_length);
        std::size_t i = 0;
        while (i < m_length)
        {
            // The run is empty when one escape directly follows another; the append then adds
            // nothing.
            const std::size_t run = PlainRun(i, rules);
            m_out.append(m_text + i, run);
            i += run;
            if (i == m_length)
                break;
            if (m_text[i] != u'\\')
                return FailPlain(i, rules);
            // 0 can stand for failure because an escape takes at least two characters, so a
            // successful reader returns i + 2 or more.
            const std::size_t next = rules == KvEscapeJson ? ReadJsonEscape(i) : ReadCEscape(i);
            if (next == 0)
                return false;
            i = next;
        }
        return true;
    }

private:
    // The number of characters from i on that stand for themselves.
    std::size_t PlainRun(std::size_t i, KvEscapeRules rules) const
    {
        std::size_t end = i;
        while (end < m_length && IsPlain(m_text[end], rules))
            ++end;
        return end - i;
    }

    // JSON refuses the quotation mark even in a bare text without a delimiter. C refuses a quote
    // only where it is the delimiter, so an apostrophe may stand in a double-quoted literal.
    bool IsPlain(char16_t c, KvEscapeRules rules) const
    {
        // The delimiter is tested for 0 first; otherwise a NUL character in a bare text would
        // count as its delimiter.
        if (c == u'\\' || (m_delimiter && c == m_delimiter))
            return false;
        if (rules == KvEscapeJson)
            return c >= 0x20 && c != u'"';
        return c != u'\n' && c != u'\r';
    }

    // A character at i that may not stand unescaped.
    bool FailPlain(std::size_t i, KvEscapeRules rules)
    {
        // Read comes here only with a character that IsPlain refused and that is no backslash.
        // Once control characters in JSON and both quotes are dealt with, only a line feed or
        // carriage return under the C rules is left.
        const char16_t c = m_text[i];
        if (rules == KvEscapeJson && c < 0x20)
            return Fail(i, u"a control character (U+" + Hex(c, 4) +
                               u") must be escaped in a JSON string");
        if (c == u'"')
            return Fail(i, u"a quotation mark inside the string must be escaped");
        if (c == u'\'')
            return Fail(i, u"an apostrophe inside the character constant must be escaped");
        return Fail(i, u"a line end must be escaped in a C literal");
    }

    // Each escape reader returns the offset after the escape at i, or 0 when
    // it failed.
    std::size_t ReadJsonEscape(std::size_t i)
    {
        if (i + 1 == m_length)
            return FailEnd(i);
        const char16_t c = m_text[i + 1];
        if (c == u'u')
            return ReadJsonUnicode(i);
        const char16_t value = JsonSimpleEscape(c);
        if (!value)
            return FailInvalid(i);
        m_out += value;
        return i + 2;
    }

    static char16_t JsonSimpleEscape(char16_t c)
    {
        switch (c)
        {
        case u'"':
        case u'\\':
        case u'/':
            return c;
        case u'b':
            return u'\b';
        case u'f':
            return u'\f';
        case u'n':
            return u'\n';
        case u'r':
            return u'\r';
        case u't':
            return u'\t';
        default:
            return 0;
        }
    }

    // \uXXXX, and the low half that a high surrogate needs.
    std::size_t ReadJsonUnicode(std::size_t i)
    {
        char32_t value = 0;
        if (!ReadHexDigits(i + 2, 4, value))
            return FailDigits(i, u"a \\u escape needs four hexadecimal digits");
        // A pair starts with its high half, so a low half met first has no partner.
        if (IsLowSurrogate(value))
            return FailLoneSurrogate(i, value);
        if (!IsHighSurrogate(value))
        {
            m_out += static_cast<char16_t>(value);
            return i + 6;
        }
        const std::size_t low = i + 6;
        if (low + 1 >= m_length || m_text[low] != u'\\' || m_text[low + 1] != u'u')
            return FailLoneSurrogate(i, value);
        char32_t lowValue = 0;
        // The high half was well formed, so the fault is reported at the second escape.
        if (!ReadHexDigits(low + 2, 4, lowValue))
            return FailDigits(low, u"a \\u escape needs four hexadecimal digits");
        if (!IsLowSurrogate(lowValue))
            return FailLoneSurrogate(i, value);
        m_out += static_cast<char16_t>(value);
        m_out += static_cast<char16_t>(lowValue);
        return low + 6;
    }

    std::size_t ReadCEscape(std::size_t i)
    {
        if (i + 1 == m_length)
            return FailEnd(i);
        const char16_t c = m_text[i + 1];
        // Octal comes before the simple escapes, so \0 gives a NUL here and CSimpleEscape can keep
        // 0 for "no such escape".
        if (IsOctal(c))
            return ReadCOctal(i);
        if (c == u'x')
            return ReadCHex(i);
        if (c == u'u')
            return ReadCCodePoint(i, 4);
        if (c == u'U')
            return ReadCCodePoint(i, 8);
        const char16_t value = CSimpleEscape(c);
        if (!value)
            return FailInvalid(i);
        m_out += value;
        return i + 2;
    }

    static char16_t CSimpleEscape(char16_t c)
    {
        switch (c)
        {
        case u'\'':
        case u'"':
        case u'?':
        case u'\\':
            return c;
        case u'a':
            return u'\a';
        case u'b':
            return u'\b';
        case u'f':
            return u'\f';
        case u'n':
            return u'\n';
        case u'r':
            return u'\r';
        case u't':
            return u'\t';
        case u'v':
            return u'\v';
        default:
            return 0;
        }
    }

    // One to three octal digits.
    std::size_t ReadCOctal(std::size_t i)
    {
        std::size_t end = i + 1;
        char16_t value = 0;
        // The bound i + 4 stops after three digits: \1234 gives 0123, which is 83 or 'S', and
        // leaves the 4 as plain text. The largest value, \777, is 511 and fits a unit.
        while (end < m_length && end < i + 4 && IsOctal(m_text[end]))
            value = static_cast<char16_t>(value * 8 + (m_text[end++] - u'0'));
        m_out += value;
        return end;
    }

    // \x and every hexadecimal digit after it; the value is one 16-bit unit.
    std::size_t ReadCHex(std::size_t i)
    {
        std::size_t end = i + 2;
        char32_t value = 0;
        bool bTooLarge = false;
        // Takes digits greedily, with no limit on their number: \x41B is the one unit 0x41B, not
        // 'A' and a B. Leading zeros do no harm, as the value is limited and not the digit count.
        for (; end < m_length && HexValue(m_text[end]) >= 0; ++end)
        {
            value = value * 16 + HexValue(m_text[end]);
            if (value > 0xFFFF)
            {
                bTooLarge = true;
                value = 0xFFFF; // keeps the sum bounded while the digits are passed over
            }
        }
        if (end == i + 2)
            return FailDigits(i, u"a \\x escape needs at least one hexadecimal digit");
        if (bTooLarge)
            return FailDigits(i, u"the value of a \\x escape must fit a 16-bit character "
                                 u"(at most \\xFFFF)");
        m_out += static_cast<char16_t>(value);
        return end;
    }

    // \uXXXX or \UXXXXXXXX: a code point, neither a surrogate nor above
    // U+10FFFF.
    std::size_t ReadCCodePoint(std::size_t i, int digits)
    {
        const bool bShort = digits == 4;
        char32_t value = 0;
        if (!ReadHexDigits(i + 2, digits, value))
            return FailDigits(i, bShort ? u"a \\u escape needs four hexadecimal digits"
                                        : u"a \\U escape needs eight hexadecimal digits");
        // Quotes the digits as they were typed for the messages below. It may read them only
        // because ReadHexDigits has found all of them within the text.
        const std::u16string written =
            (bShort ? u"\\u" : u"\\U") + std::u16string(m_text + i + 2, digits);
        if (U_IS_SURROGATE(value))
            return FailDigits(i, written + u" names a surrogate, which is no character");
        if (value > 0x10FFFF)
            return FailDigits(i, written + u" is above U+10FFFF");
        AppendCodePoint(value);
        return i + 2 + digits;
    }

    // value must be at most 0x10FFFF, which ReadCCodePoint has checked. Above 0xFFFF it becomes a
    // pair: 0x1F600 gives D83D and DE00.
    void AppendCodePoint(char32_t value)
    {
        if (value <= 0xFFFF)
        {
            m_out += static_cast<char16_t>(value);
            return;
        }
        m_out += U16_LEAD(value);
        m_out += U16_TRAIL(value);
    }

    // Exactly digits hexadecimal digits from offset from on.
    bool ReadHexDigits(std::size_t from, int digits, char32_t& value) const
    {
        // The first comparison keeps the unsigned subtraction from wrapping. Eight digits, the
        // most asked for, just fill the 32 bits of value.
        if (from > m_length || m_length - from < static_cast<std::size_t>(digits))
            return false;
        value = 0;
        for (int k = 0; k < digits; ++k)
        {
            const int digit = HexValue(m_text[from + k]);
            // value may hold part of the number by now; the callers fail without using it.
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    std::size_t FailEnd(std::size_t i)
    {
        // In a quoted token the closing delimiter was cut off before reading, so a final backslash
        // is one that stood in front of it, as in "ab\".
        if (m_delimiter)
            Fail(i, u"the closing delimiter is escaped, so the string is not closed");
        else
            Fail(i, u"a backslash at the end of the text escapes nothing");
        return 0;
    }

    std::size_t FailInvalid(std::size_t i)
    {
        // Needs a character after the backslash; both callers have ruled out the end of the text
        // through FailEnd.
        const char16_t c = m_text[i + 1];
        if (IsShowable(c))
            Fail(i, u"invalid escape '\\" + std::u16string(1, c) + u"'");
        else
            Fail(i, u"invalid escape: a backslash before U+" + Hex(c, 4));
        return 0;
    }

    std::size_t FailLoneSurrogate(std::size_t i, char32_t value)
    {
        // Names the value by Hex, so the digits appear in upper case even where the text had them
        // in lower case.
        Fail(i, u"a lone surrogate \\u" + Hex(value, 4));
        return 0;
    }

    std::size_t FailDigits(std::size_t i, const std::u16string& message)
    {
        Fail(i, message);
        return 0;
    }

    // Returns false so that callers can write return Fail(...). The offset counts from the start
    // of what the caller passed in, opening delimiter included.
    bool Fail(std::size_t i, const std::u16string& message)
    {
        m_error.nOffset = m_base + i;
        m_error.strMessage = message;
        return false;
    }

    // Not taken to be terminated by a NUL; m_length alone bounds the reading.
    const char16_t* m_text;
    std::size_t m_length;
    std::size_t m_base;   // offset of m_text in what the caller passed in
    char16_t m_delimiter; // the string's delimiter, or 0 for a bare text
    std::u16string& m_out;
    KvEscapeError& m_error;
};

bool IsDelimiter(char16_t c, KvEscapeRules rules)
{
    return c == u'"' || (rules == KvEscapeC && c == u'\'');
}

// What keeps a token from being a quoted text under rules, judged by its
// ends alone; null when nothing does.
const char16_t* QuotingFault(const char16_t* token, std::size_t length, KvEscapeRules rules)
{
    // Comes first because the tests below read token[0].
    if (!token || length == 0)
        return u"an empty token is no string";
    if (rules != KvEscapeJson && rules != KvEscapeC)
        return u"unknown escape rules";
    if (!IsDelimiter(token[0], rules))
        return rules == KvEscapeJson ? u"a JSON string begins with a quotation mark"
                                     : u"a C literal begins with a quotation mark or an apostrophe";
    // Without the length test a lone quotation mark would pass as both its own beginning and its
    // own end.
    if (length < 2 || token[length - 1] != token[0])
        return u"the string is not closed";
    return nullptr;
}
} // namespace

bool KvUnescape(const char16_t* text, std::size_t length, KvEscapeRules rules, std::u16string& out,
                KvEscapeError& error)
{
    // out is emptied before text is read, so text must not point into out.
    out.clear();
    // A null text counts as an empty one: under known rules it succeeds with an empty result.
    if (!text)
        length = 0;
    return EscapeReader(text, length, 0, 0, out, error).Read(rules);
}

bool KvUnescape(const char16_t* text, KvEscapeRules rules, CString& out, KvEscapeError& error)
{
    std::u16string value;
    const bool ok = KvUnescape(text, KvLength(text), rules, value, error);
    // Assigned on failure too, so out then holds the part decoded before the fault.
    out = CString(value);
    return ok;
}

bool KvUnquote(const char16_t* token, std::size_t length, KvEscapeRules rules, std::u16string& out,
               KvEscapeError& error)
{
    out.clear();
    if (const char16_t* fault = QuotingFault(token, length, rules))
    {
        error.nOffset = 0;
        error.strMessage = fault;
        return false;
    }
    // QuotingFault has made sure of two characters, so length - 2 cannot wrap. Base 1 makes up for
    // the skipped delimiter: in "a\q" the backslash is at 1 for the reader and is reported at 2.
    return EscapeReader(token + 1, length - 2, 1, token[0], out, error).Read(rules);
}

} // namespace kvparser
