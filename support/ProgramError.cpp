/*
 * Passes each report to one process-wide handler held in an atomic pointer, so it can be replaced
 * while other threads are reporting.
 */
#include "ProgramError.h"

#include "KvString.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace kvparser
{

namespace
{
void DefaultProgramErrorHandler(const char16_t* source, int line, const char16_t* text)
{
    // The longest 32-bit value, -2147483648, takes 12 characters with its terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", line);
    std::string message =
        "KvParser: program error in " + KvToUtf8(source ? source : u"?") + " at line " + number;
    if (text && *text)
        message += ": " + KvToUtf8(text);
    message += '\n';
    std::fputs(message.c_str(), stderr);
}

// Never null, since the setter swaps null for the default; ProgramError therefore calls it
// unchecked.
std::atomic<ProgramErrorHandler> g_handler{&DefaultProgramErrorHandler};
} // namespace

void ProgramError(const char16_t* source, int line, const char16_t* text)
{
    g_handler.load(std::memory_order_acquire)(source, line, text);
}

ProgramErrorHandler SetProgramErrorHandler(ProgramErrorHandler handler)
{
    if (!handler)
        handler = &DefaultProgramErrorHandler;
    return g_handler.exchange(handler, std::memory_order_acq_rel);
}

} // namespace kvparser
