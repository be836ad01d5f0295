/*
 * Converts between code points, UTF-16 and UTF-8, and turns text into a form in which hidden
 * characters show up as escapes. The readers take an index by reference and move it past what they
 * read, so a caller loops until it reaches the count. The two visible-text functions run such a
 * loop, ask KvIsHiddenCharacter about each code point, and copy either the original units or the
 * escape. Nothing is kept between calls.
 */
#include "KvText.h"

#include "text/Utf8Decode.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdio>

namespace kvparser
{

namespace
{
void AppendAscii(std::u16string& out, const std::string& ascii)
{
    // Widens char by char, which is right for ASCII alone; UTF-8 bytes would not be decoded.
    out.append(ascii.begin(), ascii.end());
}

// A byte of an invalid sequence, whatever its value.
std::string ByteEscape(unsigned char byte)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(byte));
    return buffer;
}
} // namespace

// i must be below count. A surrogate without its partner is returned as it is, and i moves by one.
char32_t KvNextCodePoint(const char16_t* text, std::size_t count, std::size_t& i)
{
    const char16_t c = text[i++];
    if (U16_IS_LEAD(c) && i < count && U16_IS_TRAIL(text[i]))
        return U16_GET_SUPPLEMENTARY(c, text[i++]);
    return c;
}

bool KvNextUtf8(const char* bytes, std::size_t count, std::size_t& i, char32_t& c)
{
    return text::NextUtf8(bytes, count, i, c);
}

void KvAppendUtf8(std::string& out, char32_t c)
{
    // UTF-8 has no form for surrogates or for values above U+10FFFF, so U+FFFD takes their place.
    if (KvIsSurrogate(c) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        // U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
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

void KvAppendUtf16(std::u16string& out, char32_t c)
{
    // Surrogates pass through unchanged here, unlike in KvAppendUtf8, so a lone one stays in the
    // text.
    if (c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x10000)
        out += static_cast<char16_t>(c);
    else
    {
        out += static_cast<char16_t>(U16_LEAD(c));
        out += static_cast<char16_t>(U16_TRAIL(c));
    }
}

bool KvIsHiddenCharacter(char32_t c)
{
    // Printable ASCII, the common case, asks ICU nothing.
    if (c >= 0x20 && c < 0x7F)
        return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || KvIsSurrogate(c))
        return true;
    // Kept from u_charType, as such a value is no code point.
    if (c > 0x10FFFF)
        return false;
    const int type = u_charType(static_cast<UChar32>(c));
    return type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string KvEscapeCharacter(char32_t c)
{
    switch (c)
    {
    case u'\t':
        return "\\t";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    default:
        break;
    }
    char buffer[16];
    if (c < 0x80)
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    else if (c <= 0xFFFF)
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
    else
        std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
    return buffer;
}

std::u16string KvVisibleText(const char16_t* text, std::size_t count, std::size_t maxChars,
                             bool* pbCut)
{
    std::u16string out;
    std::size_t i = 0;
    // maxChars counts characters of the source, so a pair is never split and an escape counts as
    // one however long it is.
    for (std::size_t chars = 0; text && i < count && chars < maxChars; ++chars)
    {
        const std::size_t at = i;
        const char32_t c = KvNextCodePoint(text, count, i);
        if (KvIsHiddenCharacter(c))
            AppendAscii(out, KvEscapeCharacter(c));
        else
            out.append(text + at, i - at);
    }
    if (pbCut)
        *pbCut = text && i < count;
    return out;
}

std::string KvVisibleUtf8(const char* bytes, std::size_t count, std::size_t maxChars, bool* pbCut)
{
    std::string out;
    std::size_t i = 0;
    for (std::size_t chars = 0; bytes && i < count && chars < maxChars; ++chars)
    {
        const std::size_t at = i;
        char32_t c;
        if (!KvNextUtf8(bytes, count, i, c))
        {
            // The bytes that the decoder passed over are shown one by one, but together they use
            // up one of maxChars.
            for (std::size_t k = at; k < i; ++k)
                out += ByteEscape(static_cast<unsigned char>(bytes[k]));
            continue;
        }
        if (KvIsHiddenCharacter(c))
            out += KvEscapeCharacter(c);
        else
            out.append(bytes + at, i - at);
    }
    if (pbCut)
        *pbCut = bytes && i < count;
    return out;
}

} // namespace kvparser
