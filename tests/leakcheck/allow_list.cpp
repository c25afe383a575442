// What lives as long as the process, by the name of the kept scope that
// makes it (MemKeptScope, mgsource/memory.h), and why it stays.  The leak
// check charges a test with nothing made inside a scope named here; a scope
// whose name is missing here is charged as a leak and named in the failure.
#include <cstring>

#include "mgsource/extcode.h"
#include "tests/leakcheck/leak_check.h"

// Weak: each binary has the caches of the libraries it links.
extern int32 TCachedFontCount() __attribute__((weak));
extern int32 SpareVIRefRecordCount() __attribute__((weak));
extern int32 OccurPendingCount() __attribute__((weak));

namespace qxleak {
namespace {

struct Allowed {
  const char* what;
  const char* why;
};

const Allowed kAllowList[] = {
    // The managers' start-ups: each runs once per process, before what it
    // serves (a test that stops a manager frees these and starts it again).
    {"thread manager start-up", "the starting thread's record and the thread-creation mutex"},
    {"resource manager start-up", "the resource manager's mutex and its table of open files"},
    {"open resource files' list", "the list of open resource files that a search for a released resource "
                                  "walks, made by the first search and kept for the next"},
    {"file manager start-up", "the file manager's mutex"},
    {"occurrence manager start-up", "the occurrence tables, their mutexes, the lock-free queue and the timer thread"},
    {"event queue", "the main loop's event queue and its mutex, made once and emptied, never freed"},
    {"type heap", "the one heap of interned type descriptors that every loaded VI names its types in"},
    {"start-up blocks", "the application zone's fixed blocks of the engine's start-up (the linker's tables, the "
                        "empty handle, the panel's pair table)"},
    {"link table", "the linker's table and its two heaps, made by its start-up"},
    // Made on first use, then kept: each is one table or object of the process.
    {"root and disposal windows", "the root window and the window that takes disposal events: made when a window "
                                  "first needs them, they are the roots of the window list"},
    {"image table", "the table of image entries: made with the first image, it grows and is never freed (ids index "
                    "it)"},
    {"font table and standard fonts", "the font table and the application, system and dialog fonts, made with the "
                                      "first font and referenced for the process"},
    {"main loop's wake-up event", "the event the main loop sleeps on, made by its first wait"},
    {"library mutex", "the mutex of the VI libraries' cache, made by the first library operation"},
    {"tracked menus", "the list of tracked menus, made with the first"},
    {"window timers", "the list of window timers, its occurrence and handler, made with the first timer"},
    {"held VI names", "the lists of held VI names and their counts, made by the first hold"},
    {"GPIB board table", "the table of GPIB boards' unit records, made by the first GPIB call"},
    {"network start-up", "the network manager's mutexes, connection table and occurrence, made by its first call"},
    {"cleanup list", "the list of cleanup procedures of VI runs, made by the first registration"},
    {"proxy callee code", "the one code handle that every proxy callee VI shares, made with the first"},
    {"installed font faces", "the list of the host's font faces that string import checks names against, read "
                             "once"},
    {"graph state type", "the type of a graph's state record that the panel reads offsets from, built once"},
    {"unit table", "the table of units that unit labels are parsed against, built once"},
    {"automation refnums", "the jar of automation refnums, made with the first"},
    {"VI menu references", "the jar of run-time menu references, made with the first"},
    {"file refnums", "the jar of file refnums, made by the file manager's start-up or its first use"},
    {"print record of a VI without a slot", "the print record made for a VI whose record has no slot for one, "
                                            "kept until the next such VI prints"},
    {"pen table", "the table of pens, made with the first pen"},
    {"application folders", "the folders below the library folder (menus, vi.lib), found once and kept"},
    {"memory status lines", "the lines of the memory status, kept for the next refresh"},
    {"shell preferences", "the preferences the shell reads at start-up (access lists, the VI search path); a "
                          "later read replaces them"},
};

// Caches: what is freed into them for reuse stays live, as many blocks as
// they hold at the moment (which a test may change either way).
struct Cache {
  const char* what;
  const char* why;
  void (*hold)(int32_t handles[2], int32_t* pointers);
};

const Cache kCaches[] = {
    {"cached fonts", "a font no text uses any more stays in the font table, with its name (an application-zone "
                     "handle), until the table's tail is trimmed or the same font is asked for again",
     [](int32_t handles[2], int32_t*) { handles[0] += &TCachedFontCount ? TCachedFontCount() : 0; }},
    {"spare VI reference records", "a thread keeps up to 8 freed VI reference records (pointers) for the next "
                                   "reference it opens; its exit frees them",
     [](int32_t[2], int32_t* pointers) { *pointers += &SpareVIRefRecordCount ? SpareVIRefRecordCount() : 0; }},
    {"pending occurrence notifications", "an occurrence that fires for a handler of a loop queues a node (a "
                                         "pointer) that the loop's next turn takes and frees; a timer may fire "
                                         "after a test's last turn",
     [](int32_t[2], int32_t* pointers) { *pointers += &OccurPendingCount ? OccurPendingCount() : 0; }},
};

}  // namespace

void CachesHold(int32_t handles[2], int32_t* pointers) {
  for (const Cache& c : kCaches) c.hold(handles, pointers);
}

const char* AllowedReason(const char* what) {
  for (const Allowed& a : kAllowList)
    if (what && std::strcmp(a.what, what) == 0) return a.why;
  return nullptr;
}

}  // namespace qxleak
