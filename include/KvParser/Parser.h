// CParser: the character tokenizer.
#ifndef KVPARSER_PARSER_H
#define KVPARSER_PARSER_H

#include "AsyncState.h"
#include "KvArrays.h"
#include "KvExport.h"
#include "KvFile.h"
#include "KvString.h"
#include "SortStringArray.h"
#include "TokenArray.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace kvparser
{

struct ScanTables;
struct SplitFrame;
struct SplitWork;
struct TokenPiece;
struct TokenRoom;

// Start and end position of one recorded token.
struct TokenSpan
{
    std::int32_t nStart;
    std::int32_t nEnd;
};

class KVPARSER_API CParser
{
public:
    // Every argument has a default: no separator characters, no closer, the
    // apostrophe as string delimiter, the backslash as escape character and
    // no token separators.
    CParser(const char16_t* seps = nullptr, char16_t closer = 0, char16_t strDelimiter = u'\'',
            char16_t special = u'\\', const CStringArray* tokSeps = nullptr);
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;
    virtual ~CParser();

    // Configuration; takes effect at the next character (characters) or at
    // the next InitParse (token separators, sorting).
    void SetSeps(const char16_t* seps);
    void SetCloser(char16_t c);
    void SetSpecial(char16_t c);
    void SetStrDelimiter(char16_t c);
    void SetTokSeps(const CStringArray* tokSeps);
    // A null tokSep adds nothing.
    void AddTokSep(const char16_t* tokSep);
    // Removes them all; IsTokSep and the splitter keep the list of the last
    // InitParse until the next one.
    void RemoveTokSep();
    void SetSortTokSeps(bool sort);
    // Exact, case-sensitive test against the token separators of the last
    // InitParse; a null s is no separator.
    bool IsTokSep(const char16_t* s);
    // A null end is taken as a single line feed; a null start adds no pair.
    // A comment ends at a piece equal to its end (letter case aside). An end
    // made only of separator characters, such as the line feed when LF is
    // one, can never be such a piece: that comment ends instead where those
    // characters follow one another in the input (compared as they are), so
    // that "#" with the end "\n" ends at the next separator LF. A comment
    // still open at the end of the input stays open (InComment()).
    void AddComm(const char16_t* start, const char16_t* end);
    // Keeps the escape character in string and closer-text tokens, together
    // with the character after it, so that such a token is the text as
    // written between (and with) its delimiters; off by default, when the
    // escape character is dropped. Takes effect at the next character, like
    // the character settings, and stays set across parses.
    void SetKeepEscapes(bool keep);
    bool KeepsEscapes() const;

    // Parsing: InitParse, ParseCar for each character, CloseParse.
    // InitParse empties m_Tokens as RemoveAll does (its slot array and blocks
    // are given back), and the line and span arrays likewise.
    void InitParse();
    // Splitting a token at its token separators: the pieces are recorded in
    // text order. The first piece that cannot be recorded (an allocation
    // failure) ends the split: the pieces before it stay recorded, it and
    // the rest of the token are dropped (their line ends still count when
    // lines are recorded), and the failure passes to the caller. A break
    // flag set while a token is being split stops the split before its next
    // piece (within a batch of 64 pieces, or 4096 characters of a search):
    // Parse then returns false and reads nothing more, even if the host
    // clears the flag. A flag already set when the split begins, as for the
    // token that CloseParse records after a stop, lets the token be
    // recorded whole.
    //
    // Scans one character. Returns false, taking nothing, when the break
    // flag is set, and also once m_nPos has reached INT32_MAX: positions are
    // 32-bit, so a parse takes at most 2^31 characters and then stops as if
    // broken off (what was cut so far stays recorded). At that limit a token
    // separator on the last position ends there too, and the line counter
    // stops at INT32_MAX; a single token too long for the 32-bit token
    // buffer raises std::length_error, as an allocation failure would.
    bool ParseCar(char16_t c);
    void CloseParse();
    // Returns false when the break flag stopped the parse (even if the host
    // has cleared it again by the time Parse returns) or is set at the end,
    // or when the input went on past the position limit of ParseCar; the
    // tokens cut before the stop, the pending one included, are recorded
    // either way, and nothing after the stop is read.
    bool Parse(const char16_t* text);
    // Reads the file from its current position to its end, 100 bytes at a
    // time; each byte is one character, sign-extended (0x80 gives U+FF80).
    // Tokens are zero-terminated: a zero byte inside a token ends its text
    // (with the closer left at 0, a zero byte opens and closes closer text,
    // which is then recorded empty). Same result and position limit as
    // Parse(const char16_t*).
    bool Parse(CFile& file);
    int InComment();
    int InParsing();
    // 1 while the scanner is inside a string, 2 inside closer text, else 0.
    // After a parse whose input ended inside one it stays so until the next
    // InitParse (InParsing() is then 0).
    int InString();
    // After CloseParse: the index in m_Tokens of the token that ended at the
    // end of the input while still inside a string or closer text, and the
    // position of its opening delimiter. Both are -1 when the input ended
    // outside; the index alone is -1 when that text was not recorded (a
    // comment took it, or recording it failed).
    std::int32_t UnterminatedToken() const;
    std::int32_t UnterminatedStart() const;

    int m_bRecordSpans;
    int m_bRecordLines;
    CDWordArray m_aTokLines;
    CArray<TokenSpan> m_aTokSpans;
    CTokenArray m_Tokens;
    CAsyncState m_AsyncState;

private:
    friend struct KvParserTestAccess; // lets the tests reach the private state
    friend class CCodeParser;         // ParseFile reads its own file in larger blocks

    // The scanner's and the splitter's tables have no member of their own:
    // they stand in front of the token buffer (src/tokenizer/ScanTables.h
    // says which memory each owned pointer below holds).
    ScanTables& Tables() const;

    // Grows the token buffer: 1024 characters at first, then by half its
    // capacity in whole steps of 1024 (1024, 2048, 3072, 4096, 6144, ...).
    void GrowTok();
    void StoreTok(const char16_t* text);
    void AddToken(const char16_t* text);
    void OpenTraceFile(CString name);

    // Configuration.
    void BuildCharClasses();
    void BuildSplitTables();
    void ReleaseLookupTables();

    // Scanning: the class of a character, ScanChar for one character at a
    // time, and the run loop for the characters that go on with what is
    // being read.
    template <typename Unit> unsigned ClassOf(const ScanTables& tables, Unit unit) const;
    unsigned RareClassOf(char16_t c) const;
    bool IsSeparatorChar(char16_t c) const;
    // Both Parse drivers feed their input through this, wide characters or
    // the bytes of a file (each taken as its sign-extended character), with
    // a zero at chars[count]; false when ParseCar refused one.
    template <typename Unit> bool ParseChars(const Unit* chars, std::size_t count);
    // Parse(CFile&) with reads of up to room bytes (a multiple of 100) into
    // buffer (room + 1 long); the scanner still gets 100 bytes at a time.
    bool ParseFileBlocks(CFile& file, char* buffer, std::size_t room);
    // Before a parse of a file of about inputBytes: room in the line and span
    // arrays that are recorded for as many tokens as such a file most often
    // holds, so that they need not grow by copying. Empties them.
    void ReserveRecording(std::uint64_t inputBytes);
    bool ParseBlocksRead(char* bytes, std::size_t count);
    bool ScanChar(char16_t c);
    template <typename Unit> std::size_t ScanPlainText(const Unit* chars, std::size_t count);
    template <bool bTokensOnly, typename Unit>
    std::size_t ScanPlainTextAs(const Unit* chars, std::size_t count);
    template <typename Unit>
    std::size_t ScanDelimitedText(const Unit* chars, std::size_t count, unsigned stop);
    template <bool bBounded, typename Unit>
    std::size_t TakeRun(ScanTables& tables, const Unit* chars, std::size_t room, unsigned stop,
                        unsigned note, unsigned& kind);
    std::size_t RunRoom(std::size_t left) const;
    void StartPlainToken(ScanTables& tables);
    void AppendChar(char16_t c);
    void EmptyTokBuffer();
    void ScanDelimited(char16_t c, char16_t close, int& bInside);
    bool OpenAfterToken(char16_t c, int& bInside, bool bEvenInComment);
    void OpenDelimited(char16_t c, int& bInside);
    void CloseDelimited();
    template <bool bTokensOnly = false> bool EndTokenAtSeparator(char16_t c);
    void TakeSeparatorChar(char16_t c);
    void CountSeparatorLineEnd(char16_t c);
    bool CommentEndIsSeparators() const;
    void WatchCommentEnd(char16_t c);
    template <bool bTokensOnly = false> bool FlushToken();
    bool IsOwnPiece() const;
    bool StoreTokensInRoomAtNotedCuts();
    bool StoreInRoomAsNoted();
    bool StoreInRoomAtNotedCuts();
    void StoreBufferedToken();

    // Splitting a token at its token separators.
    bool MayHoldTokSep(const char16_t* text, std::int32_t& length) const;
    void SplitToken(const char16_t* text, std::int32_t len, const std::int32_t* cuts,
                    std::int32_t nCuts);
    void RecordOwnPiece(const char16_t* text);
    void StartSplit(SplitWork& work, const char16_t* text, std::int32_t len, bool bWatchBreak);
    void CutAtSingleChars(SplitWork& work, const std::int32_t* cuts, std::int32_t nCuts);
    std::int32_t NextSingleCharCut(SplitWork& work, std::int32_t from);
    void SplitByTable(SplitWork& work);
    std::int32_t FindFirstTokSep(SplitWork& work, SplitFrame& frame, std::int32_t& at);
    std::int32_t SearchTokSep(SplitWork& work, std::int32_t sep, std::int32_t off,
                              std::int32_t end);
    bool BreakStops(SplitWork& work);
    void EmitPiece(SplitWork& work, std::int32_t from, std::int32_t to, std::int32_t end);
    void FlushPieces(SplitWork& work);

    // Recording: every piece, whole token or part of one, passes here.
    void RecordPieces(const TokenPiece* pieces, std::int32_t count, std::size_t chars,
                      const char16_t* textEnd);
    bool StoreInRoom(const TokenPiece* pieces, std::int32_t count, std::size_t chars);
    template <typename EachPiece>
    bool StoreEachInRoom(std::int32_t count, std::size_t chars, EachPiece eachPiece,
                         bool bMayEndLines = true);
    // AddToken for a text of known length, which need not end in a zero.
    void AddToken(const char16_t* text, std::size_t length);
    bool RecordsNoComments() const;
    bool RecordsTokensOnly() const;
    TokenRoom OpenTokenRoom();
    void CloseTokenRoom(const TokenRoom& room);
    bool TakenByComment(const char16_t* text, std::size_t length);
    void RecordToken(const char16_t* text, std::size_t length);
    void AddLines(const char16_t* text, std::size_t length);

    std::int32_t m_nTokStart;
    std::int32_t m_nPos;
    std::int32_t m_nLine;
    int m_bEscape;
    CString m_strTok;
    char16_t* m_pTok;
    std::int32_t m_nTokLen;
    std::int32_t m_nTokMax;
    std::int32_t m_nTokSeps;
    CStringArray m_aCommStart;
    CStringArray m_aCommEnd;
    CSortStringArray m_aTokSeps;
    char16_t** m_ppTokSep;
    std::int32_t* m_pTokSepLen;
    char16_t* m_pSeps;
    char16_t m_cCloser;
    char16_t m_cSpecial;
    char16_t m_cStrDelimiter;
    CString m_strCommEnd;
    bool m_bSortTokSeps;
    bool m_bTokSepsSorted;
    int m_bInToken;
    int m_bInCloser;
    int m_bInString;
    int m_bInComment;
    CStdioFile m_TraceFile;
};

} // namespace kvparser

#endif
