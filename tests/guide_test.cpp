// Keeps the grammar guide (docs/grammar.md) and the README true: every
// marked code block in them is a file of tests/guide_examples shown
// verbatim, and every example program prints exactly the output shown for it.
// Every code block of the guide must be marked; the README marks the blocks
// that are whole programs.
//
// A grammar text (.kvg) is shown like a file of code; json.kvg there is a
// link to the JSON grammar of examples/json, which kvgrammar's tests run.
//
// In the guide, a block is marked by the comment line before its fence:
//   <!-- guide: NAME -->          the file tests/guide_examples/NAME
//   <!-- guide-output: NAME -->   what the program built from NAME prints
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
const std::string kGuide = std::string(KVPARSER_SOURCE_DIR) + "/docs/grammar.md";
const std::string kReadme = std::string(KVPARSER_SOURCE_DIR) + "/README.md";
const std::string kExamples = std::string(KVPARSER_SOURCE_DIR) + "/tests/guide_examples";
const std::string kPrograms = std::string(KVPARSER_BINARY_DIR) + "/guide_examples";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct GuideBlocks
{
    std::map<std::string, std::string> code;   // by file name
    std::map<std::string, std::string> output; // by file name
    std::vector<std::string> faults;           // unmarked blocks, repeated marks, open fences
};

// Reads the marked fenced blocks of the guide.
GuideBlocks ReadGuide(const std::string& text)
{
    GuideBlocks blocks;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::map<std::string, std::string>* pending = nullptr;
    std::string name;
    while (std::getline(in, line))
    {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.rfind("<!-- guide: ", 0) == 0 || line.rfind("<!-- guide-output: ", 0) == 0)
        {
            const bool bOutput = line.rfind("<!-- guide-output: ", 0) == 0;
            const std::size_t from = line.find(':') + 2, to = line.find(" -->");
            name = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
            pending = bOutput ? &blocks.output : &blocks.code;
            continue;
        }
        if (line.rfind("```", 0) != 0)
        {
            pending = nullptr;
            continue;
        }
        if (!pending)
        {
            blocks.faults.push_back(where + "a code block without a guide marker");
            // Pass over the unmarked block.
            while (std::getline(in, line) && line.rfind("```", 0) != 0)
                ++number;
            ++number;
            continue;
        }
        std::string body;
        bool bClosed = false;
        while (std::getline(in, line))
        {
            ++number;
            if (line.rfind("```", 0) == 0)
            {
                bClosed = true;
                break;
            }
            body += line + "\n";
        }
        if (!bClosed)
            blocks.faults.push_back(where + "the block of " + name + " is not closed");
        if (pending->count(name))
            blocks.faults.push_back(where + name + " is shown twice");
        (*pending)[name] = body;
        pending = nullptr;
    }
    return blocks;
}

std::vector<std::string> ExampleFiles()
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(kExamples.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            std::string file = entry->d_name;
            auto endsWith = [&](const std::string& tail)
            {
                return file.size() > tail.size() &&
                       file.compare(file.size() - tail.size(), tail.size(), tail) == 0;
            };
            if (endsWith(".cpp") || endsWith(".h") || endsWith(".kvg"))
                files.push_back(file);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ExamplePrograms()
{
    std::vector<std::string> programs;
    for (const std::string& file : ExampleFiles())
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cpp") == 0)
            programs.push_back(file.substr(0, file.size() - 4));
    return programs;
}

// Runs a program in a directory of its own; returns its standard output.
std::string RunProgram(const std::string& program, int& status)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvguide-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    char* dir = mkdtemp(name.data());
    if (!dir)
    {
        status = -1;
        return std::string();
    }
    const std::string command = "cd '" + std::string(dir) + "' && '" + program + "'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return out;
}

// The guide's blocks, and the marked blocks of the README (whose other code
// blocks are fragments, not programs).
GuideBlocks ReadAllBlocks()
{
    GuideBlocks blocks = ReadGuide(ReadFile(kGuide));
    const GuideBlocks readme = ReadGuide(ReadFile(kReadme));
    for (const auto& block : readme.code)
        blocks.code.insert(block);
    for (const auto& block : readme.output)
        blocks.output.insert(block);
    return blocks;
}

TEST(GuideTest, EveryCodeBlockIsAnExampleFileShownVerbatim)
{
    const std::string text = ReadFile(kGuide);
    ASSERT_FALSE(text.empty()) << "cannot read " << kGuide;
    const GuideBlocks blocks = ReadAllBlocks();
    for (const std::string& fault : blocks.faults)
        ADD_FAILURE() << kGuide << ", " << fault;

    const std::vector<std::string> files = ExampleFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files)
    {
        auto shown = blocks.code.find(file);
        if (shown == blocks.code.end())
        {
            ADD_FAILURE() << file << " is not shown in the guide";
            continue;
        }
        EXPECT_EQ(shown->second, ReadFile(kExamples + "/" + file))
            << "the guide's copy of " << file;
    }
    for (const auto& shown : blocks.code)
        EXPECT_NE(std::find(files.begin(), files.end(), shown.first), files.end())
            << "the guide shows " << shown.first << ", which is no file of " << kExamples;
    for (const auto& shown : blocks.output)
        EXPECT_EQ(blocks.code.count(shown.first), 1u)
            << "output shown for " << shown.first << " without its code";
}

class GuideExample : public testing::TestWithParam<std::string>
{
};

TEST_P(GuideExample, PrintsWhatTheGuideSays)
{
    const std::string file = GetParam() + ".cpp";
    const GuideBlocks blocks = ReadAllBlocks();
    auto stated = blocks.output.find(file);
    ASSERT_NE(stated, blocks.output.end()) << "the guide shows no output of " << file;
    int status = 0;
    const std::string out = RunProgram(kPrograms + "/" + GetParam(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, stated->second);
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideExample, testing::ValuesIn(ExamplePrograms()),
                         [](const testing::TestParamInfo<std::string>& info)
                         { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GuideExample);
} // namespace
