// CDiagnosticRecovery: the recovery points of CParseDiagnostics
// (ParseDiagnostics.h, SetRecovery), which the code parser asks where a run
// of a sub-table failed.
#ifndef KVPARSER_DIAGNOSTICRECOVERY_H
#define KVPARSER_DIAGNOSTICRECOVERY_H

#include "KvExport.h"
#include "KvString.h"
#include "ParseRecovery.h"
#include "ParseTable.h"

#include <vector>

namespace kvparser
{

class CParseDiagnostics;

// Holds the points with copies of their texts; the nesting pairs are those
// of the diagnostics (AddPair, ClearPairs). Used through CParseDiagnostics.
class KVPARSER_API CDiagnosticRecovery : public CParseRecovery
{
public:
    explicit CDiagnosticRecovery(CParseDiagnostics& diagnostics);
    ~CDiagnosticRecovery() override;

    // A point for pTable (not null); the same table again replaces its lists.
    void SetPoint(const PRS_ELEM* pTable, const char16_t* const* syncTokens,
                  const char16_t* const* limitTokens);
    void Clear();
    bool IsEmpty() const;

    bool IsPoint(const PRS_ELEM* pTable) const override;
    unsigned Classify(const PRS_ELEM* pTable, const char16_t* pszToken, int& nPair) const override;
    int FailureOffset() const override;
    bool MayRecover() const override;
    void NoteFollow(const char16_t* pszText) override;
    void RecordError() override;
    void EndSkip(bool bAtEnd) override;

private:
    struct Point
    {
        const PRS_ELEM* pTable;
        std::vector<CString> aSync;
        std::vector<CString> aLimit;
    };
    const Point* Find(const PRS_ELEM* pTable) const;

    CParseDiagnostics& m_diagnostics;
    std::vector<Point> m_aPoints;
};

} // namespace kvparser

#endif
