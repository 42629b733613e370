// make-sample-stack: writes the sample stack "tour.stk" with the program's own stack writer (through the
// stack builder of the tests), so the player has a stack to show from the first build. Six cards of 512 x
// 342 at 32 bits, each a picture of its own colour with a band across the top; buttons in every style go to
// other cards through different transitions, and every card has Back, Previous and Next. The Welcome card
// plays a sound file and a movie (with its controller bar) that the build makes beside the stack. The last
// card holds two text objects: a locked story in several styles, long enough to scroll, whose phrase
// "Button styles" is a link to that card, and a notes box the user types into.
//
//   qlmakesamplestack out/tour.stk [folder of sample.wav and sample.mov]
#include "core/files.h"
#include "core/memref.h"
#include "platform/byteorder.h"
#include "platform/files/files.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "tests/support/stack_builder.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int16_t kCardWidth = 512, kCardHeight = 342, kBandHeight = 48;
// The colours of the cards' colour tables, which items name by their 1-based number.
struct Rgb {
    uint8_t r, g, b;
};
const Rgb kTableColors[] = {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0xFC, 0xF3, 0x05}, {0x02, 0xAB, 0xEA},
                            {0x1F, 0xB7, 0x14}, {0xFF, 0x64, 0x02}, {0xC0, 0xC0, 0xC0}, {0xDD, 0x08, 0x06}};
constexpr uint16_t kWhite = 1, kBlack = 2, kYellow = 3, kCyan = 4, kGreen = 5, kOrange = 6;
constexpr uint16_t kShowName = 0x08;
constexpr uint32_t kShowCardNumberOffset = 0x1A, kTimersAndLinksOffset = 0x14;
// Special targets
constexpr uint16_t kNextCard = 0xFFFF, kPreviousCard = 0xFFFE, kBackCard = 0xFFFC;
// Media actions: the action flags of a sound file and a movie, and the movie's options.
constexpr uint16_t kPlaySoundFileAction = 0x0001, kPlayMovieAction = 0x0100;
constexpr uint16_t kMovieShowsController = 0x0001, kMovieHidesWhenDone = 0x0008;

struct SampleCard {
    const char *name;
    Rgb color, band;
};

const SampleCard kCards[] = {
    {"Welcome", {0x1E, 0x3A, 0x8A}, {0x93, 0xC5, 0xFD}},
    {"Button styles", {0x15, 0x80, 0x3D}, {0xBB, 0xF7, 0xD0}},
    {"Red", {0xB9, 0x1C, 0x1C}, {0xFE, 0xCA, 0xCA}},
    {"Orange", {0xEA, 0x58, 0x0C}, {0xFE, 0xD7, 0xAA}},
    {"Purple", {0x6D, 0x28, 0xD9}, {0xDD, 0xD6, 0xFE}},
    {"Text objects", {0x0F, 0x76, 0x6E}, {0x99, 0xF6, 0xE4}},
};

// A 32-bit picture (x, R, G, B a pixel, top row first): the card's colour under a band of its second one.
BuilderPicture CardPicture(const SampleCard &card) {
    BuilderPicture picture;
    picture.width = kCardWidth;
    picture.height = kCardHeight;
    picture.depth = 32;
    picture.pixels.reserve(size_t(kCardWidth) * kCardHeight * 4);
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++) {
            Rgb c = y < kBandHeight ? card.band : card.color;
            picture.pixels.insert(picture.pixels.end(), {0, c.r, c.g, c.b});
        }
    return picture;
}

// The stored block of a card's picture, its colour table holding the colours items are drawn in.
std::vector<uint8_t> CardBlock(const SampleCard &card) {
    std::vector<uint8_t> block = StackBuilder::BackgroundBlock(CardPicture(card));
    constexpr size_t kFirstEntry = kBackgroundHeaderSize + kColorTableHeaderSize;
    for (size_t i = 0; i < std::size(kTableColors); i++) {
        uint8_t *entry = block.data() + kFirstEntry + i * kColorEntrySize;
        const Rgb &c = kTableColors[i];
        const uint8_t channels[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; k++) entry[2 + 2 * k] = entry[3 + 2 * k] = channels[k];
    }
    return block;
}

BuilderButton Button(const char *name, BuilderRect rect, uint16_t style, uint16_t target, uint16_t transition,
                     uint16_t fill = kWhite) {
    BuilderButton b;
    b.name = name;
    b.rect = rect;
    b.style = style;
    b.targetCard = target;
    b.transition = transition;
    b.actionFlags = 0x0020; // go to a card
    b.buttonFlags = kShowName;
    b.textColor = kBlack;
    b.fillColor = fill;
    return b;
}

