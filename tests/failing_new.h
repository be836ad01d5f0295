// Replaces the global new and delete of the test program that includes this
// header (include it in one source of the program only), so that a test can
// make an allocation fail. The library allocates its strings, slot arrays and
// blocks with new[], which resolve to these replacements; a Scope armed with
// alsoScalar counts the plain new of the standard containers too.
#ifndef KVPARSER_TESTS_FAILING_NEW_H
#define KVPARSER_TESTS_FAILING_NEW_H

#include <cstdlib>
#include <new>

namespace FailingNew
{
// -1: every allocation succeeds; n >= 0: n more allocations succeed, the
// next one throws std::bad_alloc, and then all succeed again.
inline int& Countdown()
{
    static int countdown = -1;
    return countdown;
}

inline bool& AlsoScalar()
{
    static bool alsoScalar = false;
    return alsoScalar;
}

// Arms the failure for the lifetime of the object.
class Scope
{
public:
    explicit Scope(int succeedFirst, bool alsoScalar = false)
    {
        Countdown() = succeedFirst;
        AlsoScalar() = alsoScalar;
    }
    ~Scope()
    {
        Countdown() = -1;
        AlsoScalar() = false;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // True when the failure has been thrown.
    bool Fired() const { return Countdown() == -1; }
};

inline void* Allocate(std::size_t size, bool counted)
{
    int& countdown = Countdown();
    if (counted && countdown == 0)
    {
        countdown = -1;
        throw std::bad_alloc();
    }
    if (counted && countdown > 0)
        --countdown;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace FailingNew

void* operator new(std::size_t size)
{
    return FailingNew::Allocate(size, FailingNew::AlsoScalar());
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void* operator new[](std::size_t size)
{
    return FailingNew::Allocate(size, true);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#endif
