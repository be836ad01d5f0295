// CCodeParser: checks the tokens of a CParser against a grammar of PRS_ELEM
// tables, driving the caller's action object and observer.
#ifndef KVPARSER_CODEPARSER_H
#define KVPARSER_CODEPARSER_H

#include "AsyncState.h"
#include "KvExport.h"
#include "KvFile.h"
#include "KvString.h"
#include "ParseRecovery.h"
#include "ParseTable.h"
#include "Parser.h"
#include "SourceRef.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvparser
{

// Error codes that GetError returns after a failed parse.
enum : int
{
    PRS_ERR_SETUP = 1,     // no tokenizer or no parse table
    PRS_ERR_MISMATCH = 2,  // the token differs from the text, or is left over
    PRS_ERR_NO_NAME = 3,   // the file name or the source name is null
    PRS_ERR_OPEN = 4,      // the file cannot be opened for reading
    PRS_ERR_NO_TABLE = 5,  // no table to walk, or no action object
    PRS_ERR_NO_ACTION = 6, // NewAction returned null
    PRS_ERR_NO_TOKEN = 7,  // no token is left where one is needed
    PRS_ERR_KEYWORD = 9,   // a PRS_IDENT token is a keyword
    PRS_ERR_REFUSED = 10,  // CheckToken refused the token
    PRS_ERR_BREAK = 11,    // the break flag (or the position limit) stopped the parse
    PRS_ERR_TOO_DEEP = 12, // sub-tables nested deeper than m_nMaxDepth
};

// Threads: a parse runs on the caller's thread. Another thread may set the
// break flag through m_AsyncState while it runs: the tokenizer stops before
// its next token (or within 4096 characters of a long one), the table walk
// before its next sub-table or repetition, and the driver returns false with
// code 11. The drivers that run the
// tokenizer connect its state to m_AsyncState for the parse and, on every way
// out (exceptions included), give it back the flag and counter it used
// before (its own, or the host's of SetBreakFlag), so a tokenizer never reads
// the flag of a code parser that is gone.
class KVPARSER_API CCodeParser
{
public:
    // With a file name the constructor parses the file at once; the outcome
    // is then in GetError and GetPosition.
    CCodeParser(CParser* pParser = nullptr, const PRS_ELEM* pParseTable = nullptr,
                const char16_t* pszFileName = nullptr);
    CCodeParser(const CCodeParser&) = delete;
    CCodeParser& operator=(const CCodeParser&) = delete;
    virtual ~CCodeParser();

    // The position of the token read last: m_nLine (0 for the first line),
    // m_nStart and m_nEnd (its TokenSpan), and the source name or the context
    // of the parse. Line and span come from the tokenizer's m_aTokLines and
    // m_aTokSpans, so they are 0 unless m_bRecordLines and m_bRecordSpans
    // were set when it cut the tokens. Inside CheckToken this is the token
    // being judged (m_pCodeParser->GetPosition()), also when an alternative
    // reads it again; its index is that of the first entry of the tokenizer's
    // m_aTokSpans equal to the span (spans are recorded in token order).
    // After a parse it is the token at which the parse ended or failed.
    const CSourceRef& GetPosition();
    void SetParser(CParser* pParser);
    // The tokenizer that the drivers run (null when none is set).
    CParser* GetParser() const { return m_pParser; }
    void SetParseTable(const PRS_ELEM* pParseTable);
    void SetKeywords(const char16_t* const* keywords);
    void SetSeparators(const char16_t* const* separators);
    int GetError();
    void EnableSeparators(bool bEnable);

    // The drivers return true when the tokens matched the table. A parse that
    // the break flag stopped, or whose tokenizer stopped at the 32-bit
    // position limit, returns false with code 11 (also when the flag is clear
    // again by the end), and one that the depth limit stopped false with code
    // 12; both codes are recorded even while the observer is muted (which
    // then still hears nothing). Every driver that ran the table, whatever
    // the grammar, also returns false with code 11 when the flag is set as
    // the run ends, after OnParseEnd heard the table's result; ParseTokenArray
    // over no token runs no table and returns true. With an observer set, a
    // committed table that failed at a required element makes the parse
    // fail, whatever the elements after it matched.
    bool ParseLine(const char16_t* pszLine, void* pContext);
    bool ParseNamedString(const char16_t* pszText, const char16_t* pszSourceName);
    bool ParseFile(const char16_t* pszFileName);
    bool ParseTokenArray(CParser* pParser, void* pContext);

    // The trace: a text file of numbered, indented lines (UTF-8, CR LF).
    // While one is open, every parse writes its driver and source, the begin
    // and end of every table run and every element examined, indented by the
    // nesting, then the result line. SetDebugFile closes a trace already open
    // first; a file that cannot be opened leaves the trace silent. SetDebugOn
    // (false) silences the numbered lines of this and later parses but not
    // the result lines. Write errors of the trace file pass to the caller.
    void SetDebugFile(const char16_t* pszPath, int nMode);
    void SetDebugOn(bool bOn);
    void SetDebugMessage(const char16_t* pszMessage);

    // Recovery after errors (CParseDiagnostics::SetRecovery sets it at
    // Attach): where a run of a recovery point fails, the error is recorded,
    // tokens are skipped and the walk goes on as if the run had matched.
    // A parse that recorded an error returns false with the first error's
    // code, also when the walk went on to its end; the observer set here
    // hears the walk's own result in OnParseEnd (CParseDiagnostics passes
    // false on to the caller's observer). Null (the default) walks without
    // recovery.
    void SetRecovery(CParseRecovery* pRecovery);
    CParseRecovery* GetRecovery() const;
    // True for the index of a token that a recovery of the last parse
    // skipped (CParseTree leaves such tokens out of its tree).
    bool IsSkipped(int nToken) const;

    CAsyncState m_AsyncState;
    CParseAction* m_pAction;
    void* m_pClientData;
    PRS_STOP* m_pStopAt;
    CParseObserver* m_pObserver;
    bool m_bUpperCase;

private:
    friend struct KvParserTestAccess; // lets the tests reach the private state

    bool ParseTab(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName);
    bool GetToken(int& nIndex, CString& strToken, bool bSeparators);
    // GetToken's work without the copy: the token's text, or null.
    struct WalkTexts; // the copies that every run of one walk shares
    const char16_t* ReadToken(int& nIndex, WalkTexts& texts, bool bSeparators);
    const char16_t* SeekToken(int& nIndex, WalkTexts& texts, bool bSeparators);
    const char16_t* ShowToken(const char16_t* text, WalkTexts& texts);
    void SetError(int nCode);
    void DebugInit();
    void DebugPrint();
    // Printable form (CR, LF and tab as markers), at most 131072 characters,
    // in a buffer of the calling thread valid until its next call there.
    const char16_t* DebugToken(const char16_t* pszToken);
    void DebugEnd(bool bSuccess);

    // The table walk in parts (CodeParser.cpp). A run examines one element
    // at a time, applies its control code and ends in one of the RunEnd ways.
    struct TableRun; // the state of one table run
    bool RunTab(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName,
                WalkTexts& texts);
    template <bool kTraced>
    bool WalkRun(const PRS_ELEM* pTable, int& nIndex, const char16_t* pszTableName,
                 WalkTexts& texts);
    enum class RunEnd
    {
        ReachedEnd,     // PRS_END: EndTable decides
        FailedRequired, // a required element failed: may abort the parse
        Failed,         // a loop iteration failed, or a name was a keyword
        Stopped,        // the walk was stopped (m_eWalkStop says why)
        NoTable,        // no table or no action object (code 5)
        NoAction,       // NewAction refused the run (code 6)
    };
    enum class Step
    {
        Judge,         // apply the control code, then advance
        JudgeLiteral,  // tell the action object the literal, then as Judge
        JudgeThenSkip, // the same, then step over the next element
        Direct,        // go to the next element, the control code unread
        EndRun,        // the run ends at once (TableRun::end says how)
    };
    enum class Flow
    {
        GoOn,
        JumpBack, // the next element is the loop start
        FailRequired,
        Fail,
    };
    template <bool kTraced> RunEnd WalkTable(TableRun& run);
    Step ExamineElement(const PRS_ELEM& elem, TableRun& run);
    Step ExamineLiteral(const PRS_ELEM& elem, TableRun& run);
    Step ExamineNameOrValue(const PRS_ELEM& elem, TableRun& run);
    Step ExamineSubTable(const PRS_ELEM& elem, TableRun& run);
    Step ExamineExcept(const PRS_ELEM& elem, TableRun& run);
    Step ExaminePeek(const PRS_ELEM& elem, TableRun& run);
    Step ExamineFlag(const PRS_ELEM& elem, TableRun& run);
    void TellLiteral(const PRS_ELEM& elem, TableRun& run);
    // Recovery where a run of a sub-table failed (CodeParser.cpp).
    enum class Follow
    {
        NaturalEnd, // what follows the repetition takes the token: no error
        Error,      // the walk would fail at the token: an error
        Unknown,    // not known without walking on: no recovery here
    };
    void RecoverRun(const PRS_ELEM& elem, TableRun& run, int nBegin);
    bool FailureIsFinal(const PRS_ELEM& elem, const TableRun& run, int nBegin,
                        std::vector<const char16_t*>& follow, bool& bFollow);
    Follow ProbeFollow(const PRS_ELEM* e, const TableRun& run, const char16_t* pszToken,
                       std::vector<const char16_t*>& follow) const;
    // How a scan of the skip counts the pairs (FindSkipEnd): as they stand;
    // with those opened before the failure given up at it; or, from the
    // failure on, not at all.
    enum class SkipNesting : std::uint8_t
    {
        Kept,
        ForgetBefore,
        Flat,
    };
    struct SkipEnd
    {
        int nIndex;     // where the skip ends, -1 when it would take no token
        bool bLeftOpen; // a pair it counted is taken as left open: scan again
        bool bAtEnd;    // it found no sync or limit token before the end of the input
    };
    int FindSkipEnd(const PRS_ELEM* pTable, int nBegin, WalkTexts& texts, bool& bAtEnd);
    SkipEnd ScanSkip(const PRS_ELEM* pTable, int nBegin, WalkTexts& texts, int nFailure,
                     SkipNesting eNesting);
    const char16_t* PeekQuietly(int& nIndex, WalkTexts& texts, int& nStart);
    Flow ApplyControlCode(const PRS_ELEM& elem, TableRun& run);
    bool EndRun(TableRun& run, RunEnd end, int& nIndex);
    bool WalkStoppedFromOutside();
    bool WalkEndedByBreak() const;

    // Why the walk of the current parse stopped before its end, in one byte
    // (the layout of the class is part of its interface). A committed failure
    // (m_bAbort) is no stop: the walk goes on, without entering sub-tables.
    enum class WalkStop : std::uint8_t
    {
        None,    // not stopped
        Break,   // the break flag was set
        TooDeep, // a sub-table would nest deeper than m_nMaxDepth
    };
    static_assert(sizeof(WalkStop) == sizeof(bool) && alignof(WalkStop) == alignof(bool),
                  "the stop reason keeps the layout of the class");

    // The drivers that cut a text share one skeleton; each gives what differs.
    struct TextDriver;
    bool ParseText(const TextDriver& driver);
    bool CutText(const TextDriver& driver, CStdioFile& file);
    void BeginParse(void* pContext, const char16_t* pszSourceName);
    bool RunTable();
    bool BreakEndsParse(bool bInputCutShort);
    void RecordStop(int nCode);
    void TraceStart(const char16_t* pszDriver, const char16_t* pszSource);
    bool TraceEnd(bool bResult);
    void TraceRun(const char16_t* pszWhat, const char16_t* pszTableName, const char16_t* pszResult);
    void TraceElement(const PRS_ELEM& elem, const char16_t* pszToken, bool bResult,
                      const char16_t* pszNote);

    bool m_bSeparators;
    bool m_bAbort;
    CSourceRef m_Position;
    std::int32_t m_nError;
    CParser* m_pParser;
    const PRS_ELEM* m_pParseTable;
    const char16_t* const* m_pKeywords;
    const char16_t* const* m_pSeparators;
    std::int32_t m_nDebugLevel;
    std::int32_t m_nDebugLine;
    std::int32_t m_nDebugMode;
    bool m_bDebugOff;
    CStdioFile m_DebugFile;
    CString m_strDebugText;
    CString m_strDebugMessage;

public:
    // Deepest nesting of table runs that a parse may reach, the run of the
    // top table counting as depth 1 (default 1024); 0 or less means no limit.
    // A sub-table that would go deeper fails the whole parse with code 12;
    // GetPosition then tells the token read last.
    int m_nMaxDepth;

private:
    int m_nDepth;         // table runs active now (the top run counts 1)
    WalkStop m_eWalkStop; // why the walk stopped, reset by every driver
    CParseRecovery* m_pRecovery;    // null: no recovery
    int m_nRecovered;               // errors recovered in this parse
    std::int32_t m_nFirstRecovered; // the code of the first of them
    std::vector<std::pair<int, int>> m_aSkipped; // [from, to) of every skip, in order
};

} // namespace kvparser

#endif
