// kvcheck and kvtok on the inputs that a hostile user or a broken disk gives
// them: every case ends with a clear message and the documented exit status,
// never a crash, a hang or a file destroyed.
#include "CommandLineText.h"
#include "ProgressLine.h"

#include <KvParser.h>

#include <gtest/gtest.h>

#include "NamedRow.h"

#include <algorithm>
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const std::string kKvcheck = KVCHECK_PATH;
const std::string kKvtok = KVTOK_PATH;
const std::string kKvgrammar = KVGRAMMAR_PATH;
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
    int stdinFd = -1;  // instead of stdinPath, e.g. a pipe
    int stdoutFd = -1; // instead of a file, e.g. /dev/full or a pipe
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
            int in = setup.stdinFd >= 0 ? setup.stdinFd : ::open(setup.stdinPath.c_str(), O_RDONLY);
            int o = setup.stdoutFd >= 0 ? setup.stdoutFd
                                        : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = setup.stderrFd >= 0 ? setup.stderrFd
                                        : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0)
                _exit(126);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // As a shell starts it, whatever the test ignores.
            std::signal(SIGPIPE, SIG_DFL);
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
        if (setup.stdoutFd < 0)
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
// stack overflow: the checking thread's stack is sized for the limit. At the
// largest limit (0 gives it too) the message says that it is the largest
// instead of asking to raise it.
TEST_F(ToolsTest, KvcheckDeepestLimitEndsWithTheDepthError)
{
    WriteAll(m_dir / "deep.kv", "VAR a ;\nPRINT " + std::string(60000, '(') + "a ;\n");
    const std::string largest =
        "error: the statement is nested too deeply (more than 100000 levels of tables); "
        "simplify the expression: 100000 is the largest --max-depth\n";
    struct Case
    {
        std::string maxDepth;
        std::string message;
        std::string notSaid;
    };
    const Case cases[] = {
        {"0", largest, "raise"},
        {"100000", largest, "raise"},
        {"99999",
         "error: the statement is nested too deeply (more than 99999 levels of tables); "
         "simplify the expression or raise --max-depth\n",
         "largest"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxDepth);
        RunResult result = Run(kKvcheck, {"--no-excerpt", "--max-depth", c.maxDepth, "deep.kv"});
        ExpectEnds(result, 1, c.message);
        EXPECT_EQ(result.err.find(c.notSaid), std::string::npos) << result.err;
    }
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

// A pseudo-terminal for a tool's standard error: what the tool writes to
// Slave() is read on a thread of its own and returned by Close.
class CTerminal
{
public:
    CTerminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            return;
        // Raw: the screen holds the bytes as written, no CR added before LF.
        termios mode{};
        ::tcgetattr(m_slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(m_slave, TCSANOW, &mode);
        m_reader = std::thread(
            [this]
            {
                char buffer[4096];
                ssize_t got;
                while ((got = ::read(m_master, buffer, sizeof buffer)) > 0)
                    m_screen.append(buffer, static_cast<std::size_t>(got));
            });
    }
    ~CTerminal() { Close(); }

    bool IsOpen() const { return m_slave >= 0 && m_reader.joinable(); }
    int Slave() const { return m_slave; }

    // Everything written to the terminal; it takes no more after this.
    std::string Close()
    {
        if (m_slave >= 0)
            ::close(m_slave); // the reader sees the end once the child's copy is gone too
        m_slave = -1;
        if (m_reader.joinable())
            m_reader.join();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return m_screen;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::thread m_reader;
    std::string m_screen;
};

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Sets (or with a null value removes) a variable of the environment that
// the tools inherit, and puts the old value back at the end of the scope.
class CScopedEnvironment
{
public:
    CScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_bHadValue = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnvironment()
    {
        if (m_bHadValue)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_bHadValue = false;
};

// A FIFO whose writer holds it open for a while before it writes the text,
// so that the check of it lasts that long.
class CSlowInput
{
public:
    CSlowInput(const fs::path& path, std::chrono::milliseconds delay, std::string text)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            return;
        m_writer = std::thread(
            [path, delay, text]
            {
                std::ofstream out(path, std::ios::binary);
                std::this_thread::sleep_for(delay);
                out << text;
            });
    }
    ~CSlowInput()
    {
        if (m_writer.joinable())
            m_writer.join();
    }

private:
    std::thread m_writer;
};

// On a terminal a run that lasts longer than a second shows its progress
// once, redrawn only when its text changes, and clears it at the end.
TEST_F(ToolsTest, KvcheckShowsProgressOnATerminalOnly)
{
    CScopedEnvironment color("NO_COLOR", "1");
    std::string screen;
    RunResult result;
    {
        CTerminal terminal;
        ASSERT_TRUE(terminal.IsOpen());
        // The writer holds the input open for two seconds.
        CSlowInput slow(m_dir / "slow.kv", std::chrono::seconds(2), "VAR a ;\nPRINT b ;\n");
        RunSetup setup;
        setup.stderrFd = terminal.Slave();
        setup.seconds = 20;
        fs::copy_file(Sample("hello.kv"), m_dir / "hello.kv");
        result = Run(kKvcheck, {"hello.kv", "slow.kv"}, setup);
        screen = terminal.Close();
    }
    EXPECT_EQ(result.status, 1);
    // A second of it stands on the screen, but the line is drawn once.
    EXPECT_EQ(CountOf(screen, "kvcheck: checking slow.kv (file 2 of 2)"), 1u) << screen;
    // Cleared before the diagnostic, which stands alone on its line.
    EXPECT_NE(screen.find("\r\033[Kslow.kv:2:7: error: 'b' is not declared"), std::string::npos)
        << screen;

    // Not a terminal: no progress.
    ASSERT_EQ(::unlink((m_dir / "slow.kv").c_str()), 0);
    RunResult quiet;
    {
        CSlowInput slow(m_dir / "slow.kv", std::chrono::milliseconds(1500), "VAR a ;\n");
        quiet = Run(kKvcheck, {"slow.kv"}, RunSetup());
    }
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

// With -j the line names every file being checked, and changes as they
// end: first both, then the one that is left.
TEST_F(ToolsTest, KvcheckProgressNamesEveryFileBeingChecked)
{
    CScopedEnvironment color("NO_COLOR", "1");
    std::string screen;
    RunResult result;
    {
        CTerminal terminal;
        ASSERT_TRUE(terminal.IsOpen());
        CSlowInput first(m_dir / "first.kv", std::chrono::milliseconds(1800), "VAR a ;\n");
        CSlowInput second(m_dir / "second.kv", std::chrono::milliseconds(3200), "VAR b ;\n");
        fs::copy_file(Sample("hello.kv"), m_dir / "hello.kv");
        RunSetup setup;
        setup.stderrFd = terminal.Slave();
        setup.seconds = 20;
        result = Run(kKvcheck, {"-j", "3", "hello.kv", "first.kv", "second.kv"}, setup);
        screen = terminal.Close();
    }
    EXPECT_EQ(result.status, 0);
    const std::string both =
        "\r\033[Kkvcheck: checking first.kv and second.kv (files 2 and 3 of 3)";
    const std::string last = "\r\033[Kkvcheck: checking second.kv (file 3 of 3)";
    EXPECT_EQ(CountOf(screen, both), 1u) << screen;
    EXPECT_EQ(CountOf(screen, last), 1u) << screen;
    EXPECT_LT(screen.find(both), screen.find(last)) << screen;
}

// The line fits the terminal, so that clearing it clears all of it: names
// that do not fit are counted, and one that alone is too long is cut at
// its start. Hidden characters of a name are escaped, as in messages.
TEST(ToolsText, ProgressLineFitsTheTerminal)
{
    using kvexample::FileInProgress;
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Files(std::vector<FileInProgress> value) { return Set(files, std::move(value)); }
        Case& Width(std::size_t value) { return Set(width, value); }
        Case& ExpectLine(std::string value) { return Set(line, std::move(value)); }

        const char* name;
        std::vector<FileInProgress> files;
        std::size_t width = 80;
        std::string line;
    };
    const std::string longName = "dir/" + std::string(60, 'n') + ".kv";
    const Case cases[] = {
        Case("one file").Files({{"a.kv", 3}}).ExpectLine("kvcheck: checking a.kv (file 3 of 9)"),
        Case("standard input")
            .Files({{"-", 1}})
            .ExpectLine("kvcheck: checking <stdin> (file 1 of 9)"),
        Case("three files")
            .Files({{"a.kv", 2}, {"b.kv", 3}, {"c.kv", 7}})
            .ExpectLine("kvcheck: checking a.kv, b.kv and c.kv (files 2, 3 and 7 of 9)"),
        Case("names that do not fit are counted")
            .Files({{"alpha.kv", 1}, {"beta.kv", 2}, {"gamma.kv", 3}, {"delta.kv", 4}})
            .Width(64)
            .ExpectLine("kvcheck: checking alpha.kv, beta.kv and 2 more (4 files of 9)"),
        Case("a long name is cut to 50 characters")
            .Files({{longName, 1}})
            .Width(100)
            .ExpectLine("kvcheck: checking ..." + std::string(44, 'n') + ".kv (file 1 of 9)"),
        Case("and further on a narrow terminal")
            .Files({{longName, 1}, {"b.kv", 2}})
            .Width(56)
            .ExpectLine("kvcheck: checking ...nnnnn.kv and 1 more (2 files of 9)"),
        Case("a terminal too narrow for one name and its count")
            .Files({{"a.kv", 1}})
            .Width(20)
            .ExpectLine("kvcheck: checking a"),
        Case("and one too narrow for any text")
            .Files({{"a.kv", 1}, {"b.kv", 2}})
            .Width(2)
            .ExpectLine("k"),
        Case("hidden characters escaped")
            .Files({{"a\x1B[2J\n.kv", 1}})
            .ExpectLine("kvcheck: checking a\\x1B[2J\\n.kv (file 1 of 9)"),
    };
    for (const Case& c : cases)
    {
        const std::string line = kvexample::ProgressText(c.files, 9, c.width);
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_LT(line.size(), c.width) << c.name;
    }
    EXPECT_EQ(kvexample::ProgressText({}, 9, 80), "");
}

// Colour as gcc and clang give it: on a terminal unless NO_COLOR (not
// empty) or TERM=dumb says otherwise, never with --color=never, always
// with --color=always, whatever the environment; never in JSON.
TEST_F(ToolsTest, KvcheckColorsOnlyWhereAsked)
{
    fs::copy_file(Sample("cutoff.kv"), m_dir / "cutoff.kv");
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Args(std::vector<std::string> value) { return Set(args, std::move(value)); }
        Case& OnTerminal(bool value) { return Set(bTerminal, value); }
        Case& NoColor(const char* value) { return Set(noColor, value); }
        Case& Term(const char* value) { return Set(term, value); }
        Case& ExpectColor(bool value) { return Set(bColor, value); }

        const char* name;
        std::vector<std::string> args;
        bool bTerminal = true;
        const char* noColor = nullptr; // unset
        const char* term = "xterm";
        bool bColor = false;
    };
    const Case cases[] = {
        Case("auto on a terminal").ExpectColor(true),
        Case("auto written out").Args({"--color=auto"}).ExpectColor(true),
        Case("auto to a file").OnTerminal(false),
        Case("NO_COLOR").NoColor("1"),
        Case("NO_COLOR empty").NoColor("").ExpectColor(true),
        Case("TERM=dumb").Term("dumb"),
        Case("never").Args({"--color=never"}),
        Case("always to a file").Args({"--color", "always"}).OnTerminal(false).ExpectColor(true),
        Case("always over NO_COLOR").Args({"--color=always"}).NoColor("1").ExpectColor(true),
        Case("the last one counts").Args({"--color=always", "--color=never"}),
        Case("never in JSON").Args({"--color=always", "--format=json"}),
    };
    const std::string error = "\033[01;31m\033[Kerror:\033[m\033[K";
    const std::string note = "\033[01;36m\033[Knote:\033[m\033[K";
    const std::string caret = "            \033[01;32m\033[K^\033[m\033[K\n";
    for (const Case& c : cases)
    {
        CScopedEnvironment noColor("NO_COLOR", c.noColor);
        CScopedEnvironment term("TERM", c.term);
        std::vector<std::string> args = c.args;
        args.push_back("cutoff.kv");
        std::string err;
        RunResult result;
        if (c.bTerminal)
        {
            CTerminal terminal;
            ASSERT_TRUE(terminal.IsOpen());
            RunSetup setup;
            setup.stderrFd = terminal.Slave();
            result = Run(kKvcheck, args, setup);
            err = terminal.Close();
        }
        else
        {
            result = Run(kKvcheck, args);
            err = result.err;
        }
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_NE(err.find("expected '*', '/', '+', '-' or ')' at the end of the input"),
                  std::string::npos)
            << c.name << ": " << err;
        if (c.bColor)
        {
            EXPECT_NE(err.find("\033[01m\033[Kcutoff.kv:3:13:\033[m\033[K " + error + " expected"),
                      std::string::npos)
                << c.name << ": " << err;
            EXPECT_NE(err.find(note + " to match this '('"), std::string::npos) << c.name;
            EXPECT_NE(err.find(caret), std::string::npos) << c.name << ": " << err;
            // The source line itself is never painted.
            EXPECT_NE(err.find("\nPRINT (n + 1\n"), std::string::npos) << c.name;
        }
        else
            EXPECT_EQ(err.find('\033'), std::string::npos) << c.name << ": " << err;
    }
    ExpectEnds(Run(kKvcheck, {"--color=sometimes", "cutoff.kv"}), 2,
               "kvcheck: the value of --color must be auto, always or never");
}

// No text of an input reaches the terminal raw: a token's control, bidi and
// invisible format characters, and a file name with a line feed (which
// would forge a diagnostic line of its own) or ESC (which would drive the
// terminal), are shown as escapes; the excerpt shows U+FFFD for each.
TEST_F(ToolsTest, KvcheckShowsNoInputTextRaw)
{
    const std::string forged = "x\n1:1: error: forged\x1B[31m.kv";
    WriteAll(m_dir / "bidi.kv", "VAR a ;\nPRINT b\xE2\x80\xAE\xE2\x81\xA6\xE2\x80\x8B\x1B[2J ;\n");
    WriteAll(m_dir / forged, "VAR a ;\nPRINT 1 + ;\n");
    RunResult result = Run(kKvcheck, {"bidi.kv", forged});
    ExpectEnds(result, 1,
               "bidi.kv:2:7: error: expected '(', '-', a number or a name before "
               "'b\\u202E\\u2066\\u200B\\x1B[2J'\n"
               "PRINT b\uFFFD\uFFFD\uFFFD\uFFFD[2J ;\n");
    EXPECT_NE(result.err.find("x\\n1:1: error: forged\\x1B[31m.kv:2:11: error: "),
              std::string::npos)
        << result.err;
    for (const char* raw : {"\x1B", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x80\x8B"})
        EXPECT_EQ(result.err.find(raw), std::string::npos) << result.err;
    // Two diagnostics of three lines each: no line forged.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 6) << result.err;

    // JSON escapes the same characters; the strings stay what they were.
    RunResult json = Run(kKvcheck, {"--format=json", "bidi.kv", forged});
    EXPECT_NE(json.err.find("\"file\": \"x\\n1:1: error: forged\\u001B[31m.kv\""),
              std::string::npos)
        << json.err;
    EXPECT_NE(json.err.find("'b\\\\u202E\\\\u2066\\\\u200B\\\\x1B[2J'"), std::string::npos)
        << json.err;
    EXPECT_EQ(json.err.find("\x1B"), std::string::npos) << json.err;

    // kvtok lists the token with the same escapes.
    RunResult tokens = Run(kKvtok, {"bidi.kv"});
    EXPECT_EQ(tokens.status, 0) << tokens.err;
    EXPECT_NE(tokens.out.find("\"b\\u202E\\u2066\\u200B\\x1B[2J\""), std::string::npos)
        << tokens.out;
}

// A long token is cut after 40 characters, and a pair is one of them.
TEST_F(ToolsTest, KvcheckCutKeepsSurrogatePairsWhole)
{
    WriteAll(m_dir / "pairs.kv",
             "VAR a ;\nPRINT a + b" + std::string(38, 'x') + "\xF0\x9F\x98\x80yz ;\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pairs.kv"}, std::vector<std::string>{"--bytes", "pairs.kv"}})
        ExpectEnds(Run(kKvcheck, args), 1,
                   "before 'b" + std::string(38, 'x') + "\xF0\x9F\x98\x80\u2026'\n");
}

// The tools read and show UTF-8 with the library's decoder: on every input
// they agree with CUtf8Text on what is valid and where each invalid part
// is, and their printable forms are valid UTF-8 with nothing hidden.
TEST(ToolsText, DecodersAgreeWithTheLibrary)
{
    const unsigned char interesting[] = {0x41, 0x0A, 0x1B, 0x5C, 0x22, 0x7F, 0x80, 0x8F,
                                         0x90, 0x9F, 0xA0, 0xAE, 0xBF, 0xC0, 0xC2, 0xDF,
                                         0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round)
    {
        std::string bytes = "a";
        for (std::size_t n = random() % 20; n > 0; --n)
            bytes += static_cast<char>(interesting[random() % sizeof interesting]);
        SCOPED_TRACE(testing::PrintToString(bytes));

        CUtf8Text library;
        const bool bValid = library.Decode(bytes);
        std::u16string decoded;
        EXPECT_EQ(kvexample::DecodeUtf8(bytes, decoded), bValid);
        if (bValid)
        {
            EXPECT_EQ(decoded, library.GetString());
        }
        ASSERT_TRUE(library.Decode(bytes, CUtf8Text::replaceInvalid));
        const std::u16string replaced = library.GetString();

        for (const std::string& shown :
             {kvexample::PrintableBytes(bytes), kvexample::MessageName(bytes),
              kvexample::MessageToken(library.GetString(), false),
              kvexample::MessageToken(std::u16string(bytes.begin(), bytes.end()), false),
              kvexample::JsonUtf8(bytes), kvexample::VisibleText(replaced, false)})
        {
            CUtf8Text check;
            ASSERT_TRUE(check.Decode(shown)) << shown;
            for (std::size_t i = 0; i < check.GetLength();)
                EXPECT_FALSE(
                    KvIsHiddenCharacter(KvNextCodePoint(check.GetText(), check.GetLength(), i)))
                    << shown;
        }
        // The JSON form holds one U+FFFD for each invalid part, as the
        // library's replaced text does (no input here holds a real one).
        const std::string json = kvexample::JsonUtf8(bytes);
        std::size_t fffd = 0;
        for (std::size_t at = json.find("\xEF\xBF\xBD"); at != std::string::npos;
             at = json.find("\xEF\xBF\xBD", at + 1))
            ++fffd;
        EXPECT_EQ(fffd, library.GetReplacementCount());
    }
}

// The options are read only as they are written: getopt_long's
// abbreviations and clusters of short options are refused with the tools'
// own messages, values take every form that --help shows, files may stand
// among the options (also with POSIXLY_CORRECT set), and "--" ends them.
TEST_F(ToolsTest, OptionsAreTakenOnlyAsWritten)
{
    fs::copy_file(Sample("hello.kv"), m_dir / "hello.kv");
    fs::copy_file(Sample("undeclared.kv"), m_dir / "undeclared.kv");
    struct Case
    {
        const std::string& program;
        std::vector<std::string> args;
        bool bPosixlyCorrect;
        int status;
        std::string err; // a part of standard error ("" for none at all)
        std::string out; // a part of standard output
    };
    const Case cases[] = {
        {kKvtok,
         {"--tex", "a"},
         false,
         2,
         "kvtok: unknown option --tex\nTry 'kvtok --help'.\n",
         ""},
        {kKvtok, {"--js", "--text", "a"}, false, 2, "kvtok: unknown option --js\n", ""},
        {kKvtok, {"-hx"}, false, 2, "kvtok: unknown option -hx\n", ""},
        {kKvtok, {"--help=x"}, false, 2, "kvtok: option --help takes no value\n", ""},
        {kKvtok, {"--sort=", "--text", "a"}, false, 2, "kvtok: option --sort takes no value\n", ""},
        {kKvtok,
         {"--text", "a", "--block-comment", "/*"},
         false,
         2,
         "kvtok: option --block-comment (its END) needs a value\n",
         ""},
        {kKvtok,
         {"--block-comment=/*", "*/", "--text", "a /* b */ c"},
         false,
         0,
         "",
         "0\t0\t0\t1\t\"a\"\n1\t0\t10\t"},
        {kKvtok,
         {"--text", "a", "--", "--json"},
         false,
         2,
         "kvtok: give either FILE or --text, not both\n",
         ""},
        {kKvtok, {"--seps", "--json", "--text", "a-b"}, false, 0, "", "\"a\"\n"},
        {kKvcheck, {"--jo", "2", "hello.kv"}, false, 2, "kvcheck: unknown option --jo\n", ""},
        {kKvcheck, {"-hj"}, false, 2, "kvcheck: unknown option -hj\n", ""},
        {kKvcheck,
         {"--bytes=1", "hello.kv"},
         false,
         2,
         "kvcheck: option --bytes takes no value\n",
         ""},
        {kKvcheck, {"hello.kv", "-j"}, false, 2, "kvcheck: option -j needs a value\n", ""},
        {kKvcheck, {"--jobs"}, false, 2, "kvcheck: option --jobs needs a value\n", ""},
        {kKvcheck,
         {"-j=2", "hello.kv"},
         false,
         2,
         "kvcheck: the value of -j must be a whole number from 1 to 1024\n",
         ""},
        {kKvcheck,
         {"-j2", "hello.kv", "--jobs=3", "undeclared.kv", "--jobs", "4"},
         false,
         1,
         "undeclared.kv:4:1: error: 'y' is not declared",
         ""},
        {kKvcheck,
         {"--max-depth", "-3", "hello.kv"},
         false,
         2,
         "kvcheck: the value of --max-depth must be a whole number from 0 to 100000\n",
         ""},
        {kKvcheck,
         {"hello.kv", "--bytes", "undeclared.kv"},
         true,
         1,
         "undeclared.kv:4:1: error: 'y' is not declared",
         ""},
        {kKvcheck, {"--", "--bytes"}, false, 2, "--bytes: error: cannot open the file", ""},
        // kvcheck has always taken --help=anything as --help.
        {kKvcheck, {"--help=x", "--frobnicate"}, false, 0, "", "Usage: kvcheck [OPTIONS] FILE..."},
        {kKvcheck,
         {"--frobnicate", "--help"},
         false,
         2,
         "kvcheck: unknown option --frobnicate\n",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args) +
                     (c.bPosixlyCorrect ? " POSIXLY_CORRECT" : ""));
        if (c.bPosixlyCorrect)
            ::setenv("POSIXLY_CORRECT", "1", 1);
        RunResult result = Run(c.program, c.args);
        ::unsetenv("POSIXLY_CORRECT");
        ExpectEnds(result, c.status, c.err);
        if (c.err.empty())
        {
            EXPECT_TRUE(result.err.empty()) << result.err;
        }
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    }
}

