// The sentences of kvcheck for the error codes of the code parser: the
// library records numbers only.
#ifndef KVEXAMPLES_STATEMENTMESSAGES_H
#define KVEXAMPLES_STATEMENTMESSAGES_H

#include "StatementAction.h"

#include <string>
#include <vector>

// What is known about a failure; texts are printable UTF-8.
struct StatementFailure
{
    int nCode;
    bool bHasToken;           // a token was read before the failure
    std::string token;        // the last token read
    std::string expected;     // the literal expected where code 2 or 7 arose, or empty
    StatementRefusal refusal; // why CheckToken refused, for code 10
    int nMaxDepth;            // the depth limit, for code 12
};

// One sentence for every code from 1 to 12, naming the token where it helps.
std::string StatementMessage(const StatementFailure& failure);

// "expected ';' or ',' before 'x'", or "... at the end of the input":
// expected holds the things expected, each quoted or described already;
// token is the printable token.
std::string ExpectedMessage(const std::vector<std::string>& expected, bool bAtEnd,
                            const std::string& token);

#endif
