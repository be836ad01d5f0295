/*
 * Turns the decoder's reason codes into the English phrases that end an error message; the table
 * is indexed by the Utf8Reason value, so both must keep one order.
 */
#include "text/Utf8Decode.h"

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

} // namespace

const char* Utf8ReasonText(int reason)
{
    if (reason < 0 || reason > reasonCutOff)
        return "";
    return kReasons[reason];
}

} // namespace text
} // namespace kvparser
