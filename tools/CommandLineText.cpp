#include "CommandLineText.h"

#include <cstdio>

namespace kvexample
{
namespace
{
bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000)
        out += static_cast<char16_t>(c);
    else
    {
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

std::string Hex(const char* format, unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Reads one UTF-8 sequence at bytes[i]; false when it is not a valid one.
bool NextUtf8(const std::string& bytes, std::size_t& i, char32_t& c)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    int more;
    char32_t min;
    if (lead < 0x80)
    {
        c = lead;
        ++i;
        return true;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
        more = 1, min = 0x80, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        more = 2, min = 0x800, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        more = 3, min = 0x10000, c = lead & 0x07;
    else
        return false;
    if (i + more >= bytes.size())
        return false;
    for (int k = 1; k <= more; ++k)
    {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += more + 1;
    return true;
}

// The shared part of the two printable forms: escapes for one code point
// below U+00A0, or an empty string when it prints as itself.
std::string ControlEscape(char32_t c)
{
    switch (c)
    {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
        return Hex("\\x%02X", c);
    if ((c >= 0x80 && c < 0xA0) || c == 0xFEFF) // C1 controls, an invisible byte-order mark
        return Hex("\\u%04X", c);
    return std::string();
}
} // namespace

bool DecodeUtf8(const std::string& text, std::u16string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size())
    {
        char32_t c;
        if (!NextUtf8(text, i, c))
            return false;
        AppendUtf16(out, c);
    }
    return true;
}

bool Unescape(const std::u16string& text, std::u16string& out, std::string& error)
{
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
            AppendUtf8(error, kind);
            error += " (known: \\t \\n \\r \\\\ \\0 \\xNN \\uXXXX)";
            return false;
        }
        unsigned value = 0;
        for (int k = 0; k < digits; ++k)
        {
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
            value = value * 16 + static_cast<unsigned>(v);
            ++i;
        }
        out += static_cast<char16_t>(value);
    }
    return true;
}

bool ArgumentText(const std::string& arg, std::u16string& out, std::string& error)
{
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
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (fileBytes && c >= 0xFF80)
        {
            out += Hex("\\x%02X", c & 0xFF);
            continue;
        }
        if (c == u'"')
        {
            out += "\\\"";
            continue;
        }
        std::string escape = ControlEscape(c);
        if (!escape.empty())
        {
            out += escape;
            continue;
        }
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00));
            continue;
        }
        if (IsHighSurrogate(c) || IsLowSurrogate(c))
        {
            out += Hex("\\u%04X", c);
            continue;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The escape that JSON needs for a code point, or empty.
static std::string JsonEscape(char32_t c)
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
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF))
        return Hex("\\u%04X", c);
    return std::string();
}

std::string JsonString(const std::u16string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        std::string escape = JsonEscape(c);
        if (escape.empty())
            AppendUtf8(out, c);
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
        if (!NextUtf8(text, i, c))
        {
            c = 0xFFFD;
            ++i;
        }
        std::string escape = JsonEscape(c);
        if (escape.empty())
            AppendUtf8(out, c);
        else
            out += escape;
    }
    return out + "\"";
}

std::string MessageToken(const std::u16string& token, bool fileBytes)
{
    std::u16string shown = token;
    bool bCut = false;
    if (shown.size() > kMessageTokenLength)
    {
        std::size_t length = kMessageTokenLength;
        if (IsHighSurrogate(shown[length - 1])) // keep a pair whole
            --length;
        shown.resize(length);
        bCut = true;
    }
    std::string bytes;
    if (fileBytes)
        bytes = FileBytes(shown);
    else
        for (std::size_t i = 0; i < shown.size(); ++i)
        {
            char32_t c = shown[i];
            if (IsHighSurrogate(c) && i + 1 < shown.size() && IsLowSurrogate(shown[i + 1]))
                c = 0x10000 + ((c - 0xD800) << 10) + (shown[++i] - 0xDC00);
            else if (IsHighSurrogate(c) || IsLowSurrogate(c))
                c = 0xFFFD;
            AppendUtf8(bytes, c);
        }
    return PrintableBytes(bytes) + (bCut ? "\u2026" : "");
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
        if (c < 0x80 || c >= 0xFF80)
            out += static_cast<char>(c & 0xFF);
        else
            out += '?';
    }
    return out;
}

std::string PrintableBytes(const std::string& bytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size())
    {
        std::size_t at = i;
        char32_t c;
        if (!NextUtf8(bytes, i, c))
        {
            out += Hex("\\x%02X", static_cast<unsigned char>(bytes[at]));
            i = at + 1;
            continue;
        }
        std::string escape = ControlEscape(c);
        if (!escape.empty() && c != '\\')
            out += escape;
        else
            out.append(bytes, at, i - at);
    }
    return out;
}
} // namespace kvexample
