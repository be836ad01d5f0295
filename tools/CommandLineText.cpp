/*
 * Converts command-line values from UTF-8 to UTF-16 and turns tokens, names and file bytes back
 * into text that can be printed or put into JSON. On the way in, ArgumentText runs DecodeUtf8 and
 * then Unescape, and either one can refuse the value. On the way out, the loops take one code
 * point at a time and let KvIsHiddenCharacter decide which ones to escape, while the message
 * functions leave that work to the library. The functions share no state; callers must pass the
 * fileBytes flag that matches how the text was read.
 */
#include "CommandLineText.h"

#include <KvParser.h>

#include <cstdio>

namespace kvexample
{
namespace
{
std::string Hex(const char* format, unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Reads one UTF-8 sequence at bytes[i] with the library's decoder; false
// when it is not a valid one (i is then past its invalid part).
bool NextUtf8(const std::string& bytes, std::size_t& i, char32_t& c)
{
    return KvNextUtf8(bytes.data(), bytes.size(), i, c);
}
} // namespace

bool DecodeUtf8(const std::string& text, std::u16string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size())
    {
        char32_t c;
        // On failure out keeps the characters decoded before the invalid sequence, so callers must
        // go by the result.
        if (!NextUtf8(text, i, c))
            return false;
        KvAppendUtf16(out, c);
    }
    return true;
}

bool Unescape(const std::u16string& text, std::u16string& out, std::string& error)
{
    // Because out is emptied before text is read, the two must not be the same string.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c != u'\\')
        {
            out += c;
            continue;
        }
        if (i + 1 == text.size())
        {
            error = "a backslash ends the value (write \\\\ for a backslash)";
            return false;
        }
        char16_t kind = text[++i];
        int digits = 0;
        switch (kind)
        {
        case u't':
            out += u'\t';
            continue;
        case u'n':
            out += u'\n';
            continue;
        case u'r':
            out += u'\r';
            continue;
        case u'\\':
            out += u'\\';
            continue;
        // Takes no digits after it: \012 gives U+0000 followed by the characters 1 and 2.
        case u'0':
            out += u'\0';
            continue;
        case u'x':
            digits = 2;
            break;
        case u'u':
            digits = 4;
            break;
        default:
            error = "unknown escape \\";
            KvAppendUtf8(error, kind);
            error += " (known: \\t \\n \\r \\\\ \\0 \\xNN \\uXXXX)";
            return false;
        }
        unsigned value = 0;
        for (int k = 0; k < digits; ++k)
        {
            // Past the end of the text the digit reads as U+0000, which is not hexadecimal, so a
            // cut-off escape fails with the same message as a wrong digit.
            char16_t d = i + 1 < text.size() ? text[i + 1] : u'\0';
            int v = (d >= u'0' && d <= u'9')   ? d - u'0'
                    : (d >= u'a' && d <= u'f') ? d - u'a' + 10
                    : (d >= u'A' && d <= u'F') ? d - u'A' + 10
                                               : -1;
            if (v < 0)
            {
                error = digits == 2 ? "\\x needs two hexadecimal digits"
                                    : "\\u needs four hexadecimal digits";
                return false;
            }
            // For \x4A the value goes from 4 to 4 * 16 + 10 = 74, the letter J.
            value = value * 16 + static_cast<unsigned>(v);
            ++i;
        }
        out += static_cast<char16_t>(value);
    }
    return true;
}

bool ArgumentText(const std::string& arg, std::u16string& out, std::string& error)
{
    // Decoding comes first, so an escape names a UTF-16 code unit and not a UTF-8 byte: \xE9 gives
    // U+00E9, although a lone byte E9 in the argument is refused.
    std::u16string decoded;
    if (!DecodeUtf8(arg, decoded))
    {
        error = "not valid UTF-8";
        return false;
    }
    return Unescape(decoded, out, error);
}

std::string VisibleText(const std::u16string& text, bool fileBytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size())
    {
        // This test must precede the code point branch, since U+FF80 and above are ordinary
        // characters in text that was not read byte by byte. The low eight bits are the byte:
        // U+FFE9 is shown as \xE9.
        if (fileBytes && text[i] >= 0xFF80)
        {
            out += Hex("\\x%02X", text[i++] & 0xFF);
            continue;
        }
        const char32_t c = KvNextCodePoint(text.data(), text.size(), i);
        if (c == u'"')
            out += "\\\"";
        else if (c == u'\\')
            out += "\\\\";
        else if (KvIsHiddenCharacter(c))
            out += KvEscapeCharacter(c);
        else
            KvAppendUtf8(out, c);
    }
    return out;
}

