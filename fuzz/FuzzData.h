// Reads a fuzzer's input as a stream of small decisions. Past the end every
// read gives 0, so any input, however short, is a valid configuration.
#ifndef KVPARSER_FUZZ_FUZZDATA_H
#define KVPARSER_FUZZ_FUZZDATA_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class FuzzData
{
public:
    FuzzData(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}

    std::uint8_t Byte() { return m_nPos < m_nSize ? m_pData[m_nPos++] : 0; }
    bool Bool() { return (Byte() & 1) != 0; }
    // A value in 0 .. count-1.
    unsigned Pick(unsigned count) { return count ? Byte() % count : 0; }
    std::uint16_t Word()
    {
        unsigned low = Byte();
        return static_cast<std::uint16_t>(low | (unsigned(Byte()) << 8));
    }

    std::size_t Remaining() const { return m_nSize - m_nPos; }
    const std::uint8_t* Rest() const { return m_pData + m_nPos; }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
};

// A small deterministic generator, seeded from the input, for choices that
// must not eat input bytes (such as the sizes of the pieces fed to ParseCar).
class FuzzRandom
{
public:
    explicit FuzzRandom(std::uint64_t seed) : m_nState(seed * 0x9E3779B97F4A7C15ull + 1) {}
    static FuzzRandom FromBytes(const std::uint8_t* data, std::size_t size)
    {
        std::uint64_t hash = 1469598103934665603ull;
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
        return FuzzRandom(hash);
    }
    std::uint32_t Next()
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 7;
        m_nState ^= m_nState << 17;
        return static_cast<std::uint32_t>(m_nState >> 11);
    }
    std::uint32_t Below(std::uint32_t count) { return count ? Next() % count : 0; }

private:
    std::uint64_t m_nState;
};

// An invariant that failed: say which and abort, so the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
        {                                                                                          \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline std::string FuzzShow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(c));
            out += buffer;
        }
    }
    return out;
}

#endif
