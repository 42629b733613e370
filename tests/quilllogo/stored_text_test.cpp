// Stored QuillLogo text: the token list and its hash, the coder and the decoder, damaged blocks, and the
// message box of stored-text operations.
#include "prim_fixture.h"

#include "core/memref.h"
#include "platform/byteorder.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/stored_text.h"
#include "tests/support/app_harness.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Fixture that puts the token list and its hash on top of what PrimTest sets up, with helpers that
// build stored blocks byte by byte and read them back as strings. The blocks are MemRefs handed to
// the caller, and the tests dispose of the ones they are done with.
class StoredText : public PrimTest {
protected:
    void SetUp() override {
        PrimTest::SetUp();
        if (!AreMemRefsInitialized()) { ASSERT_EQ(InitMemRefs(), 1); }
        // The hash is made from the entries of the token list, so the list has to be in place
        // before BuildPrimitiveHash runs.
        BuildTokenWordList();
        ASSERT_EQ(BuildPrimitiveHash(), 1);
    }
    void TearDown() override {
        FreePrimitiveHash();
        DisposeAllMemRefs();
        PrimTest::TearDown();
    }

    // A block of the given bytes.
    static MemRef Block(const std::string &bytes) {
        MemRef ref = NewMemRef(uint32_t(bytes.size()));
        // Both guards test the same size, so an empty block is neither locked nor unlocked and the
        // two calls stay paired.
        if (!bytes.empty()) std::memcpy(LockMemRef(ref), bytes.data(), bytes.size());
        if (!bytes.empty()) UnlockMemRef(ref);
        return ref;
    }
    // A headed, untokenised text.
    static MemRef HeadedText(const std::string &text) {
        std::string bytes(kLogoTextHeaderSize, '\0');
        WriteLogoTextHeader(reinterpret_cast<uint8_t *>(bytes.data()));
        return Block(bytes + text);
    }
    static std::string Bytes(MemRef ref) {
        std::string s(GetMemRefSize(ref), '\0');
        if (!s.empty()) {
            // The bytes are copied out while the block is locked, so the returned string outlives
            // the block.
            std::memcpy(s.data(), LockMemRef(ref), s.size());
            UnlockMemRef(ref);
        }
        return s;
    }
    // For headed blocks: substr throws std::out_of_range when the block is shorter than the
    // header.
    static std::string Body(MemRef ref) { return Bytes(ref).substr(kLogoTextHeaderSize); }
    static std::string Token(int index, uint16_t mask) {
        // Mark byte, then index and case mask, both high byte first: Token(405, 0xC000) gives 18
        // 01 95 C0 00. The brace list takes its length from the five values, so a zero byte inside
        // does not end the string.
        return std::string{char(0x18), char(index >> 8), char(index & 0xFF), char(mask >> 8),
                           char(mask & 0xFF)};
    }
    // Searches the list itself instead of asking the hash, so FindTokenIndex can be checked
    // against it. Case must match exactly. Since 0 is the index of ABS, a missing word has to be
    // -1.
    static int IndexOf(const char *word) {
        for (int i = 0; i < kTokenWordCount; i++)
            if (GetTokenWord(i) && std::string(GetTokenWord(i)) == word) return i;
        return -1;
    }
    // Compresses, checks the flag, expands, and gives the expanded body.
    static std::string RoundTrip(const std::string &text, std::string *coded = nullptr) {
        MemRef plain = HeadedText(text);
        MemRef packed = CompressLogoTokens(plain);
        // EXPECT rather than ASSERT, because the fatal macros need a function that returns void.
        EXPECT_NE(packed, 0);
        // The string from Bytes is a temporary that lives until ReadBE16 has read from it; a
        // pointer kept for a later statement would dangle.
        EXPECT_EQ(ReadBE16(reinterpret_cast<const uint8_t *>(Bytes(packed).data()) + kHeaderTokenisedOffset),
                  1);
        if (coded) *coded = Body(packed);
        MemRef back = ExpandLogoTokens(packed);
        std::string body = Body(back);
        EXPECT_EQ(ReadBE16(reinterpret_cast<const uint8_t *>(Bytes(back).data()) + kHeaderTokenisedOffset),
                  0);
        // Three disposals are right because a text flagged as tokenised expands into a block of
        // its own. An unflagged one would come back as the same reference and be disposed of
        // twice.
        DisposeMemRef(plain);
        DisposeMemRef(packed);
        DisposeMemRef(back);
        return body;
    }
};

