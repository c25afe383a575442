// The leak check of the test binaries and fuzz targets.
//
// A test fails, named, when it ends (after its TearDown and its fixture's
// destructor) with more live handles of either zone, or more pointers, than
// it had once its SetUp returned; the fuzz targets that load files make the
// same check at exit.  What lives as long as the process (a table made on
// first use, the root window, a manager's start-up) is made inside a
// MemKeptScope (mgsource/memory.h) under a name, and is no leak when the
// allow-list (allow_list.cpp) names it with the reason it stays.
//
// Counts are taken with every thread's caches taken back.  A thread that is
// still freeing when the test ends could make the count high for a moment,
// so a count that has grown is taken again for a while before the test fails.
#pragma once
#include <cstdint>
#include <string>

struct MemLiveRecord;

namespace qxleak {

// What a test or a run may be charged with: the live counts less what kept
// scopes of allow-listed names made.
struct Snapshot {
  bool started = false;  // the memory manager runs
  uint32_t starts = 0;   // its MemInit calls so far
  int32_t handles[2] = {0, 0};
  int32_t pointers = 0;
  std::string unlisted;  // kept scopes whose names the allow-list lacks
};
Snapshot Take();
// What grew from `before` to `after`, as a sentence; empty when nothing did.
std::string Growth(const Snapshot& before, const Snapshot& after);
// Takes counts again while they show growth from `before`, for at most
// `waitMs` milliseconds; the last growth found, empty when none is left.
std::string SettledGrowth(const Snapshot& before, int waitMs, int* waitedMs);

// Switches the memory manager's kept counts on; false without one.
bool CountKept();

// The check of the fuzz targets that load files, called as each input
// begins, once the target's start-up is over: the first call takes the
// counts, and at exit they must not have grown; a run that leaks ends with
// status 1 and says what grew.
void CheckAtExit();

// Switches the kept counts on and adds the check to the test framework's
// listeners; the main of every test binary calls it.  QX_LEAK_CHECK=0 in the
// environment leaves the check out.
void InstallListener();

// The allow-list: the reason a kept scope's name stays for the process, or
// null for a name it does not list.
const char* AllowedReason(const char* what);
// What the allow-listed caches hold now (blocks freed into a cache for
// reuse rather than to the zone): added to the counts they are taken from.
void CachesHold(int32_t handles[2], int32_t* pointers);

}  // namespace qxleak
