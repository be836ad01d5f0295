// TreeArena: a growable array of plain records in one mapping of its own,
// grown by moving its pages (mremap) rather than by copying them, and
// released as a whole with one unmap. (Huge-page advice made the faults of a
// freshly grown tree slower on a loaded machine, so there is none.)
#ifndef KVPARSER_SRC_TREEARENA_H
#define KVPARSER_SRC_TREEARENA_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <utility>

namespace kvparser
{

template <typename T> class TreeArena
{
    static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");

public:
    TreeArena() = default;
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;
    TreeArena(TreeArena&& other) noexcept { Swap(other); }
    TreeArena& operator=(TreeArena&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    ~TreeArena() { Release(); }

    std::size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    T* data() { return m_pItems; }
    const T* data() const { return m_pItems; }
    T& operator[](std::size_t i) { return m_pItems[i]; }
    const T& operator[](std::size_t i) const { return m_pItems[i]; }
    T& back() { return m_pItems[m_nSize - 1]; }

    void push_back(const T& item)
    {
        if (m_nSize == m_nCapacity)
            Grow(m_nSize + 1);
        m_pItems[m_nSize++] = item;
    }
    void append(const T* items, std::size_t n)
    {
        if (m_nCapacity - m_nSize < n)
            Grow(m_nSize + n);
        std::memcpy(m_pItems + m_nSize, items, n * sizeof(T));
        m_nSize += n;
    }
    // Only shrinks: what a failed run added is cut off.
    void resize(std::size_t n)
    {
        if (n < m_nSize)
            m_nSize = n;
    }
    void clear() { m_nSize = 0; }
    // Room for n records; pages that are never written cost no memory.
    void reserve(std::size_t n)
    {
        if (n > m_nCapacity)
            Grow(n);
    }
    void Release()
    {
        if (m_pItems)
            munmap(m_pItems, m_nCapacity * sizeof(T));
        m_pItems = nullptr;
        m_nSize = m_nCapacity = 0;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    void Grow(std::size_t nNeeded)
    {
        std::size_t nBytes = std::max(nNeeded, m_nCapacity + m_nCapacity / 2) * sizeof(T);
        nBytes = std::max<std::size_t>((nBytes + kHugePage - 1) / kHugePage * kHugePage, kHugePage);
        void* p;
        if (m_pItems)
            p = mremap(m_pItems, m_nCapacity * sizeof(T), nBytes, MREMAP_MAYMOVE);
        else
            p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_pItems = static_cast<T*>(p);
        m_nCapacity = nBytes / sizeof(T);
    }
    void Swap(TreeArena& other) noexcept
    {
        std::swap(m_pItems, other.m_pItems);
        std::swap(m_nSize, other.m_nSize);
        std::swap(m_nCapacity, other.m_nCapacity);
    }

    T* m_pItems = nullptr;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
};

} // namespace kvparser

#endif
