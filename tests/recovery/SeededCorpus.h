// The files of a corpus with seeded mistakes, and the random numbers that
// write them: std::mt19937 is the same sequence on every platform, and the
// numbers are taken from it without the standard distributions, whose
// results the standard leaves to each library.
#ifndef KVTEST_SEEDEDCORPUS_H
#define KVTEST_SEEDEDCORPUS_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvtest
{
// A mistake put into a file on purpose. The checker finds it at the right
// line when it reports an error at nLine, or, where the mistake leaves a
// token out (a missing ';' or ','), at nShownLine: the line of the token
// after the gap, where the absence first shows.
struct SeededMistake
{
    std::string kind; // "missing ';'", "misspelled keyword", ...
    int nLine = 0;
    int nShownLine = 0;
};

struct CorpusFile
{
    std::string name;
    std::string text;
    std::vector<SeededMistake> mistakes;
};

// The places spoiled so far (an index of a line or statement, and the
// kind of its mistake).
using SpoiledPlaces = std::vector<std::pair<std::size_t, std::string>>;

// Whether index stands fewer than nApart places from one spoiled already.
inline bool IsNearSpoiled(const SpoiledPlaces& spoiled, std::size_t index, std::size_t nApart)
{
    for (const auto& place : spoiled)
        if ((place.first > index ? place.first - index : index - place.first) < nApart)
            return true;
    return false;
}

class CSeededRandom
{
public:
    explicit CSeededRandom(std::uint32_t seed) : m_engine(seed) {}

    // 0 to n - 1 (n > 0).
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(m_engine() % n); }
    // low to high, both included.
    int Between(int low, int high)
    {
        return low + static_cast<int>(Below(static_cast<std::size_t>(high - low + 1)));
    }
    // True in percent of the calls.
    bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
    template <typename T> const T& Pick(const std::vector<T>& items)
    {
        return items[Below(items.size())];
    }

private:
    std::mt19937 m_engine;
};
} // namespace kvtest

#endif
