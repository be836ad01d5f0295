// JSON texts that read like configuration files and records (one member or
// element a line, short arrays on one line), each with 1 to 5 seeded
// mistakes: a missing or a trailing comma, a missing colon, an extra token,
// a misspelled literal, a malformed number, a single-quoted string, a key
// without quotes, a stray bracket.
#ifndef KVTEST_JSONCORPUS_H
#define KVTEST_JSONCORPUS_H

#include "SeededCorpus.h"

namespace kvtest
{
class CJsonCorpus
{
public:
    explicit CJsonCorpus(std::uint32_t seed) : m_random(seed) {}

    // The file with this number; the same seed gives the same files.
    CorpusFile Write(int nNumber);

private:
    struct Line
    {
        int nIndent;
        std::vector<std::string> tokens;
    };

    std::string Scalar();
    std::string Key();
    void Object(int nIndent, int nDepth, const std::string& lead, bool bComma);
    void Array(int nIndent, int nDepth, const std::string& lead, bool bComma);
    void Member(int nIndent, int nDepth, bool bComma);
    // Changes line nLine so that it holds the mistake; false when this kind
    // of mistake does not fit it.
    bool Spoil(std::size_t nLine, const std::string& kind);
    static std::string Render(const Line& line);

    CSeededRandom m_random;
    std::vector<Line> m_lines;
};
} // namespace kvtest

#endif