// Back, Previous and Next along the bottom of a card; Next is yellow so it is easy to find.
void AddBottomRow(StackBuilder &stack, uint16_t card) {
    stack.AddButton(card, Button("Back", {20, 290, 120, 322}, 0, kBackCard, 3));
    stack.AddButton(card, Button("Previous", {140, 290, 240, 322}, 2, kPreviousCard, 2));
    stack.AddButton(card, Button("Next", {392, 290, 492, 322}, 1, kNextCard, 1, kYellow));
}

// Text objects: the style word's bits, and one style run of a text's run list as the stack stores it (20
// bytes, big-endian: position, line height, ascent, font number, face, 0, size in pixels, then red, green
// and blue each in the first byte of a u16).
constexpr uint16_t kTextScrollBar = 0x01, kTextReadOnly = 0x02, kTextBorder = 0x08;
constexpr uint8_t kFaceBold = 1, kFaceUnderline = 4;
constexpr size_t kStyleRunBytes = 20;
struct TextStyle {
    uint32_t position;
    uint8_t face;
    uint16_t size;
    Rgb color;
};

std::vector<uint8_t> StyleRuns(const std::vector<TextStyle> &styles) {
    std::vector<uint8_t> list(2 + styles.size() * kStyleRunBytes, 0);
    WriteBE16(list.data(), uint16_t(styles.size()));
    for (size_t i = 0; i < styles.size(); i++) {
        uint8_t *run = list.data() + 2 + i * kStyleRunBytes;
        const TextStyle &t = styles[i];
        WriteBE32(run, t.position);
        WriteBE16(run + 4, uint16_t(t.size + t.size / 4)); // line height and ascent, as the font gives them
        WriteBE16(run + 6, t.size);
        run[10] = t.face;
        WriteBE16(run + 12, t.size);
        run[14] = t.color.r, run[16] = t.color.g, run[18] = t.color.b;
    }
    return list;
}

// The story: a large bold title, body text with a red phrase, a paragraph opening with a blue underlined link
// phrase, then enough paragraphs to scroll through, the last of them green. Paragraphs end with a carriage
// return.
const Rgb kStoryBlack{0x00, 0x00, 0x00}, kStoryRed{0xC0, 0x10, 0x10}, kStoryBlue{0x10, 0x30, 0xD0},
    kStoryGreen{0x10, 0x90, 0x20};
constexpr const char *kLinkPhrase = "Button styles";

BuilderText StoryText() {
    BuilderText t;
    t.rect = {20, 60, 300, 280};
    t.name = "Story";
    t.styleFlags = kTextScrollBar | kTextReadOnly | kTextBorder;
    t.color = kWhite;
    std::vector<TextStyle> styles;
    auto add = [&](const std::string &part, uint8_t face, uint16_t size, Rgb color) {
        styles.push_back({uint32_t(t.text.size()), face, size, color});
        t.text += part;
    };
    add("Text objects\r", kFaceBold, 26, kStoryBlack);
    add("A text object keeps its words in styles of their own: ", 0, 16, kStoryBlack);
    add("this phrase is red", kFaceBold, 16, kStoryRed);
    add(", and a phrase can be a link to click:\r", 0, 16, kStoryBlack);
    add(kLinkPhrase, kFaceUnderline, 16, kStoryBlue);
    add(" shows the buttons.\r", 0, 16, kStoryBlack);
    std::string more;
    for (int i = 1; i <= 6; i++)
        more += "Paragraph " + std::to_string(i) +
                " is here to make the story longer than its box, so that "
                "Page Down and the scroll bar have somewhere to go.\r";
    add(more, 0, 16, kStoryBlack);
    add("The end of the story.", kFaceBold, 16, kStoryGreen);
    t.runs = StyleRuns(styles);
    return t;
}

BuilderText NotesText() {
    BuilderText t;
    t.rect = {320, 60, 492, 180};
    t.name = "Notes";
    t.text = "Notes: ";
    t.styleFlags = kTextBorder;
    t.color = kWhite;
    t.runs = StyleRuns({{0, 0, 16, kStoryBlack}});
    return t;
}

// A 'Hlnk' record whose action block goes to a card.
std::vector<uint8_t> LinkRecord(uint16_t id, uint16_t itemId, const std::string &phrase, uint16_t target) {
    BuilderButton go;
    go.actionFlags = 0x0020; // go to a card
    go.targetCard = target;
    go.transition = 1;
    return StackBuilder::LinkRecord(id, itemId, phrase, StackBuilder::ActionBlock(go, id));
}

std::string AbsolutePath(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    char *cwd = getcwd(nullptr, 0);
    std::string absolute = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return absolute;
}

