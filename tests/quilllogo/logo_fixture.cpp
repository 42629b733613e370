// The QuillLogo test fixture.
#include "logo_fixture.h"

#include "platform/dialogs/dialogs.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "tests/support/app_harness.h"

#include <vector>

// Gives each test a newly initialised cell store and takes it down afterwards. Message boxes and
// printed text go into two function-local statics, which the captureless hooks can reach without a
// fixture object. SetUp empties both, since they outlive a single test. The other helpers build
// values, give up their protection and read words back.
std::vector<ShownLogoBox> &LogoTest::Boxes() {
    static std::vector<ShownLogoBox> boxes;
    return boxes;
}

std::string &LogoTest::Printed() {
    static std::string printed;
    return printed;
}

void LogoTest::SetUp() {
    ASSERT_EQ(LoadLogoStrings(ProgramInstance()), 1);
    Boxes().clear();
    Printed().clear();
    SetDialogResponder([](const DialogRequest &r) {
        Boxes().push_back({r.text ? r.text : "", r.caption ? r.caption : "", r.type});
        return IDOK;
    });
    GetLogoHooks() = LogoHooks();
    GetLogoHooks().putString = [](const char *text) { Printed() += text; };
    SetLogoStopAll(false);
    SetLogoThrowing(false);
    SetNodeBlockLimit(0);
    ASSERT_EQ(InitNodeStore(), 1);
    InitPrimitiveWords();
}

void LogoTest::TearDown() {
    FreeNodeStore();
    SetNodeBlockLimit(0);
    GetLogoHooks() = LogoHooks();
    SetDialogResponder(nullptr);
    SetLogoStopAll(false);
    SetLogoThrowing(false);
}

LogoRef LogoTest::Word(const char *text) { return MakeWord(text); }
LogoRef LogoTest::Int(int32_t value) { return MakeIntNode(value); }
LogoRef LogoTest::Float(double value) { return MakeFloatNode(value); }

LogoRef LogoTest::Release(LogoRef v) {
    UnprotectNode(v);
    return v;
}

// The value goes into the slot before its protect bit is dropped, so it stays reachable, provided
// the slot is one the collector marks from.
void LogoTest::Root(LogoRef &slot, LogoRef v) {
    slot = v;
    UnprotectNode(v);
}

LogoRef LogoTest::ListOf(std::initializer_list<LogoRef> elements) {
    if (elements.size() == 0) return EmptyListCell;
    std::vector<LogoRef> items(elements);
    LogoRef list = kNoValue;
    // Built from the tail forwards, each cell linking to the one made before: {a, b, c} makes [c],
    // then [b c], then [a b c].
    for (size_t i = items.size(); i > 0; i--) list = MakeListNode(items[i - 1], list);
    return list;
}

std::string LogoTest::Text(LogoRef word) {
    char *text = WordToCString(word);
    std::string s = text;
    FreeLogoText(text);
    return s;
}
