// Processes: the host's command-line rules in both directions, and starting programs with posix_spawnp. Each
// started child is waited for by a small detached thread of its own, which ends when the child does; no
// signal handler is installed, so other code that waits for its own children is not disturbed.
#include "platform/process.h"

#include "platform/files/files.h"
#include "platform/text.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string_view>

// Passed to posix_spawnp below, so a started child inherits this process's environment as it
// stands at that moment.
extern char **environ;

namespace {

bool IsWordBreak(char c) { return c == ' ' || c == '\t'; }

// An empty word needs quotes too: bare, it would vanish between two blanks and SplitCommandLine
// would return one word fewer. Backslashes alone need none, since they are literal unless a quote
// follows them.
bool NeedsQuotes(const char *word) {
    if (!*word) return true;
    for (const char *c = word; *c; ++c)
        if (IsWordBreak(*c) || *c == '"') return true;
    return false;
}

// Backslashes are counted and held back until the next character shows whether they must be
// doubled. Before a quote, n of them become 2n + 1: a, one backslash, quote, b is written as a,
// three backslashes, quote, b, which SplitCommandLine reads as one backslash and a literal quote.
// Before any other character they go out unchanged.
void AppendQuoted(std::string &out, const char *word) {
    out += '"';
    size_t backslashes = 0;
    for (const char *c = word; *c; ++c) {
        if (*c == '\\') {
            ++backslashes;
            continue;
        }
        if (*c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        out += *c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\'); // so they do not escape the closing quote
    out += '"';
}

void *WaitForChild(void *argument) {
    pid_t child = pid_t(intptr_t(argument));
    int status = 0;
    // A signal may interrupt the wait, so EINTR alone repeats it; any other error ends the thread.
    // The exit status is dropped, as the call only serves to reap the child.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return nullptr;
}

// Reaps the child on a detached thread. When no thread can be made the child is left to be reaped at exit.
void ReapLater(pid_t child) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    // The pid travels by value inside the pointer, so the thread depends on nothing in this frame,
    // which may be gone before it runs.
    pthread_create(&thread, &attributes, WaitForChild, reinterpret_cast<void *>(intptr_t(child)));
    pthread_attr_destroy(&attributes);
}

} // namespace

bool SplitCommandLine(const char *commandLine, std::vector<std::string> &words) {
    std::vector<CommandWordSpan> spans;
    return SplitCommandLine(commandLine, words, spans);
}

bool SplitCommandLine(const char *commandLine, std::vector<std::string> &words,
                      std::vector<CommandWordSpan> &spans) {
    words.clear();
    spans.clear();
    if (!commandLine) return false;
    std::string_view line(commandLine);
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsWordBreak(line[i])) ++i;
        if (i >= line.size()) return true;
        size_t begin = i;
        std::string word;
        bool quoted = false;
        // A blank ends the word only outside quotes. The outer loop stopped on a non-blank, so at
        // least one character is consumed here, and a bare pair of quotes still yields an empty
        // word.
        while (i < line.size() && (quoted || !IsWordBreak(line[i]))) {
            char c = line[i];
            if (c == '\\') {
                size_t run = 0;
                while (i + run < line.size() && line[i + run] == '\\') ++run;
                i += run;
                // Half the run is kept. Three backslashes and a quote give one backslash and a
                // literal quote; with two, the quote is left at i for the next pass, which treats
                // it as an ordinary quote.
                if (i < line.size() && line[i] == '"') {
                    word.append(run / 2, '\\');
                    if (run % 2) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(run, '\\');
                }
            } else if (c == '"') {
                // A doubled quote counts as a literal one only while quoted, and the quoted part
                // stays open after it. Outside quotes the first of the pair opens a group and the
                // second may close it.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += c;
                ++i;
            }
        }
        words.push_back(std::move(word));
        spans.push_back({begin, i});
    }
}

std::string JoinCommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!argv || !argv[i]) break;
        if (i > 1) line += ' ';
        if (NeedsQuotes(argv[i]))
            AppendQuoted(line, argv[i]);
        else
            line += argv[i];
    }
    return line;
}

