/*
 * Joins the checker to the statement_ tables: the setup functions each forward to one of them, and
 * a datum is told by its address.
 */
#include "StatementGrammar.h"

#include "statement.h"

const PRS_ELEM* const g_StatementProgram = statement_Top;

StatementCheck StatementCheckOf(const void* pData)
{
    if (pData == &statement_datum_newName)
        return CHECK_NEW_NAME;
    if (pData == &statement_datum_target)
        return CHECK_TARGET;
    if (pData == &statement_datum_numeral)
        return CHECK_NUMBER;
    // Any other pointer, null included, counts as an operand.
    return CHECK_OPERAND;
}

void ApplyStatementGrammar(CCodeParser& parser)
{
    statement_Apply(parser);
}

void DescribeStatementData(CParseDiagnostics& diagnostics)
{
    statement_Describe(diagnostics);
}

void ConfigureStatementTokenizer(CParser& tokenizer)
{
    statement_Configure(tokenizer);
}

void SetStatementRecovery(CParseDiagnostics& diagnostics)
{
    statement_Recover(diagnostics);
}
