// Checks inputs of the statement language: the tokenizer, the code parser,
// the action object and the observer, set up once and used for every input.
// One checker serves one thread; a run on several threads has one each.
#ifndef KVEXAMPLES_STATEMENTCHECKER_H
#define KVEXAMPLES_STATEMENTCHECKER_H

#include "Diagnostic.h"
#include "InputText.h"
#include "StatementAction.h"
#include "StatementObserver.h"

#include <KvParser.h>

#include <string>
#include <vector>

class CStatementChecker
{
public:
    CStatementChecker();
    CStatementChecker(const CStatementChecker&) = delete;
    CStatementChecker& operator=(const CStatementChecker&) = delete;

    // Deepest nesting of tables a parse may reach; 0 for no limit.
    void SetMaxDepth(int nDepth) { m_CodeParser.m_nMaxDepth = nDepth; }
    int MaxDepth() const { return m_CodeParser.m_nMaxDepth; }
    // Sends the code parser's trace of every later parse to the file.
    void SetTraceFile(const std::u16string& path) { m_CodeParser.SetDebugFile(path.c_str(), 0); }

    // Errors reported of one input at most (0: every one); after each but
    // the last the check goes on at the next statement. 1 checks without
    // recovery, as a parse ends at its first error.
    void SetMaxErrors(int nMaxErrors);

    // True when the text of input is a valid program; otherwise failures
    // tell why and where, one for each error, in the order of the text. A
    // CFileException that passes out can only come from writing the trace,
    // since the input is already read.
    bool Check(const kvexample::CInputText& input, std::vector<Diagnostic>& failures);

private:
    Diagnostic Diagnose(const kvexample::CInputText& input, const CParseError& error, bool bOnly);

    CParser m_Tokenizer;
    CStatementObserver m_Observer;
    CStatementAction m_Action;
    // Between the code parser and the action object and observer: what was
    // expected where, and the excerpt. Made before the code parser, so that
    // it outlives it.
    CParseDiagnostics m_Diagnostics;
    CCodeParser m_CodeParser;
};

#endif
