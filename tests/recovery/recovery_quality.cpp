// The quality of error recovery, measured: writes a corpus of statement
// programs and one of JSON texts, each file with 1 to 5 seeded mistakes
// (the list of them, with their lines, in seeded.txt beside the files;
// those not found and the further errors in score.txt),
// runs kvcheck and kvgrammar parse on them with every error reported, and
// scores the reports. Fails when fewer than 95 % (--found-target) of the
// mistakes are found at their line, when more than 1 further error per 10 seeded ones is
// reported, or when the first error of a file is not word for word the one
// that the check without recovery reports.
//
//   recovery_quality --corpus statements|json --kvcheck PATH --kvgrammar PATH
//                    --json-grammar FILE.kvg --dir DIR [--files N] [--seed N]
//                    [--max-errors N] [--found-target PERCENT]
#include "CorpusScore.h"
#include "JsonCorpus.h"
#include "StatementCorpus.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using kvtest::CCorpusScore;
using kvtest::CorpusFile;

constexpr double kFurtherTarget = 0.10;
constexpr std::size_t kListed = 20; // missed mistakes and further errors shown

struct Settings
{
    std::string corpus, kvcheck, kvgrammar, jsonGrammar, dir;
    int nFiles = 240;
    std::uint32_t nSeed = 20261224;
    int nMaxErrors = 50;
    double foundTarget = 0.95; // the share of the mistakes to be found
};

bool ReadSettings(int argc, char** argv, Settings& settings)
{
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2)
        values[argv[i]] = argv[i + 1];
    settings.corpus = values["--corpus"];
    settings.kvcheck = values["--kvcheck"];
    settings.kvgrammar = values["--kvgrammar"];
    settings.jsonGrammar = values["--json-grammar"];
    settings.dir = values["--dir"];
    if (values.count("--files"))
        settings.nFiles = std::atoi(values["--files"].c_str());
    if (values.count("--seed"))
        settings.nSeed =
            static_cast<std::uint32_t>(std::strtoul(values["--seed"].c_str(), nullptr, 10));
    if (values.count("--max-errors"))
        settings.nMaxErrors = std::atoi(values["--max-errors"].c_str());
    if (values.count("--found-target"))
        settings.foundTarget = std::atof(values["--found-target"].c_str()) / 100.0;
    return argc % 2 == 1 && (settings.corpus == "statements" || settings.corpus == "json") &&
           !settings.kvcheck.empty() && !settings.kvgrammar.empty() &&
           !settings.jsonGrammar.empty() && !settings.dir.empty() && settings.nFiles > 0 &&
           settings.nMaxErrors > 0 && settings.foundTarget > 0 && settings.foundTarget <= 1;
}

// Writes the files into dir, and the list of their mistakes into
// dir/seeded.txt: "FILE LINE SHOWN-LINE KIND" a line.
void WriteCorpus(const fs::path& dir, const std::vector<CorpusFile>& files)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream list(dir / "seeded.txt", std::ios::binary);
    for (const CorpusFile& file : files)
    {
        std::ofstream(dir / file.name, std::ios::binary) << file.text;
        for (const kvtest::SeededMistake& mistake : file.mistakes)
            list << file.name << ' ' << mistake.nLine << ' ' << mistake.nShownLine << ' '
                 << mistake.kind << '\n';
    }
}

// Runs program with args in dir and returns what it wrote to standard
// error; status is its exit status (-1 when it did not exit).
std::string RunIn(const fs::path& dir, const std::string& program,
                  const std::vector<std::string>& args, int& status)
{
    const fs::path errPath = dir / ".reports";
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.c_str()) != 0 || err < 0 || out < 0)
            _exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PrintList(const char* title, const std::vector<std::string>& items)
{
    if (items.empty())
        return;
    std::printf("  %s (%zu):\n", title, items.size());
    for (std::size_t i = 0; i < items.size() && i < kListed; ++i)
        std::printf("    %s\n", items[i].c_str());
    if (items.size() > kListed)
        std::printf("    ...\n");
}

// Prints the figures of one corpus; true when they meet the targets.
bool Report(const char* name, const CCorpusScore& score, std::size_t nFiles, int nStatus,
            double foundTarget)
{
    const bool bFound = score.FoundShare() >= foundTarget;
    const bool bFurther = score.FurtherRate() <= kFurtherTarget;
    std::printf(
        "%s: %zu files, %d seeded mistakes: %d found at their line (%.1f %%, target at "
        "least %.0f %%), %d further errors (%.3f per seeded mistake, target at most %.2f)%s\n",
        name, nFiles, score.Seeded(), score.Found(), 100.0 * score.FoundShare(),
        100.0 * foundTarget, score.Further(), score.FurtherRate(), kFurtherTarget,
        bFound && bFurther ? "" : "  MISSED");
    PrintList("not found", score.Missed());
    PrintList("further errors", score.Extra());
    // Every file has a mistake, so the checker must fail it: 1.
    if (nStatus != 1)
        std::printf("  the checker ended with status %d, not 1\n", nStatus);
    return bFound && bFurther && nStatus == 1;
}

