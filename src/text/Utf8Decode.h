// The UTF-8 decoder of the whole library, one byte at a time, so that a
// reader of chunks (CUtf8Text) and a reader of a whole string (KvNextUtf8,
// the diagnostics) take the same decisions: which bytes make a character,
// where an invalid part ends, and why it is invalid.
#ifndef KVPARSER_TEXT_UTF8DECODE_H
#define KVPARSER_TEXT_UTF8DECODE_H

#include <cstddef>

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
    char32_t c;        // for character
    unsigned nLength;  // bytes of the invalid part
    int nReason;       // a Utf8Reason, for the two invalid kinds
};

// The sequence being read: its bytes so far and the length it needs.
struct Utf8Sequence
{
    unsigned char aBytes[4] = {};
    unsigned nPending = 0;
    unsigned nNeed = 0;
};

// Takes the next byte into the sequence (which starts anew after every
// character and invalid part).
Utf8Step TakeUtf8Byte(unsigned char (&aBytes)[4], unsigned& nPending, unsigned& nNeed,
                      unsigned char byte);
inline Utf8Step TakeUtf8Byte(Utf8Sequence& sequence, unsigned char byte)
{
    return TakeUtf8Byte(sequence.aBytes, sequence.nPending, sequence.nNeed, byte);
}

// The input ends: a sequence still pending is an invalid part, cut off.
// False when none is pending.
bool FinishUtf8(unsigned& nPending, Utf8Step& step);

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
