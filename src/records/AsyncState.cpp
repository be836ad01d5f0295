#include "AsyncState.h"

namespace kvparser
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

// The pointers are plain machine words: an atomic pointer that needed a lock
// would change the class's size and make every read of the flag a call.
static_assert(sizeof(std::atomic<std::atomic<bool>*>) == sizeof(void*),
              "atomic pointer has the size of a pointer");
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "atomic pointer needs no lock");
static_assert(std::atomic<std::atomic<std::uint32_t>*>::is_always_lock_free,
              "atomic pointer needs no lock");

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
    m_pBreak.store(other.m_pBreak.load(relaxed), relaxed);
    m_pProgress.store(other.m_pProgress.load(relaxed), relaxed);
}

void CAsyncState::Disconnect()
{
    m_pBreak.store(&m_bBreak, relaxed);
    m_pProgress.store(&m_nProgress, relaxed);
}

void CAsyncState::SetBreakFlag(std::atomic<bool>* pBreak)
{
    m_pBreak.store(pBreak, relaxed);
}

void CAsyncState::SetProgressData(std::atomic<std::uint32_t>* pProgress)
{
    m_pProgress.store(pProgress, relaxed);
}

void CAsyncState::SetBreak(bool value)
{
    m_pBreak.load(relaxed)->store(value, relaxed);
}

void CAsyncState::SetProgress(std::uint32_t value)
{
    m_pProgress.load(relaxed)->store(value, relaxed);
}

bool CAsyncState::Break()
{
    return m_pBreak.load(relaxed)->load(relaxed);
}

std::uint32_t CAsyncState::Progress()
{
    return m_pProgress.load(relaxed)->load(relaxed);
}

CAsyncState& CAsyncState::operator=(const CAsyncState& source)
{
    // Read the source's values before the pointers: on self-assignment the
    // pointers may designate this state's own flag and counter.
    bool ownBreak = source.m_bBreak.load(relaxed);
    std::uint32_t ownProgress = source.m_nProgress.load(relaxed);
    m_pBreak.store(source.m_pBreak.load(relaxed), relaxed);
    m_pProgress.store(source.m_pProgress.load(relaxed), relaxed);
    m_bBreak.store(ownBreak, relaxed);
    m_nProgress.store(ownProgress, relaxed);
    return *this;
}

} // namespace kvparser
