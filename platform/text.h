// Text at the edge: the system's text is Windows-1252; Qt and file names speak UTF-8. These convert between
// them (a character with no Windows-1252 form becomes '?').
#pragma once

#include <string>
#include <string_view>

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Names compared as the host compares them (service names, file names, resource names): ASCII letters fold,
// every other byte must be equal.
bool EqualTextIgnoringCase(std::string_view a, std::string_view b);
