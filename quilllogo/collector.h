// QuillLogo collector: mark and sweep over the node pool, run when the free list is empty and by RECYCLE.
// Everything reachable from a root survives: the root groups below, every value on the protect stack, and
// every cell that still carries the protect bit of a fresh cell together with what it holds. Marking is
// iterative with one visited mark per collection, so shared structure is walked once and nesting of any
// depth costs heap, never native stack.
//
// Protection. ProtectNode pushes a value on the protect stack; UnprotectNode removes the topmost entry of
// that value, whoever pushed it, and gives up the protect bits of the fresh cells it holds. Holders nest: a
// value stays alive while any entry of it remains, so releasing an inner holder never exposes a value an
// outer holder still protects. Code that unprotects values it did not protect itself (the inputs of an
// application, say, some of which are a variable's value) takes GetProtectDepth before and releases with
// ReleaseProtectionsTo, which removes exactly the entries pushed since.
#pragma once

#include "quilllogo/nodes.h"

constexpr int kProcedureChains = 7;
constexpr int kLogoEventCount = 11;
constexpr int kLogoPrimitiveCount = 371;

// The root groups, in the order they are walked.
struct LogoRoots {
    LogoRef inputLine;                    // the current line of the read-evaluate loop
    LogoRef procedures[kProcedureChains]; // visible procedures, by HashProcName
    LogoRef buriedProcedures[kProcedureChains];
    LogoRef variables[kProcedureChains]; // visible global variables
    LogoRef buriedVariables[kProcedureChains];
    LogoRef propertyLists, buriedPropertyLists;
    LogoRef frameChain;         // procedure frames with their local bindings
    LogoRef catchChain;         // catch frames
    LogoRef runList, errorLine; // what RUN is running; the line of the primitive applied
    LogoRef trueWord, falseWord, endWord;
    LogoRef primitiveNames[kLogoPrimitiveCount]; // the name word of each primitive row
    LogoRef eventNames[kLogoEventCount];
    LogoRef definitionScopes; // the definitions made in each open scope of nested item scripts
};
LogoRoots &GetLogoRoots();
void ClearLogoRoots();

void ProtectNode(LogoRef v);
void UnprotectNode(LogoRef v);
size_t GetProtectDepth();
bool IsHeldAloneAbove(size_t depth, LogoRef v); // the protect stack holds v and nothing else above depth
void ReleaseProtectionsTo(size_t depth);        // removes the entries above depth, giving up their fresh bits
bool IsNodeProtected(LogoRef v);                // on the protect stack, or a cell with the protect bit

// One collection. False when the walk could not get memory for its work list; nothing is freed then.
bool CollectNodes();
// The collection NewNode runs for cells: the same, but the sweep leaves the dead cells between the ends of
// each free run as they lie (SweepUnmarkedNodes), so freeing costs a run, not a cell.
bool CollectNodesForNewCells();
uint32_t CountCollections(); // since the store was made

// RECYCLE and NODES (no inputs, no output).
LogoRef PrimRecycle(LogoRef *inputs);
LogoRef PrimNodes(LogoRef *inputs);

// For the store: forget the protect stack when the store is freed.
void ResetProtectStack();