// A pipe whose reading end is closed: every write to it fails with EPIPE.
struct ClosedPipe
{
    ClosedPipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0)
        {
            ::close(ends[0]);
            fd = ends[1];
        }
    }
    ~ClosedPipe()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// Output that cannot be written is never a success: a full device or a
// reader that went away on standard output gives a message and status 2, and
// so does a standard error that takes nothing, where the status alone tells.
TEST_F(ToolsTest, OutputThatCannotBeWrittenEndsWithStatusTwo)
{
    std::string program;
    for (int i = 0; i < 20000; ++i)
        program += "VAR a" + std::to_string(i) + " ;\n";
    WriteAll(m_dir / "many.kv", program); // more tokens than any pipe holds
    fs::copy_file(Sample("undeclared.kv"), m_dir / "undeclared.kv");
    fs::copy_file(Sample("hello.kv"), m_dir / "hello.kv");
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    enum Sink
    {
        stdoutFull,
        stdoutClosedPipe,
        stderrFull,
    };
    struct Case
    {
        const std::string& program;
        std::vector<std::string> args;
        Sink sink;
        int status;
        std::string message; // on standard error, when it can be written
    };
    const std::string noSpace = "cannot write the output: No space left on device";
    const std::string brokenPipe = "cannot write the output: Broken pipe";
    const Case cases[] = {
        {kKvtok, {"--text", "a b"}, stdoutFull, 2, "kvtok: " + noSpace},
        {kKvtok, {"--json", "many.kv"}, stdoutFull, 2, "kvtok: " + noSpace},
        {kKvtok, {"--version"}, stdoutFull, 2, "kvtok: " + noSpace},
        {kKvtok, {"--help"}, stdoutFull, 2, "kvtok: " + noSpace},
        {kKvcheck, {"--version"}, stdoutFull, 2, "kvcheck: " + noSpace},
        {kKvcheck, {"--help"}, stdoutFull, 2, "kvcheck: " + noSpace},
        {kKvtok, {"many.kv"}, stdoutClosedPipe, 2, "kvtok: " + brokenPipe},
        {kKvtok, {"--version"}, stdoutClosedPipe, 2, "kvtok: " + brokenPipe},
        {kKvcheck, {"--help"}, stdoutClosedPipe, 2, "kvcheck: " + brokenPipe},
        {kKvcheck, {"undeclared.kv"}, stderrFull, 2, ""},
        {kKvcheck, {"--frobnicate"}, stderrFull, 2, ""},
        {kKvtok, {"--tok-sep=", "--text", "a"}, stderrFull, 2, ""},
        // Nothing to write is no fault.
        {kKvcheck, {"hello.kv"}, stderrFull, 0, ""},
        {kKvcheck, {"hello.kv"}, stdoutFull, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args) + " to " +
                     (c.sink == stdoutFull         ? "/dev/full"
                      : c.sink == stdoutClosedPipe ? "a closed pipe"
                                                   : "standard error on /dev/full"));
        ClosedPipe pipe;
        ASSERT_GE(pipe.fd, 0);
        RunSetup setup;
        setup.seconds = 20;
        setup.stdoutFd = c.sink == stdoutFull ? full : c.sink == stdoutClosedPipe ? pipe.fd : -1;
        setup.stderrFd = c.sink == stderrFull ? full : -1;
        ExpectEnds(Run(c.program, c.args, setup), c.status, c.message);
    }
    ::close(full);
}

