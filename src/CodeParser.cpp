#include "CodeParser.h"

#include "ProgramError.h"

#include <memory>

namespace
{
const char16_t* const kSource = u".\\CodeParser";

// Longest text that DebugToken returns, without its terminating zero.
constexpr int kDebugTokenMax = 131072;

// Case-sensitive equality by code unit, as CString::Compare sees it (null
// counts as empty), without measuring the text first.
bool EqualText(const CString& token, const char16_t* text)
{
    const std::u16string& s = token.str();
    const std::size_t n = s.size();
    if (!text)
        return n == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != s[i] || text[i] == 0)
            return false;
    return text[n] == 0;
}

// Copies text (not null, not inside str) into str. The characters that str
// holds already are overwritten in place, measuring the text on the way;
// only the part of a longer text beyond them is appended.
void AssignText(CString& str, const char16_t* text)
{
    std::u16string& s = str.str();
    const std::size_t held = s.size();
    char16_t* const out = s.data();
    for (std::size_t i = 0; i < held; ++i)
    {
        const char16_t c = text[i];
        if (c == 0)
        {
            s.erase(i);
            return;
        }
        out[i] = c;
    }
    if (text[held])
        s.append(text + held);
}

// Exact, case-sensitive membership in a null-terminated list.
bool InList(const char16_t* const* list, const CString& text)
{
    for (; *list; ++list)
        if (EqualText(text, *list))
            return true;
    return false;
}

// Equal case-sensitive, or, for bNoCase, equal when case is ignored. Text
// that is equal as it stands needs no case folding.
bool SameText(const CString& token, const char16_t* text, bool bNoCase)
{
    return EqualText(token, text) || (bNoCase && token.CompareNoCase(text) == 0);
}

// The tokenizer reads the code parser's break flag only while a driver runs:
// this link connects it for the parse and points it back at its own flag on
// every way out, so a tokenizer never reads the flag of a code parser that
// is gone.
class TokenizerLink
{
public:
    TokenizerLink(CParser& parser, CAsyncState& state) : m_parser(parser)
    {
        m_parser.m_AsyncState.Connect(state);
    }
    TokenizerLink(const TokenizerLink&) = delete;
    TokenizerLink& operator=(const TokenizerLink&) = delete;
    ~TokenizerLink() { m_parser.m_AsyncState.Disconnect(); }

private:
    CParser& m_parser;
};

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

const char16_t* KindName(std::int32_t nKind)
{
    switch (nKind)
    {
    case PRS_TOKEN:
        return u"PRS_TOKEN";
    case PRS_TOKEN_NOCASE:
        return u"PRS_TOKEN_NOCASE";
    case PRS_SEPARATOR:
        return u"PRS_SEPARATOR";
    case PRS_IDENT:
        return u"PRS_IDENT";
    case PRS_VALUE:
        return u"PRS_VALUE";
    case PRS_TABLE:
        return u"PRS_TABLE";
    case PRS_EXCEPT:
        return u"PRS_EXCEPT";
    case PRS_PEEK:
        return u"PRS_PEEK";
    case PRS_PEEK_NOCASE:
        return u"PRS_PEEK_NOCASE";
    case PRS_FLAG:
        return u"PRS_FLAG";
    default:
        return nullptr;
    }
}

bool HasText(std::int32_t nKind)
{
    return nKind == PRS_TOKEN || nKind == PRS_TOKEN_NOCASE || nKind == PRS_SEPARATOR ||
           nKind == PRS_EXCEPT || nKind == PRS_PEEK || nKind == PRS_PEEK_NOCASE;
}

bool ReadsToken(std::int32_t nKind)
{
    return HasText(nKind) || nKind == PRS_IDENT || nKind == PRS_VALUE;
}
} // namespace

CCodeParser::CCodeParser(CParser* pParser, const PRS_ELEM* pParseTable, const char16_t* pszFileName)
    : m_pAction(nullptr), m_pClientData(nullptr), m_pStopAt(nullptr), m_pObserver(nullptr),
      m_bUpperCase(false), m_bSeparators(false), m_bAbort(false), m_nError(0), m_pParser(pParser),
      m_pParseTable(pParseTable), m_pKeywords(nullptr), m_pSeparators(nullptr), m_nDebugLevel(0),
      m_nDebugLine(0), m_nDebugMode(0), m_bDebugOff(false), m_nMaxDepth(1024), m_nDepth(0),
      m_bTooDeep(false)
{
    if (pszFileName)
        ParseFile(pszFileName);
}

