// Processes: command lines split and built with the host's argument rules, and programs started from an
// argument vector. No shell is ever involved: nothing is expanded, and a word is never split on blanks again.
#pragma once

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