// A trace goes to a regular file, /dev/null or /dev/full. Anything else is
// refused before a file is read: a FIFO (whose open would wait for a reader
// for ever), a socket, and other devices, under their own name or a link.
TEST_F(ToolsTest, KvcheckTraceRefusesFifosSocketsAndDevicesWithoutWaiting)
{
    fs::copy_file(Sample("undeclared.kv"), m_dir / "undeclared.kv");
    ASSERT_EQ(::mkfifo((m_dir / "trace.fifo").c_str(), 0600), 0);
    fs::create_symlink(m_dir / "trace.fifo", m_dir / "fifo.link");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = (m_dir / "trace.sock").string();
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case
    {
        std::string trace;
        int status;
        std::string message;
    };
    const std::string note = " (a trace goes to a regular file, or to /dev/null)";
    const Case cases[] = {
        {"trace.fifo", 2, "kvcheck: cannot write the trace file 'trace.fifo': it is a FIFO" + note},
        {"fifo.link", 2, "kvcheck: cannot write the trace file 'fifo.link': it is a FIFO" + note},
        {"trace.sock", 2,
         "kvcheck: cannot write the trace file 'trace.sock': it is a socket" + note},
        {"/dev/zero", 2, "kvcheck: cannot write the trace file '/dev/zero': it is a device" + note},
        {"/dev/null", 1, "undeclared.kv:4:1: error: 'y' is not declared"},
        {"/dev/full", 2, "kvcheck: cannot write the trace file '/dev/full': No space left"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.trace);
        RunSetup setup;
        setup.seconds = 10;
        RunResult result = Run(kKvcheck, {"--trace", c.trace, "undeclared.kv"}, setup);
        ExpectEnds(result, c.status, c.message);
        if (c.status == 2 && c.trace != "/dev/full")
        {
            EXPECT_EQ(result.err.find("undeclared.kv:"), std::string::npos) << "checked anyway";
        }
    }
    ::close(sock);
}