// "Play a sound" plays sample.wav; "Play a movie" plays sample.mov in the card with its controller bar, the
// sound again over it. A stored path that no longer resolves is looked for beside the stack.
void AddMediaButtons(StackBuilder &stack, uint16_t card, const std::string &folder) {
    std::string sound, movie;
    if (!DosPathFromHost(folder + "/sample.wav", sound) || !DosPathFromHost(folder + "/sample.mov", movie))
        return;
    BuilderButton play = Button("Play a sound", {20, 236, 160, 268}, 0, 0, 0, kGreen);
    play.actionFlags = kPlaySoundFileAction;
    BuilderEntry soundEntry{};
    soundEntry.kind = kEntrySoundFile;
    soundEntry.path = sound;
    soundEntry.name = "sample.wav";
    soundEntry.rect.left = 255; // the volume
    play.entries.push_back(soundEntry);
    stack.AddButton(card, play);

    BuilderButton show = Button("Play a movie", {372, 236, 492, 268}, 0, 0, 0, kOrange);
    show.actionFlags = kPlayMovieAction;
    BuilderEntry movieEntry{};
    movieEntry.kind = kEntryMovie;
    movieEntry.path = movie;
    movieEntry.name = "sample.mov";
    movieEntry.rect = {30, 124, 126, 196}; // 96 x 72 beside the buttons, the bar below
    movieEntry.field10 = kMovieShowsController | kMovieHidesWhenDone;
    movieEntry.field14 = 255;
    show.entries.push_back(movieEntry);
    stack.AddButton(card, show);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: qlmakesamplestack out.stk [media folder]\n");
        return 2;
    }
    if (!InitMemRefs() || !InitFileSlots()) return 1;

    StackBuilder stack(kCardWidth, kCardHeight, 32);
    stack.SetHeaderField(kShowCardNumberOffset, 1); // the frame title names the card
    stack.SetHeaderField(kTimersAndLinksOffset, 1); // automatic timers run
    std::vector<uint16_t> ids;
    for (const SampleCard &card : kCards) {
        uint16_t id = stack.AddCard(card.name);
        stack.SetBackgroundBlock(id, CardBlock(card));
        ids.push_back(id);
    }
    uint16_t welcome = ids[0], styles = ids[1], red = ids[2], orange = ids[3], purple = ids[4],
             texts = ids[5];

    stack.AddButton(welcome, Button("Button styles", {156, 120, 356, 160}, 1, styles, 19, kCyan));
    stack.AddButton(welcome, Button("Last card", {156, 180, 356, 212}, 3, texts, 5));
    AddBottomRow(stack, welcome);

    // One button of each style, each to a card of its own through its own transition.
    struct StyleButton {
        const char *name;
        uint16_t style, target, transition, fill;
    } styleButtons[] = {
        {"Rounded", 0, red, 7, kWhite},       {"Default", 1, orange, 10, kWhite},
        {"Rectangle", 2, purple, 14, kCyan},  {"Shadowed", 3, red, 21, kWhite},
        {"Invisible", 4, orange, 13, kWhite}, {"Shaped 5", 5, purple, 15, kWhite},
        {"Shaped 6", 6, welcome, 19, kWhite}, {"Shaped 7", 7, red, 25, kWhite},
    };
    for (int i = 0; i < 8; i++) {
        int16_t left = int16_t(36 + (i % 4) * 114), top = int16_t(80 + (i / 4) * 70);
        const StyleButton &s = styleButtons[i];
        stack.AddButton(styles, Button(s.name, {left, top, int16_t(left + 100), int16_t(top + 40)}, s.style,
                                       s.target, s.transition, s.fill));
    }
    AddBottomRow(stack, styles);

    for (uint16_t card : {red, orange, purple, texts}) {
        stack.AddButton(card, Button("Home", {266, 290, 366, 322}, 3, welcome, 20, kGreen));
        AddBottomRow(stack, card);
    }
    stack.AddButton(red, Button("Blocks", {156, 120, 356, 160}, 0, orange, 7, kOrange));
    // The orange card moves on by itself: an invisible button whose timer fires once after five seconds.
    BuilderButton timer = Button("This card moves on in 5 seconds", {106, 120, 406, 160}, 4, purple, 14);
    timer.timerDelay = 5;
    timer.timerMode = 1;
    stack.AddButton(orange, timer);
    uint16_t story = stack.AddText(texts, StoryText());
    stack.AddText(texts, NotesText());
    stack.AddResource("Hlnk", 1, "", LinkRecord(1, story, kLinkPhrase, styles));
    if (argc == 3) AddMediaButtons(stack, welcome, AbsolutePath(argv[2]));

    std::string host = AbsolutePath(argv[1]);
    int16_t status = stack.Save(host);
    if (status != 0) std::fprintf(stderr, "qlmakesamplestack: could not write %s (%d)\n", argv[1], status);
    DisposeStack();
    DisposeFileSlots();
    DisposeAllMemRefs();
    return status == 0 ? 0 : 1;
}
