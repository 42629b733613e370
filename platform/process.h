// Processes: command lines split and built with the host's argument rules, and programs started from an
// argument vector. No shell is ever involved: nothing is expanded, and a word is never split on blanks again.
#pragma once

#include "platform/types.h"

#include <functional>
#include <string>
#include <vector>

// Splits a command line into words: blanks (space, tab) separate words, "..." groups (a quoted part may sit
// inside a word), \" is a literal quote, "" inside quotes is a literal quote, and backslashes are literal
// except before a quote (2n backslashes and a quote give n and open or close quotes; 2n + 1 give n and a
// literal quote). An unclosed quote runs to the end. False only when commandLine is null.
bool SplitCommandLine(const char *commandLine, std::vector<std::string> &words);
// The same, with where each word stands in the line: byte offsets [begin, end), its quotes included.
struct CommandWordSpan {
    size_t begin, end;
};
bool SplitCommandLine(const char *commandLine, std::vector<std::string> &words,
                      std::vector<CommandWordSpan> &spans);

// The program's command line as the host would hand it over: argv[1..] joined by blanks, with a word that is
// empty or holds a blank or a quote put in quotes so that SplitCommandLine gives it back.
std::string JoinCommandLine(int argc, char **argv);

// Starts argv[0] (looked up in PATH when it has no '/') with the arguments argv[1..] and does not wait. The
// child gets its own session, default signal handling and no descriptors but 0, 1 and 2. A thread of ours
// waits for it to end, so no finished child stays a zombie. False when the program cannot be started.
bool StartProgram(const std::vector<std::string> &argv);

// The same with the child's working folder (a host path; empty keeps this process's folder).
bool StartProgramIn(const std::vector<std::string> &argv, const std::string &hostFolder);

// Everything that starts a program goes through one starter, so tests can record the starts instead of
// making them: given the argument vector and the working folder, true when the program started. An empty
// starter restores the real one.
using ProgramStarter =
    std::function<bool(const std::vector<std::string> &argv, const std::string &hostFolder)>;
void SetProgramStarter(ProgramStarter starter);

// Opens a document or a URL with the program the desktop chooses for it: "xdg-open" with the target as its
// one argument, in hostFolder. False when xdg-open cannot be started.
bool OpenWithDesktop(const std::string &target, const std::string &hostFolder);

// The host's ShellExecute for the verb "open" (null means "open"; other verbs answer SE_ERR_NOASSOC):
// a URL ("scheme:...", the scheme two letters or more) or a document without parameters opens through the
// desktop; a file with parameters is started as a program with the parameters as its one argument. A file
// path is a DOS or host path, relative ones taken from directory. Above 32 on success; SE_ERR_FNF when the
// file is missing, SE_ERR_NOASSOC when nothing could be started.
constexpr intptr_t SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31;
intptr_t ShellExecute(HWND owner, const char *verb, const char *file, const char *parameters,
                      const char *directory, int show);
// Whether text starts with a URL scheme of two letters or more and a colon ("http:", "mailto:"), which no
// DOS path does ("C:" is a drive).
bool HasUrlScheme(const char *text);