// One stream read by two readers is cut wherever the reads fall, and a file
// given twice is checked twice: an input that is the same as an earlier one,
// under whatever name, is refused, with every number of jobs alike.
TEST_F(ToolsTest, KvcheckRefusesAnInputGivenTwiceUnderAnyName)
{
    std::signal(SIGPIPE, SIG_IGN); // the writer of a refused pipe meets no reader
    std::string program = "VAR a ;\n";
    for (int i = 0; i < 10000; ++i)
        program += "a = a + 1 ;\n"; // 120 KB, larger than a pipe holds (64 KiB)
    WriteAll(m_dir / "a.kv", program);
    WriteAll(m_dir / "b.kv", program);
    ASSERT_EQ(::link((m_dir / "a.kv").c_str(), (m_dir / "hard.kv").c_str()), 0);
    fs::create_symlink("a.kv", m_dir / "soft.kv");

    enum Input
    {
        fromPipe,
        fromFile, // standard input is a.kv
    };
    struct Case
    {
        std::vector<std::string> files;
        Input input;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"/dev/stdin", "/dev/stdin"},
         fromPipe,
         2,
         "'/dev/stdin' is the same input as '/dev/stdin'; give each input once"},
        {{"-", "/proc/self/fd/0"},
         fromPipe,
         2,
         "'/proc/self/fd/0' is the same input as '-' (standard input)"},
        {{"/dev/stdin", "-"},
         fromPipe,
         2,
         "'-' (standard input) is the same input as '/dev/stdin'"},
        {{"a.kv", "./a.kv"}, fromFile, 2, "'./a.kv' is the same input as 'a.kv'"},
        {{"a.kv", "hard.kv"}, fromFile, 2, "'hard.kv' is the same input as 'a.kv'"},
        {{"soft.kv", "b.kv", "a.kv"}, fromFile, 2, "'a.kv' is the same input as 'soft.kv'"},
        {{"a.kv", "-"}, fromFile, 2, "'-' (standard input) is the same input as 'a.kv'"},
        {{"-", "-"}, fromPipe, 2, "'-' (standard input) can be given only once"},
        // Distinct inputs with the same text are two inputs.
        {{"a.kv", "b.kv", "-"}, fromPipe, 0, ""},
    };
    for (const char* jobs : {"1", "2", "8"})
        for (const Case& c : cases)
        {
            std::vector<std::string> args{"-j", jobs};
            args.insert(args.end(), c.files.begin(), c.files.end());
            SCOPED_TRACE(testing::PrintToString(args));
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            std::thread writer(
                [&]
                {
                    for (std::size_t at = 0; at < program.size();)
                    {
                        ssize_t put = ::write(ends[1], program.data() + at, program.size() - at);
                        if (put <= 0)
                            break;
                        at += static_cast<std::size_t>(put);
                    }
                    ::close(ends[1]);
                });
            RunSetup setup;
            setup.seconds = 20;
            if (c.input == fromPipe)
                setup.stdinFd = ends[0];
            else
                setup.stdinPath = (m_dir / "a.kv").string();
            RunResult result = Run(kKvcheck, args, setup);
            ::close(ends[0]); // ends the writer of a pipe that was not read
            writer.join();
            ExpectEnds(result, c.status, c.message);
            if (c.status == 0)
            {
                EXPECT_TRUE(result.err.empty()) << result.err;
            }
        }
}

