// QuillLogo language strings: the groups of string resources the language reads at start-up, loaded from
// the program's own module with at most 255 characters each; an empty string counts as missing. Every text
// has an allocation of its own, indexed by string id.
#include "quilllogo/language_strings.h"

#include "platform/resources.h"
#include "quilllogo/collector.h"
#include "quilllogo/hooks.h"
#include "quilllogo/text_routines.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kFirstId = 2782, kLastId = 8258;
constexpr int kMaxText = 255;

enum class Form { Plain, Escaped };

struct StringGroup {
    UINT first;
    int count;
    Form form;
    int maxLength; // characters kept
};

constexpr UINT kPrimitiveNames = 5264;
constexpr UINT kEventNames = 5888;
constexpr UINT kMatchOptions = 8137;

// Every group the language reads, those that nothing uses included: all count toward the load's success.
constexpr StringGroup kGroups[] = {
    {5264, kLogoPrimitiveCount, Form::Plain, kMaxText}, // primitive names
    {5888, kLogoEventCount, Form::Plain, kMaxText},     // event names IDLE .. MOUSEUP
    {5041, 100, Form::Plain, kMaxText},                 // error texts
    {5648, 9, Form::Escaped, kMaxText},                 // message-box texts of stored text
    {5008, 12, Form::Plain, kMaxText},                  // month names
    {5024, 7, Form::Plain, kMaxText},                   // day names
    {5216, 12, Form::Plain, kMaxText},                  // month abbreviations
    {5232, 24, Form::Plain, kMaxText},                  // font names by font number
    {2782, 1, Form::Plain, kMaxText},                   // "expression"
    {2783, 2, Form::Plain, 11},                         // "AM", "PM"
    {2785, 1, Form::Plain, kMaxText},                   // "Windows"
    {2786, 6, Form::Plain, kMaxText},                   // MOVIE .. EVERYTHING
    {2792, 2, Form::Plain, kMaxText},                   // "Card", "Item"
    {8100, 37, Form::Plain, kMaxText},                  // keywords ABOUT .. DESCENDING
    {8137, 4, Form::Plain, kMaxText},                   // UPPERCASE REPLACE DELETE WHITESPACE
    {8145, 1, Form::Plain, 67},                         // "There are %lu free nodes."
    {8147, 3, Form::Plain, kMaxText},                   // quoted BUTTON TEXT GRAPHIC
    {8161, 3, Form::Plain, kMaxText},                   // quoted LEFT MIDDLE RIGHT
    {8155, 1, Form::Plain, kMaxText},                   // "ME"
    {8156, 3, Form::Plain, kMaxText},                   // TRUE FALSE END
    {8164, 3, Form::Plain, kMaxText},                   // "Logo Error: ", "At: ", caption
    {8208, 1, Form::Plain, kMaxText},                   // caption
    {8172, 1, Form::Plain, kMaxText},                   // caption
    {8183, 2, Form::Plain, kMaxText},                   // run box title and prompt
    {8210, 3, Form::Plain, kMaxText},                   // voice kinds
    // Read and kept, used by nothing in the player.
    {5152, 18, Form::Plain, kMaxText},
    {5184, 18, Form::Plain, kMaxText},
    {5664, 40, Form::Plain, kMaxText},
    {5704, 4, Form::Plain, kMaxText},
    {5728, 3, Form::Plain, kMaxText},
    {5744, 5, Form::Plain, kMaxText},
    {5760, 8, Form::Plain, kMaxText},
    {5776, 26, Form::Plain, kMaxText},
    {5802, 26, Form::Plain, kMaxText},
    {5828, 26, Form::Plain, kMaxText},
    {5854, 26, Form::Plain, kMaxText},
    {8224, 2, Form::Plain, kMaxText},
    {8240, 5, Form::Plain, kMaxText},
    {8256, 3, Form::Plain, kMaxText},
    {2794, 1, Form::Plain, kMaxText},
    {8146, 1, Form::Plain, kMaxText},
    {8150, 5, Form::Plain, kMaxText},
    {8159, 2, Form::Plain, kMaxText},
    {8167, 5, Form::Plain, kMaxText},
    {8173, 4, Form::Plain, kMaxText},
    {8177, 1, Form::Escaped, kMaxText},
    {8178, 4, Form::Plain, kMaxText},
    {8182, 1, Form::Escaped, kMaxText},
    {8185, 23, Form::Plain, kMaxText},
    {8209, 1, Form::Plain, kMaxText},
    {8213, 2, Form::Plain, kMaxText},
};

// Each text: a length byte, the characters, a 0.
uint8_t *gTexts[kLastId - kFirstId + 1];
char gOptionLetters[4][2];
bool gLoaded = false;
HINSTANCE gModule = nullptr;

uint8_t *&Slot(UINT id) { return gTexts[id - kFirstId]; }
bool IsKnownId(UINT id) { return id >= kFirstId && id <= kLastId; }