// The trace file closes itself; its destructor cannot throw.
CCodeParser::~CCodeParser() = default;

const CSourceRef& CCodeParser::GetPosition()
{
    return m_Position;
}

void CCodeParser::SetParser(CParser* pParser)
{
    m_pParser = pParser;
}

void CCodeParser::SetParseTable(const PRS_ELEM* pParseTable)
{
    m_pParseTable = pParseTable;
}

void CCodeParser::SetKeywords(const char16_t* const* keywords)
{
    m_pKeywords = keywords;
}

void CCodeParser::SetSeparators(const char16_t* const* separators)
{
    m_pSeparators = separators;
}

int CCodeParser::GetError()
{
    return m_nError;
}

void CCodeParser::EnableSeparators(bool bEnable)
{
    m_bSeparators = bEnable;
}

// ---------------------------------------------------------------------------
// Token reader and error reporting

// GetToken's body. The elements that read most of the tokens (literals,
// names and values) have it inlined in the table walk: no call per token.
__attribute__((always_inline)) inline bool CCodeParser::ReadToken(int& nIndex, CString& strToken,
                                                                  bool bSeparators)
{
    CParser& parser = *m_pParser;
    CTokenArray& tokens = parser.m_Tokens;
    const int nLast = tokens.GetUpperBound();
    // Null when every token counts.
    const char16_t* const* separators = bSeparators || m_bSeparators ? nullptr : m_pSeparators;
    int nAt = nIndex;
    for (;;)
    {
        if (nAt > nLast)
        {
            nIndex = nAt;
            return false;
        }
        AssignText(strToken, tokens[nAt]); // the string's room is reused
        if (m_bUpperCase)
            strToken.MakeUpper();
        ++nAt;
        if (!separators || !InList(separators, strToken))
            break;
    }
    nIndex = nAt;
    --nAt;

    // Index-checked lookups: arrays shorter than the token array (a flag
    // switched on after tokenizing) raise CInvalidArgException to the caller.
    m_Position.m_nLine = parser.m_bRecordLines ? parser.m_aTokLines[nAt] : 0;
    if (parser.m_bRecordSpans)
    {
        const TokenSpan& span = parser.m_aTokSpans[nAt];
        m_Position.m_nStart = span.nStart;
        m_Position.m_nEnd = span.nEnd;
    }
    else
    {
        m_Position.m_nStart = 0;
        m_Position.m_nEnd = 0;
    }

    if (m_pObserver && !m_pObserver->m_bMute)
    {
        m_pObserver->OnToken(strToken);
        m_pObserver->OnPosition(m_Position);
    }

    if (m_pStopAt)
    {
        const PRS_STOP& stop = *m_pStopAt;
        if (stop.nFlags != 0 &&
            (!(stop.nFlags & PRS_STOP_LINE) || m_Position.m_nLine == stop.nLine) &&
            (!(stop.nFlags & PRS_STOP_TEXT) || strToken == stop.strText))
            ProgramError(kSource, 130, nullptr);
    }
    return true;
}

bool CCodeParser::GetToken(int& nIndex, CString& strToken, bool bSeparators)
{
    return ReadToken(nIndex, strToken, bSeparators);
}

void CCodeParser::SetError(int nCode)
{
    if (!m_pObserver)
    {
        m_nError = nCode;
        return;
    }
    if (m_pObserver->m_bMute)
        return; // a committed failure keeps the code that caused it
    m_pObserver->OnError(nCode, 0);
    m_nError = nCode;
}

// Codes that end a parse from outside the grammar (a break, the depth limit)
// are recorded even while the observer is muted; a muted observer still
// hears nothing.
void CCodeParser::RecordStop(int nCode)
{
    if (m_pObserver && !m_pObserver->m_bMute)
        m_pObserver->OnError(nCode, 0);
    m_nError = nCode;
}

// ---------------------------------------------------------------------------
// Table interpreter