// --bytes reads as CParser::Parse(CFile&) does with a binary file; the help
// of each tool says where that differs from ParseFile's text mode, and each
// of those is what the tool does.
TEST_F(ToolsTest, BytesDifferFromParseFileAsTheHelpSays)
{
    // The help with its lines joined, since a sentence may wrap anywhere.
    auto helpOf = [this](const std::string& program)
    {
        std::string text = Run(program, {"--help"}).out;
        std::replace(text.begin(), text.end(), '\n', ' ');
        for (std::size_t at; (at = text.find("  ")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    };
    const std::string kvcheckHelp = helpOf(kKvcheck), kvtokHelp = helpOf(kKvtok);

    struct Case
    {
        std::string name;
        std::string bytes;
        std::string helpSays;
        bool bKvtokToo;         // kvtok's help says it as well
        std::string diagnostic; // of kvcheck --bytes --format=json
    };
    const Case cases[] = {
        {"crlf.kv", "VAR a ;\r\nPRINT b ;\r\n", "CR LF stays two characters", true,
         // text mode would read one character for CR LF: byte 14
         "\"line\": 2, \"column\": 7, \"byteOffset\": 15, \"code\": 10"},
        {"ctrlz.kv", "VAR a ;\n\x1A\nPRINT a ;\n", "0x1A does not end the input", true,
         // text mode would end before it: a valid program
         "\"line\": 2, \"column\": 1, \"byteOffset\": 8, \"code\": 10"},
        {"zero.kv", std::string("VAR a ;\n\0PRINT a ;\n", 19), "a zero byte is an error", false,
         "\"byteOffset\": 8, \"code\": null, \"message\": \"a zero byte at byte 8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NE(kvcheckHelp.find(c.helpSays), std::string::npos) << kvcheckHelp;
        if (c.bKvtokToo)
        {
            EXPECT_NE(kvtokHelp.find(c.helpSays), std::string::npos) << kvtokHelp;
        }
        WriteAll(m_dir / c.name, c.bytes);
        ExpectEnds(Run(kKvcheck, {"--bytes", "--format=json", c.name}), 1, c.diagnostic);
    }

    // kvtok keeps both in the token, byte for byte.
    WriteAll(m_dir / "both.txt", "a\r\nb\x1A"
                                 "c\n");
    RunResult tokens = Run(kKvtok, {"--bytes", "--seps=\\x20", "both.txt"});
    ExpectEnds(tokens, 0, "");
    EXPECT_NE(tokens.out.find("\t\"a\\r\\nb\\x1Ac\\n\"\n"), std::string::npos) << tokens.out;
}

// kvgrammar parse --tree: the trees of the inputs that match on standard
// output, in the order of the inputs, the reports of the others as ever.
// A file with five mistakes, each in a statement of its own, one of them a
// ';' left out before a VAR (whose names must still be declared after it).
const char kFiveMistakes[] = "# Five mistakes.\n"
                             "VAR total , count ;\n"
                             "total = 1 + ;\n"
                             "PRNT total ;\n"
                             "count = (total * 2 ;\n"
                             "VAR left\n"
                             "VAR right ;\n"
                             "right = left + 12x ;\n"
                             "PRINT right ;\n";

// The lines of text that hold "error:" or "note:", in their order.
std::vector<std::string> MessageLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(": error: ") != std::string::npos ||
            line.find(": note: ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// kvcheck reports every error of a file, each where it stands, and goes on
// after a ';' left out without losing the VAR that follows it; --max-errors
// bounds them and says so at the last, --first-error gives the one error of
// a check without recovery, which is always the first of a check with it.
TEST_F(ToolsTest, KvcheckReportsEveryErrorOfAFile)
{
    WriteAll(m_dir / "five.kv", kFiveMistakes);
    const std::vector<std::string> all = {
        "five.kv:3:13: error: expected '(', '-', a number or a name before ';'",
        "five.kv:4:1: error: 'PRNT' is not declared (declare it with VAR before its first use)",
        "five.kv:4:1: note: did you mean 'PRINT'?",
        "five.kv:5:20: error: expected '*', '/', '+', '-' or ')' before ';'",
        "five.kv:7:1: error: expected ',' or ';' before 'VAR'",
        "five.kv:8:16: error: '12x' is not a valid number",
    };
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Args(std::vector<std::string> value) { return Set(args, std::move(value)); }
        Case& ExpectLines(std::vector<std::string> value) { return Set(lines, std::move(value)); }

        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const std::string stop =
        "five.kv:4:1: note: the check of the file stops after 2 errors (--max-errors)";
    const Case cases[] = {
        Case("the default").ExpectLines(all),
        Case("no limit").Args({"--max-errors=0"}).ExpectLines(all),
        Case("a limit above the count").Args({"--max-errors", "6"}).ExpectLines(all),
        Case("at the limit")
            .Args({"--max-errors", "2"})
            .ExpectLines({all[0], all[1], all[2], stop}),
        Case("the first error only").Args({"--first-error"}).ExpectLines({all[0]}),
        Case("on four threads").Args({"-j", "4"}).ExpectLines(all),
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.push_back("five.kv");
        const RunResult result = Run(kKvcheck, args);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(MessageLines(result.err), c.lines) << c.name << ":\n" << result.err;
    }
    // Each error keeps its excerpt.
    const RunResult text = Run(kKvcheck, {"five.kv"});
    EXPECT_NE(text.err.find(all[4] + "\nVAR right ;\n^~~\n"), std::string::npos) << text.err;

    // Whatever the limit, the first error reads as the check without
    // recovery gives it: what explains the last refusal of the walk never
    // explains an earlier error.
    const std::string single = Run(kKvcheck, {"--first-error", "--format=json", "five.kv"}).err;
    for (int limit = 2; limit <= 6; ++limit)
    {
        const std::string err =
            Run(kKvcheck, {"--format=json", "--max-errors=" + std::to_string(limit), "five.kv"})
                .err;
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), single) << "--max-errors=" << limit;
    }

    for (const char* bad : {"-1", "x", "1000001", ""})
        ExpectEnds(Run(kKvcheck, {"--max-errors=" + std::string(bad), "five.kv"}), 2,
                   "kvcheck: the value of --max-errors must be a whole number from 0 to 1000000");
}

// In JSON each error is an object of its own, in the order of the text,
// with the reason of a refusal and the notes, each note with its place.
TEST_F(ToolsTest, KvcheckJsonGivesEachErrorWithReasonAndNotes)
{
    WriteAll(m_dir / "five.kv", kFiveMistakes);
    const RunResult json = Run(kKvcheck, {"--format=json", "--max-errors=4", "five.kv"});
    EXPECT_EQ(json.status, 1);
    const std::vector<std::string> lines = {
        "{\"file\": \"five.kv\", \"line\": 3, \"column\": 13, \"byteOffset\": 49, \"code\": 10, "
        "\"message\": \"expected '(', '-', a number or a name before ';'\"}",
        "{\"file\": \"five.kv\", \"line\": 4, \"column\": 1, \"byteOffset\": 51, \"code\": 10, "
        "\"message\": \"'PRNT' is not declared (declare it with VAR before its first use)\", "
        "\"reason\": \"undeclared name\", \"notes\": [{\"line\": 4, \"column\": 1, \"byteOffset\": "
        "51, "
        "\"message\": \"did you mean 'PRINT'?\"}]}",
        "{\"file\": \"five.kv\", \"line\": 5, \"column\": 20, \"byteOffset\": 83, \"code\": 2, "
        "\"message\": \"expected '*', '/', '+', '-' or ')' before ';'\"}",
        "{\"file\": \"five.kv\", \"line\": 7, \"column\": 1, \"byteOffset\": 94, \"code\": 2, "
        "\"message\": \"expected ',' or ';' before 'VAR'\", \"notes\": [{\"line\": 7, \"column\": "
        "1, "
        "\"byteOffset\": 94, \"message\": \"the check of the file stops after 4 errors "
        "(--max-errors)\"}]}",
    };
    std::istringstream in(json.err);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);)
        got.push_back(line);
    EXPECT_EQ(got, lines) << json.err;

    // A note with a place of its own, the '(' to match.
    WriteAll(m_dir / "open.kv", "VAR n ;\nPRINT (n + 1");
    const RunResult open = Run(kKvcheck, {"--format=json", "open.kv"});
    EXPECT_NE(open.err.find(", \"notes\": [{\"line\": 2, \"column\": 7, \"byteOffset\": 14, "
                            "\"message\": \"to match this '('\"}]}\n"),
              std::string::npos)
        << open.err;
}

