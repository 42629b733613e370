// Stack open and save speed: stacks of 10, 100, 1,000 and 5,000 cards, each card with a 640 x 480 8-bit
// background, a button showing an icon resource, a button playing a sound resource and a text, opened with
// ReadStack and saved with SaveStack (unused resources purged, as a save does; every one is in use here),
// beside reading and writing the same number of bytes with plain file calls in 64 KB pieces in the same
// run, a round of each in turn. Then lookups in a store of 5,000 sounds among 5,000 icons (by index, by id
// for the index, by name, by data, the count of a type) and the link under clicks in a text of 5,000 links,
// each beside the same lookups in standard containers or the same matcher walking records in a vector.
// Each figure is the best of several rounds. Prints rows of the bench table; --tiny builds one small stack
// and a small store and runs each once.
#include "bench/bench_table.h"
#include "core/files.h"
#include "core/memref.h"
#include "platform/files/files.h"
#include "shell/text_links.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "tests/support/stack_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
int kWidth = 640, kHeight = 480, kRounds = 5;
uint32_t kStoredSounds = 5000, kLookupPasses = 10, kLinks = 5000, kClicks = 200;

// A card picture: bands, panels and a dithered strip, so it compresses as card art does.
BuilderPicture CardPicture() {
    BuilderPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.colors = 256;
    p.pixels.resize(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint8_t c = uint8_t(y / 12 * 5);
            if (x > 40 && x < 300 && y > 60 && y < 400) c = 0xFF;
            if (x >= 300 && x < 310) c = ((x + y) & 1) ? 0 : 0xF5;
            if ((x * 7 + y * 13) % 97 == 0) c = uint8_t(x ^ y);
            p.pixels[size_t(y) * kWidth + x] = c;
        }
    return p;
}

// The best seconds of several rounds of each of two runs, taken in turn, so both meet the same state of the
// machine (a save leaves the disk busy for a while after it returns): false when a round failed.
bool BestSecondsInTurn(const std::function<bool()> &first, const std::function<bool()> &second,
                       double *best) {
    best[0] = best[1] = 1e9;
    for (int i = 0; i < kRounds; i++)
        for (int which = 0; which < 2; which++) {
            auto start = std::chrono::steady_clock::now();
            if (!(which == 0 ? first : second)()) return false;
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[which] = std::min(best[which], took.count());
        }
    return true;
}

bool RawWrite(const std::string &path, const std::vector<uint8_t> &bytes) {
    HFILE file = _lcreat(path.c_str(), 0);
    if (file == HFILE_ERROR) return false;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok; at += 65536) {
        int32_t n = int32_t(std::min<size_t>(65536, bytes.size() - at));
        ok = FileWrite(file, &n, bytes.data() + at) == kFileOk;
    }
    FileClose(file);
    return ok;
}

bool RawRead(const std::string &path, std::vector<uint8_t> &bytes) {
    HFILE file = _lopen(path.c_str(), OF_READ);
    if (file == HFILE_ERROR) return false;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok; at += 65536) {
        int32_t n = int32_t(std::min<size_t>(65536, bytes.size() - at));
        ok = FileRead(file, &n, bytes.data() + at) == kFileOk;
    }
    FileClose(file);
    return ok;
}

// The largest stack's save is held to a ratio of plain writes; the smaller ones, where the two flushes of a
// save take most of the time, are shown beside them, and the save's time per card at 5,000 cards is held to
// its time per card at 1,000, so the save stays linear in the stack's size.
constexpr int kTargetCards = 5000, kLinearFrom = 1000;