// The first report of every file, as one JSON line each, by file name.
std::map<std::string, std::string> FirstReports(const std::string& reports)
{
    std::map<std::string, std::string> first;
    std::istringstream lines(reports);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::vector<kvtest::ReportedError> parsed = kvtest::ReadReports(line);
        if (!parsed.empty() && !first.count(parsed[0].file))
            first[parsed[0].file] = line;
    }
    return first;
}

// With recovery the first error of a file must be, word for word, the one
// error that the check without recovery reports.
bool SameFirstErrors(const std::string& withRecovery, const std::string& withoutRecovery)
{
    const std::map<std::string, std::string> recovered = FirstReports(withRecovery);
    const std::map<std::string, std::string> single = FirstReports(withoutRecovery);
    std::size_t differ = 0;
    for (const auto& [file, line] : single)
    {
        const auto other = recovered.find(file);
        if (other != recovered.end() && other->second == line)
            continue;
        if (differ++ < kListed)
            std::printf("  first error differs from the check without recovery:\n    %s\n    %s\n",
                        line.c_str(), other == recovered.end() ? "(none)" : other->second.c_str());
    }
    if (single.size() != recovered.size())
        std::printf("  %zu files fail without recovery, %zu with it\n", single.size(),
                    recovered.size());
    return differ == 0 && single.size() == recovered.size();
}

// args: the tool's arguments before the files; firstOnly: the one that
// makes it report the first error only.
bool ScoreCorpus(const char* name, const fs::path& dir, const std::vector<CorpusFile>& files,
                 const std::string& program, std::vector<std::string> args,
                 const std::string& firstOnly, double foundTarget)
{
    WriteCorpus(dir, files);
    std::vector<std::string> single = args;
    single.push_back(firstOnly); // after the others: the last one counts
    for (const CorpusFile& file : files)
    {
        args.push_back(file.name);
        single.push_back(file.name);
    }
    int status = 0, singleStatus = 0;
    const std::string reports = RunIn(dir, program, args, status);
    const std::string firstReports = RunIn(dir, program, single, singleStatus);
    CCorpusScore score;
    score.Add(files, kvtest::ReadReports(reports));
    // Every mistake not found and every further error, for a look at them.
    std::ofstream list(dir / "score.txt", std::ios::binary);
    for (const std::string& missed : score.Missed())
        list << "not found: " << missed << '\n';
    for (const std::string& extra : score.Extra())
        list << "further: " << extra << '\n';
    const bool bTargets = Report(name, score, files.size(), status, foundTarget);
    return SameFirstErrors(reports, firstReports) && bTargets;
}
} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!ReadSettings(argc, argv, settings))
    {
        std::fprintf(
            stderr,
            "usage: recovery_quality --corpus statements|json --kvcheck PATH --kvgrammar PATH "
            "--json-grammar FILE.kvg --dir DIR [--files N] [--seed N] [--max-errors N] "
            "[--found-target PERCENT]\n");
        return 2;
    }
    const fs::path dir = fs::absolute(settings.dir);
    const std::string maxErrors = "--max-errors=" + std::to_string(settings.nMaxErrors);

    if (settings.corpus == "statements")
    {
        std::vector<CorpusFile> programs;
        kvtest::CStatementCorpus statements(settings.nSeed);
        for (int i = 1; i <= settings.nFiles; ++i)
            programs.push_back(statements.Write(i));
        return ScoreCorpus("statements (kvcheck)", dir / "statements", programs,
                           fs::absolute(settings.kvcheck), {"--format=json", maxErrors},
                           "--first-error", settings.foundTarget)
                   ? 0
                   : 1;
    }
    std::vector<CorpusFile> texts;
    kvtest::CJsonCorpus json(settings.nSeed);
    for (int i = 1; i <= settings.nFiles; ++i)
        texts.push_back(json.Write(i));
    return ScoreCorpus("JSON (kvgrammar parse)", dir / "json", texts,
                       fs::absolute(settings.kvgrammar),
                       {"parse", "--format=json", maxErrors, fs::absolute(settings.jsonGrammar)},
                       "--max-errors=1", settings.foundTarget)
               ? 0
               : 1;
}
