// What kvcheck reports about one input, and the one place where a report
// becomes the text that the user reads: the compiler-style line or a JSON
// object.
#ifndef KVEXAMPLES_DIAGNOSTIC_H
#define KVEXAMPLES_DIAGNOSTIC_H

#include "InputText.h"

#include <KvParser/ParseError.h>

#include <cstddef>
#include <string>
#include <vector>

enum class DiagnosticFormat
{
    text, // FILE:LINE:COLUMN: error: MESSAGE
    json, // {"file": ..., "line": ..., "column": ..., "byteOffset": ..., "code": ..., "message":
          // ...}
};

// A note under a diagnostic: "FILE:LINE:COLUMN: note: TEXT".
struct DiagnosticNote
{
    // The note has a place of its own (the '(' to match); without one it
    // stands at the place of its diagnostic.
    bool bHasPlace = false;
    std::size_t nIndex = 0;
    std::string text;    // printable UTF-8
    std::string excerpt; // the source line and a caret line of its place, or empty
};

// The notes of an error as the diagnostics give them ("to match this '('",
// "did you mean 'PRINT'?"), each with the excerpt of its place in text
// (read with excerptFlags, see CParseError::GetNoteExcerpt) when bExcerpt.
std::vector<DiagnosticNote> NotesOf(const kvparser::CParseError& error, const char16_t* text,
                                    unsigned excerptFlags, bool bExcerpt);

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
    // Why the token was refused, in a few words ("undeclared name"), or
    // empty; JSON gives it as "reason".
    std::string reason;
    // The source line and a caret line under the failing token, each with
    // its line feed, or empty; shown after the text form's line.
    std::string excerpt;
    std::vector<DiagnosticNote> notes;
};

// One diagnostic as one line with its line feed (in the text form followed
// by its excerpt and its notes). The place (line, column and byte offset)
// is taken from input at diagnostic.nIndex. With bColor the text form
// marks "error:", "note:", the place and the caret with the escapes of a
// colour terminal, as gcc does.
std::string FormatDiagnostic(const kvexample::CInputText& input, const Diagnostic& diagnostic,
                             DiagnosticFormat format, bool bColor = false);

// Whether the diagnostics on standard error get colour: --color=always,
// never or auto (standard error is a terminal, NO_COLOR is unset or empty
// and TERM is not "dumb").
enum class ColorChoice
{
    automatic,
    always,
    never,
};
bool UseColor(ColorChoice choice);

#endif
