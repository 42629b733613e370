// The tables of records by token: records found by their own token only, after others are taken out of
// the same probe run, across the end of the slots and over growth; tokens deleted or never handed out find
// nothing, through the table itself and through the drawing calls.
#include "platform/graphics/graphics_internal.h"
#include "platform/graphics/graphics_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

using Table = gfx::TokenTable<int, 16>;

// A token whose first slot in a table of 16 slots is 'slot', the n-th of the tokens sharing it.
uintptr_t TokenAt(size_t slot, size_t n) { return uintptr_t((slot + 16 * (n + 1)) << 4); }

void ExpectHolds(const Table &table, const std::map<uintptr_t, int> &live, const char *when) {
    EXPECT_EQ(table.count, live.size()) << when;
    for (auto [token, value] : live) {
        const int *found = table.Find(token);
        ASSERT_NE(found, nullptr) << when << ": token " << std::hex << token;
        EXPECT_EQ(*found, value) << when;
    }
}

TEST(TokenTable, RecordsOfOneRunAreFoundAfterAnyOfThemGoes) {
    // Runs that share first slots and wrap past the last slot: slots 14 and 15 hold four records between
    // them, so the run reaches slots 0 and 1, where a record whose first slot is 0 also lives.
    struct Case {
        const char *what;
        std::vector<std::pair<size_t, size_t>> made; // (first slot, n)
        std::vector<size_t> removed;                 // indices into made, in order
    } cases[] = {
        {"the first of three sharing a slot", {{3, 0}, {3, 1}, {3, 2}}, {0}},
        {"the middle of three", {{3, 0}, {3, 1}, {3, 2}}, {1}},
        {"a run across the end", {{14, 0}, {15, 0}, {14, 1}, {15, 1}, {0, 0}}, {0, 1}},
        {"the record that wrapped", {{14, 0}, {15, 0}, {14, 1}, {15, 1}, {0, 0}}, {2, 4}},
        {"a record at home after a passing one", {{5, 0}, {5, 1}, {6, 0}, {5, 2}}, {0, 2}},
    };
    for (const Case &c : cases) {
        Table table;
        std::map<uintptr_t, int> live;
        std::vector<uintptr_t> tokens;
        for (size_t i = 0; i < c.made.size(); i++) {
            uintptr_t token = TokenAt(c.made[i].first, c.made[i].second);
            tokens.push_back(token);
            table.Insert(token, std::make_unique<int>(int(i)));
            live[token] = int(i);
        }
        ExpectHolds(table, live, c.what);
        for (size_t index : c.removed) {
            std::unique_ptr<int> gone = table.Remove(tokens[index]);
            ASSERT_NE(gone, nullptr) << c.what;
            EXPECT_EQ(*gone, int(index)) << c.what;
            live.erase(tokens[index]);
            EXPECT_EQ(table.Find(tokens[index]), nullptr) << c.what << ": a token taken out is not found";
            EXPECT_EQ(table.Remove(tokens[index]), nullptr) << c.what << ": nor taken out twice";
            ExpectHolds(table, live, c.what);
        }
    }
}

TEST(TokenTable, TokensNeverHandedOutFindNothing) {
    Table table;
    EXPECT_EQ(table.Find(0x10010), nullptr) << "an empty table";
    table.Insert(0x10010, std::make_unique<int>(1));
    for (uintptr_t foreign : {uintptr_t(0), uintptr_t(0x10018), uintptr_t(0x10011),
                              uintptr_t(0x10010 + 16 * 16), uintptr_t(0x10020), ~uintptr_t(0)})
        EXPECT_EQ(table.Find(foreign), nullptr) << std::hex << foreign;
    EXPECT_NE(table.Find(0x10010), nullptr);
}

TEST(TokenTable, AgreesWithAMapOverGrowthAndWraps) {
    // tokens handed out 16 apart, records taken out in a random order while more are made: the table grows
    // and its slots wrap many times over; every live token finds its record, every one gone finds nothing
    Table table;
    std::map<uintptr_t, int> live;
    std::vector<uintptr_t> gone;
    std::mt19937 random(21);
    uintptr_t next = 0x10000;
    for (int step = 0; step < 20000; step++) {
        bool make = live.size() < 8 || (random() % 100) < (live.size() < 600 ? 60u : 40u);
        if (make) {
            next += 16;
            table.Insert(next, std::make_unique<int>(step));
            live[next] = step;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_NE(table.Remove(it->first), nullptr);
            gone.push_back(it->first);
            live.erase(it);
        }
        if (step % 997 == 0) ExpectHolds(table, live, "during");
    }
    ExpectHolds(table, live, "at the end");
    for (uintptr_t token : gone) ASSERT_EQ(table.Find(token), nullptr) << std::hex << token;
}

TEST(TokenTable, DeletedObjectsAndContextsAreNotFoundAgain) {
    // more objects than the first table holds, deleted every other one, then made again: a deleted token
    // never names the object made after it, and a context's token never names an object
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < 700; i++) brushes.push_back(CreateSolidBrush(COLORREF(i)));
    HDC dc = CreateCompatibleDC(nullptr);
    for (size_t i = 0; i < brushes.size(); i += 2) ASSERT_TRUE(DeleteObject(brushes[i]));
    std::vector<HBRUSH> more;
    for (int i = 0; i < 350; i++) more.push_back(CreateSolidBrush(COLORREF(0x10000 + i)));
    for (size_t i = 0; i < brushes.size(); i++) {
        LOGBRUSH log{};
        if (i % 2 == 0) {
            EXPECT_EQ(GetObjectType(brushes[i]), 0u) << i;
            EXPECT_EQ(GetObject(brushes[i], sizeof log, &log), 0) << i;
            EXPECT_FALSE(DeleteObject(brushes[i])) << i;
        } else {
            ASSERT_EQ(GetObject(brushes[i], sizeof log, &log), int(sizeof log)) << i;
            EXPECT_EQ(log.lbColor, COLORREF(i));
        }
    }
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(dc)), DWORD(OBJ_MEMDC));
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(brushes[1]), brushes[3]), nullptr)
        << "an object is no context";
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(dc))) << "a context is no object";
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(dc)), 0u);
    EXPECT_FALSE(DeleteDC(dc));
    for (size_t i = 1; i < brushes.size(); i += 2) EXPECT_TRUE(DeleteObject(brushes[i]));
    for (HBRUSH b : more) EXPECT_TRUE(DeleteObject(b));
}

} // namespace
