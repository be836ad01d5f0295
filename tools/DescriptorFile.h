// A CFile over a descriptor that is already open (standard input) or that
// it opens itself, read with a bound on the bytes: the library's own
// byte-per-character reading, CParser::Parse(CFile&), over any input.
#ifndef KVEXAMPLES_DESCRIPTORFILE_H
#define KVEXAMPLES_DESCRIPTORFILE_H

#include <KvParser.h>

#include <cstdint>
#include <string>

namespace kvexample
{
class CDescriptorFile : public CFile
{
public:
    explicit CDescriptorFile(std::uint64_t maxBytes) : m_nMaxBytes(maxBytes) {}
    ~CDescriptorFile() override;

    // Opens arg, a path or "-" for standard input (which is not closed).
    // False with a message when it cannot be opened or is a directory.
    bool OpenInput(const std::string& arg, std::string& error);
    // Reads up to count bytes. Throws CFileException on a read error, and
    // with EFBIG once the input goes past the bound.
    unsigned Read(void* buffer, unsigned count) override;
    void Close() override;
    bool TooLarge() const { return m_bTooLarge; }

private:
    int m_fd = -1;
    bool m_bOwn = false;
    std::uint64_t m_nMaxBytes;
    std::uint64_t m_nRead = 0;
    bool m_bTooLarge = false;
};
} // namespace kvexample

#endif
