// The grammar of kvcheck's statement language, written as text in
// statement.kvg and compiled into C++ tables at build time.
#ifndef KVEXAMPLES_STATEMENTGRAMMAR_H
#define KVEXAMPLES_STATEMENTGRAMMAR_H

#include <KvParser.h>

// What a PRS_IDENT or PRS_VALUE element of the grammar asks of its token.
enum StatementCheck : int
{
    CHECK_NEW_NAME, // the name that a VAR declares
    CHECK_TARGET,   // the name that a statement assigns to
    CHECK_NUMBER,   // a number in an expression
    CHECK_OPERAND,  // a name in an expression
};

// The top table.
extern const PRS_ELEM* const g_StatementProgram;

// The check of an element's datum.
StatementCheck StatementCheckOf(const void* pData);

// The top table and the keyword and separator lists.
void ApplyStatementGrammar(CCodeParser& parser);

void ConfigureStatementTokenizer(CParser& tokenizer);

void DescribeStatementData(CParseDiagnostics& diagnostics);

// The recovery points of statement.kvg: after an error the check goes on
// at the next statement.
void SetStatementRecovery(CParseDiagnostics& diagnostics);

#endif