// Escapes in place; returns the new length.
int EscapeChars(uint8_t *chars, int length) {
    int out = 0;
    for (int i = 0; i < length; i++) {
        uint8_t c = chars[i];
        if (c == '\\') {
            if (++i >= length) break; // a backslash at the end ends the text
            c = chars[i];
            if (c == 'r')
                c = '\r';
            else if (c == 'n')
                c = '\n';
        }
        chars[out++] = c;
    }
    return out;
}

// Reads string id into its slot; false when it is missing or cannot be stored.
bool LoadOne(UINT id, int maxLength, Form form) {
    if (gModule == nullptr || !IsKnownId(id)) return false;
    char buffer[kMaxText + 1];
    int length = LoadString(gModule, id, buffer, sizeof buffer);
    std::free(Slot(id));
    Slot(id) = nullptr;
    if (length <= 0) return false;
    if (length > maxLength) length = maxLength;
    auto *text = static_cast<uint8_t *>(std::malloc(size_t(length) + 2));
    if (text == nullptr) return false;
    std::memcpy(text + 1, buffer, size_t(length));
    if (form == Form::Escaped) length = EscapeChars(text + 1, length);
    text[0] = uint8_t(length);
    text[length + 1] = 0;
    Slot(id) = text;
    return true;
}

bool LoadRange(UINT first, int count, int maxLength = kMaxText, Form form = Form::Plain) {
    bool all = true;
    for (int i = 0; i < count; i++)
        if (!LoadOne(first + UINT(i), maxLength, form)) all = false;
    return all;
}

} // namespace

int LoadLogoStrings(HINSTANCE instance) {
    if (gLoaded) return 1;
    if (instance == nullptr) return 0;
    gModule = instance;
    bool all = true;
    for (const StringGroup &group : kGroups)
        if (!LoadRange(group.first, group.count, group.maxLength, group.form)) all = false;
    for (int i = 0; i < 4; i++) {
        gOptionLetters[i][0] = GetLogoString(kMatchOptions + UINT(i))[0];
        gOptionLetters[i][1] = 0;
    }
    gLoaded = all;
    if (GetLogoHooks().buildTokenWordList) GetLogoHooks().buildTokenWordList();
    return all ? 1 : 0;
}

void FreeLogoStrings() {
    gLoaded = false;
    for (uint8_t *&text : gTexts) {
        std::free(text);
        text = nullptr;
    }
    std::memset(gOptionLetters, 0, sizeof gOptionLetters);
    // The token word list refers to the texts just freed: built again over no strings, it names nothing.
    if (GetLogoHooks().buildTokenWordList) GetLogoHooks().buildTokenWordList();
}

bool AreLogoStringsLoaded() { return gLoaded; }

const char *GetLogoString(UINT id) {
    if (!IsKnownId(id) || Slot(id) == nullptr) return "";
    return reinterpret_cast<const char *>(Slot(id) + 1);
}

const uint8_t *GetLogoPString(UINT id) {
    static const uint8_t empty[1] = {0};
    if (!IsKnownId(id) || Slot(id) == nullptr) return empty;
    return Slot(id);
}

const char *GetMatchOptionLetter(int index) { return index >= 0 && index < 4 ? gOptionLetters[index] : ""; }

bool LoadPrimitiveNames() { return LoadRange(kPrimitiveNames, kLogoPrimitiveCount); }

bool LoadEventNames() { return LoadRange(kEventNames, kLogoEventCount); }

bool LoadStringArray(UINT firstId, char **array, int n) {
    bool all = true;
    for (int i = 0; i < n; i++) {
        array[i] = nullptr;
        char buffer[kMaxText + 1];
        int length = gModule ? LoadString(gModule, firstId + UINT(i), buffer, sizeof buffer) : 0;
        if (length > 0) {
            array[i] = static_cast<char *>(std::malloc(size_t(length) + 1));
            if (array[i] != nullptr) std::memcpy(array[i], buffer, size_t(length) + 1);
        }
        if (array[i] == nullptr) all = false;
    }
    return all;
}

void EscapeCStrings(char **array, int n) {
    for (int i = 0; i < n; i++) {
        if (array[i] == nullptr) continue;
        auto *chars = reinterpret_cast<uint8_t *>(array[i]);
        int length = EscapeChars(chars, int(std::strlen(array[i])));
        chars[length] = 0;
    }
}

void EscapePStrings(uint8_t **array, int n) {
    for (int i = 0; i < n; i++)
        if (array[i] != nullptr) array[i][0] = uint8_t(EscapeChars(array[i] + 1, array[i][0]));
}

const char *GetPrimitiveNameText(int row) {
    if (row < 0 || row >= kLogoPrimitiveCount) return nullptr;
    uint8_t *text = Slot(kPrimitiveNames + UINT(row));
    return text ? reinterpret_cast<const char *>(text + 1) : nullptr;
}

const char *GetEventNameText(int index) {
    if (index < 0 || index >= kLogoEventCount) return nullptr;
    uint8_t *text = Slot(kEventNames + UINT(index));
    return text ? reinterpret_cast<const char *>(text + 1) : nullptr;
}
