// A program module for the loader's tests: tables of calls with a version and size each, some of which the
// loader must refuse.
#include <cstdint>

namespace {

struct Table {
    uint32_t version;
    uint32_t size;
    int (*answer)();
};

int Answer() { return 42; }

const Table kGood = {3, sizeof(Table), Answer};
const Table kOldVersion = {2, sizeof(Table), Answer};
const Table kShort = {3, 8, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) const Table *GoodTable() { return &kGood; }
extern "C" __attribute__((visibility("default"))) const Table *OldVersionTable() { return &kOldVersion; }
extern "C" __attribute__((visibility("default"))) const Table *ShortTable() { return &kShort; }
extern "C" __attribute__((visibility("default"))) const Table *NoTable() { return nullptr; }
