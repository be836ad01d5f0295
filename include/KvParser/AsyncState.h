// CAsyncState: a break flag and a progress counter reached through pointers,
// so that several states (and the host) can share one flag.
#ifndef KVPARSER_ASYNCSTATE_H
#define KVPARSER_ASYNCSTATE_H

#include "KvExport.h"

#include <atomic>
#include <cstdint>

namespace kvparser
{

// The flag, the counter and the two pointers are atomics, read and written
// with single relaxed loads and stores: a host thread may set the flag through
// a state while a parse reads it, or while a driver re-points that state.
// Re-pointing is not ordered with anything: a break written just before a
// driver re-points the state goes to the flag the state used until then.
class KVPARSER_API CAsyncState
{
public:
    CAsyncState();
    // Same effect as assignment.
    CAsyncState(const CAsyncState& source);

    // Uses the flag and the counter that other uses at this moment.
    void Connect(CAsyncState& other);
    // Points both pointers back at this state's own flag and counter.
    void Disconnect();
    // Uses a flag or a counter of the host (not null; it must outlive the use).
    void SetBreakFlag(std::atomic<bool>* pBreak);
    void SetProgressData(std::atomic<std::uint32_t>* pProgress);
    void SetBreak(bool value);
    void SetProgress(std::uint32_t value);
    bool Break();
    std::uint32_t Progress();
    // Copies the pointers and the own values: the effect of Connect(source)
    // plus a copy of the source's own flag and counter.
    CAsyncState& operator=(const CAsyncState& source);

private:
    // The scanner tests the flag before every token (and every 4096
    // characters of a long one; ParseCar before every character), the table
    // walk before every sub-table and repetition: an inline read spares a
    // call.
    friend class CParser;
    friend class CCodeParser;
    bool IsBreakSet() const { return BreakFlag()->load(std::memory_order_relaxed); }
    std::atomic<bool>* BreakFlag() const { return m_pBreak.load(std::memory_order_relaxed); }

    // Same size and place as plain pointers (static_asserts in the source).
    std::atomic<std::atomic<bool>*> m_pBreak;
    std::atomic<bool> m_bBreak;
    std::atomic<std::atomic<std::uint32_t>*> m_pProgress;
    std::atomic<std::uint32_t> m_nProgress;
};

} // namespace kvparser

#endif
