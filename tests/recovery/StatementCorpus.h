// Programs of kvcheck's statement language (VAR, PRINT, assignments, '#'
// comments) that read like the samples, each with 1 to 5 seeded mistakes:
// a missing ';', a misspelled keyword, a malformed number, an extra or a
// missing token, an unclosed or a stray parenthesis.
#ifndef KVTEST_STATEMENTCORPUS_H
#define KVTEST_STATEMENTCORPUS_H

#include "SeededCorpus.h"

namespace kvtest
{
class CStatementCorpus
{
public:
    explicit CStatementCorpus(std::uint32_t seed) : m_random(seed) {}

    // The file with this number; the same seed gives the same files.
    CorpusFile Write(int nNumber);

private:
    enum class Kind
    {
        declaration,
        print,
        assignment,
    };
    struct Statement
    {
        Kind kind;
        std::vector<std::string> tokens; // the last one is ";"
        std::string comment;
    };

    std::vector<std::string> Expression(const std::vector<std::string>& names, int nDepth);
    std::vector<std::string> Term(const std::vector<std::string>& names, int nDepth);
    std::vector<std::string> Factor(const std::vector<std::string>& names, int nDepth);
    std::string Number();
    std::vector<Statement> Program();
    // Changes the statement so that it holds the mistake; false when this
    // kind of mistake does not fit it.
    bool Spoil(Statement& statement, const std::string& kind);
    std::string Render(const Statement& statement) const;

    CSeededRandom m_random;
    bool m_bTightCommas = false; // "VAR a, b ;" rather than "VAR a , b ;"
};
} // namespace kvtest

#endif
