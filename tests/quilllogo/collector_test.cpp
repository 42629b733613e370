// The QuillLogo collector: what each root keeps, what is swept, protection that nests, shared and deeply
// nested structure, RECYCLE and NODES.
#include "logo_fixture.h"

#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"

#include <chrono>
#include <set>
#include <vector>

namespace {

// Every pool cell reachable from v, counted independently of the collector.
void CountCells(LogoRef v, std::set<LogoRef> &cells) {
    std::vector<LogoRef> work{v};
    while (!work.empty()) {
        LogoRef cell = work.back();
        work.pop_back();
        while (cell != kNoValue && cell < kFirstFixedCell && cells.insert(cell).second) {
            uint8_t kind = NodeKind(cell);
            if (kind == kNodeList) {
                work.push_back(NodeValue(cell));
                cell = NodeLink(cell);
            } else if (kind == kNodeWord) {
                cell = NodeLink(cell);
            } else {
                break;
            }
        }
    }
}

std::set<LogoRef> ReachableFromRoots() {
    std::set<LogoRef> cells;
    const LogoRoots &r = GetLogoRoots();
    const auto *first = reinterpret_cast<const LogoRef *>(&r);
    for (size_t i = 0; i < sizeof r / sizeof(LogoRef); i++) CountCells(first[i], cells);
    return cells;
}

uint32_t PoolSize() { return uint32_t(CountNodeBlocks()) * kNodesPerBlock; }

} // namespace

using Collector = LogoTest;

TEST_F(Collector, EachRootKeepsWhatItHoldsAndTheRestIsSwept) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef *slots[] = {
        &roots.inputLine,          &roots.procedures[3], &roots.buriedProcedures[6], &roots.variables[0],
        &roots.buriedVariables[2], &roots.propertyLists, &roots.buriedPropertyLists, &roots.frameChain,
        &roots.catchChain,         &roots.runList,       &roots.errorLine,           &roots.eventNames[10]};
    for (LogoRef *slot : slots) Root(*slot, ListOf({Word("kept words"), ListOf({Int(7), Float(0.5)})}));
    LogoRef garbage = Release(ListOf({Word("garbage words"), Int(1)}));
    std::set<LogoRef> garbageCells;
    CountCells(garbage, garbageCells);

    ASSERT_TRUE(CollectNodes());
    for (LogoRef *slot : slots) {
        EXPECT_EQ(Text(NodeValue(*slot)), "kept words");
        LogoRef inner = NodeValue(NodeLink(*slot));
        EXPECT_EQ(NodeInt(NodeValue(inner)), 7);
        EXPECT_EQ(NodeFloat(NodeValue(NodeLink(inner))), 0.5);
    }
    for (LogoRef cell : garbageCells) EXPECT_EQ(NodeAt(cell)->flags, 0) << cell;
    // The names of the primitives and the truth words are roots of their own.
    EXPECT_EQ(Text(GetPrimitiveNameWord(kRowFORWARD)), "FORWARD");
    EXPECT_EQ(Text(TrueWord()), "TRUE");
}

TEST_F(Collector, FreeCellsArePoolLessReachableLessProtected) {
    LogoRoots &roots = GetLogoRoots();
    Root(roots.variables[1], ListOf({Word("a"), Word("shared"), Word("shared tail")}));
    LogoRef sharedTail = NodeLink(roots.variables[1]);
    Root(roots.variables[2], MakeListNode(Word("head"), sharedTail)); // a second list on the same tail
    LogoRef held = Release(ListOf({Int(1), Int(2), Int(3)}));
    ProtectNode(held);
    LogoRef fresh = Word("still being built"); // its cells carry the protect bit
    for (int i = 0; i < 50; i++) Release(ListOf({Word("garbage"), Int(i)}));

    ASSERT_TRUE(CollectNodes());
    std::set<LogoRef> live = ReachableFromRoots();
    CountCells(held, live);
    CountCells(fresh, live);
    EXPECT_EQ(CountFreeNodes(), PoolSize() - live.size());

    // Nothing more to reclaim: a second collection keeps every cell where it is.
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), PoolSize() - live.size());
    EXPECT_EQ(Text(fresh), "still being built");
    UnprotectNode(held);
    UnprotectNode(fresh);
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), PoolSize() - ReachableFromRoots().size());
}

