// Starting and stopping the interpreter: one call leaves every group of primitives, the token-name hash
// and the generator ready, and a stop followed by a start gives a working interpreter again, with nothing
// left of the run before.
#include "quilllogo/logo_startup.h"
#include "quilllogo/primitives.h"
#include "quilllogo/stored_text.h"
#include "tests/support/app_harness.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int TokenIndexOf(const char *word) {
    return FindTokenIndex(reinterpret_cast<const uint8_t *>(word), std::strlen(word));
}

TEST(LogoStartup, OneCallReadiesEveryPart) {
    for (int round = 0; round < 2; round++) { // the second start follows a full stop
        ASSERT_TRUE(StartHeadlessLogo()) << round;
        EXPECT_TRUE(IsLogoStarted());
        EXPECT_EQ(StartLogo(ProgramInstance(), nullptr), 1); // started already
        int rows[] = {kRowPRINT, kRowMAKE, kRowREPEAT, kRowSUM, kRowFPUT, kRowTO, kRowPPROP, kRowRECYCLE};
        for (int row : rows) EXPECT_NE(GetPrimitiveHandler(row), nullptr) << row;
        EXPECT_EQ(GetTokenPrimitiveRow(TokenIndexOf("fd")), kRowFD); // the rows are known once indexed
        EXPECT_EQ(GetTokenPrimitiveRow(TokenIndexOf("MOVIE")), -1);
        // a new interpreter has caught no error yet, whatever the one before it caught
        LogoRunResult run =
            RunLogoHeadless("PRINT ERROR\rCATCH \"error [nosuch]\rTO sq :n\rOUTPUT :n * :n\rEND\r"
                            "PPROP \"p \"a sq 3 PRINT GPROP \"p \"a");
        EXPECT_EQ(run.printed, "0\n9\n") << round;
        EXPECT_TRUE(run.errors.empty());
        StopHeadlessLogo();
        EXPECT_FALSE(IsLogoStarted());
        EXPECT_EQ(TokenIndexOf("fd"), -1);
        EXPECT_EQ(GetTokenWord(0), nullptr);
    }
}

} // namespace
