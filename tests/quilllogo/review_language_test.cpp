// The reader's continued lists, run as script text: every kind of item may end a line inside brackets and
// the list still carries on with the next line.
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class LogoLanguageReview : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartHeadlessLogo()); }
    void TearDown() override { StopHeadlessLogo(); }
};

TEST_F(LogoLanguageReview, ItemsEndingALineInsideBracketsCarryTheListOn) {
    struct Case {
        const char *text;
        const char *printed;
    } cases[] = {
        {"PRINT [1 2\n3]\nPRINT 4", "1 2 3\n4\n"},     {"PRINT [1.5\n3]\nPRINT 4", "1.5 3\n4\n"},
        {"PRINT [-1\n3]\nPRINT 4", "-1 3\n4\n"},       {"PRINT [1e2\n3]\nPRINT 4", "100 3\n4\n"},
        {"PRINT [007\n3]\nPRINT 4", "7 3\n4\n"},       {"PRINT [a -\n3]\nPRINT 4", "a - 3\n4\n"},
        {"PRINT [a \"b\nc]\nPRINT 4", "a \"b c\n4\n"}, {"PRINT [a [b]\nc]\nPRINT 4", "a [b] c\n4\n"},
        {"PRINT [a ; note\n2]\nPRINT 4", "a 2\n4\n"},
    };
    for (const Case &c : cases) {
        LogoRunResult run = RunLogoHeadless(c.text, true);
        EXPECT_EQ(run.printed, c.printed) << c.text;
        EXPECT_EQ(run.errors, std::vector<int>{}) << c.text;
    }
}

} // namespace