TEST_F(Collector, ProtectionNests) {
    LogoRef v = Release(ListOf({Word("outer holder"), Int(5)}));
    ProtectNode(v); // outer holder
    ProtectNode(v); // inner holder
    UnprotectNode(v);
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(Text(NodeValue(v)), "outer holder");
    EXPECT_TRUE(IsNodeProtected(v));
    UnprotectNode(v);
    EXPECT_FALSE(IsNodeProtected(v));
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(NodeAt(v)->flags, 0);

    // Releasing by depth gives up everything protected since, and nothing before.
    LogoRef before = Release(ListOf({Word("before")}));
    ProtectNode(before);
    size_t depth = GetProtectDepth();
    LogoRef a = ListOf({Word("a")}), b = ListOf({Word("b")}); // fresh and protected
    ProtectNode(a);
    ProtectNode(b);
    ReleaseProtectionsTo(depth);
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(Text(NodeValue(before)), "before");
    EXPECT_EQ(NodeAt(a)->flags, 0);
    EXPECT_EQ(NodeAt(b)->flags, 0);
    UnprotectNode(before);
}

TEST_F(Collector, AFreshCellKeepsWhatItHolds) {
    LogoRef cell = NewNode();
    NodeAt(cell)->flags |= kNodeList;
    LogoRef element = Release(Word("element of a cell under construction"));
    SetNodeValue(cell, element);
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(Text(element), "element of a cell under construction");
    UnprotectNode(cell);
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(NodeAt(element)->flags, 0);
}

TEST_F(Collector, SharedStructureCollectsInLinearTime) {
    // MAKE "X LIST :X :X, forty times: 2^40 paths through 81 cells.
    LogoRef &x = GetLogoRoots().variables[0];
    Root(x, Word("x"));
    for (int i = 0; i < 40; i++) Root(x, ListOf({x, x}));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CollectNodes());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::set<LogoRef> cells;
    CountCells(x, cells);
    EXPECT_EQ(cells.size(), 81u);
    for (LogoRef cell : cells) EXPECT_NE(NodeAt(cell)->flags, 0);
    EXPECT_EQ(CountFreeNodes(), PoolSize() - ReachableFromRoots().size());
}

TEST_F(Collector, AMillionDeepListNeitherOverflowsNorHangs) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef deep = EmptyListCell;
    for (int i = 0; i < 1000000; i++) {
        deep = MakeListNode(deep, kNoValue);
        ASSERT_NE(deep, kNoValue);
        Root(roots.inputLine, deep);
    }
    // And one that nests through its elements and its tails alike.
    for (int i = 0; i < 1000; i++) Root(roots.runList, MakeListNode(roots.runList, ListOf({Int(i)})));
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), PoolSize() - ReachableFromRoots().size());

    ProtectNode(deep);
    UnprotectNode(deep);
    char *text = ValueToCString(deep); // nested lists flatten to nothing
    EXPECT_STREQ(text, "");
    FreeLogoText(text);
    EXPECT_EQ(std::string(ValueToText(deep)).substr(0, 4), "[[[[");

    roots.inputLine = kNoValue;
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), PoolSize() - ReachableFromRoots().size());
}

TEST_F(Collector, RecycleAndNodes) {
    for (int i = 0; i < 30; i++) Release(Word("garbage"));
    uint32_t before = CountFreeNodes();
    PrimRecycle(nullptr);
    uint32_t after = CountFreeNodes();
    EXPECT_GE(after, before + 30);
    EXPECT_EQ(PoolSize(), after + ReachableFromRoots().size());
    PrimNodes(nullptr);
    EXPECT_EQ(Printed(), "There are " + std::to_string(after) + " free nodes.\n");
    // NODES counts the free list only: cells handed out leave it.
    Word("x");
    Printed().clear();
    PrimNodes(nullptr);
    EXPECT_EQ(Printed(), "There are " + std::to_string(after - 1) + " free nodes.\n");
    EXPECT_EQ(GetPrimitiveHandler(kRowRECYCLE), &PrimRecycle);
    EXPECT_EQ(GetPrimitiveHandler(kRowNODES), &PrimNodes);
}

