// Reports of a misuse or of a fault in a caller's parse table.
#ifndef KVPARSER_PROGRAMERROR_H
#define KVPARSER_PROGRAMERROR_H

#include "KvExport.h"

namespace kvparser
{

using ProgramErrorHandler = void (*)(const char16_t* source, int line, const char16_t* text);

// Calls the installed handler and returns. The default handler writes one
// line to standard error naming the source and the line.
KVPARSER_API void ProgramError(const char16_t* source, int line, const char16_t* text);

// Installs a handler (null restores the default) and returns the one it
// replaces. The handler may be called from any thread that runs a parse.
KVPARSER_API ProgramErrorHandler SetProgramErrorHandler(ProgramErrorHandler handler);

} // namespace kvparser

#endif
