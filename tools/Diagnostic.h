// What kvcheck reports about one input, and the one place where a report
// becomes the text that the user reads: the compiler-style line or a JSON
// object.
#ifndef KVEXAMPLES_DIAGNOSTIC_H
#define KVEXAMPLES_DIAGNOSTIC_H

#include "InputText.h"

#include <cstddef>
#include <string>

enum class DiagnosticFormat
{
    text, // FILE:LINE:COLUMN: error: MESSAGE
    json, // {"file": ..., "line": ..., "column": ..., "byteOffset": ..., "code": ..., "message":
          // ...}
};

struct Diagnostic
{
    // The error code of the code parser (1 to 12), or 0 for a failure that
    // is not the grammar's (an input that is not text or cannot be read).
    int nCode = 0;
    // A place in the input is known: the character index of the failing
    // token, or of the byte that is not text.
    bool bHasPlace = false;
    std::size_t nIndex = 0;
    // The failing token as the library read it, or empty.
    std::u16string token;
    // One sentence, printable UTF-8, without the file name.
    std::string message;
    // The source line and a caret line under the failing token, each with
    // its line feed, or empty; shown after the text form's line.
    std::string excerpt;
};

// One diagnostic as one line with its line feed (in the text form followed
// by its excerpt). The place (line, column and byte offset) is taken from
// input at diagnostic.nIndex.
std::string FormatDiagnostic(const kvexample::CInputText& input, const Diagnostic& diagnostic,
                             DiagnosticFormat format);

#endif
