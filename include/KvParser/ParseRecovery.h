// CParseRecovery: what the code parser asks where a run of a sub-table has
// failed, so that the walk can go on after an error instead of ending.
// CParseDiagnostics implements it (SetRecovery there); a code parser without
// one (SetRecovery(nullptr), the default) walks as it always did.
#ifndef KVPARSER_PARSERECOVERY_H
#define KVPARSER_PARSERECOVERY_H

#include "KvExport.h"
#include "ParseTable.h"

namespace kvparser
{

class KVPARSER_API CParseRecovery
{
public:
    // What a token is to the skip of a recovery point (bits of Classify).
    enum Role : unsigned
    {
        roleSync = 0x1,  // ends the skip, taken with it, at the nesting where it began
        roleLimit = 0x2, // ends the skip, not taken
        roleOpen = 0x4,  // opens a pair: the skip goes one level deeper
        roleClose = 0x8, // closes a pair
    };

    virtual ~CParseRecovery();

    // True when a failed run of pTable may recover.
    virtual bool IsPoint(const PRS_ELEM* pTable) const = 0;
    // The roles of a token (as the walk reads it) in a skip for pTable; for
    // an opening or closing token nPair is the pair's number.
    virtual unsigned Classify(const PRS_ELEM* pTable, const char16_t* pszToken,
                              int& nPair) const = 0;
    // Where the failure stands in the text (the offset of its token, or of
    // the end of the input), -1 when not known.
    virtual int FailureOffset() const = 0;
    // False when one more error may not be recovered (the error limit).
    virtual bool MayRecover() const = 0;
    // A literal that the walk after a stopped repetition wants at the token
    // where the failed run began.
    virtual void NoteFollow(const char16_t* pszText) = 0;
    // The failure is an error of its own: record it. The skip follows.
    virtual void RecordError() = 0;
    // The skip is done: the next error begins afresh. bAtEnd: it took the
    // rest of the input, so that every failure after it stands at the end of
    // the input because of the skip, and is no error of its own.
    virtual void EndSkip(bool bAtEnd) = 0;
};

} // namespace kvparser

#endif