bool CCodeParser::ParseTab(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName)
{
    m_bAbort = false;
    ++m_nDepth;
    // Decided once per run: without a trace an element costs one test.
    const bool bTrace = m_DebugFile.IsOpen() && !m_bDebugOff;
    if (bTrace)
        TraceRun(u"BEGIN", pszTableName, nullptr);

    // State of this run. Everything is declared before the first exit.
    CString strToken; // token text of the run, reused by every read
    int index = nIndex;
    bool ok = false;
    bool result = true;
    bool passing = false;
    bool inLoop = false;
    bool committed = false;
    bool jumpBack = false;
    const PRS_ELEM* loopStart = nullptr;
    const PRS_ELEM* e = pTable;

    if (!pTable || !m_pAction)
    {
        SetError(PRS_ERR_NO_TABLE);
        goto done;
    }
    m_pAction = m_pAction->NewAction(pszTableName);
    if (!m_pAction)
    {
        SetError(PRS_ERR_NO_ACTION);
        goto done;
    }
    m_pAction->m_pCodeParser = this;
    m_pAction->BeginTable(pszTableName);

    for (;;)
    {
        if (e->nKind == PRS_END)
            break;
        bool stepOver = false;
        bool direct = false;

        if (!passing)
        {
            switch (e->nKind)
            {
            case PRS_TOKEN:
            case PRS_TOKEN_NOCASE:
            case PRS_SEPARATOR:
            {
                const auto* text = static_cast<const char16_t*>(e->pData);
                const int mark = index;
                const bool got = ReadToken(index, strToken, e->nKind == PRS_SEPARATOR);
                bool holdsText = false; // the token read is the element's text as it stands
                if (!got)
                {
                    SetError(PRS_ERR_NO_TOKEN);
                    result = false;
                }
                else
                {
                    holdsText = EqualText(strToken, text);
                    result = holdsText ||
                             (e->nKind == PRS_TOKEN_NOCASE && strToken.CompareNoCase(text) == 0);
                    if (!result)
                    {
                        index = mark;
                        SetError(PRS_ERR_MISMATCH);
                    }
                }
                if (bTrace)
                    TraceElement(*e, got ? strToken.GetString() : nullptr, result, nullptr);
                // The action object hears the element's text, not the token.
                if (!holdsText)
                    AssignText(strToken, text ? text : u"");
                m_pAction->OnLiteral(strToken, result, e->nFlow);
                break;
            }
            case PRS_IDENT:
            case PRS_VALUE:
            {
                const int mark = index;
                if (!ReadToken(index, strToken, false))
                {
                    SetError(PRS_ERR_NO_TOKEN);
                    result = false;
                    if (bTrace)
                        TraceElement(*e, nullptr, result, nullptr);
                    break;
                }
                if (e->nKind == PRS_IDENT && m_pKeywords && InList(m_pKeywords, strToken))
                {
                    SetError(PRS_ERR_KEYWORD);
                    if (bTrace)
                        TraceElement(*e, strToken, false, u"keyword");
                    goto fail;
                }
                result = m_pAction->CheckToken(strToken, e->pData);
                if (!result)
                {
                    SetError(PRS_ERR_REFUSED);
                    index = mark;
                }
                if (bTrace)
                    TraceElement(*e, strToken, result, nullptr);
                break;
            }
            case PRS_TABLE:
            {
                if (!e->pszName)
                    ProgramError(kSource, 791, nullptr);
                if (m_bAbort)
                {
                    result = false;
                    if (bTrace)
                        TraceElement(*e, nullptr, result, u"abort");
                    break;
                }
                if (m_nMaxDepth > 0 && m_nDepth >= m_nMaxDepth)
                {
                    m_bTooDeep = true;
                    RecordStop(PRS_ERR_TOO_DEEP);
                    if (bTrace)
                        TraceElement(*e, nullptr, false, u"too deep");
                    goto failTooDeep;
                }
                CParseAction* const pKept = m_pAction;
                result = ParseTab(static_cast<const PRS_ELEM*>(e->pData), index, e->pszName);
                m_pAction = pKept;
                m_pAction->OnSubTable(e->pszName, result);
                if (bTrace)
                    TraceElement(*e, nullptr, result, nullptr);
                if (m_bTooDeep)
                    goto failTooDeep;
                break;
            }
            case PRS_EXCEPT:
            {
                const int mark = index;
                result = GetToken(index, strToken, false);
                const bool got = result;
                if (result && EqualText(strToken, static_cast<const char16_t*>(e->pData)))
                {
                    index = mark;
                    result = false;
                }
                if (bTrace)
                    TraceElement(*e, got ? strToken.GetString() : nullptr, result, nullptr);
                break;
            }
            case PRS_PEEK:
            case PRS_PEEK_NOCASE:
            {
                const int mark = index;
                const bool got = GetToken(index, strToken, false);
                result = got && SameText(strToken, static_cast<const char16_t*>(e->pData),
                                         e->nKind == PRS_PEEK_NOCASE);
                index = mark;
                if (result)
                    direct = true;
                else
                    stepOver = true;
                if (bTrace)
                    TraceElement(*e, got ? strToken.GetString() : nullptr, result, nullptr);
                break;
            }
            case PRS_FLAG:
                result = *static_cast<const bool*>(e->pData);
                if (result)
                    direct = true;
                else
                    stepOver = true;
                if (bTrace)
                    TraceElement(*e, nullptr, result, nullptr);
                break;
            default:
                // Not examined: the control code judges the result that stands.
                ProgramError(kSource, 832, nullptr);
                if (bTrace)
                    TraceElement(*e, nullptr, result, u"invalid kind");
                break;
            }
        }

        if (direct)
        {
            ++e;
            continue;
        }

        switch (e->nFlow)
        {
        case PRS_MUST:
            if (!result)
                goto failRequired;
            break;
        case PRS_COMMIT:
            if (!result)
                goto failRequired;
            committed = true;
            break;
        case PRS_OPTION:
            break;
        case PRS_ALT:
            if (result || m_bAbort)
                passing = true;
            break;
        case PRS_ALT_LAST:
            if (passing)
                passing = false;
            else if (!result)
                goto failRequired;
            break;
        case PRS_LOOP:
            if (result)
            {
                if (!inLoop)
                {
                    inLoop = true;
                    loopStart = e;
                }
            }
            else if (!inLoop)
                passing = true;
            else
                goto fail;
            break;
        case PRS_LOOP_END:
            if (passing)
                passing = false;
            else if (!inLoop)
            {
                if (result)
                {
                    loopStart = e;
                    jumpBack = true;
                }
            }
            else if (result)
            {
                jumpBack = true;
                inLoop = false;
            }
            else
                goto fail;
            break;
        default:
            ProgramError(kSource, 976, nullptr);
            break;
        }

        e = jumpBack ? loopStart : e + 1;
        // A look-ahead just before the end (a faulty table) ends the table
        // rather than stepping past it.
        if (stepOver && e->nKind != PRS_END)
            ++e;
        jumpBack = false;
    }

    // The end of the table.
    ok = m_pAction->EndTable(pszTableName);
    if (ok)
        nIndex = index;
    else if (committed && m_pObserver)
        m_pObserver->m_bMute = true;
    goto done;

failRequired:
    // A committed run that fails at a required element is final: no further
    // sub-table is entered in this parse.
    m_pAction->FailTable(pszTableName);
    if (committed && m_pObserver)
    {
        m_pObserver->m_bMute = true;
        m_bAbort = true;
    }
    goto done;

fail:
    m_pAction->FailTable(pszTableName);
    if (committed && m_pObserver)
        m_pObserver->m_bMute = true;
    goto done;

failTooDeep:
    // Every active run fails at once, without entering anything more.
    m_pAction->FailTable(pszTableName);

done:
    if (bTrace)
        TraceRun(u"END", pszTableName, ok ? u"true" : u"false");
    --m_nDepth;
    return ok;
}

