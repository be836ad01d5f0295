/*
 * Prepares names, tokens and bytes for display in messages. Quoted forms are cut after kShownToken
 * characters; bRaw chooses between the characters as they are and escapes for the hidden ones.
 * Byte input arrives with one byte in each UTF-16 unit and is decoded as UTF-8.
 */
#include "text/MessageText.h"

#include "KvString.h"
#include "KvText.h"
#include "text/Utf8Decode.h"

namespace kvparser
{
namespace text
{

namespace
{
std::u16string Quote(const std::u16string& shown, bool bCut)
{
    // The dots go inside the quotes.
    return u"'" + shown + (bCut ? u"...'" : u"'");
}

// The first count characters of text (a pair is one), as they are.
std::u16string FirstCharacters(const char16_t* text, std::size_t length, std::size_t count,
                               bool& bCut)
{
    std::size_t i = 0;
    for (std::size_t chars = 0; i < length && chars < count; ++chars)
        KvNextCodePoint(text, length, i);
    bCut = i < length;
    return std::u16string(text, i);
}
} // namespace

std::u16string QuotedToken(const char16_t* text, std::size_t count, bool bRaw)
{
    bool bCut = false;
    if (!text)
        count = 0;
    const std::u16string shown = bRaw ? FirstCharacters(text, count, kShownToken, bCut)
                                      : KvVisibleText(text, count, kShownToken, &bCut);
    return Quote(shown, bCut);
}

std::u16string QuotedBytes(const char16_t* units, std::size_t count, bool bRaw)
{
    if (bRaw)
    {
        // Decodes everything before QuotedToken cuts, so that the limit counts characters and not
        // bytes.
        std::u16string decoded;
        for (std::size_t i = 0; i < count;)
        {
            char32_t c;
            NextUtf8(units, count, i, c);
            KvAppendUtf16(decoded, c);
        }
        return QuotedToken(decoded.data(), decoded.size(), true);
    }
    std::string bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>(units[i] & 0xFF));
    bool bCut = false;
    const std::string shown = KvVisibleUtf8(bytes.data(), bytes.size(), kShownToken, &bCut);
    // Passing a terminated string loses nothing: a NUL byte has already become the escape \x00.
    const std::u16string decoded = KvFromUtf8(shown.c_str());
    return Quote(decoded, bCut);
}

std::u16string VisibleName(const char16_t* text)
{
    const std::size_t length = KvLength(text);
    // The first hidden character sends the whole name through KvVisibleText; a name without one is
    // copied unchanged.
    for (std::size_t i = 0; i < length;)
        if (KvIsHiddenCharacter(KvNextCodePoint(text, length, i)))
            return KvVisibleText(text, length);
    return std::u16string(text ? text : u"", length);
}

// i is a copy, so the caller's position stays put and the new one is the result.
std::size_t CharacterEnd(const char16_t* text, std::size_t i, std::size_t end, bool bBytes,
                         char32_t& c)
{
    if (bBytes)
        NextUtf8(text, end, i, c);
    else
        c = KvNextCodePoint(text, end, i);
    return i;
}

} // namespace text
} // namespace kvparser
