// What the thread and memory tests share: the statement grammar
// (VAR names ; | PRINT number ;, repeated), its action object, a generator
// of statement texts, and temporary files that remove themselves.
#ifndef KVPARSER_TESTS_HARDEN_SUPPORT_H
#define KVPARSER_TESTS_HARDEN_SUPPORT_H

#include <KvParser.h>

#include "codeparser_fixture.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace harden
{
// The statement grammar of the code parser tests.
using cpfix::kKeywords;
using cpfix::kNumber;
using cpfix::kStatement;

// Statements one after the other until none fits.
inline const PRS_ELEM kProgram[] = {
    {u"Stmt", PRS_TABLE, PRS_LOOP_END, kStatement},
    {nullptr, PRS_END, 0, nullptr},
};

// The token tests of the statement grammar.
using kvtest::IsName;
using kvtest::IsNumber;

// Names begin with a letter; the Print datum asks for digits only. Every
// statement that ends counts as progress.
class StatementAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        return kvtest::IsStatementToken(pszToken, pData);
    }
    bool EndTable(const char16_t* pszTableName) override
    {
        if (pszTableName && std::u16string(pszTableName) == u"Stmt")
            ++m_nStatements;
        return true;
    }

    long m_nStatements = 0;
};

// count statements, alternately "VAR <p>a<k> , <p>b<k> ;" and
// "PRINT <number> ;", one per line; names begin with prefix and numbers with
// digits, so that each text's tokens can be told from another's.
inline std::u16string Statements(const std::string& prefix, const std::string& digits, int count)
{
    std::string text;
    for (int k = 0; k < count; ++k)
    {
        if (k % 2 == 0)
            text += "VAR " + prefix + "a" + std::to_string(k) + " , " + prefix + "b" +
                    std::to_string(k) + " ;\n";
        else
            text += "PRINT " + digits + std::to_string(100000 + k) + " ;\n";
    }
    return std::u16string(text.begin(), text.end());
}

inline CStringArray StatementTokSeps()
{
    CStringArray seps;
    seps.Add(u";");
    seps.Add(u",");
    return seps;
}

// A file under the temporary directory, removed when the object goes.
class TempFile
{
public:
    explicit TempFile(const std::string& name)
    {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("kvparser_harden_" + std::to_string(getpid()) + "_" +
                  std::to_string(counter.fetch_add(1)) + "_" + name);
        m_wide = KvFromUtf8(m_path.string().c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }

    const std::filesystem::path& Path() const { return m_path; }
    const char16_t* Wide() const { return m_wide.c_str(); }

    void Write(const std::string& bytes) const
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
    std::u16string m_wide;
};
} // namespace harden

#endif
