// CFile and CStdioFile: files opened by a UTF-16 path (converted to UTF-8).
#ifndef KVPARSER_KVFILE_H
#define KVPARSER_KVFILE_H

#include "KvExport.h"
#include "KvString.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace kvparser
{

class KVPARSER_API CFileException : public std::runtime_error
{
public:
    CFileException(const std::string& what, int error);
    int m_lOsError; // errno of the failed call, 0 when none
};

// A binary file. Reads and writes go through a buffer of its own, so that
// many small reads cost no system call each. Not copyable.
class KVPARSER_API CFile
{
public:
    enum OpenFlags : unsigned
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Opens path (UTF-16, converted to UTF-8). Returns false when the file
    // cannot be opened; pError, when given, then receives the reason.
    // modeCreate creates the file or empties it (unless modeNoTruncate).
    virtual bool Open(const char16_t* path, unsigned flags, CFileException* pError = nullptr);
    // Reads up to count bytes; returns the number read, 0 at the end.
    // Throws CFileException on a read error or when the file is not open.
    virtual unsigned Read(void* buffer, unsigned count);
    // Writes count bytes; throws CFileException on an error.
    virtual void Write(const void* buffer, unsigned count);
    // Writes out what the write buffer holds.
    virtual void Flush();
    // Flushes and closes; harmless on a closed file.
    virtual void Close();
    bool IsOpen() const { return m_fd >= 0; }

protected:
    // Reads raw bytes through the read buffer.
    unsigned ReadBuffered(void* buffer, unsigned count);
    // Reads up to count bytes in text mode: CR LF becomes LF, and the byte
    // 0x1A ends the text (endMark is then set and the byte is not taken).
    unsigned ReadText(void* buffer, unsigned count, bool& endMark);

private:
    bool FillBuffer();
    void CloseNoThrow();

    int m_fd = -1;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_bufPos = 0;
    std::size_t m_bufLen = 0;
    bool m_writing = false;
};

// A text file: unless typeBinary is given, reading delivers CR LF as LF and
// ends at the byte 0x1A, and WriteString writes UTF-8 with LF as CR LF.
class KVPARSER_API CStdioFile : public CFile
{
public:
    CStdioFile();
    ~CStdioFile() override;

    bool Open(const char16_t* path, unsigned flags, CFileException* pError = nullptr) override;
    unsigned Read(void* buffer, unsigned count) override;
    void WriteString(const char16_t* text);

private:
    bool m_bText = true;
    bool m_bEndMark = false; // the byte 0x1A was read
};

} // namespace kvparser

#endif
