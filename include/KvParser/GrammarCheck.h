// CGrammarCheck: examines a grammar of PRS_ELEM tables before it is used and
// lists what is wrong with it, in words for the grammar's author.
#ifndef KVPARSER_GRAMMARCHECK_H
#define KVPARSER_GRAMMARCHECK_H

#include "KvExport.h"
#include "KvString.h"
#include "ParseTable.h"

#include <mutex>
#include <vector>

namespace kvparser
{

// What a finding is about.
enum : int
{
    PRS_CHECK_NULL_TOP = 1,      // the top table is null
    PRS_CHECK_NO_END,            // no PRS_END within the bound on elements
    PRS_CHECK_BAD_KIND,          // a kind that is not one of the PRS_ kinds
    PRS_CHECK_BAD_FLOW,          // a control code that is not one of the PRS_ codes
    PRS_CHECK_TABLE_NO_NAME,     // a PRS_TABLE element without a name
    PRS_CHECK_TABLE_NO_TABLE,    // a PRS_TABLE element without a table
    PRS_CHECK_NO_TEXT,           // a kind that compares a text, without one
    PRS_CHECK_FLAG_NO_ADDRESS,   // a PRS_FLAG element without the flag's address
    PRS_CHECK_PEEK_LAST,         // a look-ahead or flag element last before PRS_END
    PRS_CHECK_PEEK_REPEATED,     // a look-ahead or flag element with a loop code
    PRS_CHECK_REQUIRED_IN_GROUP, // PRS_MUST or PRS_COMMIT inside a repeated group
    PRS_CHECK_GROUP_OPEN,        // a repeated group without its PRS_LOOP_END
    PRS_CHECK_CHOICE_OPEN,       // a choice without its PRS_ALT_LAST
    PRS_CHECK_ENDLESS_LOOP,      // a repetition that can match without reading
    PRS_CHECK_SELF_REACH,        // a table reaches itself again without reading
    PRS_CHECK_DEAD_ALT,          // an alternative after one that always matches
    PRS_CHECK_TOO_TANGLED,       // a table with too many ways through it to follow
    PRS_CHECK_RECOVERY,          // a recovery point that can match nothing (CheckRecovery)
};

// One finding: the table by the path of sub-table names from the top
// ("(top)" for the top table, "Statement/Expression" for the table that the
// element named "Expression" of the table "Statement" enters), the element's
// index in it (counted from 0; -1 when the finding is about the table as a
// whole) and what is wrong.
struct PRS_FINDING
{
    int nCode;
    const PRS_ELEM* pTable; // the table, null for PRS_CHECK_NULL_TOP
    CString strTable;       // its path from the top
    int nIndex;
    CString strText;
};

// Reads every table reachable from the top table once (cycles included),
// in time linear in the number of elements and without recursion. The
// action object and the flags can answer either way: the checker assumes
// both answers are possible. It reads each table up to its PRS_END, but no
// further than m_nMaxElements elements. Each element's kind and control
// code are judged before any of its pointers: a sub-table is read only from
// a PRS_TABLE element with a valid control code and a name, and an element
// whose kind and control code look swapped is reported as such (an end
// written swapped ends the table).
class KVPARSER_API CGrammarCheck
{
public:
    CGrammarCheck();
    CGrammarCheck(const CGrammarCheck&);
    CGrammarCheck& operator=(const CGrammarCheck&);
    ~CGrammarCheck();

    // Checks the grammar of pTop; true when there is no finding. The
    // findings of an earlier call are replaced.
    bool Check(const PRS_ELEM* pTop);
    int GetCount() const;
    // Raises CInvalidArgException for an index outside the findings.
    const PRS_FINDING& GetAt(int nIndex) const;
    // A recovery point of the grammar last checked (CParseDiagnostics::
    // SetRecovery): a finding, added to the others, when its sync list is
    // empty (null counts as empty) or when its table can match without
    // reading a token, so that its failure never comes to a skip. True when
    // it adds none.
    bool CheckRecovery(const PRS_ELEM* pTable, const char16_t* const* syncTokens);
    // "Statement/Print[2]: text", or "(top): text" for a table as a whole.
    CString Format(int nIndex) const;

    // Elements read from one table before it counts as having no PRS_END;
    // 65536 unless changed. Less than 1 counts as 1.
    int m_nMaxElements;

private:
    // A table nested deep has a path as long as its depth: a path in every
    // finding would cost memory that grows with the square of the depth.
    // Each table keeps the table that first led to it and that element's
    // name instead, and a finding's strTable is built when GetAt first
    // hands the finding out (under m_PathLock, so that threads may read one
    // checker at the same time).
    mutable std::vector<PRS_FINDING> m_aFindings;
    mutable std::vector<bool> m_aPathBuilt;
    std::vector<int> m_aFindingTables;  // per finding: its table, -1 for none
    std::vector<int> m_aTableParents;   // per table: -1 for the top
    std::vector<CString> m_aTableNames; // per table: the name it was entered by
    mutable std::mutex m_PathLock;
    std::vector<const PRS_ELEM*> m_aTables; // per table: its first element
};

} // namespace kvparser

#endif
