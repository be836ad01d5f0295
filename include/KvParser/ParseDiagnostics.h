// CParseDiagnostics: after a failed parse, what was expected where, and one
// message in the style of compilers: "FILE:LINE:COL: error: expected ';' or
// ',' before 'x'", the source line and a caret under the token.
//
// It is a ready-made observer and an action object that stand between the
// code parser and the caller's own action object and observer: every call
// is passed on to them unchanged, and the walk of the tables is the one the
// caller's objects alone would get (a code parser with an observer set; see
// the mute rule in ParseTable.h). It learns what it reports from the calls
// the walk makes: the tokens read with their positions, the literal texts
// compared, the tokens that CheckToken refused, the codes recorded.
//
// Positions come from the tokenizer's lines and spans (m_bRecordLines,
// m_bRecordSpans): Attach turns both on for the code parser's tokenizer
// when it holds no tokens cut without them. Tokens that were cut without
// them (ParseTokenArray of such a tokenizer) give no place: the message
// then has no line and column, never a made-up 1:1. A parse that does not
// use the diagnostics costs nothing more.
//
// Besides the error, a report may carry notes, each a line of its own:
// "note: to match this '{'" with the opening token's place and excerpt
// when the failure stands at the end of the input or at a closing token
// inside a table run that began with an opening token, and "note: did you
// mean 'PRINT'?" when the token is one edit away from a keyword that was
// expected there.
//
// Recovery (SetRecovery): the walk goes on after an error, and a parse
// reports every error of the text, each a CParseError of its own (GetCount,
// GetAt), in the order of the text. The first is the failure that the parse
// gives without recovery, word for word; the getters of the failure below
// (GetError, GetMessage, Locate, ...) describe it. Format shows them all.
//
//   CParseDiagnostics diagnostics(kProgram);
//   const char16_t* const sync[] = {u";", nullptr};
//   const char16_t* const limit[] = {u"}", nullptr};
//   diagnostics.SetRecovery(kStatement, sync, limit);
//   diagnostics.Attach(codeParser);
//   if (!codeParser.ParseFile(u"input.txt"))
//       std::fputs(KvToUtf8(diagnostics.FormatFile()).c_str(), stderr);
#ifndef KVPARSER_PARSEDIAGNOSTICS_H
#define KVPARSER_PARSEDIAGNOSTICS_H

