// Checks files of the statement language: the tokenizer, the code parser,
// the action object and the observer, set up once and used for every file.
#ifndef KVEXAMPLES_STATEMENTCHECKER_H
#define KVEXAMPLES_STATEMENTCHECKER_H

#include "StatementAction.h"
#include "StatementObserver.h"

#include <KvParser.h>

#include <string>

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

    // True when the file holds a valid program. Otherwise diagnostic holds
    // one line (without its line feed): "PATH:LINE:COLUMN: error: MESSAGE",
    // or "PATH: error: MESSAGE" when no token was read.
    bool CheckFile(const std::string& path, std::string& diagnostic);

private:
    std::string Diagnose(const std::string& path, const std::u16string& widePath);

    CParser m_Tokenizer;
    CStatementObserver m_Observer;
    CStatementAction m_Action;
    CCodeParser m_CodeParser;
};

#endif
