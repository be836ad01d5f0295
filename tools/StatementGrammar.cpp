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

// A statement that fails is passed over up to and including its ';'. Where
// the names of a VAR or the expression of a PRINT or an assignment began
// well, the skip stops before a VAR or PRINT: the error is most likely a
// ';' left out, and the next statement is whole. An unclosed '(' would hide
// every later ';' from the skip of the statement, so a group that fails is
// passed over to a ')', never past the ';'. (The skip counts the group's
// own '(' as opened in it, so it ends at the ')' after the one that closes
// it: an error inside nested parentheses may cost one more error at the
// ';'. A table between the '(' and the expression would avoid that, at the
// price of one level of --max-depth for every '('.)
void SetStatementRecovery(CParseDiagnostics& diagnostics)
{
    const char16_t* const statementEnd[] = {u";", nullptr};
    const char16_t* const nextStatement[] = {u"VAR", u"PRINT", nullptr};
    const char16_t* const groupEnd[] = {u")", nullptr};
    diagnostics.SetRecovery(statement_Statement, statementEnd, nullptr);
    diagnostics.SetRecovery(statement_Names, statementEnd, nextStatement);
    diagnostics.SetRecovery(statement_Printed, statementEnd, nextStatement);
    diagnostics.SetRecovery(statement_Group, groupEnd, statementEnd);
}
