// The tokenizer's private state that has no data member of its own in
// CParser, whose layout is fixed.
//
// Memory that CParser owns through its pointers:
//   m_pTok        one allocation: a ScanTables record, then the token buffer
//                 of m_nTokMax characters (m_pTok points at the buffer; the
//                 record stands kScanTablesBytes in front of it, reached
//                 through CParser::Tables() and nothing else). GrowTok moves
//                 the record with the buffer.
//   m_pTokSepLen  one allocation: the m_nTokSeps lengths of the token
//                 separators, then the splitter's work space, m_nTokSeps
//                 search marks and m_nTokSeps + 1 frames, which
//                 ScanTables::pNext and ScanTables::pFrames point at.
//   m_ppTokSep    m_nTokSeps pointers, each to a copy of a separator's text.
//   m_pSeps       a copy of the separator characters, or null.
#ifndef KVPARSER_SRC_TOKENIZER_SCANTABLES_H
#define KVPARSER_SRC_TOKENIZER_SCANTABLES_H

#include <cstddef>
#include <cstdint>

namespace kvparser
{

// Character classes, as bits of one table entry.
enum : std::uint8_t
{
    kSepChar = 1,
    kCloserChar = 2,
    kDelimiterChar = 4,
    kEscapeChar = 8,
    kTokSepHead = 16, // the first character of a token separator
    kZeroChar = 32,   // the character 0, which ends a token's text
    kRareChar = 64,   // (the entry of every character from 256 up) compare it one by one
};

// Characters below this have an entry of their own in the class table.
constexpr unsigned kClassed = 256;

// The most cuts of one token that the run loop notes; a token with more is
// searched again when it is split.
constexpr std::int32_t kMaxCuts = 16;

// One level of the split of a token at its token separators, an offset range
// of it: the text before the separator found in a piece is split again, by
// the separators after that one in the table, before the separator itself
// and the rest of the piece are recorded.
struct SplitFrame
{
    std::int32_t nOff;      // start of what is left of the piece
    std::int32_t nEnd;      // end of the piece
    std::int32_t nEndPos;   // position recorded as the end of its last part
    std::int32_t nFirstSep; // separators before this one cannot occur in it
    std::int32_t nSep;      // found separator waiting for the text before it, or -1
    std::int32_t nSepAt;    // where that separator stands
};

// Everything the scanner and the splitter look up per character and per
// token, rebuilt by every setter of a scanner character and by InitParse.
struct ScanTables
{
    // The class table: one entry per character below 256, and one more that
    // every character from 256 up shares. That entry holds kRareChar when
    // some scanner character or token separator head is 256 or more; such a
    // character is then classed by comparing it (CParser::RareClassOf).
    std::uint8_t aClass[kClassed + 1];
    // The same classes for the 256 bytes of a file, each taken as its
    // character, with nothing left to compare.
    std::uint8_t aByteClass[256];
    char16_t cHighestSep; // the highest separator character, 0 for none
    char16_t cHighest;    // the highest scanner character or token separator head

    // The token separators of the last InitParse.
    std::uint64_t aHeads[2]; // their first characters, by the low seven bits
    bool bEmptySep;          // an empty separator occurs in every text
    bool bSingleChars;       // every separator is one character
    std::int32_t* pNext;     // per separator: see SearchTokSep (in m_pTokSepLen's allocation)
    SplitFrame* pFrames;     // one more than there are separators (likewise)

    // The cuts that the run loop noted in the pending plain token: known
    // while the run loop alone has filled the buffer since the token began
    // (set as a token begins in the run loop, cleared by every other change
    // of the buffer).
    bool bCutsKnown;
    std::int32_t nCuts;    // kMaxCuts + 1: more than aCuts holds, or a longer separator may occur
    std::int32_t aCuts[kMaxCuts];

    // A split that the break flag stopped: the parse ends as broken off even
    // when the host clears the flag before Parse returns.
    bool bSplitBroken;

    // Settings kept with the tables (the class layout has no room for them):
    // they survive InitParse and GrowTok.
    bool bKeepEscapes; // SetKeepEscapes

    // The comment being skipped ends at a run of separator characters (its
    // end is made of them only): how much of the end the latest separator
    // characters have matched.
    bool bCommentEndAtSeps;
    std::int32_t nCommentEndMatched;

    // Delimited text still open at CloseParse: the index of its token (-1
    // when not recorded) and the position of its opening delimiter (-1 when
    // the input ended outside).
    std::int32_t nOpenToken;
    std::int32_t nOpenStart;
};

// The token buffer follows the record at a 16-byte boundary.
constexpr std::size_t kScanTablesBytes = (sizeof(ScanTables) + 15) / 16 * 16;

// One piece of a token as the recording step takes it: length characters at
// text, recorded with the span (start, end).
struct TokenPiece
{
    const char16_t* pText;
    std::int32_t nLength;
    std::int32_t nStart;
    std::int32_t nEnd;
};

// The room of the token array's current block and its free slots, held in
// locals while pieces that are known to fit go in one after another, each
// as CTokenArray::AddToRoom stores it: the copies then need not reload the
// array's bookkeeping for every piece (CParser::OpenTokenRoom and
// CloseTokenRoom).
struct TokenRoom
{
    char16_t* pFree;  // the first free character of the current block
    char16_t** pSlot; // the first free slot

    void Put(const char16_t* text, std::size_t length);
};

// The splitter hands its pieces to the recording step this many at a time.
constexpr std::int32_t kPieceBatch = 64;

// One split in progress: the token, where it stands, the pieces waiting to be
// recorded, and whether the split must stop.
struct SplitWork
{
    const char16_t* pText;
    std::int32_t nLen;
    std::int32_t nTokStart; // position of the token's first character
    std::int32_t nTokPos;   // where the scanner stands: the end of the last piece
    std::int32_t nLastStart = 0;
    std::int32_t nPieces = 0;
    std::size_t nChars = 0;   // of the pieces waiting, a zero for each included
    bool bBounded = false;    // at most kPieceBatch pieces, split whole
    bool bWatchBreak = false; // the flag was clear when the split began
    bool bStopped = false;
    TokenPiece aPieces[kPieceBatch];
};

} // namespace kvparser

#endif
