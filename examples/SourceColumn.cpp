#include "SourceColumn.h"

#include <KvParser.h>

namespace
{
// Counts lines and the characters of the last line in the text that
// ParseFile reads, up to an offset.
class CColumnCounter
{
public:
    void Take(unsigned char byte)
    {
        if (byte == '\n')
        {
            ++m_line;
            m_charsInLine = 0;
        }
        else if ((byte & 0xC0) != 0x80) // a UTF-8 continuation byte adds no character
            ++m_charsInLine;
    }

    SourcePlace Place(unsigned recordedLine) const
    {
        if (recordedLine == m_line)
            return SourcePlace{recordedLine + 1, m_charsInLine + 1};
        // A token that holds a line feed records the line where it ends:
        // give the place where it starts.
        return SourcePlace{m_line + 1, m_charsInLine + 1};
    }

private:
    unsigned m_line = 0;
    unsigned m_charsInLine = 0;
};
} // namespace

bool FindSourcePlace(const std::u16string& path, unsigned line, int offset, SourcePlace& place)
{
    if (offset < 0)
        return false;
    CStdioFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return false;
    CColumnCounter counter;
    unsigned char buffer[4096];
    long long remaining = offset;
    try
    {
        while (remaining > 0)
        {
            unsigned want = remaining < static_cast<long long>(sizeof buffer)
                                ? static_cast<unsigned>(remaining)
                                : static_cast<unsigned>(sizeof buffer);
            unsigned got = file.Read(buffer, want);
            if (got == 0)
                return false;
            for (unsigned i = 0; i < got; ++i)
                counter.Take(buffer[i]);
            remaining -= got;
        }
    }
    catch (const CFileException&)
    {
        return false;
    }
    place = counter.Place(line);
    return true;
}
