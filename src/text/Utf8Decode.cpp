#include "text/Utf8Decode.h"

#include <unicode/utf8.h>

namespace kvparser
{
namespace text
{

namespace
{
const char* const kReasons[] = {
    "a continuation byte without a lead byte",
    "a byte that starts no valid sequence",
    "a lead byte without its continuation bytes",
    "an overlong form",
    "an encoded surrogate",
    "a value above U+10FFFF",
    "a sequence cut off by the end of the input",
};

Utf8Step Character(char32_t c)
{
    return Utf8Step{Utf8Step::character, c, 0, 0};
}

Utf8Step Invalid(Utf8Step::Kind kind, unsigned length, int reason)
{
    return Utf8Step{kind, 0xFFFD, length, reason};
}

// A lead byte that starts no sequence: C0 and C1 could only give overlong
// forms, F5 to F7 values above U+10FFFF.
int BadLeadReason(unsigned char lead)
{
    if (U8_IS_TRAIL(lead))
        return reasonStray;
    if (lead <= 0xC1)
        return reasonOverlong;
    if (lead <= 0xF7)
        return reasonAboveRange;
    return reasonBadLead;
}

// Bytes of the sequence that lead starts, or 0 when it starts none.
unsigned SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The range that the second byte of a sequence must fall in, which rules
// out overlong forms, surrogates and values above U+10FFFF; reason tells
// which of them a continuation byte outside it gives.
void SecondByteRange(unsigned char lead, unsigned char& low, unsigned char& high, int& reason)
{
    low = 0x80;
    high = 0xBF;
    reason = reasonMissing;
    if (lead == 0xE0)
        low = 0xA0, reason = reasonOverlong;
    else if (lead == 0xED)
        high = 0x9F, reason = reasonSurrogate;
    else if (lead == 0xF0)
        low = 0x90, reason = reasonOverlong;
    else if (lead == 0xF4)
        high = 0x8F, reason = reasonAboveRange;
}

Utf8Step StartSequence(unsigned char (&aBytes)[4], unsigned& nPending, unsigned& nNeed,
                       unsigned char byte)
{
    if (byte < 0x80)
        return Character(byte);
    nNeed = SequenceLength(byte);
    if (nNeed == 0)
        return Invalid(Utf8Step::invalid, 1, BadLeadReason(byte));
    aBytes[0] = byte;
    nPending = 1;
    return Utf8Step{Utf8Step::more, 0, 0, 0};
}
} // namespace

const char* Utf8ReasonText(int reason)
{
    if (reason < 0 || reason > reasonCutOff)
        return "";
    return kReasons[reason];
}

Utf8Step TakeUtf8Byte(unsigned char (&aBytes)[4], unsigned& nPending, unsigned& nNeed,
                      unsigned char byte)
{
    if (nPending == 0)
        return StartSequence(aBytes, nPending, nNeed, byte);

    unsigned char low = 0x80, high = 0xBF;
    int reason = reasonMissing;
    if (nPending == 1)
        SecondByteRange(aBytes[0], low, high, reason);
    if (byte < low || byte > high)
    {
        // The bytes so far are one invalid part; this byte starts anew.
        if (!U8_IS_TRAIL(byte))
            reason = reasonMissing;
        const unsigned length = nPending;
        nPending = 0;
        return Invalid(Utf8Step::invalidBefore, length, reason);
    }
    aBytes[nPending++] = byte;
    if (nPending < nNeed)
        return Utf8Step{Utf8Step::more, 0, 0, 0};
    char32_t c = aBytes[0] & (0x7F >> nNeed);
    for (unsigned i = 1; i < nNeed; ++i)
        c = (c << 6) | (aBytes[i] & 0x3F);
    nPending = 0;
    return Character(c);
}

bool FinishUtf8(unsigned& nPending, Utf8Step& step)
{
    if (nPending == 0)
        return false;
    step = Invalid(Utf8Step::invalid, nPending, reasonCutOff);
    nPending = 0;
    return true;
}

} // namespace text
} // namespace kvparser
