#include "CheckRun.h"

#include "CommandLineText.h"
#include "InputText.h"
#include "ProgressLine.h"
#include "StatementChecker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// The stack of a checking thread: one level of nested tables takes about
// 200 bytes in an optimised build and 420 in a sanitizer build; 1 KiB a
// level leaves room for both, so that the deepest parse that --max-depth
// allows ends with its error code rather than a stack overflow.
constexpr std::size_t kStackBase = 1 << 20;
constexpr std::size_t kStackPerLevel = 1024;

const auto kProgressDelay = std::chrono::seconds(1);
const auto kProgressTick = std::chrono::milliseconds(100);
// The width of a terminal that does not tell its own.
constexpr std::size_t kDefaultWidth = 80;

// What the run prints for one input, and its share of the exit status.
struct InputReport
{
    std::string output;
    int status = 0;
};

class CCheckRun
{
public:
    explicit CCheckRun(const CheckOptions& options)
        : m_options(options), m_reports(options.files.size()), m_done(options.files.size(), 0)
    {
    }

    int Run();

private:
    bool StartWorkers(std::vector<pthread_t>& workers);
    int PrintReports();
    static void* WorkerMain(void* self);
    void Work();
    std::unique_ptr<CStatementChecker> MakeChecker();
    InputReport CheckInput(std::unique_ptr<CStatementChecker>& checker, const std::string& arg);
    void NoteErrorLimit(std::vector<Diagnostic>& failures) const;
    std::string FailureReports(const kvexample::CInputText& input,
                               std::vector<Diagnostic>& failures) const;
    void Finish(std::size_t index, InputReport report);
    // What the terminal shows of the progress.
    struct Progress
    {
        bool bShown = false;
        std::string text;
    };
    std::vector<kvexample::FileInProgress> FilesInProgress() const;
    void ShowProgress(Progress& progress) const;

    const CheckOptions& m_options;
    std::vector<InputReport> m_reports;
    std::vector<char> m_done;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<std::size_t> m_next{0};
    // The trace goes to one file, which the code parser empties when it
    // opens it: only the first checker of a traced run (which has one thread)
    // writes it, and one made after a failure writes none.
    bool m_bTraceOpened = false;
};

std::unique_ptr<CStatementChecker> CCheckRun::MakeChecker()
{
    std::unique_ptr<CStatementChecker> checker(new CStatementChecker);
    checker->SetMaxDepth(m_options.nMaxDepth);
    checker->SetMaxErrors(m_options.bFirstError ? 1 : m_options.nMaxErrors);
    if (m_options.bHaveTrace && !m_bTraceOpened)
    {
        m_bTraceOpened = true;
        checker->SetTraceFile(KvFromUtf8(m_options.trace.c_str()));
    }
    return checker;
}

// At the limit of --max-errors the check of the file ended at its last
// error, which says so, as gcc does.
void CCheckRun::NoteErrorLimit(std::vector<Diagnostic>& failures) const
{
    const int limit = m_options.bFirstError ? 1 : m_options.nMaxErrors;
    if (m_options.bFirstError || limit <= 0 || static_cast<int>(failures.size()) < limit)
        return;
    DiagnosticNote note;
    note.text = "the check of the file stops after " + std::to_string(limit) +
                (limit == 1 ? " error" : " errors") + " (--max-errors)";
    failures.back().notes.push_back(note);
}

// The errors of an input that failed the check, as the user reads them.
std::string CCheckRun::FailureReports(const kvexample::CInputText& input,
                                      std::vector<Diagnostic>& failures) const
{
    NoteErrorLimit(failures);
    std::string output;
    for (Diagnostic& failure : failures)
    {
        if (!m_options.bExcerpt)
        {
            failure.excerpt.clear();
            for (DiagnosticNote& note : failure.notes)
                note.excerpt.clear();
        }
        output += FormatDiagnostic(input, failure, m_options.format, m_options.bColor);
    }
    return output;
}

