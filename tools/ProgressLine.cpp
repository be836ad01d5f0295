#include "ProgressLine.h"

#include "CommandLineText.h"

namespace kvexample
{
namespace
{
// Characters of printable UTF-8 (MessageName gives nothing else): one
// column each, as most file names show.
std::size_t Columns(const std::string& text)
{
    std::size_t columns = 0;
    for (unsigned char c : text)
        columns += (c & 0xC0) != 0x80;
    return columns;
}

// The last nColumns characters, after "...", when the name is longer.
std::string CutName(const std::string& name, std::size_t nColumns)
{
    if (Columns(name) <= nColumns || nColumns <= 3)
        return name;
    std::size_t start = name.size();
    for (std::size_t kept = 0; kept < nColumns - 3; ++kept)
    {
        --start;
        while (start > 0 && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
            --start;
    }
    return "..." + name.substr(start);
}

// The first nColumns characters of a line: on a terminal too narrow for
// any name with its count, the line is cut rather than left to wrap.
std::string FirstColumns(const std::string& line, std::size_t nColumns)
{
    std::size_t end = 0;
    for (std::size_t kept = 0; end < line.size() && kept < nColumns; ++kept)
    {
        ++end;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            ++end;
    }
    return line.substr(0, end);
}

std::string ShownName(const std::string& name)
{
    return CutName(name == "-" ? std::string("<stdin>") : MessageName(name), 50);
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// The line with the first nShown of the names.
std::string LineWith(const std::vector<std::string>& shownNames,
                     const std::vector<FileInProgress>& files, std::size_t nShown,
                     std::size_t nTotal)
{
    const std::string total = std::to_string(nTotal);
    if (files.size() == 1)
        return "kvcheck: checking " + shownNames[0] + " (file " + std::to_string(files[0].nNumber) +
               " of " + total + ")";
    std::vector<std::string> names(shownNames.begin(), shownNames.begin() + nShown), numbers;
    for (const FileInProgress& file : files)
        numbers.push_back(std::to_string(file.nNumber));
    if (nShown < files.size())
    {
        names.push_back(std::to_string(files.size() - nShown) + " more");
        return "kvcheck: checking " + Listed(names) + " (" + std::to_string(files.size()) +
               " files of " + total + ")";
    }
    return "kvcheck: checking " + Listed(names) + " (files " + Listed(numbers) + " of " + total +
           ")";
}
} // namespace

std::string ProgressText(const std::vector<FileInProgress>& files, std::size_t nTotal,
                         std::size_t nWidth)
{
    if (files.empty())
        return std::string();
    std::vector<std::string> names;
    for (const FileInProgress& file : files)
        names.push_back(ShownName(file.name));
    // The last column stays free: a line that fills it wraps on some terminals.
    const std::size_t room = nWidth > 1 ? nWidth - 1 : 1;
    for (std::size_t shown = files.size(); shown > 1; --shown)
    {
        const std::string line = LineWith(names, files, shown, nTotal);
        if (Columns(line) <= room)
            return line;
    }
    const std::string line = LineWith(names, files, 1, nTotal);
    if (Columns(line) <= room)
        return line;
    // Even one name is too long: cut it to what is left of the line.
    const std::size_t rest = Columns(line) - Columns(names[0]);
    names[0] = CutName(names[0], room > rest + 4 ? room - rest : 4);
    return FirstColumns(LineWith(names, files, 1, nTotal), room);
}
} // namespace kvexample