// ---------------------------------------------------------------------------
// Parse drivers

void CCodeParser::BeginParse(void* pContext, const char16_t* pszSourceName)
{
    m_nDepth = 0;
    m_bTooDeep = false;
    m_Position.Init();
    m_Position.m_pContext = pContext;
    if (pszSourceName)
        m_Position.SetSourceName(pszSourceName);
    if (m_pObserver)
    {
        m_pObserver->OnParseBegin();
        m_pObserver->m_Position = m_Position;
    }
}

// Runs the top table from the first token, checks for a token left over,
// tells the observer and, when asked, turns a set break flag into code 11.
// A tokenizer that stopped before the end of its input (bStopped: the break
// flag, or the 32-bit position limit) fails the parse the same way, even if
// the flag was cleared meanwhile: a cut-short input is never a match.
bool CCodeParser::RunTable(bool bCheckBreak, bool bStopped)
{
    int index = 0;
    bool ok = ParseTab(m_pParseTable, index, nullptr);
    // The depth limit and a committed failure are final, whatever the
    // elements after them matched.
    if (m_bTooDeep || m_bAbort)
        ok = false;
    if (ok)
    {
        CString strToken;
        if (GetToken(index, strToken, false))
        {
            SetError(PRS_ERR_MISMATCH);
            ok = false;
        }
    }
    if (m_pObserver)
        m_pObserver->OnParseEnd(ok);
    if (bCheckBreak && (bStopped || m_AsyncState.Break()))
    {
        RecordStop(PRS_ERR_BREAK);
        ok = false;
    }
    return ok;
}

