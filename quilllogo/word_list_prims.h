// QuillLogo word and list primitives: taking words, numbers and lists apart and putting them together,
// comparing and searching them, and MATCH, MATCHP and SIMILARP, which compare texts prepared by option
// words with the wildcards "?" (any character) and "%" (white space). Inputs are never changed: results are
// new cells or share the tails of input lists. A number given where a word is wanted acts through its text.
#pragma once

#include "quilllogo/nodes.h"

#include <string>

// EQUALP of two values of any kinds.
bool LogoEqual(LogoRef a, LogoRef b);

// Text preparation of MATCH, MATCHP and SIMILARP; false when the options are invalid.
bool PrepareMatchText(LogoRef options, std::string &text);
bool MatchWildcards(const std::string &pattern, const std::string &text);
// The first pattern.size() characters; a text shorter than the pattern never matches.
bool MatchWildcardsPrefix(const std::string &pattern, const char *text, size_t textLength);

LogoRef PrimAscii(LogoRef *inputs);
LogoRef PrimBeforeP(LogoRef *inputs);
LogoRef PrimButFirst(LogoRef *inputs);
LogoRef PrimButLast(LogoRef *inputs);
LogoRef PrimChar(LogoRef *inputs);
LogoRef PrimCount(LogoRef *inputs);
LogoRef PrimEmptyP(LogoRef *inputs);
LogoRef PrimEqualP(LogoRef *inputs);
LogoRef PrimFirst(LogoRef *inputs);
LogoRef PrimFloatP(LogoRef *inputs);
LogoRef PrimFput(LogoRef *inputs);
LogoRef PrimInsert(LogoRef *inputs);
LogoRef PrimIntegerP(LogoRef *inputs);
LogoRef PrimItem(LogoRef *inputs);
LogoRef PrimLast(LogoRef *inputs);
LogoRef PrimListP(LogoRef *inputs);
LogoRef PrimLowerCase(LogoRef *inputs);
LogoRef PrimLput(LogoRef *inputs);
LogoRef PrimMatch(LogoRef *inputs);
LogoRef PrimMatchP(LogoRef *inputs);
LogoRef PrimMember(LogoRef *inputs);
LogoRef PrimMemberP(LogoRef *inputs);
LogoRef PrimNumberP(LogoRef *inputs);
LogoRef PrimRandomize(LogoRef *inputs);
LogoRef PrimRemove(LogoRef *inputs);
LogoRef PrimReplace(LogoRef *inputs);
LogoRef PrimSimilarP(LogoRef *inputs);
LogoRef PrimUnparse(LogoRef *inputs);
LogoRef PrimUpperCase(LogoRef *inputs);
LogoRef PrimWordP(LogoRef *inputs);
// These read their own inputs from the cursor.
LogoRef PrimList(LogoRef *cursor);
LogoRef PrimSentence(LogoRef *cursor);
LogoRef PrimWord(LogoRef *cursor);
// The same over values already evaluated.
LogoRef ListOfValues(const LogoRef *values, int count);
LogoRef SentenceOfValues(const LogoRef *values, int count);
LogoRef WordOfValues(const LogoRef *values, int count);
// WORD as the whole value expression of MAKE of name (see word_append.h): the same word WORD gives, grown
// in place from its first input when nobody else can see that.
LogoRef PrimWordForMake(LogoRef *cursor, LogoRef name);

// The list constructor of the whole language: item in front of list (alone when list is empty); none
// after error 23.
LogoRef LogoFput(LogoRef item, LogoRef list);

void InstallWordListPrimitives();
