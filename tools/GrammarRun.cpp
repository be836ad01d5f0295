/*
 * Checks a list of inputs against one grammar on several threads and prints the reports and trees
 * in the order of the inputs. Each thread builds its own GrammarChecker and reuses it for input
 * after input, while the grammar and the options are shared by reference. Threads claim inputs
 * through an atomic counter and store what they find in the result slot of that index. Printing
 * starts only after all threads have joined, and the highest status becomes the return value.
 */
#include "GrammarRun.h"

#include "Diagnostic.h"
#include "InputText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace kvexample
{

namespace
{
// One thread's tokenizer, code parser and diagnostics over the grammar.
class GrammarChecker
{
public:
    GrammarChecker(const CGrammarText& grammar, int nMaxDepth, int nMaxErrors)
        : m_Action(&grammar), m_Diagnostics(grammar.GetTop()), m_CodeParser(&m_Tokenizer, nullptr),
          m_Tree(m_Tokenizer, &m_Action)
    {
        m_Tree.SetGrammar(&grammar);
        grammar.Configure(m_Tokenizer);
        grammar.Apply(m_CodeParser);
        grammar.Describe(m_Diagnostics);
        grammar.ApplyRecovery(m_Diagnostics);
        m_Diagnostics.m_nMaxErrors = nMaxErrors;
        m_Action.SetDiagnostics(&m_Diagnostics);
        // A positive depth from the caller wins and is set after Apply so that it has the last
        // word. Otherwise a grammar with a depth of its own keeps what Apply left, and one without
        // gets 1024.
        if (nMaxDepth > 0)
            m_CodeParser.m_nMaxDepth = nMaxDepth;
        else if (grammar.GetDepth() == 0)
            m_CodeParser.m_nMaxDepth = 1024;
        // The diagnostics need the place of every token.
        m_Tokenizer.m_bRecordLines = 1;
        m_Tokenizer.m_bRecordSpans = 1;
    }

    // The report of one input, empty when it matches; status 0, 1 or 2.
    std::string Check(const std::string& path, bool bJson, bool bExcerpt, int& status, std::string* pTree)
    {
        CInputText input;
        const DiagnosticFormat format = bJson ? DiagnosticFormat::json : DiagnosticFormat::text;
        Diagnostic diagnostic;
        const CInputText::Outcome outcome = input.Read(path, false);
        if (outcome != CInputText::inputOk)
        {
            // Input that is not text counts as a mismatch, status 1, and has the index of the
            // offending byte as its place. Other read failures give 2 and no place.
            status = outcome == CInputText::inputNotText ? 1 : 2;
            diagnostic.bHasPlace = outcome == CInputText::inputNotText;
            diagnostic.nIndex = input.ErrorIndex();
            diagnostic.message = input.Error();
            return FormatDiagnostic(input, diagnostic, format);
        }
        // The action is chosen anew for each input: the tree, which was built over m_Action, when
        // the caller wants one, or m_Action alone. The constructor therefore leaves the parser's
        // action null.
        m_CodeParser.m_pAction = pTree ? static_cast<CParseAction*>(&m_Tree) : &m_Action;
        m_CodeParser.m_pObserver = nullptr;
        m_Diagnostics.Attach(m_CodeParser);
        const std::u16string name = KvFromUtf8(input.Name().c_str());
        const bool ok = m_CodeParser.ParseNamedString(input.Text(), name.c_str());
        m_Diagnostics.Detach();
        if (ok)
        {
            status = 0;
            if (pTree)
            {
                // The tree is rendered and cleared before input goes out of scope, because it was
                // handed that object's text.
                m_Tree.SetSource(input.Text(), input.Length(), static_cast<std::int64_t>(input.ByteOffset(0)));
                *pTree = bJson ? m_Tree.ToJson() : m_Tree.ToText();
                m_Tree.Clear();
            }
            return std::string();
        }
        status = 1;
        std::string reports;
        // The JSON form prints no excerpts, so they are not built for it.
        for (int i = 0; i < m_Diagnostics.GetCount(); ++i)
            reports += FormatDiagnostic(input, Describe(input, m_Diagnostics.GetAt(i), bExcerpt && !bJson), format);
        return reports;
    }

private:
    // One error as the diagnostics give it, with its notes.
    static Diagnostic Describe(const CInputText& input, const CParseError& error, bool bExcerpt)
    {
        Diagnostic diagnostic;
        diagnostic.nCode = error.GetError();
        diagnostic.bHasPlace = error.GetOffset() >= 0;
        diagnostic.nIndex = diagnostic.bHasPlace ? static_cast<std::size_t>(error.GetOffset()) : 0;
        diagnostic.message = KvToUtf8(error.GetMessage());
        diagnostic.reason = KvToUtf8(error.GetReason());
        if (bExcerpt && diagnostic.bHasPlace)
            diagnostic.excerpt = KvToUtf8(error.GetExcerpt(input.Text()));
        diagnostic.notes = NotesOf(error, input.Text(), 0, bExcerpt);
        return diagnostic;
    }

private:
    // The order of these members matters: the code parser and the tree are constructed with the
    // tokenizer, and the tree also with the action, so those come first and are destroyed later.
    CParser m_Tokenizer;
    CGrammarAction m_Action;
    CParseDiagnostics m_Diagnostics;
    CCodeParser m_CodeParser;
    CParseTree m_Tree;
};

struct Result
{
    std::atomic<bool> bDone{false};
    std::string report;
    std::string tree;
    int nStatus = 0;
};
} // namespace

int RunGrammar(const CGrammarText& grammar, const GrammarRunOptions& options)
{
    // Sized once, before any thread starts, and never resized, so references to the elements stay
    // valid while the threads write.
    std::vector<Result> results(options.inputs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&]() {
        GrammarChecker checker(grammar, options.nMaxDepth, options.nMaxErrors);
        // fetch_add returns the old value, so no index is claimed twice. With 3 inputs and 2
        // threads, 0, 1 and 2 are handed out, then 3 and 4 end the two loops.
        for (std::size_t i; (i = next.fetch_add(1)) < results.size();)
        {
            results[i].report = checker.Check(options.inputs[i], options.bJson, options.bExcerpt, results[i].nStatus,
                                              options.bTree ? &results[i].tree : nullptr);
            results[i].bDone = true;
        }
    };
    // There are never more threads than inputs: 8 jobs for 3 inputs give 3, two from the pool and
    // the calling thread. With 0 jobs the calling thread still does all the work.
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(options.nJobs), options.inputs.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    int status = 0;
    for (const Result& result : results)
    {
        // A failed write ends the run with 2 at once, and the remaining results are not printed.
        if (!result.report.empty() && std::fputs(result.report.c_str(), stderr) < 0)
            return 2;
        if (!result.tree.empty() && (std::fputs(result.tree.c_str(), stdout) < 0 || std::fflush(stdout) != 0))
            return 2;
        status = std::max(status, result.nStatus);
    }
    return status;
}

} // namespace kvexample