bool CCodeParser::ParseLine(const char16_t* pszLine, void* pContext)
{
    TraceStart(u"ParseLine", nullptr);
    BeginParse(pContext, nullptr);
    if (!m_pParser || !m_pParseTable)
    {
        SetError(PRS_ERR_SETUP);
        return TraceEnd(false);
    }
    TokenizerLink link(*m_pParser, m_AsyncState);
    const bool bCut = m_pParser->Parse(pszLine);
    if (!bCut)
        RecordStop(PRS_ERR_BREAK);
    // No token at all: nothing to check, but a stopped tokenizer is no success.
    if (m_pParser->m_Tokens.GetSize() == 0)
        return TraceEnd(bCut);
    return TraceEnd(RunTable(true, !bCut));
}

bool CCodeParser::ParseNamedString(const char16_t* pszText, const char16_t* pszSourceName)
{
    if (!pszSourceName)
    {
        SetError(PRS_ERR_NO_NAME);
        return false;
    }
    TraceStart(u"ParseNamedString", pszSourceName);
    BeginParse(nullptr, pszSourceName);
    if (!m_pParser || !m_pParseTable)
    {
        SetError(PRS_ERR_SETUP);
        return TraceEnd(false);
    }
    TokenizerLink link(*m_pParser, m_AsyncState);
    const bool bCut = m_pParser->Parse(pszText);
    if (!bCut)
        RecordStop(PRS_ERR_BREAK);
    return TraceEnd(RunTable(true, !bCut));
}

bool CCodeParser::ParseFile(const char16_t* pszFileName)
{
    TraceStart(u"ParseFile", pszFileName);
    BeginParse(nullptr, pszFileName);
    if (!m_pParser || !m_pParseTable)
    {
        SetError(PRS_ERR_SETUP);
        return TraceEnd(false);
    }
    if (!pszFileName)
    {
        SetError(PRS_ERR_NO_NAME);
        return TraceEnd(false);
    }
    CStdioFile file; // text mode; closed when the driver returns
    if (!file.Open(pszFileName, 0))
    {
        SetError(PRS_ERR_OPEN);
        return TraceEnd(false);
    }
    TokenizerLink link(*m_pParser, m_AsyncState);
    const bool bCut = m_pParser->Parse(file);
    if (!bCut)
        RecordStop(PRS_ERR_BREAK);
    return TraceEnd(RunTable(true, !bCut));
}

bool CCodeParser::ParseTokenArray(CParser* pParser, void* pContext)
{
    TraceStart(u"ParseTokenArray", nullptr);
    BeginParse(pContext, nullptr);
    if (!pParser || !m_pParseTable)
    {
        SetError(PRS_ERR_SETUP);
        return TraceEnd(false);
    }
    m_pParser = pParser;
    if (m_pParser->m_Tokens.GetSize() == 0)
        return TraceEnd(true);
    return TraceEnd(RunTable(false, false));
}

// ---------------------------------------------------------------------------
// Debug trace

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
    const char16_t* name = KindName(elem.nKind);
    if (name)
        m_strDebugText = name;
    else
        m_strDebugText.Format("kind %d", static_cast<int>(elem.nKind));
    if (HasText(elem.nKind))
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