namespace
{
// A code point as JSON escapes it: a pair of escapes above U+FFFF.
std::string JsonUnicodeEscape(char32_t c)
{
    if (c <= 0xFFFF)
        return Hex("\\u%04X", c);
    std::u16string pair;
    KvAppendUtf16(pair, c);
    return Hex("\\u%04X", pair[0]) + Hex("\\u%04X", pair[1]);
}

// The escape that JSON needs for a code point, or empty. Characters that
// would act on a terminal or hide text (KvIsHiddenCharacter) are escaped
// too: the string stays the same for a JSON reader.
std::string JsonEscape(char32_t c)
{
    switch (c)
    {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    default:
        break;
    }
    // Control characters without a short form above, which JSON does not allow unescaped, depend
    // on this test.
    if (KvIsHiddenCharacter(c))
        return JsonUnicodeEscape(c);
    return std::string();
}
} // namespace

std::string JsonString(const std::u16string& text)
{
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size())
    {
        const char32_t c = KvNextCodePoint(text.data(), text.size(), i);
        std::string escape = JsonEscape(c);
        if (escape.empty())
            KvAppendUtf8(out, c);
        else
            out += escape;
    }
    return out + "\"";
}

std::string JsonUtf8(const std::string& text)
{
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size())
    {
        char32_t c;
        // A false result does not end the loop: i has moved on in either case, so the text after
        // an invalid part is still written.
        NextUtf8(text, i, c); // U+FFFD for an invalid part
        std::string escape = JsonEscape(c);
        if (escape.empty())
            KvAppendUtf8(out, c);
        else
            out += escape;
    }
    return out + "\"";
}

// The cut counts characters: of the decoded bytes, or of the UTF-16 text
// (a surrogate pair is one, and stays whole).
std::string MessageToken(const std::u16string& token, bool fileBytes)
{
    bool bCut = false;
    std::string shown;
    if (fileBytes)
    {
        // Going back to bytes first lets a multi-byte UTF-8 sequence in the file show, and count
        // towards the limit, as one character.
        const std::string bytes = FileBytes(token);
        shown = KvVisibleUtf8(bytes.data(), bytes.size(), kMessageTokenLength, &bCut);
    }
    else
        shown =
            KvToUtf8(KvVisibleText(token.data(), token.size(), kMessageTokenLength, &bCut).c_str());
    return shown + (bCut ? "\u2026" : "");
}

std::string MessageName(const std::string& name)
{
    return KvVisibleUtf8(name.data(), name.size());
}

bool ParseSize(const std::string& text, unsigned long long& bytes)
{
    std::string digits = text;
    unsigned long long unit = 1;
    if (!digits.empty())
    {
        switch (digits.back())
        {
        case 'K':
            unit = 1ull << 10;
            break;
        case 'M':
            unit = 1ull << 20;
            break;
        case 'G':
            unit = 1ull << 30;
            break;
        default:
            break;
        }
        if (unit != 1)
            digits.pop_back();
    }
    // The digit test also refuses signs and spaces, which std::stoull would accept, and a suffix
    // with no number before it. Thirteen digits are enough for 1 TiB in bytes, 1099511627776, and
    // keep std::stoull from throwing; leading zeros count towards them.
    if (digits.empty() || digits.size() > 13 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    bytes = std::stoull(digits) * unit;
    return bytes >= 1 && bytes <= (1ull << 40);
}

std::string FileBytes(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
    {
        // Each code unit gives exactly one byte, so positions in the result match those in text:
        // U+0041 becomes 41 and U+FFE9 becomes E9.
        if (c < 0x80 || c >= 0xFF80)
            out += static_cast<char>(c & 0xFF);
        else
            out += '?';
    }
    return out;
}

std::string PrintableBytes(const std::string& bytes)
{
    return KvVisibleUtf8(bytes.data(), bytes.size());
}
} // namespace kvexample