// A stored token holds a position in this list and not the word, so moving an entry would make
// texts already stored read back as other words.
TEST_F(StoredText, TheTokenListKeepsItsStoredOrder) {
    struct Case {
        int index;
        const char *word;
    } cases[] = {
        {0, "ABS"},          {1, "ADDFRAME"},   {81, "ERASEOVAL"},  {82, "ERASERECT"}, // ERASEPOLY left out
        {357, "ZCOR"},       {358, "IDLE"},     {368, "MOUSEUP"},   {369, "MOVIE"},
        {373, "EVERYTHING"}, {381, "GRAPHIC"},  {382, "PAUSE"},     {383, "REWIND"},
        {384, "STEPFRAME"},  {389, "KEYPRESS"}, {400, "DELETE"},    {401, "WHITESPACE"},
        {402, "TRUE"},       {404, "END"},      {405, "ERASEPOLY"}, {411, "STARTPOLY"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(GetTokenWord(c.index), nullptr) << c.index;
        EXPECT_STREQ(GetTokenWord(c.index), c.word) << c.index;
    }
    // 411 is the last index, so 412 is the first one without a word.
    EXPECT_EQ(GetTokenWord(412), nullptr);
    EXPECT_EQ(GetTokenPrimitiveRow(IndexOf("FD")), kRowFD);
    // A word can be in the list without being a primitive; its row is then -1.
    EXPECT_EQ(GetTokenPrimitiveRow(IndexOf("MOVIE")), -1);
}

TEST_F(StoredText, EveryStringLoadBuildsTheListAnew) {
    InstallStoredTextHooks();
    // Spoils entry 0, so ABS can be back there only if the load built the list again.
    SetTokenWord(0, "XYZ");
    FreePrimitiveHash(); // its nodes name the strings about to go
    FreeLogoStrings();
    ASSERT_EQ(LoadLogoStrings(ProgramInstance()), 1);
    EXPECT_STREQ(GetTokenWord(0), "ABS");
    EXPECT_STREQ(GetTokenWord(411), "STARTPOLY");
    EXPECT_EQ(BuildPrimitiveHash(), 1);
}

TEST_F(StoredText, FreedStringsLeaveNoWordBehind) {
    InstallStoredTextHooks();
    std::string bytes(kLogoTextHeaderSize, '\0');
    WriteLogoTextHeader(reinterpret_cast<uint8_t *>(bytes.data()));
    // The flag is a 16-bit value with its high byte first, so setting the second byte makes it 1.
    bytes[kHeaderTokenisedOffset + 1] = 1;
    // The index has to be looked up while the strings are loaded; afterwards IndexOf finds no word
    // and gives -1.
    MemRef packed = Block(bytes + Token(IndexOf("FD"), 0x8000));
    FreePrimitiveHash();
    FreeLogoStrings();
    EXPECT_EQ(GetTokenWord(0), nullptr);
    EXPECT_EQ(GetTokenWord(411), nullptr);
    MemRef back = ExpandLogoTokens(packed); // no word for the token any more: its bytes stay
    ASSERT_NE(back, 0);
    EXPECT_EQ(Body(back), Body(packed));
    DisposeMemRef(back);
    DisposeMemRef(packed);
    ASSERT_EQ(LoadLogoStrings(ProgramInstance()), 1);
    EXPECT_STREQ(GetTokenWord(0), "ABS");
    EXPECT_EQ(BuildPrimitiveHash(), 1);
}

TEST_F(StoredText, AMisformedTableStopsTheHashWhereItIs) {
    const uint8_t fd[] = {'F', 'D'}, movie[] = {'M', 'O', 'V', 'I', 'E'}, end[] = {'E', 'N', 'D'};
    struct Case {
        const char *word;
    } cases[] = {{"fd"}, {"MOVIEMOVIEMOVIEMO"}}; // a word already hashed; 17 letters
    for (const Case &c : cases) {
        // Undoes the bad entry of the round before. The hash needs no freeing here: END is
        // expected to be missing below although SetUp had hashed it, so a build must not keep the
        // earlier nodes.
        BuildTokenWordList();
        // Entry 369 is MOVIE, which lies after FD and before END (404). A build that stops there
        // has FD but neither MOVIE nor END.
        SetTokenWord(369, c.word);
        SetLastCaughtError(0);
        EXPECT_EQ(BuildPrimitiveHash(), 0) << c.word;
        EXPECT_EQ(GetLastCaughtError(), 98) << c.word;
        EXPECT_EQ(FindTokenIndex(fd, 2), IndexOf("FD")); // built before the fault
        EXPECT_EQ(FindTokenIndex(end, 3), -1);           // never reached
        EXPECT_EQ(FindTokenIndex(movie, 5), -1);
    }
    BuildTokenWordList();
    EXPECT_EQ(BuildPrimitiveHash(), 1);
    EXPECT_EQ(FindTokenIndex(end, 3), IndexOf("END"));
}

TEST_F(StoredText, GoldenBytesOfATurtleLine) {
    std::string coded;
    EXPECT_EQ(RoundTrip("FD 100 RT 90", &coded), "FD 100 RT 90");
    // Each two-letter word becomes five bytes, so this body grows from 12 bytes to 18; a token
    // saves space from six letters up.
    EXPECT_EQ(coded, Token(IndexOf("FD"), 0xC000) + " 100 " + Token(IndexOf("RT"), 0xC000) + " 90");
}

// Words are looked up without regard to case, and the mask keeps the case: the top bit stands for
// the first letter, set for a capital. "Fd" gives 0x8000, "fD" 0x4000, "FD" 0xC000. Sixteen bits
// cover sixteen letters, so MOUSEDOUBLECLICK in capitals fills the mask with 0xFFFF.
TEST_F(StoredText, CodingOfWords) {
    struct Case {
        const char *text;
        std::string coded;
    } cases[] = {
        {"fd", Token(IndexOf("FD"), 0x0000)},
        {"Fd", Token(IndexOf("FD"), 0x8000)},
        {"fD", Token(IndexOf("FD"), 0x4000)},
        {"FD100", Token(IndexOf("FD"), 0xC000) + "100"}, // letters next to digits are their own word
        {"abs", "abs"},                                  // index 0 is never a token
        {"ABS 1", "ABS 1"},
        {"forwardforwardfd", "forwardforwardfd"},   // 16 letters that name nothing
        {"FORWARDXXXXXXXXXX", "FORWARDXXXXXXXXXX"}, // 17 letters are never looked up
        {"MOUSEDOUBLECLICK", Token(IndexOf("MOUSEDOUBLECLICK"), 0xFFFF)},
        {"\xC9t\xE9 fd", "\xC9t\xE9 " + Token(IndexOf("FD"), 0)}, // only A-Z and a-z are letters
    };
    for (const Case &c : cases) {
        std::string coded;
        EXPECT_EQ(RoundTrip(c.text, &coded), c.text);
        EXPECT_EQ(coded, c.coded) << c.text;
    }
}

TEST_F(StoredText, LiteralMarkBytesSurviveTheRoundTrip) {
    std::string text = std::string("PR \x18") + "\x18\x00\x05\x80\x00 FD" + "\x18";
    EXPECT_EQ(RoundTrip(text), text);
}

TEST_F(StoredText, RandomTextsSurviveTheRoundTrip) {
    // A fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    const char *pieces[] = {"FD",   "fd",  "Repeat", "ABS",     " ",   "[",    "]",
                            "\x18", "\r",  "x",      "MOUSEUP", "123", "\xE9", "toolongwordtoolongword",
                            "e",    "\x00"};
    for (int round = 0; round < 200; round++) {
        std::string text;
        // From 0 to 39 pieces, so empty texts occur too. The pieces are joined without separators,
        // which makes new words: "FD" and "x" become "FDx".
        int n = int(random() % 40);
        for (int i = 0; i < n; i++) {
            const char *piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
            // The last piece is a lone zero byte, which as a C string would be empty, so it is
            // added as a string of length one.
            text += piece[0] == 0 ? std::string(1, '\0') : std::string(piece);
        }
        ASSERT_EQ(RoundTrip(text), text) << round;
    }
}

