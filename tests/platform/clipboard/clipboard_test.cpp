// The clipboard: registered formats by name, opening by one window, and bytes of private and standard
// formats round-tripped through the desktop's clipboard.
#include "platform/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Clipboard, RegisteredNamesGiveStableIdsWithoutCase) {
    UINT a = RegisterClipboardFormat("Quillion_data");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, RegisterClipboardFormat("quillion_DATA"));
    EXPECT_NE(a, RegisterClipboardFormat("Rich Text Format"));
    EXPECT_EQ(0u, RegisterClipboardFormat(""));
    char name[32];
    EXPECT_EQ(13, GetClipboardFormatName(a, name, sizeof name));
    EXPECT_STREQ("Quillion_data", name);
}

TEST(Clipboard, PrivateBytesAndTextRoundTrip) {
    UINT privateFormat = RegisterClipboardFormat("Quillion_data");
    std::string bytes("\x00\x01\xFF zero inside", 15);
    HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1234));
    ASSERT_TRUE(OpenClipboard(owner));
    EXPECT_FALSE(OpenClipboard(nullptr)); // one opener at a time
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardBytes(privateFormat, bytes.data(), bytes.size()));
    ASSERT_TRUE(SetClipboardBytes(CF_TEXT, "caf\xE9", 5));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(owner, GetClipboardOwner());
    std::string got;
    ASSERT_TRUE(GetClipboardBytes(privateFormat, &got));
    EXPECT_EQ(bytes, got);
    ASSERT_TRUE(GetClipboardBytes(CF_TEXT, &got));
    EXPECT_STREQ("caf\xE9", got.c_str());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    // Emptying removes everything.
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(privateFormat));
    // Writing without opening is refused.
    EXPECT_FALSE(SetClipboardBytes(privateFormat, "x", 1));
}

} // namespace
