// The trace writers of CCodeParser: the file, its numbered lines, and what
// a parse writes there (driver, table runs, elements, result).
#include "CodeParser.h"
#include "grammar/ParseTableNames.h"

#include <memory>

namespace kvparser
{

namespace
{
// Longest text that DebugToken returns, without its terminating zero.
constexpr int kDebugTokenMax = 131072;

// One buffer per thread, made on the first use, so that threads that trace
// at the same time do not overwrite each other's text, and threads that
// never trace carry no buffer.
char16_t* DebugTokenBuffer()
{
    static thread_local std::unique_ptr<char16_t[]> buffer;
    if (!buffer)
        buffer.reset(new char16_t[kDebugTokenMax + 1]);
    return buffer.get();
}

bool ReadsToken(std::int32_t nKind)
{
    return KindHasText(nKind) || nKind == PRS_IDENT || nKind == PRS_VALUE;
}
} // namespace

void CCodeParser::SetDebugFile(const char16_t* pszPath, int nMode)
{
    m_nDebugMode = nMode;
    if (m_DebugFile.IsOpen())
        m_DebugFile.Close();
    m_DebugFile.Open(pszPath, CFile::modeCreate | CFile::modeWrite); // text mode
}

void CCodeParser::SetDebugOn(bool bOn)
{
    m_bDebugOff = !bOn;
}

void CCodeParser::SetDebugMessage(const char16_t* pszMessage)
{
    m_strDebugMessage = pszMessage;
}

void CCodeParser::DebugInit()
{
    if (m_DebugFile.IsOpen())
    {
        m_nDebugLine = 0;
        m_nDebugLevel = 0;
        m_DebugFile.WriteString(m_strDebugText);
    }
    m_bDebugOff = false;
}

void CCodeParser::DebugPrint()
{
    if (!m_DebugFile.IsOpen() || m_bDebugOff)
        return;
    const std::int32_t n = m_nDebugLine;
    m_nDebugLine = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
    CString prefix;
    prefix.Format("% 5d % 3d ", static_cast<int>(n), static_cast<int>(m_nDebugLevel));
    for (std::int32_t i = 0; i < m_nDebugLevel; ++i)
        prefix += u'\t';
    m_DebugFile.WriteString(prefix);
    m_DebugFile.WriteString(m_strDebugText);
    if (!m_strDebugMessage.IsEmpty())
    {
        m_DebugFile.WriteString(u" **MSG:");
        m_DebugFile.WriteString(m_strDebugMessage);
        m_strDebugMessage.Empty();
    }
    m_DebugFile.WriteString(u"\n");
}

// A replacement that would cross the limit is left out, and the text ends
// there; null gives an empty text.
const char16_t* CCodeParser::DebugToken(const char16_t* pszToken)
{
    char16_t* const buffer = DebugTokenBuffer();
    int written = 0;
    for (int read = 0;
         pszToken && read < kDebugTokenMax && pszToken[read] && written < kDebugTokenMax; ++read)
    {
        const char16_t c = pszToken[read];
        const char16_t* marker = c == 13   ? u"<CR>"
                                 : c == 10 ? u"<LF>"
                                 : c == 9  ? u"<TAB>"
                                           : nullptr;
        if (!marker)
        {
            buffer[written++] = c;
            continue;
        }
        const int length = static_cast<int>(std::char_traits<char16_t>::length(marker));
        if (written + length > kDebugTokenMax)
            break;
        std::char_traits<char16_t>::copy(buffer + written, marker,
                                         static_cast<std::size_t>(length));
        written += length;
    }
    buffer[written] = 0;
    return buffer;
}

void CCodeParser::DebugEnd(bool bSuccess)
{
    if (!m_DebugFile.IsOpen())
        return;
    m_strDebugText = bSuccess ? u"\nPARSE SUCCESS\n" : u"\nPARSE FAIL\n";
    m_DebugFile.WriteString(m_strDebugText);
    m_DebugFile.Flush(); // a finished trace can be read while the object lives
}

// The drivers start the trace only when a trace file is open. The switch of
// SetDebugOn stays as the caller left it, and the result line of the last
// parse is not written a second time.
void CCodeParser::TraceStart(const char16_t* pszDriver, const char16_t* pszSource)
{
    if (!m_DebugFile.IsOpen())
        return;
    const bool bOff = m_bDebugOff;
    m_strDebugText.Empty();
    DebugInit();
    m_bDebugOff = bOff;
    m_strDebugText = pszDriver;
    if (pszSource)
    {
        m_strDebugText += u": ";
        m_strDebugText += DebugToken(pszSource);
    }
    DebugPrint();
}

bool CCodeParser::TraceEnd(bool bResult)
{
    if (m_DebugFile.IsOpen())
        DebugEnd(bResult);
    return bResult;
}

// "BEGIN name" and "END name: result", one level above the run's elements.
void CCodeParser::TraceRun(const char16_t* pszWhat, const char16_t* pszTableName,
                           const char16_t* pszResult)
{
    m_strDebugText = pszWhat;
    m_strDebugText += u' ';
    // Only the top run has no name by design; a nameless sub-table is a
    // table fault and shows as such.
    m_strDebugText += pszTableName    ? DebugToken(pszTableName)
                      : m_nDepth == 1 ? u"(top)"
                                      : u"(null)";
    if (pszResult)
    {
        m_strDebugText += u": ";
        m_strDebugText += pszResult;
    }
    m_nDebugLevel = m_nDepth - 1;
    DebugPrint();
}

// KIND [text|name] [read "token"|read nothing]: result [(note)]
void CCodeParser::TraceElement(const PRS_ELEM& elem, const char16_t* pszToken, bool bResult,
                               const char16_t* pszNote)
{
    const char16_t* name = ElementKindName(elem.nKind);
    if (name)
        m_strDebugText = name;
    else
        m_strDebugText.Format("kind %d", static_cast<int>(elem.nKind));
    if (KindHasText(elem.nKind))
    {
        m_strDebugText += u" \"";
        m_strDebugText += DebugToken(static_cast<const char16_t*>(elem.pData));
        m_strDebugText += u'"';
    }
    else if (elem.nKind == PRS_TABLE)
    {
        m_strDebugText += u' ';
        m_strDebugText += elem.pszName ? DebugToken(elem.pszName) : u"(null)";
    }
    if (ReadsToken(elem.nKind))
    {
        if (pszToken)
        {
            m_strDebugText += u" read \"";
            m_strDebugText += DebugToken(pszToken);
            m_strDebugText += u'"';
        }
        else
            m_strDebugText += u" read nothing";
    }
    m_strDebugText += bResult ? u": true" : u": false";
    if (pszNote)
    {
        m_strDebugText += u" (";
        m_strDebugText += pszNote;
        m_strDebugText += u')';
    }
    m_nDebugLevel = m_nDepth;
    DebugPrint();
}

} // namespace kvparser
