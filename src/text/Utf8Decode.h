// The UTF-8 decoder of the whole library, one byte at a time, so that a
// reader of chunks (CUtf8Text) and a reader of a whole string (KvNextUtf8,
// the diagnostics) take the same decisions: which bytes make a character,
// where an invalid part ends, and why it is invalid.
#ifndef KVPARSER_TEXT_UTF8DECODE_H
#define KVPARSER_TEXT_UTF8DECODE_H

#include <cstddef>

#include <unicode/utf8.h>

namespace kvparser
{
namespace text
{

// Why a sequence is invalid.
enum Utf8Reason
{
    reasonStray,      // a continuation byte where a sequence must start
    reasonBadLead,    // F8 to FF: no sequence starts so
    reasonMissing,    // a lead byte not followed by enough continuation bytes
    reasonOverlong,   // the value has a shorter form
    reasonSurrogate,  // the value is a surrogate, U+D800 to U+DFFF
    reasonAboveRange, // the value is above U+10FFFF
    reasonCutOff,     // the input ends inside a sequence
};

// The English words for a reason, e.g. "an overlong form".
const char* Utf8ReasonText(int reason);

// What one byte did to the sequence being read.
struct Utf8Step
{
    enum Kind
    {
        more,          // the sequence goes on
        character,     // the sequence is complete: c
        invalid,       // the bytes so far, this one included, are one invalid part
        invalidBefore, // the bytes before this one are an invalid part; this
                       // byte is not taken and starts anew
    };
    Kind kind;
    char32_t c;       // for character
    unsigned nLength; // bytes of the invalid part
    int nReason;      // a Utf8Reason, for the two invalid kinds
};

// The sequence being read: its bytes so far and the length it needs.
struct Utf8Sequence
{
    unsigned char aBytes[4] = {};
    unsigned nPending = 0;
    unsigned nNeed = 0;
};

namespace detail
{
inline Utf8Step Character(char32_t c)
{
    return Utf8Step{Utf8Step::character, c, 0, 0};
}

inline Utf8Step Invalid(Utf8Step::Kind kind, unsigned length, int reason)
{
    return Utf8Step{kind, 0xFFFD, length, reason};
}

// A lead byte that starts no sequence: C0 and C1 could only give overlong
// forms, F5 to F7 values above U+10FFFF.
inline int BadLeadReason(unsigned char lead)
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
inline unsigned SequenceLength(unsigned char lead)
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
inline void SecondByteRange(unsigned char lead, unsigned char& low, unsigned char& high,
                            int& reason)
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

inline Utf8Step StartSequence(unsigned char (&aBytes)[4], unsigned& nPending, unsigned& nNeed,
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
} // namespace detail

// Takes the next byte into the sequence (which starts anew after every
// character and invalid part). Inline: CUtf8Text takes every byte that is
// not ASCII through it.
inline Utf8Step TakeUtf8Byte(unsigned char (&aBytes)[4], unsigned& nPending, unsigned& nNeed,
                             unsigned char byte)
{
    if (nPending == 0)
        return detail::StartSequence(aBytes, nPending, nNeed, byte);

    unsigned char low = 0x80, high = 0xBF;
    int reason = reasonMissing;
    if (nPending == 1)
        detail::SecondByteRange(aBytes[0], low, high, reason);
    if (byte < low || byte > high)
    {
        // The bytes so far are one invalid part; this byte starts anew.
        if (!U8_IS_TRAIL(byte))
            reason = reasonMissing;
        const unsigned length = nPending;
        nPending = 0;
        return detail::Invalid(Utf8Step::invalidBefore, length, reason);
    }
    aBytes[nPending++] = byte;
    if (nPending < nNeed)
        return Utf8Step{Utf8Step::more, 0, 0, 0};
    char32_t c = aBytes[0] & (0x7F >> nNeed);
    for (unsigned i = 1; i < nNeed; ++i)
        c = (c << 6) | (aBytes[i] & 0x3F);
    nPending = 0;
    return detail::Character(c);
}

inline bool FinishUtf8(unsigned& nPending, Utf8Step& step)
{
    if (nPending == 0)
        return false;
    step = detail::Invalid(Utf8Step::invalid, nPending, reasonCutOff);
    nPending = 0;
    return true;
}

inline Utf8Step TakeUtf8Byte(Utf8Sequence& sequence, unsigned char byte)
{
    return TakeUtf8Byte(sequence.aBytes, sequence.nPending, sequence.nNeed, byte);
}

// The character that starts at units[i] of a text of UTF-8 bytes (each unit
// holds one byte in its low eight bits; i below count): true with its code
// point, false for an invalid part (c = U+FFFD); i is moved past it.
template <typename Unit>
bool NextUtf8(const Unit* units, std::size_t count, std::size_t& i, char32_t& c)
{
    Utf8Sequence sequence;
    while (i < count)
    {
        const Utf8Step step = TakeUtf8Byte(sequence, static_cast<unsigned char>(units[i] & 0xFF));
        if (step.kind != Utf8Step::invalidBefore)
            ++i;
        if (step.kind == Utf8Step::character)
        {
            c = step.c;
            return true;
        }
        if (step.kind != Utf8Step::more)
        {
            c = 0xFFFD;
            return false;
        }
    }
    c = 0xFFFD; // cut off by count
    return false;
}

} // namespace text
} // namespace kvparser

#endif
