/*
 * Turns what is known about a failure into one English sentence. StatementMessage chooses by error
 * code and hands refusals and cut-off input to helpers, while ExpectedMessage works from a list of
 * expected things instead. Nothing is kept between calls, and texts go in as they come, so the
 * caller must have made them printable.
 */
#include "StatementMessages.h"

#include "CheckRun.h"

#include <KvParser.h>

namespace
{
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string RefusalMessage(const StatementFailure& failure)
{
    const std::string token = Quoted(failure.token);
    // There is no default: a refusal without a reason leaves the switch and gets the general
    // sentence below.
    switch (failure.refusal)
    {
    case REFUSED_NOT_A_STATEMENT:
        return "expected a statement (VAR, PRINT or an assignment), found " + token;
    case REFUSED_NOT_A_NAME:
        return "expected a name, found " + token;
    case REFUSED_NOT_AN_OPERAND:
        return "expected a number, a name or '(', found " + token;
    case REFUSED_BAD_NUMBER:
        return token + " is not a valid number";
    case REFUSED_NUMBER_RANGE:
        return "the number " + token + " is too large (the largest is 2147483647)";
    case REFUSED_UNDECLARED:
        return token + " is not declared (declare it with VAR before its first use)";
    case REFUSED_REDECLARED:
        return token + " is already declared";
    case REFUSED_NONE:
        break;
    }
    return token + " is not allowed here";
}

std::string CutOffMessage(const StatementFailure& failure)
{
    std::string message = "the file ends before the statement is complete";
    if (!failure.expected.empty())
        message += ": expected " + Quoted(failure.expected);
    // With ';' expected after x this ends in "complete: expected ';' after 'x'"; with nothing
    // expected it ends in "complete, after 'x'".
    if (failure.bHasToken)
        message += (failure.expected.empty() ? ", after " : " after ") + Quoted(failure.token);
    return message;
}
} // namespace

std::string StatementMessage(const StatementFailure& failure)
{
    switch (failure.nCode)
    {
    case PRS_ERR_SETUP:
        return "internal error: the checker has no tokenizer or no parse table";
    case PRS_ERR_MISMATCH:
        // Diagnose fills expected only for the only error of a parse, so the shorter sentence must
        // stand on its own.
        if (!failure.expected.empty())
            return "expected " + Quoted(failure.expected) + ", found " + Quoted(failure.token);
        return "unexpected " + Quoted(failure.token);
    case PRS_ERR_NO_NAME:
        return "no file name was given";
    case PRS_ERR_OPEN:
        return "cannot open the file for reading";
    case PRS_ERR_NO_TABLE:
        return "internal error: a table to walk or the action object is missing";
    case PRS_ERR_NO_ACTION:
        return "internal error: the action object refused to start a table";
    case PRS_ERR_NO_TOKEN:
        return CutOffMessage(failure);
    case PRS_ERR_KEYWORD:
        return Quoted(failure.token) + " is a keyword and cannot be used as a name";
    case PRS_ERR_REFUSED:
        return RefusalMessage(failure);
    case PRS_ERR_BREAK:
        return "the check was stopped: the file is larger than 2147483647 characters, or the parse "
               "was "
               "interrupted";
    case PRS_ERR_TOO_DEEP:
        // Advice to raise --max-depth is given only while the limit in force is below
        // kMaxDepthLimit.
        return "the statement is nested too deeply (more than " +
               std::to_string(failure.nMaxDepth) + " levels of tables); " +
               (failure.nMaxDepth >= kMaxDepthLimit
                    ? "simplify the expression: " + std::to_string(kMaxDepthLimit) +
                          " is the largest --max-depth"
                    : std::string("simplify the expression or raise --max-depth"));
    // Stands for a failed parse that left no error code.
    case 0:
        return "the program does not match the grammar";
    default:
        return "internal error: unknown error code " + std::to_string(failure.nCode);
    }
}

std::string ExpectedMessage(const std::vector<std::string>& expected, bool bAtEnd,
                            const std::string& token)
{
    std::string message = "expected ";
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // Three items give "a, b or c", two give "a or b". An empty list would leave a gap after
        // "expected", so Diagnose tests for one first.
        if (i > 0)
            message += i + 1 == expected.size() ? " or " : ", ";
        message += expected[i];
    }
    return message + (bAtEnd ? " at the end of the input" : " before " + Quoted(token));
}
