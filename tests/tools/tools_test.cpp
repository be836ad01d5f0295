// kvcheck and kvtok on the inputs that a hostile user or a broken disk gives
// them: every case ends with a clear message and the documented exit status,
// never a crash, a hang or a file destroyed.
#include <gtest/gtest.h>

#include "NamedRow.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const std::string kKvcheck = KVCHECK_PATH;
const std::string kKvtok = KVTOK_PATH;
const fs::path kSamples = KVEXAMPLE_SAMPLES;
const bool kSanitized = std::string(KVPARSER_SANITIZE).size() > 0;

struct RunResult
{
    bool bExited = false; // ended by exit, not by a signal or the time limit
    int status = -1;
    bool bTimedOut = false;
    std::string out;
    std::string err;
    long maxRssKiB = 0;
};

struct RunSetup
{
    std::string stdinPath = "/dev/null";
    rlim_t addressSpace = 0; // bytes; 0 for no limit
    bool bAsNobody = false;
    int stderrFd = -1; // instead of a file, e.g. a terminal
    int seconds = 60;
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class ToolsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvtools-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::chmod(m_dir.c_str(), 0755); // readable by the user the unreadable-file test runs as
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    // Runs program with args in m_dir; standard output and error go to files.
    RunResult Run(const std::string& program, const std::vector<std::string>& args,
                  const RunSetup& setup = RunSetup())
    {
        const fs::path out = m_dir / ".out", err = m_dir / ".err";
        pid_t child = ::fork();
        if (child == 0)
        {
            if (::chdir(m_dir.c_str()) != 0)
                _exit(126);
            int in = ::open(setup.stdinPath.c_str(), O_RDONLY);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = setup.stderrFd >= 0 ? setup.stderrFd
                                        : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0)
                _exit(126);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (setup.addressSpace)
            {
                rlimit limit{setup.addressSpace, setup.addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            if (setup.bAsNobody &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                _exit(125);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            _exit(127);
        }
        RunResult result;
        int status = 0;
        rusage usage{};
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(setup.seconds);
        for (;;)
        {
            pid_t done = ::wait4(child, &status, WNOHANG, &usage);
            if (done == child)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                result.bTimedOut = true;
                ::kill(child, SIGKILL);
                ::wait4(child, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        result.bExited = !result.bTimedOut && WIFEXITED(status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.maxRssKiB = usage.ru_maxrss;
        result.out = ReadAll(out);
        if (setup.stderrFd < 0)
            result.err = ReadAll(err);
        return result;
    }

    fs::path Sample(const std::string& name) { return kSamples / name; }

    fs::path m_dir;
};

void ExpectEnds(const RunResult& result, int status, const std::string& message)
{
    ASSERT_FALSE(result.bTimedOut) << "the program hangs";
    ASSERT_TRUE(result.bExited) << "the program did not exit normally; stderr:\n" << result.err;
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << "expected \"" << message << "\" in:\n"
                                                           << result.err;
}

// A trace must never destroy a file: not an input under any of its names,
// and not a file that holds something other than a trace.
TEST_F(ToolsTest, KvcheckTraceNeverOverwritesAnInputOrAnotherFile)
{
    const std::string program = ReadAll(Sample("hello.kv"));
    WriteAll(m_dir / "a.kv", program);
    ASSERT_EQ(::link((m_dir / "a.kv").c_str(), (m_dir / "link.kv").c_str()), 0);
    WriteAll(m_dir / "notes.txt", "my notes\n");

    struct Case
    {
        std::vector<std::string> args;
        std::string stdinPath;
        std::string message;
    };
    const Case cases[] = {
        {{"--trace", "a.kv", "a.kv"}, "/dev/null", "is also an input ('a.kv')"},
        {{"--trace", "./a.kv", "hello.kv", "a.kv"}, "/dev/null", "is also an input ('a.kv')"},
        {{"--trace=link.kv", "a.kv"}, "/dev/null", "is also an input ('a.kv')"},
        {{"--trace", "a.kv", "-"}, (m_dir / "a.kv").string(), "is also an input (standard input)"},
        {{"--trace", "notes.txt", "a.kv"},
         "/dev/null",
         "exists and is not a trace that kvcheck wrote"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunSetup setup;
        setup.stdinPath = c.stdinPath;
        ExpectEnds(Run(kKvcheck, c.args, setup), 2, c.message);
        EXPECT_EQ(ReadAll(m_dir / "a.kv"), program);
        EXPECT_EQ(ReadAll(m_dir / "notes.txt"), "my notes\n");
    }

    // A trace that kvcheck wrote is written again.
    fs::copy_file(Sample("mismatch.kv"), m_dir / "mismatch.kv");
    for (int round = 0; round < 2; ++round)
        ExpectEnds(Run(kKvcheck, {"--trace", "trace.txt", "mismatch.kv"}), 1,
                   "expected ',' or ';' before 'second'");
    EXPECT_EQ(ReadAll(m_dir / "trace.txt").rfind("    0   0 ParseNamedString: mismatch.kv", 0), 0u);
}

// A trace that cannot be written is said once and makes the status 2; the
// diagnostics of every input are still there.
TEST_F(ToolsTest, KvcheckTraceThatCannotBeWrittenKeepsTheDiagnostics)
{
    for (const char* name : {"undeclared.kv", "hello.kv", "cutoff.kv"})
        fs::copy_file(Sample(name), m_dir / name);
    RunResult result =
        Run(kKvcheck, {"--trace", "/dev/full", "undeclared.kv", "hello.kv", "cutoff.kv"});
    ExpectEnds(result, 2,
               "kvcheck: cannot write the trace file '/dev/full': No space left on device");
    EXPECT_NE(result.err.find("undeclared.kv:4:1: error: 'y' is not declared"), std::string::npos);
    EXPECT_NE(result.err.find("cutoff.kv:3:13: error: expected"), std::string::npos);
    EXPECT_EQ(result.err.find("cannot read"), std::string::npos);
    EXPECT_TRUE(result.out.empty());
}

// A FIFO is read once: the tools finish as soon as the writer is done.
TEST_F(ToolsTest, FifoInputIsReadOnce)
{
    const fs::path fifo = m_dir / "fifo.kv";
    const std::string program = ReadAll(Sample("undeclared.kv"));
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(std::string tool) : program(std::move(tool)) {}
        Case& Args(std::vector<std::string> a) { return Set(args, std::move(a)); }
        Case& ExpectStatus(int s) { return Set(status, s); }
        Case& ExpectMessage(std::string m) { return Set(message, std::move(m)); }
        // The start of standard output.
        Case& ExpectOut(std::string o) { return Set(out, std::move(o)); }

        std::string program;
        std::vector<std::string> args;
        int status = 0;
        std::string message;
        std::string out;
    };
    const Case cases[] = {
        Case(kKvcheck)
            .Args({"fifo.kv"})
            .ExpectStatus(1)
            .ExpectMessage("fifo.kv:4:1: error: 'y' is not declared")
            .ExpectOut(""),
        Case(kKvcheck)
            .Args({"--bytes", "fifo.kv"})
            .ExpectStatus(1)
            .ExpectMessage("fifo.kv:4:1: error: 'y' is not declared")
            .ExpectOut(""),
        Case(kKvtok)
            .Args({"fifo.kv"})
            .ExpectStatus(0)
            .ExpectMessage("")
            .ExpectOut("0\t0\t0\t3\t\"VAR\"\n"),
        Case(kKvtok)
            .Args({"--bytes", "fifo.kv"})
            .ExpectStatus(0)
            .ExpectMessage("")
            .ExpectOut("0\t0\t0\t3\t\"VAR\"\n"),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << program; });
        RunSetup setup;
        setup.seconds = 20;
        RunResult result = Run(c.program, c.args, setup);
        writer.join();
        ExpectEnds(result, c.status, c.message);
        EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
        fs::remove(fifo);
    }
}

// Directories, endless devices, binary data and text that is not UTF-8.
TEST_F(ToolsTest, BadInputsEndWithAMessageAndTheirStatus)
{
    std::mt19937 random(1);
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>(random() & 0xFF);
    binary[0] = 'V'; // the first fault is further in
    WriteAll(m_dir / "binary.bin", binary);
    WriteAll(m_dir / "overlong.kv", "VAR a ;\nPRINT \xC0\xAF ;\n");
    WriteAll(m_dir / "three-mib.kv", std::string(3 << 20, ' '));

    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(std::string tool) : program(std::move(tool)) {}
        Case& Args(std::vector<std::string> a) { return Set(args, std::move(a)); }
        Case& ExpectStatus(int s) { return Set(status, s); }
        Case& ExpectMessage(std::string m) { return Set(message, std::move(m)); }

        std::string program;
        std::vector<std::string> args;
        int status = 0;
        std::string message;
    };
    const Case cases[] = {
        Case(kKvcheck).Args({"."}).ExpectStatus(2).ExpectMessage(
            ".: error: cannot read the file: it is a directory"),
        Case(kKvtok).Args({"."}).ExpectStatus(2).ExpectMessage(
            "kvtok: .: cannot read the file: it is a directory"),
        Case(kKvtok)
            .Args({"--bytes", "."})
            .ExpectStatus(2)
            .ExpectMessage("kvtok: .: cannot read the file: it is a directory"),
        Case(kKvcheck)
            .Args({"/dev/zero"})
            .ExpectStatus(1)
            .ExpectMessage("/dev/zero:1:1: error: a zero byte at byte 0"),
        Case(kKvcheck)
            .Args({"--bytes", "/dev/zero"})
            .ExpectStatus(1)
            .ExpectMessage("/dev/zero:1:1: error: a zero byte at byte 0"),
        Case(kKvtok)
            .Args({"/dev/zero"})
            .ExpectStatus(1)
            .ExpectMessage("kvtok: /dev/zero:1:1: a zero byte at byte 0"),
        // The library's reading takes zero bytes as closer text: only the
        // size limit ends it.
        Case(kKvtok)
            .Args({"--bytes", "--max-size", "1M", "/dev/zero"})
            .ExpectStatus(2)
            .ExpectMessage(
                "kvtok: /dev/zero: the input is larger than 1 MiB, the most this tool reads"),
        Case(kKvcheck)
            .Args({"--max-size=2M", "three-mib.kv"})
            .ExpectStatus(2)
            .ExpectMessage(
                "three-mib.kv: error: the input is larger than 2 MiB, the most this tool reads"),
        Case(kKvtok)
            .Args({"--max-size=2M", "three-mib.kv"})
            .ExpectStatus(2)
            .ExpectMessage(
                "kvtok: three-mib.kv: the input is larger than 2 MiB, the most this tool reads"),
        Case(kKvcheck)
            .Args({"binary.bin"})
            .ExpectStatus(1)
            .ExpectMessage("binary.bin:1:2: error: invalid UTF-8 at byte 1"),
        Case(kKvtok)
            .Args({"binary.bin"})
            .ExpectStatus(1)
            .ExpectMessage("kvtok: binary.bin:1:2: invalid UTF-8 at byte 1"),
        Case(kKvcheck)
            .Args({"overlong.kv"})
            .ExpectStatus(1)
            .ExpectMessage("overlong.kv:2:7: error: invalid UTF-8 at byte 14: an overlong form"),
        Case(kKvcheck)
            .Args({"--format=json", "overlong.kv"})
            .ExpectStatus(1)
            .ExpectMessage("{\"file\": \"overlong.kv\", \"line\": 2, \"column\": 7, "
                           "\"byteOffset\": 14, \"code\": "
                           "null"),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ExpectEnds(Run(c.program, c.args), c.status, c.message);
    }
    // Binary data read byte by byte is text the grammar refuses, or holds a
    // zero byte: a diagnostic either way.
    RunResult bytes = Run(kKvcheck, {"--bytes", "binary.bin"});
    ExpectEnds(bytes, 1, "binary.bin:");
    RunResult tokens = Run(kKvtok, {"--bytes", "binary.bin"});
    ExpectEnds(tokens, 0, "");
}

TEST_F(ToolsTest, UnreadableFileEndsWithStatusTwo)
{
    WriteAll(m_dir / "secret.kv", "VAR a ;\n");
    ASSERT_EQ(::chmod((m_dir / "secret.kv").c_str(), 0), 0);
    RunSetup setup;
    // Permissions do not stop root: run as nobody then.
    setup.bAsNobody = ::geteuid() == 0;
    for (const std::string& program : {kKvcheck, kKvtok})
    {
        RunResult result = Run(program, {"secret.kv"}, setup);
        if (setup.bAsNobody && (result.status == 125 || result.status == 127))
            GTEST_SKIP() << "cannot run the tool as the user nobody";
        ExpectEnds(result, 2, "secret.kv: ");
        EXPECT_NE(result.err.find("cannot open the file: Permission denied"), std::string::npos)
            << result.err;
    }
}

// The deepest nesting that --max-depth allows ends with code 12, not with a
// stack overflow: the checking thread's stack is sized for the limit.
TEST_F(ToolsTest, KvcheckDeepestLimitEndsWithTheDepthError)
{
    WriteAll(m_dir / "deep.kv", "VAR a ;\nPRINT " + std::string(60000, '(') + "a ;\n");
    ExpectEnds(Run(kKvcheck, {"--max-depth", "0", "deep.kv"}), 1,
               "error: the statement is nested too deeply (more than 100000 levels of tables)");
}

// A huge failing token is cut in the message, not quoted whole, and so is
// its line in the excerpt.
TEST_F(ToolsTest, KvcheckCutsAHugeTokenInItsMessage)
{
    WriteAll(m_dir / "huge.kv", "VAR a ;\nPRINT a + " + std::string(16 << 20, 'x') + " ;\n");
    RunResult result = Run(kKvcheck, {"huge.kv"});
    ExpectEnds(result, 1,
               "huge.kv:2:11: error: '" + std::string(40, 'x') + "\u2026' is not declared");
    EXPECT_LT(result.err.size(), 500u);
}

// Out of memory names the input and goes on with the next one.
TEST_F(ToolsTest, KvcheckOutOfMemoryNamesTheInputAndGoesOn)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    std::string statements;
    for (int i = 0; i < 100000; ++i)
        statements += "PRINT 1 ;\n";
    {
        std::ofstream big(m_dir / "big.kv", std::ios::binary);
        for (int i = 0; i < 64; ++i)
            big << statements; // 64 MB, some 25 million tokens
    }
    fs::copy_file(Sample("undeclared.kv"), m_dir / "undeclared.kv");
    RunSetup setup;
    setup.addressSpace = rlim_t(640) << 20;
    RunResult result = Run(kKvcheck, {"big.kv", "undeclared.kv"}, setup);
    ExpectEnds(result, 2, "big.kv: error: out of memory while checking the input");
    EXPECT_NE(result.err.find("undeclared.kv:4:1: error: 'y' is not declared"), std::string::npos)
        << result.err;
}

// A valid input of several hundred megabytes is checked within the memory
// that the README states per input byte.
TEST_F(ToolsTest, KvcheckLargeValidInputStaysWithinTheStatedMemory)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers change what memory the check takes";
    constexpr double kStatedBytesPerInputByte = 10.0; // the README's bound for such a program
    std::string block = "VAR total, count, average_price ;\n";
    for (int i = 0; i < 2000; ++i)
        block += "total = total + 1250 * (count - 3) ; # running sum of the line items\n"
                 "PRINT total / 17 ;\n";
    const fs::path big = m_dir / "large.kv";
    std::uintmax_t size = 0;
    {
        std::ofstream out(big, std::ios::binary);
        out << block;
        std::string body = block.substr(block.find('\n') + 1);
        while (size < (std::uintmax_t(300) << 20))
        {
            out << body;
            size += body.size();
        }
    }
    size = fs::file_size(big);
    RunSetup setup;
    setup.seconds = 240;
    RunResult result = Run(kKvcheck, {"large.kv"}, setup);
    fs::remove(big);
    ExpectEnds(result, 0, "");
    EXPECT_TRUE(result.err.empty()) << result.err;
    const double perByte = result.maxRssKiB * 1024.0 / static_cast<double>(size);
    std::printf("checked %.0f MB with a peak of %.0f MB: %.2f bytes a byte\n", size / 1e6,
                result.maxRssKiB * 1024.0 / 1e6, perByte);
    EXPECT_LE(perByte, kStatedBytesPerInputByte);
}