// kvgrammar parse reports every error where the grammar has %recover
// lines, up to --max-errors, and only the first without them.
TEST_F(ToolsTest, KvgrammarReportsEveryErrorWhereTheGrammarRecovers)
{
    const std::string grammar =
        "List = { Pair } ;\nPair = name(ident) ^ \"=\" value(integer) \";\" ;\n"
        "%tokenizer separators \" \\n\" tokseps \"=\" \";\" lines spans ;\n";
    WriteAll(m_dir / "plain.kvg", grammar);
    WriteAll(m_dir / "recover.kvg", grammar + "%recover Pair \";\" ;\n");
    WriteAll(m_dir / "three.txt", "a = 1 ;\nb = ;\nc = 2 ;\nd 3 ;\ne = x ;\n");
    const std::vector<std::string> all = {
        "three.txt:2:5: error: expected a value before ';'",
        "three.txt:4:3: error: expected '=' before '3'",
        "three.txt:5:5: error: expected a value before 'x'",
    };
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Args(std::vector<std::string> value) { return Set(args, std::move(value)); }
        Case& ExpectLines(std::vector<std::string> value) { return Set(lines, std::move(value)); }

        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        Case("recovery").Args({"recover.kvg"}).ExpectLines(all),
        Case("a limit").Args({"--max-errors=2", "recover.kvg"}).ExpectLines({all[0], all[1]}),
        Case("one").Args({"--max-errors", "1", "recover.kvg"}).ExpectLines({all[0]}),
        Case("no %recover").Args({"plain.kvg"}).ExpectLines({all[0]}),
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"parse", "--no-excerpt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("three.txt");
        const RunResult result = Run(kKvgrammar, args);
        EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
        EXPECT_EQ(MessageLines(result.err), c.lines) << c.name << ":\n" << result.err;
    }
    ExpectEnds(Run(kKvgrammar, {"parse", "--max-errors=x", "recover.kvg", "three.txt"}), 2,
               "the value of --max-errors must be a whole number from 0 to 1000000");
}