namespace {

std::mutex g_starterLock;
ProgramStarter g_starter;

bool SpawnProgram(const std::vector<std::string> &argv, const std::string &hostFolder) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char *> arguments;
    // The pointers borrow from argv's strings, which must stay unchanged until posix_spawnp
    // returns.
    for (const std::string &word : argv) arguments.push_back(const_cast<char *>(word.c_str()));
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // This runs in the child, so the working folder of this process, shared by all its threads,
    // does not move.
    if (!hostFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, hostFolder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set take effect only through these flags. Without them the child
    // would inherit the calling thread's blocked signals and this process's ignored ones.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t child = 0;
    // The result is an error number, not -1 with errno. Both spawn objects are destroyed before it
    // is checked, so success and failure release them alike.
    int status = posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) return false;
    ReapLater(child);
    return true;
}

} // namespace

bool StartProgram(const std::vector<std::string> &argv) { return StartProgramIn(argv, ""); }

bool StartProgramIn(const std::vector<std::string> &argv, const std::string &hostFolder) {
    if (argv.empty() || argv[0].empty()) return false;
    ProgramStarter starter;
    {
        // The starter is copied under the lock and called after it is released, so a starter may
        // itself call SetProgramStarter without deadlock, and a slow start holds up no other
        // thread.
        std::lock_guard guard(g_starterLock);
        starter = g_starter;
    }
    return starter ? starter(argv, hostFolder) : SpawnProgram(argv, hostFolder);
}

void SetProgramStarter(ProgramStarter starter) {
    std::lock_guard guard(g_starterLock);
    g_starter = std::move(starter);
}

bool OpenWithDesktop(const std::string &target, const std::string &hostFolder) {
    if (target.empty()) return false;
    return StartProgramIn({"xdg-open", target}, hostFolder);
}

bool HasUrlScheme(const char *text) {
    if (!text) return false;
    size_t n = 0;
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(text[0])) return false;
    while (isLetter(text[n]) || (n > 0 && ((text[n] >= '0' && text[n] <= '9') || text[n] == '+' ||
                                           text[n] == '-' || text[n] == '.')))
        n++;
    // n is the length of the scheme: "mailto:x" stops at 6 on the colon and passes, while "C:"
    // stops at 1 and fails. The scan ends at the terminating NUL at the latest.
    return n >= 2 && text[n] == ':';
}

intptr_t ShellExecute(HWND, const char *verb, const char *file, const char *parameters, const char *directory,
                      int) {
    if (verb && !EqualIgnoringCase(verb, "open")) return SE_ERR_NOASSOC;
    if (!file || !*file) return SE_ERR_FNF;
    std::string folder = directory && *directory ? HostPathFromDos(directory) : std::string();
    // A URL that comes with parameters is not opened here; it goes on as a file path and must then
    // exist as one.
    if (HasUrlScheme(file) && !(parameters && *parameters))
        return OpenWithDesktop(file, folder) ? 42 : SE_ERR_NOASSOC;
    std::string path = HostPathFromDos(file);
    // file is not empty here, so reading file[1] reaches the terminating NUL at worst.
    bool relative = file[0] != '/' && file[0] != '\\' && !(file[0] && file[1] == ':');
    if (relative && !folder.empty()) {
        std::string name = file;
        for (char &c : name)
            if (c == '\\') c = '/';
        path = HostPathFromDos((folder + "/" + AnsiToUtf8(name)).c_str());
    }
    if (GetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES) return SE_ERR_FNF;
    // Paths handed to a child are absolute, so a name starting with '-' is never taken for an option.
    if (!path.empty() && path[0] != '/') {
        char here[4096];
        if (!getcwd(here, sizeof here)) return SE_ERR_FNF;
        path = std::string(here) + "/" + path;
    }
    // The parameters stay one argument even when they hold blanks. As path contains a '/', PATH is
    // not searched.
    if (parameters && *parameters) return StartProgramIn({path, parameters}, folder) ? 42 : SE_ERR_NOASSOC;
    return OpenWithDesktop(path, folder) ? 42 : SE_ERR_NOASSOC;
}