// On a terminal a run that lasts longer than a second shows its progress,
// and clears it at the end.
TEST_F(ToolsTest, KvcheckShowsProgressOnATerminalOnly)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const fs::path fifo = m_dir / "slow.kv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer holds the input open for two seconds.
    std::thread writer(
        [&]
        {
            std::ofstream out(fifo, std::ios::binary);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            out << "VAR a ;\nPRINT b ;\n";
        });
    std::string screen;
    std::thread reader(
        [&]
        {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(master, buffer, sizeof buffer)) > 0)
                screen.append(buffer, static_cast<std::size_t>(got));
        });
    RunSetup setup;
    setup.stderrFd = slave;
    setup.seconds = 20;
    fs::copy_file(Sample("hello.kv"), m_dir / "hello.kv");
    RunResult result = Run(kKvcheck, {"hello.kv", "slow.kv"}, setup);
    writer.join();
    ::close(slave); // the reader sees the end once the child's copy is gone too
    reader.join();
    ::close(master);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(screen.find("kvcheck: checking slow.kv (file 2 of 2)"), std::string::npos) << screen;
    // Cleared before the diagnostic, which stands alone on its line.
    EXPECT_NE(screen.find("\r\033[Kslow.kv:2:7: error: 'b' is not declared"), std::string::npos)
        << screen;

    // Not a terminal: no progress.
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread second(
        [&]
        {
            std::ofstream out(fifo, std::ios::binary);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            out << "VAR a ;\n";
        });
    RunResult quiet = Run(kKvcheck, {"slow.kv"}, RunSetup());
    second.join();
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}
} // namespace