TEST_F(StoredText, TheDecoderRefusesOrKeepsWhatItCannotRead) {
    // Untokenised and plain texts come back as the same reference.
    MemRef plain = HeadedText("FD 10");
    // Since the result is the input itself, there is one block to dispose of, as the loop at the
    // end does.
    EXPECT_EQ(ExpandLogoTokens(plain), plain);
    MemRef bare = Block("FD 10");
    EXPECT_EQ(ExpandLogoTokens(bare), bare);

    // A header that states more bytes than the block holds is refused.
    std::string header(kLogoTextHeaderSize, '\0');
    WriteLogoTextHeader(reinterpret_cast<uint8_t *>(header.data()));
    WriteBE16(reinterpret_cast<uint8_t *>(header.data()) + kHeaderTokenisedOffset, 1);
    std::string longHeader = header;
    // The stated length of 400 is far beyond the header and three bytes that the block holds.
    WriteBE16(reinterpret_cast<uint8_t *>(longHeader.data()) + kHeaderLengthOffset, 400);
    MemRef damaged = Block(longHeader + "abc");
    EXPECT_EQ(ExpandLogoTokens(damaged), 0);
    EXPECT_EQ(CompressLogoTokens(damaged), 0);
    // Twelve bytes are less than a whole header.
    MemRef cut = Block(header.substr(0, 12));
    EXPECT_EQ(ExpandLogoTokens(cut), 0);

    // A token cut short at the end, or with an index beyond the list, stays as bytes.
    struct Case {
        std::string body, expanded;
    } cases[] = {
        {std::string("a\x18\x00\x05", 4), std::string("a\x18\x00\x05", 4)},
        {std::string("\x18\x01\x9C\x00\x00!", 6), std::string("\x18\x01\x9C\x00\x00!", 6)}, // index 412
        {Token(IndexOf("FD"), 0x8000) + "x", "Fdx"},
    };
    for (const Case &c : cases) {
        MemRef coded = Block(header + c.body);
        // The result is a separate block even when no byte was expanded, so both are disposed of.
        // The last case shows the mask at work: 0x8000 makes the first letter a capital and gives
        // "Fd" before the "x".
        MemRef out = ExpandLogoTokens(coded);
        ASSERT_NE(out, 0);
        EXPECT_EQ(Body(out), c.expanded);
        DisposeMemRef(out);
        DisposeMemRef(coded);
    }
    for (MemRef r : {plain, bare, damaged, cut}) DisposeMemRef(r);
}

