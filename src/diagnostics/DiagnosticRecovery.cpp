#include "DiagnosticRecovery.h"

#include "KvArrays.h"
#include "ParseDiagnostics.h"

#include <algorithm>

namespace kvparser
{

namespace
{
std::vector<CString> CopyList(const char16_t* const* list)
{
    std::vector<CString> texts;
    for (; list && *list; ++list)
        texts.emplace_back(*list);
    return texts;
}

bool InTexts(const std::vector<CString>& texts, const char16_t* token)
{
    return std::any_of(texts.begin(), texts.end(),
                       [token](const CString& text) { return text.str() == token; });
}
} // namespace

CDiagnosticRecovery::CDiagnosticRecovery(CParseDiagnostics& diagnostics)
    : m_diagnostics(diagnostics)
{
}

CDiagnosticRecovery::~CDiagnosticRecovery() = default;

void CDiagnosticRecovery::SetPoint(const PRS_ELEM* pTable, const char16_t* const* syncTokens,
                                   const char16_t* const* limitTokens)
{
    if (!pTable)
        AfxThrowInvalidArgException();
    Point point{pTable, CopyList(syncTokens), CopyList(limitTokens)};
    for (Point& known : m_aPoints)
        if (known.pTable == pTable)
        {
            known = std::move(point);
            return;
        }
    m_aPoints.push_back(std::move(point));
}

void CDiagnosticRecovery::Clear()
{
    m_aPoints.clear();
}

bool CDiagnosticRecovery::IsEmpty() const
{
    return m_aPoints.empty();
}

const CDiagnosticRecovery::Point* CDiagnosticRecovery::Find(const PRS_ELEM* pTable) const
{
    for (const Point& point : m_aPoints)
        if (point.pTable == pTable)
            return &point;
    return nullptr;
}

bool CDiagnosticRecovery::IsPoint(const PRS_ELEM* pTable) const
{
    return Find(pTable) != nullptr;
}

unsigned CDiagnosticRecovery::Classify(const PRS_ELEM* pTable, const char16_t* pszToken,
                                       int& nPair) const
{
    const Point* point = Find(pTable);
    if (!point || !pszToken)
        return 0;
    unsigned role = 0;
    if (InTexts(point->aSync, pszToken))
        role |= roleSync;
    if (InTexts(point->aLimit, pszToken))
        role |= roleLimit;
    const auto& pairs = m_diagnostics.m_pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i)
    {
        if (pairs[i].first.str() == pszToken)
        {
            role |= roleOpen;
            nPair = static_cast<int>(i);
            break;
        }
        if (pairs[i].second.str() == pszToken)
        {
            role |= roleClose;
            nPair = static_cast<int>(i);
            break;
        }
    }
    return role;
}

int CDiagnosticRecovery::FailureOffset() const
{
    const CParseDiagnostics::Place& failure = m_diagnostics.Failure();
    if (!failure.bValid || m_diagnostics.m_bNoPositions)
        return -1;
    return failure.bEnd ? m_diagnostics.m_nEndOffset : failure.nStart;
}

// The last error that the limit allows is not recovered from: the parse ends
// there as it does without recovery. Nor is a failure before the last error
// (the walk went back over text it skipped, after an enclosing run failed):
// the errors stay in the order of the text. Nor is one after a skip that
// took the rest of the input.
bool CDiagnosticRecovery::MayRecover() const
{
    if (m_diagnostics.m_bSkippedToEnd)
        return false; // what fails after a skip to the end fails for the skip
    const int nMax = m_diagnostics.m_nMaxErrors;
    const std::vector<CParseError>& errors = m_diagnostics.m_aErrors;
    if (nMax > 0 && static_cast<long long>(errors.size()) + 1 >= nMax)
        return false;
    return errors.empty() || FailureOffset() >= errors.back().GetOffset();
}

void CDiagnosticRecovery::NoteFollow(const char16_t* pszText)
{
    if (m_diagnostics.Muted())
        return;
    m_diagnostics.NoteLiteral(CString(pszText));
    m_diagnostics.ResolvePendingEnd();
}

void CDiagnosticRecovery::RecordError()
{
    m_diagnostics.RecordRecoveredError();
}

void CDiagnosticRecovery::EndSkip(bool bAtEnd)
{
    m_diagnostics.BeginNextError();
    if (bAtEnd)
        m_diagnostics.m_bSkippedToEnd = true;
}

} // namespace kvparser