// Cells handed out one by one from a pool whose free cells lie apart, held by their protect bit or only by
// the protect stack, some given up on the way: collections, the one a new cell asks for and RECYCLE's, keep
// exactly the held ones, and the free cells handed out after never include a live cell.
TEST_F(Collector, ProtectedCellsSurviveWhereverTheyWereHandedOut) {
    // Every other cell of a stretch over many blocks is kept by a root, so the free list becomes runs of one
    // cell and no cell handed out lies beside the one before it.
    LogoRoots &roots = GetLogoRoots();
    std::vector<LogoRef> stretch;
    for (int i = 0; i < 20000; i++) stretch.push_back(Int(i));
    for (size_t i = 0; i < stretch.size(); i++) {
        if (i % 2 == 0)
            Root(roots.inputLine, MakeListNode(stretch[i], roots.inputLine));
        else
            Release(stretch[i]);
    }
    ASSERT_TRUE(CollectNodes());
    ASSERT_GT(CountNodeBlocks(), 20);
    SetNodeBlockLimit(CountNodeBlocks());

    std::vector<LogoRef> held, stacked, given;
    for (int i = 0; i < 9000; i++) {
        LogoRef v = Int(100000 + i);
        ASSERT_EQ(NodeAt(v)->flags & kNodeProtected, kNodeProtected);
        if (i % 3 == 0) {
            given.push_back(Release(v));
        } else if (i % 3 == 1) {
            Release(v);
            ProtectNode(v); // held by the protect stack alone
            stacked.push_back(v);
        } else {
            held.push_back(v); // the protect bit of a fresh cell
        }
    }
    ASSERT_EQ(GetProtectDepth(), stacked.size());
    auto expectHeldValues = [&](const char *when) {
        for (const std::vector<LogoRef> *cells : {&held, &stacked})
            for (LogoRef v : *cells) {
                ASSERT_TRUE(IsIntNode(v)) << when;
                int32_t value = NodeInt(v);
                ASSERT_TRUE(value >= 100000 && value < 109000 && (value - 100000) % 3 != 0) << when;
            }
    };
    std::set<LogoRef> live = ReachableFromRoots();
    live.insert(held.begin(), held.end());
    live.insert(stacked.begin(), stacked.end());

    // Cells given up until a new cell finds the free list empty and asks for a collection.
    uint32_t collections = CountCollections();
    while (CountCollections() == collections) Release(Int(-1));
    expectHeldValues("after the collection for new cells");
    EXPECT_EQ(CountFreeNodes() + 1, PoolSize() - live.size()); // the cell that asked was handed out

    // Every free cell handed out: none of them is a live one, and the held values stay.
    std::vector<LogoRef> taken;
    for (uint32_t n = CountFreeNodes(); n > 0; n--) taken.push_back(Release(Int(-2)));
    EXPECT_EQ(CountFreeNodes(), 0u);
    for (LogoRef cell : taken) ASSERT_EQ(live.count(cell), 0u) << cell;
    EXPECT_EQ(std::set<LogoRef>(taken.begin(), taken.end()).size(), taken.size());
    expectHeldValues("after the free cells were handed out");

    // RECYCLE frees every cell but the live ones, each with flags 0.
    PrimRecycle(nullptr);
    EXPECT_EQ(CountFreeNodes(), PoolSize() - live.size());
    for (LogoRef cell : taken) ASSERT_EQ(NodeAt(cell)->flags, 0) << cell;
    for (LogoRef cell : given) ASSERT_TRUE(live.count(cell) == 0 && NodeAt(cell)->flags == 0) << cell;
    expectHeldValues("after RECYCLE");

    for (LogoRef v : held) UnprotectNode(v);
    ReleaseProtectionsTo(0);
    ASSERT_TRUE(CollectNodes());
    EXPECT_EQ(CountFreeNodes(), PoolSize() - ReachableFromRoots().size());
}

// When memory for the record of protected cells fails, the next collection finds them by looking at every
// cell, and the record is whole again after it.
TEST_F(Collector, ProtectedCellsSurviveALostRecord) {
    LogoRef fresh = Word("kept while the record is lost");
    LogoRef given = Release(Word("given up"));
    std::set<LogoRef> live = ReachableFromRoots();
    CountCells(fresh, live);
    for (int round = 0; round < 2; round++) {
        if (round == 0) LoseProtectedCellRecord();
        ASSERT_TRUE(CollectNodes());
        EXPECT_EQ(Text(fresh), "kept while the record is lost") << round;
        EXPECT_EQ(NodeAt(given)->flags, 0) << round;
        EXPECT_EQ(CountFreeNodes(), PoolSize() - live.size()) << round;
    }
}
