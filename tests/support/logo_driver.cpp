// The headless QuillLogo driver. Output goes to a string through the run's output hook with turtle-text
// mode off; error boxes go to the dialog responder, which finds each one's number by matching the message
// against the error texts.
#include "tests/support/logo_driver.h"

#include "platform/dialogs/dialogs.h"
#include "quilllogo/arithmetic.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/control.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/headless.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/logo_startup.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/primitives.h"
#include "quilllogo/reader.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/variables.h"
#include "quilllogo/word_list_prims.h"
#include "tests/support/app_harness.h"

#include <cstring>

namespace {

LogoRunResult *gResult = nullptr;
std::string gScript;

int RecordBox(const DialogRequest &request) {
    if (gResult != nullptr && request.text != nullptr) {
        gResult->boxes.push_back(request.text);
        gResult->errors.push_back(LogoErrorNumberOfBox(request.text));
    }
    return IDOK;
}

LogoRef ParseText(const char *text) {
    LogoRef word = MakeWord(text);
    LogoRef list = ParseWordToList(word, false);
    UnprotectNode(word);
    return list;
}

} // namespace

bool StartHeadlessLogo() {
    return StartLogoHeadless(
        ProgramInstance(),
        [](uint8_t c) {
            if (gResult) gResult->printed += char(c);
        },
        RecordBox);
}

void StopHeadlessLogo() { StopLogoHeadless(); }

LogoRunResult RunLogoHeadless(const char *text, bool continueLines) {
    LogoRunResult result;
    gResult = &result;
    gScript = text;
    RunLogoText(reinterpret_cast<const uint8_t *>(gScript.data()), gScript.size(), continueLines);
    gResult = nullptr;
    return result;
}

void DefineLogoProcedure(const char *name, const char *parameters,
                         std::initializer_list<const char *> lines) {
    LogoRoots &roots = GetLogoRoots();
    // (name, parameters, line 1, ...), built from the end; every part is held by the fresh bits of its cells.
    std::vector<LogoRef> parts;
    parts.push_back(MakeWord(name));
    LogoRef params = ParseText(parameters);
    parts.push_back(IsEmptyList(params) ? kNoValue : params);
    for (const char *line : lines) parts.push_back(ParseText(line));
    LogoRef definition = kNoValue;
    for (size_t i = parts.size(); i > 0; i--) definition = MakeListNode(parts[i - 1], definition);
    int chain = HashProcName(parts[0]);
    roots.procedures[chain] = MakeListNode(definition, roots.procedures[chain]);
    UnprotectNode(roots.procedures[chain]);
}

int LogoErrorNumberOfBox(const std::string &boxText) {
    std::string prefix = GetLogoString(8164); // "Logo Error: "
    if (boxText.compare(0, prefix.size(), prefix) != 0) return 0;
    std::string message = boxText.substr(prefix.size());
    size_t lineBreak = message.find("\n\n");
    if (lineBreak != std::string::npos) message.resize(lineBreak);
    int best = 0;
    size_t bestLiteral = 0;
    for (int n = 1; n <= 100; n++) {
        std::string pattern = GetLogoString(UINT(kErrorTextBase + n));
        if (pattern.empty() || pattern == " ") continue;
        // The literal pieces between the markers must appear in order, the first at the start and the last
        // at the end.
        std::vector<std::string> pieces{""};
        for (char c : pattern) {
            if (c == '@' || c == '#')
                pieces.push_back("");
            else
                pieces.back() += c;
        }
        size_t at = 0, literal = 0;
        bool fits = message.compare(0, pieces.front().size(), pieces.front()) == 0;
        if (fits) at = pieces.front().size();
        for (size_t i = 1; fits && i < pieces.size(); i++) {
            size_t found = i + 1 == pieces.size() ? message.rfind(pieces[i]) : message.find(pieces[i], at);
            if (found == std::string::npos || found < at) fits = false;
            if (i + 1 == pieces.size() && fits && found + pieces[i].size() != message.size()) fits = false;
            if (fits) at = found + pieces[i].size();
        }
        if (pieces.size() == 1 && message != pattern) fits = false;
        for (auto &p : pieces) literal += p.size();
        if (fits && literal > bestLiteral) {
            best = n;
            bestLiteral = literal;
        }
    }
    return best;
}