// Builds, opens and saves a stack of that many cards and prints its rows; false when a step failed. *save
// gets the save's best time.
bool MeasureStack(int cards, const std::string &stackPath, const std::string &rawPath, double *saveSeconds) {
    std::vector<uint8_t> block = StackBuilder::BackgroundBlock(CardPicture());
    std::vector<uint8_t> icon(32 * 32 + 16, 0x3C), sound(4096, 0x80);
    StackBuilder builder(int16_t(kWidth), int16_t(kHeight), 8);
    uint16_t nextId = 1000;
    for (int i = 0; i < cards; i++) {
        uint16_t card = builder.AddCard();
        builder.SetBackgroundBlock(card, block);
        BuilderButton shown; // shows its icon
        shown.name = "Go";
        shown.buttonFlags = 0x10;
        shown.icon = builder.AddResource("Icon", nextId++, "icon", icon);
        builder.AddButton(card, shown);
        BuilderButton heard; // plays its sound
        heard.rect = BuilderRect{130, 10, 230, 40};
        heard.name = "Hear";
        heard.actionFlags = 0x04;
        BuilderEntry play;
        play.kind = kEntrySoundResource;
        play.field10 = builder.AddResource("Snd ", nextId++, "sound", sound);
        heard.entries.push_back(play);
        builder.AddButton(card, heard);
        builder.AddText(card, BuilderRect{10, 60, 300, 200}, "Notes",
                        "A line of text on card " + std::to_string(i));
    }
    if (builder.Save(stackPath) != 0) {
        std::fprintf(stderr, "the stack could not be saved\n");
        return false;
    }
    if (GetResFileCount(GetStackResFile()) != uint32_t(2 * cards)) { // the purge found them all in use
        std::fprintf(stderr, "the save dropped resources the cards use\n");
        return false;
    }
    std::vector<uint8_t> bytes = ReadFileBytes(HostPathFromDos(stackPath.c_str()));
    SetSlotPath(kStackSlot, stackPath.c_str());

    double opens[2], saves[2];
    bool ok = BestSecondsInTurn([cards] { return ReadStack() == 0 && CountCards() == cards; },
                                [&] { return RawRead(stackPath, bytes); }, opens) &&
              BestSecondsInTurn(
                  [] {
                      SetStackChanged(true);
                      return SaveStack(kStackSlot) == 0;
                  },
                  [&] { return RawWrite(rawPath, bytes); }, saves);
    if (!ok) {
        std::fprintf(stderr, "a round failed at %d cards\n", cards);
        return false;
    }
    double open = opens[0], rawRead = opens[1], save = saves[0], rawWrite = saves[1];
    char name[80];
    std::snprintf(name, sizeof name, "open, %d cards (%.1f MB)", cards, double(bytes.size()) / 1e6);
    PrintTableRow(name, open * 1e3, "plain file reads", rawRead * 1e3, 3);
    std::snprintf(name, sizeof name, "save, %d cards", cards);
    PrintTableRow(name, save * 1e3, "plain file writes", rawWrite * 1e3, cards == kTargetCards ? 3 : 0);
    *saveSeconds = save;
    ResetStackModel();
    DeleteFile(stackPath.c_str());
    DeleteFile(rawPath.c_str());
    return true;
}

// ---- lookups in a large store

std::string FoldedText(const uint8_t *name) {
    std::string folded(reinterpret_cast<const char *>(name + 1), name[0]);
    for (char &c : folded) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c; // as EqualPString folds
    return folded;
}

