// The program's command line, parsed once at start-up into what the services need: the stack to open and
// the localisation library. "-l name" (else "-L name"), a word of its own anywhere on the line, names the
// library; the rest of the line is the stack.
#pragma once

#include <string>

struct CommandLineArguments {
    // The line without the switches and their names, blanks around it trimmed; a path that is one quoted
    // word loses its quotes, an unquoted path keeps its blanks as typed. "" when the line names no stack.
    std::string stackPath;
    // Whether a switch stands, and the word after it ("" when the switch ends the line: no library at all).
    bool namesLibrary = false;
    std::string libraryName;
};

CommandLineArguments ParseCommandLine(const char *line);
