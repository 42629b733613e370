// Windows-1252 text: the conversions at the edge, where Qt and file names speak UTF-8 (a character with no
// Windows-1252 form becomes '?'), and the one case fold and compare of the system's names (profile sections
// and keys, window classes, file and plug-in names). QuillLogo compares in Mac Roman and PString equality
// folds only A-Z, on purpose: those rules live in their own rooms.
#pragma once

#include <string>
#include <string_view>

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// The capital of a Windows-1252 letter: a-z, the Latin-1 small letters 0xE0-0xFE (not 0xF7) and the pairs
// 0x9A/0x8A (s caron), 0x9C/0x8C (oe), 0x9E/0x8E (z caron) and 0xFF/0x9F (y diaeresis). Every other byte,
// sharp s (0xDF) among them, stays.
unsigned char UpperCase1252(unsigned char c);
// Same length and the same bytes once folded by UpperCase1252.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