#include "CodeParser.h"
#include "DiagnosticAction.h"
#include "DiagnosticRecovery.h"
#include "KvExport.h"
#include "KvString.h"
#include "ParseError.h"
#include "ParseTable.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace kvparser
{

class KVPARSER_API CParseDiagnostics : public CParseObserver
{
public:
    // Flags of Locate and Format.
    enum Flags : unsigned
    {
        noExcerpt = 0x1,  // the message line only, without source line and caret
        utf8Bytes = 0x2,  // the text holds one character per byte of UTF-8 (as
                          // ParseFile reads a file): columns count UTF-8 characters
        countUnits = 0x4, // columns count the text's characters one by one
                          // (UTF-16 code units, or bytes), not code points
        rawText = 0x8,    // the token, the source name and the excerpt's line
                          // as they are in the input (see below)
    };
    // Texts of the input in messages: a control character (C0, DEL, C1), an
    // invisible format character (bidirectional controls, zero-width
    // characters), a line or paragraph separator, a lone surrogate and a
    // byte of invalid UTF-8 would act on a terminal or hide what the line
    // says. In the message line and the name before it each is shown as its
    // escape (\x1B, \u202E, \t); in the excerpt's line as one U+FFFD, so
    // that the caret stays under the token. rawText leaves them as they
    // are. A long token is cut after 40 characters, a surrogate pair kept
    // whole. The expected texts are always shown with their escapes.

    // With the grammar's top table the diagnostics can tell names from
    // values ("a name", "a value") and what was expected at the end of the
    // input; without it they say "a name or a value".
    explicit CParseDiagnostics(const PRS_ELEM* pGrammar = nullptr);
    CParseDiagnostics(const CParseDiagnostics&) = delete;
    CParseDiagnostics& operator=(const CParseDiagnostics&) = delete;
    ~CParseDiagnostics() override;

    // Puts itself between parser and its action object and observer; the
    // ones set now are passed every call, and the parser's tokenizer records
    // lines and spans from now on (see above). Calling it twice changes
    // nothing. When the caller sets m_pAction or m_pObserver anew after it,
    // the next parse takes the new object in behind the diagnostics; when
    // both were set anew, the diagnostics hear nothing of the parse, and
    // GetMessage reports that through ProgramError (source
    // ".\ParseDiagnostics", line 1, with a text that says so); call Attach
    // again.
    void Attach(CCodeParser& parser);
    // Gives parser back the caller's action object and observer. The
    // destructor does not: a code parser that parses again after the
    // diagnostics are gone needs it first.
    void Detach();
    // What a PRS_IDENT or PRS_VALUE element with this datum is called in
    // messages, for instance u"a number".
    void SetDescription(const void* pData, const char16_t* pszText);
    // What a sub-table is called in messages where the expected set names
    // it, for instance u"a value" for the table named "Value"; without one
    // the table's name stands there. A grammar text's Rule "..." = ... sets
    // it (CGrammarText::Describe).
    void SetTableDescription(const char16_t* pszTableName, const char16_t* pszText);
    // Why the caller refuses: called by the caller's action object inside
    // CheckToken or EndTable before it returns false, so that the message
    // reads "malformed number '65x'" (the text, then the token) in place of
    // "expected ...". The expected set stays available. Outside those two
    // calls, or when the call then accepts, the text is dropped. Null or
    // empty clears it.
    void SetReason(const char16_t* pszText);
    // The reason of the failure reported, or empty.
    const CString& GetReason() const;
    // The pairs of opening and closing tokens for the note "to match this";
    // by default ( ), [ ] and { }. ClearPairs leaves none. A null or empty
    // text is a CInvalidArgException.
    void AddPair(const char16_t* pszOpen, const char16_t* pszClose);
    void ClearPairs();

    // Makes pTable a recovery point: syncTokens and limitTokens are
    // null-terminated lists of token texts (copied; null counts as empty),
    // compared as the walk reads the tokens (upper-cased when the code parser
    // upper-cases). A failed run of pTable, entered by a sub-table element,
    // is an error of its own where the parse without recovery would fail for
    // good after it: the run committed and failed at a required element (the
    // parse is aborted); or the element fails the run that holds it, and
    // that run is the top run or committed; or the failure ended an optional
    // element or a repetition of pTable at a token that is neither a limit
    // token nor the end of the input, and the grammar goes on there with
    // plain literals that refuse the token (or with the end of the top
    // table). The error is recorded; the tokens from where the run began are
    // skipped up to and including the first sync token at or after the
    // failure that stands at the nesting where the run began (the pairs of
    // AddPair count: a ';' inside '( )' is passed over), never past a limit
    // token at or after the failure that stands there too (a ',' inside
    // brackets that the skip opened is passed over), nor past the end of the
    // input; the run then counts as matched and the walk goes on. An opener
    // that the point's table begins with (Group = "(" ^ ...) is the run's
    // own: its closer ends the skip, taken with it when it is a sync token,
    // before it when it is only a limit token. A closer of a pair opened
    // before the skip (one it did not open) ends it when it is a limit
    // token. The keywords that begin a statement, given as limit tokens
    // too, keep the statement after a missing ';' from being skipped with
    // the one before it (a limit token that the failed run read before its
    // failure belongs to it). A pair opened before the failure is taken for
    // the mistake (a ')' left out) when it stays open to the end of the
    // input, or when a second sync token stands inside it after the failure
    // (the lines after it): the skip then ends at the first sync token
    // after the failure. A pair opened after the failure that stays open to
    // the end of the input makes the skip count no pairs after the failure.
    // A skip that takes the rest of the input is the last error: the runs
    // around it fail at the end only because of it. A skip that would take
    // no token leaves the failure as it
    // is. A run that the next alternative of a choice may still replace, a
    // repetition that ends at a limit token or at the end of the input, and
    // a failure that the walk after it decides (a sub-table or a name after
    // the repetition, a run that is neither committed nor the top one)
    // recover nowhere: the walk goes on as without recovery, and a recovery
    // point around it may take the error up. A failure that stands before
    // the last error (the walk went back over skipped text) is not
    // recovered from either. Several points may be set; the same table
    // again replaces its lists. A null table is a CInvalidArgException.
    // Attach hands the points to the code parser (SetRecovery there); set
    // them before or after Attach.
    //
    // The first error is the failure of the parse without recovery word for
    // word, except where that parse would still change its report after it:
    // a depth limit or a break that stops it later, or the caller's EndTable
    // of the top table refusing where the statements stop.
    //
    // What the caller's objects hear: the failed run ends as it did
    // (FailTable, then OnSubTable with false on the enclosing run's object);
    // the action object hears nothing of the skip; the observer hears the
    // tokens that the recovery reads (OnToken, OnPosition: the token where
    // the failed run began, read again for each literal that the grammar
    // wants after the repetition, with OnError(2), and every token skipped),
    // and the mute that a committed failure set is cleared for the walk that
    // goes on. The driver returns false when an error was recorded, with the
    // first error's code (CCodeParser::GetError), and the caller's
    // observer hears OnParseEnd(false) as well.
    void SetRecovery(const PRS_ELEM* pTable, const char16_t* const* syncTokens,
                     const char16_t* const* limitTokens);
    // Removes every recovery point.
    void ClearRecovery();
    // The errors of the last parse: 0 after a parse that matched, 1 after a
    // failed one without recovery; with recovery one for each error
    // recovered from and one for the failure that ended the parse, if any.
    // GetAt gives them in the order of the text (CInvalidArgException
    // outside 0 to GetCount() - 1).
    int GetCount() const;
    const CParseError& GetAt(int nIndex) const;

    // The failure of the last parse: a committed failure where it happened
    // (the observer was muted there), otherwise the furthest token reached.
    // A refusal by the caller's EndTable is a failure at the last token
    // that the refused run took (or, when it took none, at the token read
    // last or the end of the input), when the parse read no further after
    // it. Its code is the one the code parser recorded for it: 0 when it
    // recorded none (the message then says that the action object refused
    // the table).
    int GetError() const;
    // True when the failure stands at the end of the input.
    bool AtEnd() const;
    // True when a token stands at the failure; its text, as read (upper-
    // cased when the code parser upper-cases), and its position.
    bool HasToken() const;
    const CString& GetToken() const;
    int GetTokenStart() const;
    unsigned GetTokenLine() const;
    // What the grammar would have accepted there: quoted literal texts
    // ("';'"), descriptions ("a name"), names of sub-tables; hidden
    // characters in them escaped.
    int GetExpectedCount() const;
    const CString& GetExpected(int nIndex) const; // CInvalidArgException outside
    // Where the failure stands in the text: the token's start, or just
    // after the last token read at the end of the input; -1 when unknown.
    int GetOffset() const;
    // "expected ';' or ',' before 'x'", or a sentence for the error code;
    // "unterminated string" (or closer text) when the failure stands at the
    // text that the input left open (CParser::UnterminatedToken);
    // with utf8Bytes the token is shown decoded.
    CString GetMessage(unsigned nFlags = 0) const;
    // The source line of the failure and a caret line under the token,
    // each with its line feed; empty when no place is known.
    CString GetExcerpt(const char16_t* pszText, unsigned nFlags = 0) const;
    // The notes of the failure, in the order in which Format shows them:
    // the text ("to match this '{'"), and the offset of the note's own
    // place in the text (-1 for a note that stands at the failure and
    // shows no excerpt of its own). CInvalidArgException outside.
    int GetNoteCount() const;
    const CString& GetNote(int nIndex) const;
    int GetNoteOffset(int nIndex) const;
    // The source line of the note's own place and a caret line under its
    // token, as GetExcerpt gives them; empty for a note without a place.
    CString GetNoteExcerpt(int nIndex, const char16_t* pszText, unsigned nFlags = 0) const;

    // Line and column (from 1) of the failure in pszText, the text that the
    // tokenizer read. False when no place is known. With utf8Bytes a column
    // is a character as the excerpt shows it: a valid UTF-8 sequence, or
    // each maximal part of an invalid one (one U+FFFD in the excerpt).
    bool Locate(const char16_t* pszText, unsigned nFlags, int& nLine, int& nColumn) const;
    // The whole message with its line feeds: "NAME:LINE:COL: error:
    // MESSAGE", then the source line and a caret line, unless noExcerpt;
    // then each note the same way ("NAME:LINE:COL: note: TEXT").
    // NAME is the parse's source name, left out with its colon when there
    // is none; so are LINE and COL when no place is known.
    CString Format(const char16_t* pszText, unsigned nFlags = 0) const;
    // With recovery, every error one after another, each with its notes.
    // As Format, with the text of the file named by the source name, read
    // again in text mode as ParseFile reads it; utf8Bytes is implied.
    CString FormatFile(unsigned nFlags = 0) const;

    void OnParseBegin() override;
    void OnParseEnd(bool bOk) override;
    void OnPosition(const CSourceRef& position) override;
    void Reset() override;
    void OnMessage(const char16_t* pszText) override;
    void OnError(int nCode, int nZero) override;
    void OnToken(const char16_t* pszToken) override;

private:
    friend class CDiagnosticAction;

    // A token heard, or the end of the input.
    struct Place
    {
        bool bValid = false;
        bool bEnd = false;
        CString strToken;
        int nStart = 0;
        unsigned nLine = 0;
        int nLength = 0; // in characters of the text
    };
    // A place remembered without its text: the start, line and length of a
    // token heard.
    struct Spot
    {
        bool bValid = false;
        bool bEnd = false;
        int nStart = 0;
        unsigned nLine = 0;
        int nLength = 0;
    };
    // A refusal by the caller's EndTable, a failure at a place.
    struct Refusal
    {
        bool bValid = false;
        Place place;
        CString strReason;
        CString strTable; // the refused table's name, shown
        int nCode = 0;    // recorded for it by the code parser; 0: none
        long long nFurthestMoves = 0;
        long long nHeard = 0;
    };
    // A note of the report.
    struct NoteLine
    {
        CString strText;
        int nOffset = -1;
        Spot spot;
    };

    void LearnGrammar(const PRS_ELEM* pGrammar);
    void ClearParse();
    void CopyHeard(std::u16string& strTo) const;
    void TakeInParser();
    void TakeInObserver();
    // Calls of the caller's CheckToken and EndTable, where a reason may be
    // given.
    void BeginJudging();
    void EndJudging();
    void NoteReason();
    void NoteEndRefused(const Spot& lastTaken, const char16_t* pszTable, bool bWasMuted);
    bool IsOpener(const CString& strText) const;
    bool IsCloser(const CString& strText) const;
    void CaptureOpener();
    void MakeNotes();
    CString TokenTextAt(const Spot& spot) const;
    bool RefusalStands() const;
    bool CurrentIsFurthest() const;
    void NoteRunTook(const Spot& lastTaken);
    // Calls from the action object.
    long long Notes() const { return m_nNotes; }
    long long Heard() const { return m_nHeard; }
    void NoteLiteral(const CString& strText);
    void NoteRefused(const void* pData);
    void NoteSubTable(const char16_t* pszTableName);
    DiagnosticExpectedMark MarkExpected() const;
    const char16_t* UnterminatedAtFailure() const;
    void DescribeFailedRun(const char16_t* pszTableName, const DiagnosticExpectedMark& mark);
    void Note(const CString& strExpected);
    void ResolvePendingEnd();
    bool Muted() const { return m_bMute; }
    CString Describe(const void* pData) const;
    const Place& Failure() const;
    const std::vector<CString>& FailureExpected() const;
    void LeaveCurrent();
    void Sync();
    void SyncBack();
    // The same where there is something to do: the walk makes these calls
    // for nearly every element, most of them with no observer of the
    // caller's and nothing pending.
    void SyncIfInner()
    {
        if (m_pInner)
            Sync();
    }
    void SyncBackIfInner()
    {
        if (m_pInner)
            SyncBack();
    }
    void ResolveIfPending()
    {
        if (m_bPendingEnd || m_bRefusalJust)
            ResolvePendingEnd();
    }

    CDiagnosticAction m_Action;
    CCodeParser* m_pParser;
    int m_nOpenStart = -1; // where the text that the last parse left open begins
    int m_nOpenKind = 0;   // 1 a string, 2 closer text
    CParseObserver* m_pInner;
    bool m_bPositionPending; // the driver's position is not yet passed on

    std::unordered_map<const void*, int> m_kinds; // datum: bit 1 name, bit 2 value
    std::unordered_map<const void*, CString> m_descriptions;
    std::unordered_map<std::u16string, CString> m_tableDescriptions;
    std::unordered_map<std::u16string, CString> m_quoted; // literal texts, quoted
    // Per table name (empty: the top table), the datums of its PRS_IDENT and
    // PRS_VALUE elements, for a read that found no token.
    std::unordered_map<std::u16string, std::vector<const void*>> m_tableData;
    // The same, split: the elements that a run can examine before it has
    // taken a token, and those that it can examine after one.
    std::unordered_map<std::u16string, std::vector<const void*>> m_tableFirst;
    std::unordered_map<std::u16string, std::vector<const void*>> m_tableLater;

    int m_nError;
    long long m_nNotes;
    long long m_nHeard; // tokens heard in this parse
    // The text of the last OnToken: the code parser's own string, which
    // stays as it is until the OnPosition that follows.
    const char16_t* m_pszHeard;
    Place m_current;
    // m_furthest is the token of m_current, whose text it then leaves
    // there: on the way forward, every token is copied once.
    bool m_bFurthestInCurrent;
    Place m_furthest;
    std::vector<CString> m_aCurrent;  // expected at m_current
    std::vector<CString> m_aFurthest; // expected at m_furthest
    int m_nEndOffset;                 // just after the furthest token heard
    unsigned m_nEndLine;
    bool m_bPendingEnd; // a read found no token; what it wanted comes next
    bool m_bPendingInTable;
    bool m_bPendingFirst; // the run of that read had taken no token
    std::u16string m_pendingTable;

    // Reasons: the one given in the call being judged, and those of the
    // current and the furthest place.
    bool m_bJudging;
    CString m_strGiven;
    CString m_strCurrentReason;
    CString m_strFurthestReason;
    long long m_nFurthestMoves; // how often the furthest place moved on
    long long m_nCurrentMoves;  // how often the current place moved on
    Refusal m_refusal;
    bool m_bRefusalJust; // the refusal was the last thing heard
    // Tokens heard without a place of their own: the tokenizer recorded
    // no lines and spans.
    bool m_bNoPositions;
    // The pairs, and the opening token of the run in which the failure at
    // the current and the furthest place stands.
    std::vector<std::pair<CString, CString>> m_pairs;
    std::u16string m_strOpenerFirsts; // the first character of each
    std::u16string m_strCloserFirsts;
    bool m_bCurrentOpenerChecked;
    Place m_currentOpener;
    Place m_furthestOpener;
    std::vector<NoteLine> m_aNotes;

public:
    // Errors that a parse with recovery points reports at most: the last of
    // them is not recovered from, so that the parse ends there as it does
    // without recovery (default 50; 1 recovers from nothing; 0 or less
    // means no limit).
    int m_nMaxErrors = 50;

private:
    friend class CDiagnosticRecovery;

    // The failure as it stands now, and the getters of it.
    CParseError ReportNow() const;
    int LiveError() const;
    const CString& LiveToken() const;
    const CString& LiveReason() const;
    const CParseError* FirstRecovered() const;
    void CheckHeard() const;
    void TakeOpenText();
    // Calls from the recovery.
    void RecordRecoveredError();
    void KeepFinalError(const CParseError& error);
    void BeginNextError();

    CDiagnosticRecovery m_Recovery;
    std::vector<CParseError> m_aErrors; // the errors of a parse that recovered
    bool m_bFailed = false;             // the last parse failed
    mutable CParseError m_lastError;    // GetAt(0) of a parse without recovery
    bool m_bSkippedToEnd = false;       // a skip of this parse took the rest of the input
};

} // namespace kvparser

#endif
