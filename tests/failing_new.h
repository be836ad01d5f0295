// Replaces the global array new and delete of the test program that includes
// this header (include it in one source of the program only), so that a test
// can make an array allocation fail. The library allocates its strings and
// slot arrays with new[], which resolve to these replacements.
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

// Arms the failure for the lifetime of the object.
class Scope
{
public:
    explicit Scope(int succeedFirst) { Countdown() = succeedFirst; }
    ~Scope() { Countdown() = -1; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // True when the failure has been thrown.
    bool Fired() const { return Countdown() == -1; }
};
} // namespace FailingNew

void* operator new[](std::size_t size)
{
    int& countdown = FailingNew::Countdown();
    if (countdown == 0)
    {
        countdown = -1;
        throw std::bad_alloc();
    }
    if (countdown > 0)
        --countdown;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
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