std::vector<uint8_t> PName(const std::string &text) {
    std::vector<uint8_t> p(text.size() + 1, uint8_t(text.size()));
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

// A store of kStoredSounds 'Snd ' resources among as many 'Icon' ones, one sound in ten removed, and each
// lookup done by the store and by standard containers holding the same live sounds: false when a round
// disagreed.
bool MeasureLookups() {
    const uint32_t kSnd = FourCC("Snd "), kIcon = FourCC("Icon");
    uint32_t store = NewScratchResFile();
    if (!store) return false;
    SetStackResFile(store);
    std::vector<uint16_t> ids;               // live sounds in store order
    std::vector<MemRef> datas;               // their data
    std::vector<std::vector<uint8_t>> names; // their names, as PStrings
    bool ok = true;
    for (uint32_t i = 0; i < kStoredSounds && ok; i++) {
        uint16_t icon = uint16_t(1000 + i), sound = uint16_t(20000 + i);
        std::vector<uint8_t> iconName = PName("icon " + std::to_string(i));
        std::vector<uint8_t> soundName = PName("Sound " + std::to_string(i));
        MemRef data = NewMemRef(4);
        ok = AddStackResource(NewMemRef(4), 0, kIcon, &icon, iconName.data()) == 0 &&
             AddStackResource(data, 0, kSnd, &sound, soundName.data()) == 0;
        if (i % 10 == 3) {
            RemoveStackResource(kSnd, sound);
        } else {
            ids.push_back(sound);
            datas.push_back(data);
            names.push_back(soundName);
        }
    }
    std::unordered_map<std::string, uint16_t> byName;
    std::unordered_map<MemRef, uint32_t> byData;
    std::unordered_map<uint32_t, uint32_t> counts{{kSnd, uint32_t(ids.size())}, {kIcon, kStoredSounds}};
    std::unordered_map<uint32_t, uint32_t> indexOf; // (type, id) to the index among the type
    std::unordered_map<uint32_t, std::vector<uint32_t>> byType;
    for (uint32_t i = 0; i < ids.size(); i++) {
        byName.emplace(FoldedText(names[i].data()), ids[i]);
        byData.emplace(datas[i], i);
        indexOf.emplace(uint32_t(ids[i]), i + 1);
        byType[kSnd].push_back(i);
    }
    // Names, data and ids are asked in a shuffled order, as a stack asks for them.
    std::vector<uint32_t> order(ids.size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    uint32_t live = uint32_t(ids.size());
    // A plain program of this system holds its records in blocks too: each baseline lookup locks one, where
    // the store locks its record, its table and its index.
    MemRef record = NewMemRef(64);
    auto Held = [record] {
        MemRefLock lock(record);
        return lock.bytes() != nullptr;
    };
    auto passes = [](const std::function<bool()> &pass) {
        for (uint32_t k = 0; k < kLookupPasses; k++)
            if (!pass()) return false;
        return true;
    };
    struct Row {
        const char *figure, *baseline;
        std::function<bool()> store, plain;
    } rows[] = {
        {"sounds by index (data and id)", "unordered_map + vector, a lock",
         [&] {
             bool same = true;
             for (uint32_t i = 1; i <= live; i++)
                 same = same && GetIndStackResource(kSnd, uint16_t(i)) == datas[i - 1] &&
                        GetIndStackResourceId(kSnd, uint16_t(i)) == ids[i - 1];
             return same;
         },
         [&] { // the type's list found and the data's size looked at, as a lookup with data does
             bool same = true;
             for (uint32_t i = 1; i <= live; i++) {
                 MemRef data = datas[byType.find(kSnd)->second[i - 1]];
                 same = same && Held() && GetMemRefSize(data) != 0 && Held() &&
                        ids[byType.find(kSnd)->second[i - 1]] == ids[i - 1];
             }
             return same;
         }},
        {"index of a sound's id", "unordered_map find, a lock",
         [&] {
             bool same = true;
             MemRef current = FindResFileRecord(store);
             for (uint32_t i : order) same = same && GetResourceIndex(current, kSnd, ids[i]) == i + 1;
             return same;
         },
         [&] {
             bool same = true;
             for (uint32_t i : order) same = same && Held() && indexOf.find(ids[i])->second == i + 1;
             return same;
         }},
        {"sounds by name", "unordered_map, folded, a lock",
         [&] {
             bool same = true;
             for (uint32_t i : order) same = same && GetNamedStackResourceId(kSnd, names[i].data()) == ids[i];
             return same;
         },
         [&] {
             bool same = true;
             for (uint32_t i : order)
                 same = same && Held() && byName.find(FoldedText(names[i].data()))->second == ids[i];
             return same;
         }},
        {"sounds by data", "unordered_map find, a lock",
         [&] {
             bool same = true;
             for (uint32_t i : order) {
                 uint16_t id = 0;
                 same = same && GetStackResourceInfo(datas[i], nullptr, &id, nullptr, nullptr) == 0 &&
                        id == ids[i];
             }
             return same;
         },
         [&] {
             bool same = true;
             for (uint32_t i : order) same = same && Held() && ids[byData.find(datas[i])->second] == ids[i];
             return same;
         }},
        {"count of a type", "unordered_map find, a lock",
         [&] {
             bool same = true;
             for (uint32_t i = 0; i < live; i++) same = same && CountStackResources(kSnd) == live;
             return same;
         },
         [&] {
             bool same = true;
             for (uint32_t i = 0; i < live; i++) same = same && Held() && counts.find(kSnd)->second == live;
             return same;
         }},
    };
    for (Row &row : rows) {
        double best[2];
        if (!ok ||
            !BestSecondsInTurn([&] { return passes(row.store); }, [&] { return passes(row.plain); }, best)) {
            std::fprintf(stderr, "a lookup round failed: %s\n", row.figure);
            ok = false;
            break;
        }
        char name[80];
        std::snprintf(name, sizeof name, "%s, %u x %u", row.figure, kLookupPasses, live);
        PrintTableRow(name, best[0] * 1e3, row.baseline, best[1] * 1e3, 3);
    }
    DisposeMemRef(record);
    CloseResFile(store);
    return ok;
}

// A text of kLinks phrases, each a link for every text object (one in three for another object), clicked at
// kClicks places; the baseline walks the same records (blocks, as the store holds them) from a vector with
// the same matcher.
bool MeasureLinks() {
    uint32_t store = NewScratchResFile();
    if (!store) return false;
    SetStackResFile(store);
    std::vector<MemRef> records;
    std::string text;
    std::vector<int32_t> starts;
    bool ok = true;
    for (uint32_t i = 0; i < kLinks && ok; i++) {
        std::string phrase = "Place" + std::to_string(i);
        std::vector<uint8_t> r(kLinkHeadSize + phrase.size() + 4, 0);
        WriteHost16(r.data(), uint16_t(100 + i));
        WriteHost16(r.data() + 2, i % 3 == 0 ? 9 : 0);
        WriteHost16(r.data() + 6, uint16_t(phrase.size()));
        WriteHost16(r.data() + 8, 1);
        std::memcpy(r.data() + kLinkHeadSize, phrase.data(), phrase.size());
        MemRef data = NewMemRef(uint32_t(r.size()));
        std::memcpy(LockMemRef(data), r.data(), r.size());
        UnlockMemRef(data);
        uint16_t id = uint16_t(100 + i);
        ok = AddStackResource(data, 0, FourCC("Hlnk"), &id, nullptr) == 0;
        records.push_back(data);
        starts.push_back(int32_t(text.size()));
        text += phrase + " and ";
    }
    std::vector<int32_t> clicks;
    std::mt19937 random(3);
    for (uint32_t k = 0; k < kClicks; k++) { // on links for every object
        uint32_t i = uint32_t(random() % starts.size());
        clicks.push_back(starts[i - i % 3 + 1 < starts.size() ? i - i % 3 + 1 : 1] + 2);
    }
    auto plainFind = [&](int32_t p, int32_t *start, int32_t *end) -> uint16_t {
        uint16_t general = 0;
        int32_t gs = 0, ge = 0;
        for (MemRef ref : records) {
            MemRefLock lock(ref);
            const uint8_t *r = lock.bytes();
            uint32_t size = GetMemRefSize(ref);
            uint16_t item = ReadHost16(r + 2);
            if (item == 4) {
                uint16_t found = MatchLinkRecord(r, size, 4, true, text, p, p, start, end);
                if (found) return found;
            } else if (item == 0 && !general) {
                general = MatchLinkRecord(r, size, 0, true, text, p, p, &gs, &ge);
            }
        }
        *start = gs, *end = ge;
        return general;
    };
    double best[2];
    ok = ok && BestSecondsInTurn(
                   [&] {
                       bool found = true;
                       for (int32_t p : clicks) {
                           int32_t start = 0, end = 0;
                           found = found && FindLinkInText(true, 4, text, p, p, &start, &end) != 0;
                       }
                       return found;
                   },
                   [&] {
                       bool found = true;
                       for (int32_t p : clicks) {
                           int32_t start = 0, end = 0;
                           found = found && plainFind(p, &start, &end) != 0;
                       }
                       return found;
                   },
                   best);
    if (ok) {
        char name[80];
        std::snprintf(name, sizeof name, "link under %u clicks, %u links", kClicks, kLinks);
        PrintTableRow(name, best[0] * 1e3, "same matcher, records in a vector", best[1] * 1e3, 3);
    } else {
        std::fprintf(stderr, "a link round failed\n");
    }
    CloseResFile(store);
    return ok;
}
} // namespace

int main(int argc, char **argv) {
    bool tiny = IsTinyBenchRun(argc, argv);
    if (tiny)
        kWidth = 64, kHeight = 48, kRounds = 1, kStoredSounds = 50, kLookupPasses = 1, kLinks = 30,
        kClicks = 5;
    if (InitMemRefs() != 1 || InitFileSlots() != 1) return 1;
    char folderPattern[] = "/tmp/qlstackbenchXXXXXX";
    if (!mkdtemp(folderPattern)) return 1;
    std::string folder, stackPath, rawPath;
    DosPathFromHost(folderPattern, folder);
    stackPath = folder + "\\bench.stk";
    rawPath = folder + "\\raw.bin";
    bool ok = true;
    std::vector<int> sizes = tiny ? std::vector<int>{3} : std::vector<int>{10, 100, 1000, 5000};
    for (int i = 1; i < argc; i++)
        if (std::atoi(argv[i]) > 0) sizes = {std::atoi(argv[i])}; // one size named on the command line
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--lookups") == 0) sizes.clear(); // only the store's lookups and links
    double perCard[2] = {0, 0};                                    // at kLinearFrom and kTargetCards cards
    for (int cards : sizes) {
        double save = 0;
        if (ok) ok = MeasureStack(cards, stackPath, rawPath, &save);
        if (cards == kLinearFrom) perCard[0] = save / cards;
        if (cards == kTargetCards) perCard[1] = save / cards;
    }
    if (ok && perCard[0] > 0 && perCard[1] > 0)
        PrintTableRow("save per 1,000 cards, at 5,000 cards", perCard[1] * 1e6, "per 1,000 cards, at 1,000",
                      perCard[0] * 1e6, 1.5);
    ok = ok && MeasureLookups() && MeasureLinks();
    std::string host = folderPattern;
    std::remove(host.c_str());
    DisposeFileSlots();
    DisposeAllMemRefs();
    return ok ? 0 : 1;
}
