// The program's command line: the localisation switch and the stack path, split with the host's rules.
#include "shell/command_line.h"

#include "platform/process.h"

#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string &text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

CommandLineArguments ParseCommandLine(const char *line) {
    CommandLineArguments arguments;
    std::vector<std::string> words;
    std::vector<CommandWordSpan> spans;
    if (!line || !SplitCommandLine(line, words, spans)) return arguments;

    // The name after the first "-l", else after the first "-L"; "-l" wins wherever "-L" stands. The name is
    // the next word, or the rest of the switch's own word ("-lfrench"); a word must start with the switch, so
    // a path holding "-l" is never one.
    for (const char *switchWord : {"-l", "-L"}) {
        for (size_t i = 0; i < words.size() && !arguments.namesLibrary; ++i) {
            if (words[i].compare(0, 2, switchWord) != 0) continue;
            arguments.namesLibrary = true;
            if (words[i].size() > 2)
                arguments.libraryName = words[i].substr(2);
            else
                arguments.libraryName = i + 1 < words.size() ? words[i + 1] : "";
        }
    }
    // Every switch and its name leave the stack's part of the line, which otherwise stays as typed.
    std::string rest = line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].compare(0, 2, "-l") != 0 && words[i].compare(0, 2, "-L") != 0) continue;
        size_t begin = spans[i].begin;
        if (words[i].size() == 2 && i + 1 < words.size()) ++i; // the library's name
        rest.replace(begin, spans[i].end - begin, spans[i].end - begin, ' ');
    }
    rest = Trimmed(rest);
    std::vector<std::string> pathWords;
    SplitCommandLine(rest.c_str(), pathWords);
    arguments.stackPath = pathWords.size() == 1 ? pathWords[0] : rest;
    return arguments;
}
