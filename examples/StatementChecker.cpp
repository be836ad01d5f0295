#include "StatementChecker.h"

#include "CommandLineText.h"
#include "SourceColumn.h"
#include "StatementGrammar.h"
#include "StatementMessages.h"

#include <cstring>

namespace
{
// A token of the file, as the user wrote it. Tokens are zero-terminated, so
// the closer text that a zero byte opens (the closer is 0) is recorded
// empty: an empty token stands for that zero byte.
std::string Printable(const std::u16string& token)
{
    if (token.empty())
        return "\\x00";
    return kvexample::PrintableBytes(kvexample::FileBytes(token));
}

// Why the file cannot be opened: the code parser only says that it cannot.
std::string OpenFailureReason(const std::u16string& path)
{
    CStdioFile file;
    CFileException reason("", 0);
    if (file.Open(path.c_str(), CFile::modeRead, &reason))
        return std::string();
    return std::strerror(reason.m_lOsError);
}
} // namespace

CStatementChecker::CStatementChecker()
    : m_Action(m_Observer), m_CodeParser(&m_Tokenizer, g_StatementProgram)
{
    ConfigureStatementTokenizer(m_Tokenizer);
    m_CodeParser.SetKeywords(g_StatementKeywords);
    m_CodeParser.SetSeparators(g_StatementSeparators);
    m_CodeParser.m_pObserver = &m_Observer;
}

bool CStatementChecker::CheckFile(const std::string& path, std::string& diagnostic)
{
    std::u16string widePath;
    if (!kvexample::DecodeUtf8(path, widePath))
    {
        diagnostic = path + ": error: the file name is not valid UTF-8";
        return false;
    }
    m_Action.Reset();
    // The top table's NewAction returns the action object itself, but a
    // refused table would leave null behind: set it for every file.
    m_CodeParser.m_pAction = &m_Action;
    try
    {
        if (m_CodeParser.ParseFile(widePath.c_str()))
            return true;
    }
    catch (const CFileException& e)
    {
        // A read error passes out of the driver; the file is done with.
        diagnostic = path + ": error: cannot read the file: " + std::strerror(e.m_lOsError);
        return false;
    }
    diagnostic = Diagnose(path, widePath);
    return false;
}

std::string CStatementChecker::Diagnose(const std::string& path, const std::u16string& widePath)
{
    StatementFailure failure;
    failure.nCode = m_CodeParser.GetError();
    failure.bHasToken = m_Observer.HeardToken();
    failure.token = Printable(m_Observer.LastToken());
    failure.expected = kvexample::PrintableBytes(kvexample::FileBytes(m_Observer.Expected()));
    failure.refusal = m_Observer.Refusal();
    failure.nMaxDepth = m_CodeParser.m_nMaxDepth;
    if (failure.nCode == PRS_ERR_OPEN)
        failure.osReason = OpenFailureReason(widePath);

    std::string where = path;
    SourcePlace place;
    if (failure.bHasToken &&
        FindSourcePlace(widePath, m_Observer.LastLine(), m_Observer.LastStart(), place))
        where += ":" + std::to_string(place.nLine) + ":" + std::to_string(place.nColumn);
    return where + ": error: " + StatementMessage(failure);
}
