// The grammar of the statement language that kvcheck checks, as parse
// tables, with the tokenizer settings that it needs.
//
//   program    := { statement }
//   statement  := declaration | print | assignment
//   declaration:= "VAR" name { "," name } ";"
//   print      := "PRINT" expression ";"
//   assignment := name "=" expression ";"
//   expression := term { ("+" | "-") term }
//   term       := factor { ("*" | "/") factor }
//   factor     := "(" expression ")" | "-" factor | number | name
//
// Names are letters, digits and '_', not starting with a digit; VAR and
// PRINT are keywords (case-sensitive). A name must be declared by a VAR
// before it is used, and only once. Numbers are decimal digits up to
// 2147483647. '#' starts a comment that runs to the end of the line.
#ifndef KVEXAMPLES_STATEMENTGRAMMAR_H
#define KVEXAMPLES_STATEMENTGRAMMAR_H

#include <KvParser.h>

// What CheckToken is asked about a token: the datum (pData) of the PRS_IDENT
// and PRS_VALUE elements points at one of these.
enum StatementCheck : int
{
    CHECK_NEW_NAME, // the name that a VAR declares
    CHECK_TARGET,   // the name that a statement assigns to
    CHECK_NUMBER,   // a number in an expression
    CHECK_OPERAND,  // a name in an expression
};

// The top table: a program.
extern const PRS_ELEM g_StatementProgram[];

// VAR and PRINT.
extern const char16_t* const g_StatementKeywords[];

// The line-feed token. Line feeds are token separators rather than
// separator characters, because a '#' comment ends at a piece that is a
// single line feed; listing it here makes the grammar pass over it.
extern const char16_t* const g_StatementSeparators[];

// Separator characters, token separators, the '#' comment, and recording of
// lines and spans for the error positions.
void ConfigureStatementTokenizer(CParser& tokenizer);

// What the datums of the PRS_IDENT and PRS_VALUE elements stand for in the
// messages ("a number", "a name").
void DescribeStatementData(CParseDiagnostics& diagnostics);

#endif
