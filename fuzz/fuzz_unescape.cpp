// Fuzz target for the escape rules and the token checks. The first byte
// chooses the rules (JSON or C), whether the text is a whole string token
// (KvUnquote) and how the rest becomes text: one character per byte from a
// palette rich in escapes, or two bytes per UTF-16 unit.
//
// The text lives in a heap block of exactly its length, so a read past it is
// caught. Besides that, every input must give:
// - a result or an error whose offset lies inside the text (0 for an empty
//   one) with a sentence;
// - a value never longer than the text (no escape gives more characters than
//   it takes);
// - on an error, the value of the text before the fault: unescaping just
//   that part, where it is valid on its own, gives the same;
// - the same answer from the zero-terminated forms when the text holds no
//   zero.

#include "FuzzData.h"

#include <KvParser.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{
const char16_t kPalette[] = {u'\\', u'\\', u'\\',  u'u',   u'U',   u'x',   u'0',   u'1',
                             u'7',  u'8',  u'D',   u'd',   u'C',   u'F',   u'f',   u'a',
                             u'n',  u'"',  u'\'',  u'?',   u'/',   u'\n',  u'\r',  u'\t',
                             u' ',  u'g',  0x00E9, 0xD800, 0xDC00, 0x0000, 0x001F, 0xFFFF};
const unsigned kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);

std::u16string ReadText(FuzzData& in, bool bWide)
{
    std::u16string text;
    while (in.Remaining() > 0)
        text += bWide ? static_cast<char16_t>(in.Word()) : kPalette[in.Byte() % kPaletteSize];
    return text;
}

void CheckUnescape(const char16_t* text, std::size_t length, KvEscapeRules rules, bool bQuoted)
{
    std::u16string out;
    KvEscapeError error;
    const bool ok = bQuoted ? KvUnquote(text, length, rules, out, error)
                            : KvUnescape(text, length, rules, out, error);
    FUZZ_CHECK(out.size() <= length);
    if (ok)
    {
        if (bQuoted)
            FUZZ_CHECK(length >= 2 && out.size() <= length - 2);
        return;
    }
    FUZZ_CHECK(!error.strMessage.IsEmpty());
    FUZZ_CHECK(length == 0 ? error.nOffset == 0 : error.nOffset < length);
    if (bQuoted)
        return;
    std::u16string before;
    KvEscapeError beforeError;
    if (KvUnescape(text, error.nOffset, rules, before, beforeError))
        FUZZ_CHECK(before == out);
}

// The zero-terminated forms read up to the first zero: with none inside the
// text they must agree with the counted forms.
void CheckTerminatedForms(const std::u16string& text, KvEscapeRules rules)
{
    if (text.find(u'\0') != std::u16string::npos)
        return;
    std::u16string counted, terminated;
    KvEscapeError countedError, terminatedError;
    const bool ok = KvUnescape(text.data(), text.size(), rules, counted, countedError);
    FUZZ_CHECK(KvUnescape(text.c_str(), rules, terminated, terminatedError) == ok);
    FUZZ_CHECK(counted == terminated);
    FUZZ_CHECK(ok || countedError.nOffset == terminatedError.nOffset);
    FUZZ_CHECK(KvIsJsonNumber(text.c_str()) == KvIsJsonNumber(text.data(), text.size()));
}

void RunChecks(const char16_t* text, std::size_t length)
{
    static const char16_t* const kUnits[] = {u"s", u"ms", u"k", u"", nullptr};
    int unit = 0;
    KvIsJsonNumber(text, length);
    KvIsCInteger(text, length);
    KvIsCFloating(text, length);
    KvIsIdentifier(text, length);
    const bool ok = KvIsNumberWithUnit(text, length, kUnits, &unit);
    FUZZ_CHECK(ok == (unit >= 0) && unit < 4);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzData in(data, size);
    const std::uint8_t flags = in.Byte();
    const KvEscapeRules rules = (flags & 1) ? KvEscapeC : KvEscapeJson;
    const bool bQuoted = (flags & 2) != 0;
    const bool bWide = (flags & 4) != 0;
    const std::u16string text = ReadText(in, bWide);

    // Exactly the text's length, no terminating zero: AddressSanitizer
    // catches a read one past it.
    const std::size_t length = text.size();
    std::unique_ptr<char16_t[]> block(new char16_t[length ? length : 1]);
    std::char_traits<char16_t>::copy(block.get(), text.data(), length);
    const char16_t* exact = length ? block.get() : nullptr;

    CheckUnescape(exact, length, rules, bQuoted);
    CheckTerminatedForms(text, rules);
    RunChecks(exact, length);
    return 0;
}
