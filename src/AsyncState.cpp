/*
 * Routes a break flag and a progress counter through two pointers that start at the object's own
 * atomics and can be redirected, so that several states share one pair. CCodeParser links its
 * tokenizer's state this way during a parse.
 */
#include "AsyncState.h"

CAsyncState::CAsyncState()
    : m_pBreak(&m_bBreak), m_bBreak(false), m_pProgress(&m_nProgress), m_nProgress(0)
{
}

CAsyncState::CAsyncState(const CAsyncState& source)
    : m_pBreak(&m_bBreak), m_bBreak(false), m_pProgress(&m_nProgress), m_nProgress(0)
{
    *this = source;
}

void CAsyncState::Connect(CAsyncState& other)
{
    // Takes over the current targets of other, so later redirections of other are not followed.
    m_pBreak = other.m_pBreak;
    m_pProgress = other.m_pProgress;
}

void CAsyncState::Disconnect()
{
    m_pBreak = &m_bBreak;
    m_pProgress = &m_nProgress;
}

void CAsyncState::SetBreakFlag(std::atomic<bool>* pBreak)
{
    // SetBreak and Break dereference this without a null test.
    m_pBreak = pBreak;
}

void CAsyncState::SetProgressData(std::atomic<std::uint32_t>* pProgress)
{
    m_pProgress = pProgress;
}

void CAsyncState::SetBreak(bool value)
{
    m_pBreak->store(value, std::memory_order_relaxed);
}

void CAsyncState::SetProgress(std::uint32_t value)
{
    m_pProgress->store(value, std::memory_order_relaxed);
}

bool CAsyncState::Break()
{
    return m_pBreak->load(std::memory_order_relaxed);
}

std::uint32_t CAsyncState::Progress()
{
    return m_pProgress->load(std::memory_order_relaxed);
}

CAsyncState& CAsyncState::operator=(const CAsyncState& source)
{
    // Read the source's values before the pointers: on self-assignment the
    // pointers may designate this state's own flag and counter.
    bool ownBreak = source.m_bBreak.load(std::memory_order_relaxed);
    std::uint32_t ownProgress = source.m_nProgress.load(std::memory_order_relaxed);
    // A source on its own members leaves this state using the source's flag; the values stored
    // below show only after Disconnect.
    m_pBreak = source.m_pBreak;
    m_pProgress = source.m_pProgress;
    m_bBreak.store(ownBreak, std::memory_order_relaxed);
    m_nProgress.store(ownProgress, std::memory_order_relaxed);
    return *this;
}