TEST_F(StoredText, HeaderSwapsBetweenByteOrders) {
    uint8_t header[kLogoTextHeaderSize];
    WriteLogoTextHeader(header);
    // Set after WriteLogoTextHeader so that it is not overwritten. The value differs from its
    // byte-reversed form, 0x01040000, so a field left unswapped would be noticed.
    WriteBE32(header + kHeaderEventMaskOffset, 0x00000401);
    uint8_t swapped[kLogoTextHeaderSize];
    std::memcpy(swapped, header, sizeof header);
    SwapLogoTextHeader(swapped);
    EXPECT_EQ(ReadLE32(swapped + kHeaderMagicOffset), kLogoTextMagic);
    EXPECT_EQ(ReadLE16(swapped + kHeaderLengthOffset), 20);
    EXPECT_EQ(ReadLE32(swapped + kHeaderEventMaskOffset), 0x401u);
    // Swapping is its own inverse, so a second call must restore every byte of the header.
    SwapLogoTextHeader(swapped);
    EXPECT_EQ(std::memcmp(swapped, header, sizeof header), 0);
}

// A number without a message of its own, negative or too large, falls back to the text of
// "Internal Error".
TEST_F(StoredText, MessageBoxes) {
    struct Case {
        int n;
        const char *text;
    } cases[] = {
        {0, "Out of memory"},   {7, "You cannot select a command here.\r\rTry moving the selection point."},
        {8, "Internal Error"},  {-1, "Internal Error"},
        {42, "Internal Error"},
    };
    for (const Case &c : cases) {
        // Emptied for each case so that the size check counts just the box of this call.
        Boxes().clear();
        ShowLogoMessageBox(c.n);
        ASSERT_EQ(Boxes().size(), 1u) << c.n;
        EXPECT_EQ(Boxes()[0].text, c.text);
        EXPECT_EQ(Boxes()[0].caption, "QuillLogo");
        EXPECT_EQ(Boxes()[0].type, 0x2030u);
    }
}

} // namespace