InputReport CCheckRun::CheckInput(std::unique_ptr<CStatementChecker>& checker,
                                  const std::string& arg)
{
    InputReport report;
    kvexample::CInputText input;
    input.SetName(arg);
    Diagnostic diagnostic;
    try
    {
        switch (input.Read(arg, m_options.bBytes, m_options.nMaxBytes))
        {
        case kvexample::CInputText::inputUnreadable:
            diagnostic.message = input.Error();
            report.output = FormatDiagnostic(input, diagnostic, m_options.format, m_options.bColor);
            report.status = 2;
            return report;
        case kvexample::CInputText::inputNotText:
            diagnostic.bHasPlace = true;
            diagnostic.nIndex = input.ErrorIndex();
            diagnostic.message =
                input.Error() + (m_options.bBytes ? "" : "; the input is not UTF-8 text");
            report.output = FormatDiagnostic(input, diagnostic, m_options.format, m_options.bColor);
            report.status = 1;
            return report;
        case kvexample::CInputText::inputOk:
            break;
        }
        std::vector<Diagnostic> failures;
        bool bValid;
        try
        {
            bValid = checker->Check(input, failures);
        }
        catch (const CFileException& e)
        {
            // The input is in memory, so this is the trace: say so, and check
            // the input again without it, so that its diagnostic is not lost.
            report.output = "kvcheck: cannot write the trace file '" + m_options.trace +
                            "': " + std::strerror(e.m_lOsError) + "\n";
            report.status = 2;
            checker.reset();
            checker = MakeChecker();
            bValid = checker->Check(input, failures);
        }
        if (!bValid)
        {
            report.output += FailureReports(input, failures);
            report.status = std::max(report.status, 1);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Whatever the checker held is released with it; the next input
        // gets a fresh one.
        input.Release();
        checker.reset();
        Diagnostic oom;
        oom.message = "out of memory while checking the input";
        report.output = FormatDiagnostic(input, oom, m_options.format, m_options.bColor);
        report.status = 2;
    }
    return report;
}

void CCheckRun::Finish(std::size_t index, InputReport report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports[index] = std::move(report);
    m_done[index] = 1;
    m_changed.notify_all();
}

void CCheckRun::Work()
{
    std::unique_ptr<CStatementChecker> checker;
    for (;;)
    {
        const std::size_t index = m_next++;
        if (index >= m_options.files.size())
            return;
        const std::string& arg = m_options.files[index];
        InputReport report;
        try
        {
            if (!checker)
                checker = MakeChecker();
            report = CheckInput(checker, arg);
        }
        catch (const std::bad_alloc&)
        {
            checker.reset();
            report.output = "kvcheck: " + arg + ": out of memory while checking the input\n";
            report.status = 2;
        }
        catch (const std::exception& e)
        {
            // Nothing may leave a thread's start routine: report it with the
            // input and go on with a fresh checker.
            checker.reset();
            report.output = "kvcheck: " + arg + ": " + e.what() + "\n";
            report.status = 2;
        }
        Finish(index, std::move(report));
    }
}

void* CCheckRun::WorkerMain(void* self)
{
    static_cast<CCheckRun*>(self)->Work();
    return nullptr;
}

// The files that a thread has taken and not finished, in their order;
// called with m_mutex held.
std::vector<kvexample::FileInProgress> CCheckRun::FilesInProgress() const
{
    std::vector<kvexample::FileInProgress> files;
    const std::size_t started = std::min(m_next.load(), m_options.files.size());
    for (std::size_t i = 0; i < started; ++i)
        if (!m_done[i])
            files.push_back({m_options.files[i], i + 1});
    return files;
}

// Draws the line only when it is not on the screen already: a terminal that
// records its output (a log of a CI run) gets each text once.
void CCheckRun::ShowProgress(Progress& progress) const
{
    winsize size{};
    const std::size_t width =
        ::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : kDefaultWidth;
    const std::string text =
        kvexample::ProgressText(FilesInProgress(), m_options.files.size(), width);
    if (text.empty() || (progress.bShown && text == progress.text))
        return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    progress.bShown = true;
    progress.text = text;
}

// False with a message when not even one thread could be started.
bool CCheckRun::StartWorkers(std::vector<pthread_t>& workers)
{
    const std::size_t threads =
        m_options.bHaveTrace ? 1 : std::min<std::size_t>(m_options.nJobs, m_options.files.size());
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(
        &attributes, kStackBase + kStackPerLevel * static_cast<std::size_t>(m_options.nMaxDepth));
    int error = 0;
    for (std::size_t i = 0; i < threads && error == 0; ++i)
    {
        pthread_t worker;
        error = pthread_create(&worker, &attributes, &CCheckRun::WorkerMain, this);
        if (error == 0)
            workers.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
    // Once one thread runs, it checks every input.
    if (workers.empty())
        std::fprintf(stderr, "kvcheck: cannot start a thread to check on: %s\n",
                     std::strerror(error));
    return !workers.empty();
}

// The reports are printed here, in the order of the inputs, as soon as each
// is ready and every one before it is printed. Returns the worst status.
int CCheckRun::PrintReports()
{
    const std::size_t count = m_options.files.size();
    const bool bTerminal = ::isatty(2) == 1;
    const auto start = std::chrono::steady_clock::now();
    Progress progress;
    int status = 0;
    std::size_t printed = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (printed < count)
    {
        if (!m_done[printed])
            m_changed.wait_for(lock, kProgressTick);
        while (printed < count && m_done[printed])
        {
            InputReport report = std::move(m_reports[printed]);
            ++printed;
            lock.unlock();
            if (progress.bShown)
                std::fputs("\r\033[K", stderr);
            progress.bShown = false;
            std::fputs(report.output.c_str(), stderr);
            status = std::max(status, report.status);
            lock.lock();
        }
        if (bTerminal && printed < count &&
            std::chrono::steady_clock::now() - start >= kProgressDelay)
            ShowProgress(progress);
    }
    lock.unlock();
    if (progress.bShown)
        std::fputs("\r\033[K", stderr);
    return status;
}

int CCheckRun::Run()
{
    std::vector<pthread_t> workers;
    if (!StartWorkers(workers))
        return 2;
    const int status = PrintReports();
    for (pthread_t worker : workers)
        pthread_join(worker, nullptr);
    return status;
}
} // namespace

int RunChecks(const CheckOptions& options)
{
    if (options.bHaveTrace)
    {
        std::u16string path;
        if (!kvexample::DecodeUtf8(options.trace, path))
        {
            std::fprintf(stderr, "kvcheck: the trace file name '%s' is not valid UTF-8\n",
                         options.trace.c_str());
            return 2;
        }
    }
    CCheckRun run(options);
    return run.Run();
}
