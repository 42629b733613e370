// Headless QuillLogo: runs QuillLogo text line by line, as a script run does, with the console's output
// captured and every error box answered and recorded by its error number. Procedures can be defined from
// text for tests until TO and DEFINE are there.
#pragma once

#include "quilllogo/nodes.h"

#include <initializer_list>
#include <string>
#include <vector>

struct LogoRunResult {
    std::string printed;            // what reached the run's output hook
    std::vector<int> errors;        // the number of each error shown, in order
    std::vector<std::string> boxes; // the texts of the error boxes
};

// A fresh interpreter, started as the player starts it (StartLogo); StopHeadlessLogo takes it down.
bool StartHeadlessLogo();
void StopHeadlessLogo();

// Runs the text (lines end in carriage returns or line feeds); continueLines lets bracketed lists span lines.
LogoRunResult RunLogoHeadless(const char *text, bool continueLines = false);

// Defines a procedure: name, parameter names without colons (blank separated) and the lines of its body.
void DefineLogoProcedure(const char *name, const char *parameters, std::initializer_list<const char *> lines);

// The number of the error whose text, its markers filled in, is the message of a box; 0 when none fits.
int LogoErrorNumberOfBox(const std::string &boxText);
