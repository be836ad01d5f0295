// CParseError: one error of a parse as CParseDiagnostics reports it (GetAt
// there): where it stands, what was expected, the reason, the notes, and the
// texts made of them. A plain value: it keeps what it shows when the
// diagnostics parse again or are gone.
#ifndef KVPARSER_PARSEERROR_H
#define KVPARSER_PARSEERROR_H

#include "KvExport.h"
#include "KvString.h"

#include <vector>

namespace kvparser
{

class CParseDiagnostics;

class KVPARSER_API CParseError
{
public:
    CParseError();

    // The code recorded for the error (0 for a refusal by EndTable that
    // recorded none).
    int GetError() const;
    // The error stands at the end of the input; or at a token, with its text
    // (as read), its start and its line (from 0).
    bool AtEnd() const;
    bool HasToken() const;
    const CString& GetToken() const;
    int GetTokenStart() const;
    unsigned GetTokenLine() const;
    // Where the error stands in the text: the token's start, or just after
    // the last token read at the end of the input; -1 when unknown.
    int GetOffset() const;
    // What the grammar would have accepted there. CInvalidArgException
    // outside.
    int GetExpectedCount() const;
    const CString& GetExpected(int nIndex) const;
    // The reason that the caller's action object gave, or empty.
    const CString& GetReason() const;
    // The notes: text, and offset of the note's own place (-1: at the
    // error, no excerpt of its own). CInvalidArgException outside.
    int GetNoteCount() const;
    const CString& GetNote(int nIndex) const;
    int GetNoteOffset(int nIndex) const;

    // The texts, with the flags of CParseDiagnostics (noExcerpt, utf8Bytes,
    // countUnits, rawText) and the text that the tokenizer read, as
    // CParseDiagnostics::GetMessage, Locate, GetExcerpt, GetNoteExcerpt and
    // Format give them for one error.
    CString GetMessage(unsigned nFlags = 0) const;
    bool Locate(const char16_t* pszText, unsigned nFlags, int& nLine, int& nColumn) const;
    CString GetExcerpt(const char16_t* pszText, unsigned nFlags = 0) const;
    CString GetNoteExcerpt(int nIndex, const char16_t* pszText, unsigned nFlags = 0) const;
    CString Format(const char16_t* pszText, unsigned nFlags = 0) const;

private:
    friend class CParseDiagnostics;

    struct Note
    {
        CString strText;
        int nOffset = -1;
        int nLength = 0;
    };

    CString QuotedToken(unsigned nFlags) const;
    CString ExcerptAt(const char16_t* pszText, unsigned nFlags, int nOffset, int nLength,
                      bool bToken) const;

    int m_nCode;
    bool m_bValid;       // a place is known (a token or the end of the input)
    bool m_bNoPositions; // the tokens were cut without lines and spans
    bool m_bAtEnd;
    CString m_strToken;
    int m_nTokenStart;
    unsigned m_nTokenLine;
    int m_nTokenLength;
    int m_nEndOffset; // just after the last token read
    std::vector<CString> m_aExpected;
    CString m_strReason;
    bool m_bRefusal;           // a refusal by the caller's EndTable
    CString m_strRefusedTable; // its table, as shown
    CString m_strOpen;         // "unterminated string" or closer text, or empty
    bool m_bHasSourceName;
    CString m_strSourceName;
    std::vector<Note> m_aNotes;
};

} // namespace kvparser

#endif