TEST_F(ToolsTest, KvgrammarPrintsTheTreesOfTheInputsThatMatch)
{
    WriteAll(m_dir / "pairs.kvg", "Pairs = { Pair } ;\nPair = name(ident) \"=\" value(integer) ;\n"
                                  "%tokenizer separators \" \\n\" tokseps \"=\" spans ;\n%tree drop \"=\" ;\n");
    WriteAll(m_dir / "a.txt", "x = 1\n");
    WriteAll(m_dir / "bad.txt", "x = y\n");
    WriteAll(m_dir / "b.txt", "\xEF\xBB\xBFy = 22\n");
    const RunResult text = Run(kKvgrammar, {"parse", "--tree", "--no-excerpt", "pairs.kvg", "a.txt", "bad.txt", "b.txt"});
    ExpectEnds(text, 1, "bad.txt:1:5:");
    EXPECT_EQ(text.out, "Pairs 1:1-1:6\n"
                        "  Pair 1:1-1:6\n"
                        "    \"x\" name(ident) 1:1-1:2\n"
                        "    \"1\" value(integer) 1:5-1:6\n"
                        "Pairs 1:1-1:7\n"
                        "  Pair 1:1-1:7\n"
                        "    \"y\" name(ident) 1:1-1:2\n"
                        "    \"22\" value(integer) 1:5-1:7\n");
    // JSON offsets count the byte-order mark that the reading dropped.
    const RunResult json = Run(kKvgrammar, {"parse", "--tree", "--format=json", "pairs.kvg", "b.txt"});
    ExpectEnds(json, 0, "");
    EXPECT_EQ(json.out, "{\"rule\": \"Pairs\", \"start\": [1, 1, 3], \"end\": [1, 7, 9], \"children\": [\n"
                        "  {\"rule\": \"Pair\", \"start\": [1, 1, 3], \"end\": [1, 7, 9], \"children\": [\n"
                        "    {\"token\": \"y\", \"kind\": \"name\", \"start\": [1, 1, 3], \"end\": [1, 2, 4]},\n"
                        "    {\"token\": \"22\", \"kind\": \"value\", \"start\": [1, 5, 7], \"end\": [1, 7, 9]}\n"
                        "  ]}\n"
                        "]}\n");
}

} // namespace
