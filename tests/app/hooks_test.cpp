// The program's start-up fills every hook the product calls: each table of
// upward calls, read back after the one start-up routine that the program's
// main runs, has no empty member but those marked here with the reason that
// nothing is to be done through them.  A table's members are counted, so a
// member added later is checked without naming it here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/appstart.h"
#include "controls/container.h"
#include "controls/picc.h"
#include "controls/graphzoom.h"
#include "engine/datamgr.h"
#include "engine/dmprog.h"
#include "engine/dsalloc.h"
#include "engine/exec/panelplace.h"
#include "engine/exec/retrieve.h"
#include "engine/exec/runcmd.h"
#include "engine/link/linker.h"
#include "engine/link/loadmethods.h"
#include "engine/omid.h"
#include "engine/stdize.h"
#include "engine/vi/dlgpanel.h"
#include "engine/vi/objload.h"
#include "engine/vi/panelroutines.h"
#include "engine/vi/vifind.h"
#include "engine/vi/vihooks.h"
#include "engine/vi/viload.h"
#include "engine/exec/exec.h"
#include "engine/shellsvc.h"
#include "engine/vi/archive.h"
#include "mgsource/blockmove.h"
#include "mgsource/draw/imagefile.h"
#include "mgsource/draw/printinfo.h"
#include "mgsource/draw/printlayout.h"
#include "mgsource/draw/printmgr.h"
#include "mgsource/extload.h"
#include "mgsource/memory.h"
#include "mgsource/window/mainloop.h"
#include "mgsource/window/wdrag.h"
#include "mgsource/window/window.h"
#include "mgsource/window/winmain.h"
#include "mgsource/window/winproc.h"
#include "mgsource/window/wmisc.h"
#include "panel/objsize.h"
#include "panel/ctlattr.h"
#include "panel/blink.h"
#include "panel/ctrdoit.h"
#include "panel/ctrlops.h"
#include "panel/objdraw.h"
#include "panel/paneldisplay.h"
#include "panel/panelscroll.h"
#include "panel/selabel.h"
#include "panel/objload.h"
#include "panel/ohelp.h"
#include "panel/oinit.h"
#include "panel/datamsg.h"
#include "panel/methsupport.h"
#include "panel/numdoit.h"
#include "panel/editmsg.h"
#include "panel/popup.h"
#include "panel/strimport.h"
#include "panel/transact.h"
#include "rtlib/chartdata.h"
#include "rtlib/datalog.h"
#include "rtlib/filehooks.h"
#include "rtlib/objunits.h"
#include "rtlib/panellocators.h"
#include "olesource/oleautomgr.h"
#include "server/access.h"
#include "server/embobj.h"
#include "server/srvhooks.h"
#include "server/viref.h"
#include "server/vistrmethod.h"
#include "shell/callbypath.h"
#include "shell/dialog.h"
#include "shell/eventfilter.h"
#include "shell/extshell.h"
#include "shell/help.h"
#include "shell/prefdlg.h"
#include "shell/progmenu.h"
#include "shell/shellinit.h"
#include "shell/shellmain.h"
#include "shell/splash.h"
#include "shell/vistring.h"
#include "shell/viwindow.h"

namespace {

// Converts to any function pointer: a table takes as many of these as it has
// members only when every member is one.
struct AnyProc {
  // The constraint admits only function types, so an initializer made of AnyProc values can fill a
  // pointer-to-function member but not an integer, data pointer or any other member.
  template <class F>
    requires std::is_function_v<F>
  operator F*() const {
    // Only the conversion's existence matters: TakesProcs tests it inside a requires-expression,
    // which is never evaluated.
    return nullptr;
  }
};
// True when T can be brace-initialized from as many AnyProc values as the sequence has indices;
// void(I) discards each index so the pack expands to that many copies, e.g. index_sequence<0, 1,
// 2> tests T{AnyProc{}, AnyProc{}, AnyProc{}}.
template <class T, size_t... I>
constexpr bool TakesProcs(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyProc{})...}; };
}
// Counts the leading function-pointer members by trying one more initializer each step and
// stopping at the first count that fails: for a table of three pointers, 1, 2 and 3 initializers
// compile and 4 does not, so the result is 3. A table whose first member is not a function pointer
// yields 0.
template <class T, size_t N = 0>
constexpr size_t ProcCount() {
  if constexpr (TakesProcs<T>(std::make_index_sequence<N + 1>())) return ProcCount<T, N + 1>();
  else return N;
}

// A member that may stay empty, and why; an element of a member array by
// its position among the table's words.
template <class T>
struct Optional {
  // Takes the member pointer typed against T, so a braced pair in Tables naming a member of
  // another table does not compile.
  template <class M>
  Optional(M T::*member, const char* reason) : why(reason) {
    // A value-initialized instance per table type serves only for taking addresses; its members'
    // values are never read.
    static const T probe{};
    // The member's byte offset from the table's start: the third pointer of a table on a 64-bit
    // build gives 16, which Read turns back into index 2.
    at = size_t(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
  }
  // For elements of an array member, which a member pointer cannot name: word 3 becomes byte 24 on
  // a 64-bit build, and Read's division gives index 3 again.
  static Optional Word(size_t word, const char* reason) { return Optional(word * sizeof(void*), reason); }
  // Byte offset from the table's start, a multiple of the pointer size for both constructors.
  size_t at;
  // Kept as the pointer given; Read copies the text into the Table.
  const char* why;

 private:
  // Private, so a raw byte offset reaches an Optional only through Word's word-to-byte conversion.
  Optional(size_t byte, const char* reason) : at(byte), why(reason) {}
};

struct Table {
  std::string name;
  // One word per function pointer, in declaration order, holding the pointer's bits so an empty
  // member compares equal to zero.
  std::vector<uintptr_t> members;
  // The index is the word position that the test loop compares with each member's position.
  std::vector<std::pair<size_t, std::string>> optional;  // member index, reason
};

template <class T>
Table Read(const char* name, const T& table, std::initializer_list<Optional<T>> optional = {}) {
  // Every byte of T must belong to a counted pointer: a trailing data member, or anything but a
  // pointer after the leading ones, makes the sizes differ and stops the build; e.g. five pointers
  // must fill exactly 40 bytes on a 64-bit build.
  static_assert(ProcCount<T>() > 0 && ProcCount<T>() * sizeof(void*) == sizeof(T),
                "a hook table holds function pointers only");
  Table t{name, std::vector<uintptr_t>(ProcCount<T>()), {}};
  // The static_assert guarantees the vector's bytes equal sizeof(T), so the copy fills every word
  // and none beyond.
  std::memcpy(t.members.data(), &table, sizeof(T));
  // Converts each byte offset to a member index by dividing by the pointer size.
  for (const Optional<T>& o : optional) t.optional.emplace_back(o.at / sizeof(void*), o.why);
  return t;
}
// A table whose setter answers the former set: read back by setting it
// again (a setter of the given members only takes none from an empty set).
template <class T>
T ReadBack(T (*set)(const T&)) {
  // Passing an empty set installs it only until the next line restores the former one, so the test
  // leaves the hooks as start-up set them.
  const T now = set(T{});
  set(now);
  return now;
}

// A single hook: filled or not.
struct Single {
  const char* name;
  bool filled;
  // Every entry that Singles builds passes null here, so each single hook has to be filled.
  const char* optional;  // the reason it may stay empty, or null
};

// Shared by the members of WStartupHooks and ShellStartHooks that the test excuses.
constexpr const char* kTestHook = "a test's stand-in";
// Shared by the excused members of ShellMainHooks, ShellEventHooks, ProgMenuHooks and VIWindHooks.
constexpr const char* kShellOwn = "null: the shell's own";

// Tables whose getter answers the current set are read directly; those with only a setter go
// through ReadBack.
std::vector<Table> Tables() {
  // Each Read runs when Tables is called, so the values are those present at that moment; the test
  // calls this only after AppInstallHooks.
  return {
      Read("WWinProcHooks", ReadBack(&WSetWinProcHooks),
           {{&WWinProcHooks::dropFiles, "null: the window manager's own drop of files"},
            {&WWinProcHooks::openMenuWindow, "menu windows never take activation, so none is the window that gains it"}}),
      Read("WMainLoopHooks", ReadBack(&WSetMainLoopHooks),
           {{&WMainLoopHooks::popupMenuWork, "the menus finish their work inside their own tracking loops"}}),
      Read("WManagerHooks", ReadBack(&WSetManagerHooks),
           {{&WManagerHooks::threadValue, "the thread layer has no value: the selector answers 53, as for a missing one"}}),
      Read("WStartupHooks", WStartupHooksInUse(),
           {{&WStartupHooks::versionMajor, kTestHook},
            {&WStartupHooks::retryPause, kTestHook},
            {&WStartupHooks::startStep, kTestHook}}),
      Read("PrintHooks", PPrintHooks(), {{&PrintHooks::isNT, "null: the system version's, as the window manager's"}}),
      Read("PrintPanelHooks", PPrintPanelHooks()),
      Read("DataMgrHooks", GetDataMgrHooks()),
      Read("EnginePanelHooks", *GetEnginePanelHooks()),
      Read("RunCmdHooks", RunCmd(),
           {{&RunCmdHooks::reclaimMemoryOption, "no preference sets the global reclaim-memory option: null reads off"}}),
      Read("RetrieveLogHooks", RetrieveLog()),
      Read("VIWindowHooks", VIWindow()),
      Read("VICodeHooks", VICode()),
      Read("VIRunHooks", VIRun()),
      Read("VILinkHooks", VILink()),
      Read("VIShellHooks", VIShell()),
      Read("VIServerHooks", VIServer()),
      Read("VILoadPanelHooks", VILoadPanel()),
      Read("VIFindShellHooks", VIFindShell()),
      Read("DlgPanelHooks", DlgPanel()),
      Read("ObjLoadHooks", ObjLoadHooksInUse()),
      Read("PanelRoutineHooks", PanelRoutines()),
      Read("LinkerServices", LinkServices(),
           {{&LinkerServices::writeCodeWord, "null: the platform's write into sealed code pages"}}),
      Read("LinkPanelHooks", LinkPanel()),
      Read("LoadMethodHooks", LoadHooks()),
      Read("LinkLoadMethods", LinkLoadMethodsInUse(),
           {Optional<LinkLoadMethods>::Word(kLinkClassDataSpace, "a data space enters the table with its VI's load"),
            Optional<LinkLoadMethods>::Word(kLinkClassPanel, "a panel heap enters the table with its VI's load"),
            Optional<LinkLoadMethods>::Word(kLinkClassProxy, "the proxy class takes the VI class's method")}),
      Read("FileShellHooks", FileShell()),
      Read("RefnumKindHooks", RefnumKinds()),
      Read("DatalogProcs", Datalog()),
      Read("DatalogUIHooks", DatalogUI()),
      Read("ChartPanelHooks", ReadBack(&SetChartPanelHooks)),
      Read("UnitLabelHooks", ReadBack(&SetUnitLabelHooks)),
      Read("PanelDataHooks", ReadBack(&SetPanelDataHooks)),
      Read("PanelRampHooks", ReadBack(&SetPanelRampHooks)),
      Read("PanelScaleHooks", PanelScale()),
      Read("SlideOpsHooks", ReadBack(&SetSlideOpsHooks)),
      Read("GraphCursorHooks", ReadBack(&SetGraphCursorHooks),
           {{&GraphCursorHooks::hitShape, "the pointer over a cursor keeps the operate tool's shape"}}),
      Read("EditSelectHooks", ReadBack(&SetEditSelectHooks)),
      Read("PopupShellHooks", ReadBack(&SetPopupShellHooks)),
      Read("StringImportHooks", ReadBack(&SetStringImportHooks)),
      Read("PanelShellHooks", PanelShell()),
      Read("PanelScrollHooks", PanelScrollHooksInUse()),
      Read("SelLabelHooks", SelLabelHooksInUse()),
      Read("BlinkControlHooks", BlinkControlHooksInUse()),
      Read("PanelDrawHooks", ReadBack(&SetPanelDrawHooks)),
      Read("CtrlOpsShellHooks", ReadBack(&SetCtrlOpsShellHooks)),
      Read("PanelDisplayHooks", ReadBack(&SetPanelDisplayHooks)),
      Read("ServerUIHooks", ServerUI()),
      Read("ContainerEmbHooks", ReadBack(&SetContainerEmbHooks)),
      Read("ShellStartHooks", ShellStartHooksInUse(),
           {{&ShellStartHooks::step, kTestHook}}),
      Read("ShellMainHooks", ShellMainHooksInUse(),
           {{&ShellMainHooks::afterEngine, "the entry tears the managers down after the shell"},
            {&ShellMainHooks::memFullProc, kShellOwn},
            {&ShellMainHooks::autoLaunch, kShellOwn}}),
      Read("ShellEventHooks", ShellEventHooksInUse(),
           {{&ShellEventHooks::appMenuCommand, kShellOwn}}),
      Read("ProgMenuHooks", ProgMenuHooksInUse(),
           {{&ProgMenuHooks::panelHasSelection, kShellOwn},
            {&ProgMenuHooks::focusTextSelected, kShellOwn},
            {&ProgMenuHooks::hideFloaters, "the floating palettes of the editor: none in the run-time"}}),
      Read("VIWindHooks", VIWindHooksInUse(),
           {{&VIWindHooks::appMenuCommand, kShellOwn},
            {&VIWindHooks::drawMenuBar, "null: the menu manager's own drawing"}}),
      Read("DlgPanelServices", DlgServices()),
      Read("HelpObjectServices", HelpObjectServicesInUse()),
      Read("PrefServerHooks", PrefServerHooksInUse()),
      Read("SplashHooks", SplashHooksInUse()),
      Read("VIStringHooks", ReadBack(&SetVIStringHooks)),
      Read("VIPropPanelHooks", VIPropPanel()),
      Read("CallInstrHooks", CallInstrHooksInUse(),
           {{&CallInstrHooks::findVI, "null: the linker's FindVIByName"}}),
  };
}

// The hooks with one setter each.
std::vector<Single> Singles() {
  // Generic, so one lambda compares hook getters of any pointer type against null.
  auto filled = [](auto proc) { return proc != nullptr; };
  return {
      {"SetListboxRowHeightHook", filled(ListboxRowHeightHookInUse()), nullptr},
      {"WSetEmbeddedCleanup", filled(WEmbeddedCleanupInUse()), nullptr},
      {"WSetEmbeddedScroll", filled(WEmbeddedScrollInUse()), nullptr},
      {"DragSetContainerProcs", filled(DragContainerStartupInUse()) && filled(DragContainerShutdownInUse()), nullptr},
      {"SetWindowTitleProc", filled(WindowTitleProcInUse()), nullptr},
      {"SetOneButtonAlertProc", filled(OneButtonAlertProcInUse()), nullptr},
      {"ArchiveSetTempPathProc", filled(ArchiveTempPathProcInUse()), nullptr},
      {"PrefSetBrowseProc", filled(PrefBrowseProcInUse()), nullptr},
      {"ExecSetPostUserEventProc", ExecPostUserEventProcInstalled() != 0, nullptr},
      {"SetInvalidLibraryAlertHook", filled(InvalidLibraryAlertHookInUse()), nullptr},
      {"ExtCodeSetAppPathHook", filled(ExtCodeAppPathHookInUse()), nullptr},
      {"ExtCodeSetTempDirPathHook", filled(ExtCodeTempDirPathHookInUse()), nullptr},
      {"ExtCodeSetAppIndStringHook", filled(ExtCodeAppIndStringHookInUse()), nullptr},
      {"ExtCodeSetNTFamilyHook", filled(ExtCodeNTFamilyHookInUse()), nullptr},
      {"MemSetDataSpaceInitHook", filled(MemDataSpaceInitHookInUse()), nullptr},
      {"SetStatusLineProc", filled(StatusLineProcInUse()), nullptr},
      {"SetHelpImageTaker", filled(HelpImageTakerInUse()), nullptr},
      {"SetImportVIStringsProc", filled(ImportVIStringsProcInUse()), nullptr},
      {"SetCursorLegendHook", filled(CursorLegendHookInUse()), nullptr},
      {"SetKnobScaleResizeHook", filled(KnobScaleResizeHookInUse()), nullptr},
      {"SetScaleAttrHooks", ScaleAttrHooksFilled(), nullptr},
      {"PSetVIPrintRecordProc", filled(PVIPrintRecordProcInUse()), nullptr},
      {"ISetImportAlertProc", [] {
         // A setter that answers the former procedure: installing null for a moment reads it, and
         // the next call puts it back unchanged.
         const IImportAlertProc now = ISetImportAlertProc(nullptr);
         ISetImportAlertProc(now);
         return now != nullptr;
       }(), nullptr},
      {"PiccSetBlendPenSource", filled(PiccBlendPenSourceInUse()), nullptr},
      {"QXSSetAccessStatusProc", filled(QXSAccessStatusProcInUse()), nullptr},
      {"PrefSetAccessParsers", filled(PrefAccessParserInUse(1)) && filled(PrefAccessParserInUse(0)), nullptr},
      {"SetVariantDataProcs", VariantDataProcsInUse() != nullptr, nullptr},
      {"SetAutoRefStandardize", [] {
         // Read back as in the import-alert entry above, then restored.
         const AutoRefStandardizeProc now = SetAutoRefStandardize(nullptr);
         SetAutoRefStandardize(now);
         return now != nullptr;
       }(), nullptr},
      // Null stands for the engine's own comparison of interface names.
      {"SetOMIdAutoCmpProc", [] {
         const OMIdAutoCmpProc now = SetOMIdAutoCmpProc(nullptr);
         SetOMIdAutoCmpProc(now);
         // Being non-null is not enough here: a procedure other than AutoRefOMIdCompare fails as
         // well.
         return now == &AutoRefOMIdCompare;
       }(), nullptr},
      {"SetPanelGetDataPtrProc", [] {
         // The same read-and-restore, counting the hook filled when the former procedure is
         // non-null.
         const PanelGetDataPtrProc now = SetPanelGetDataPtrProc(nullptr);
         SetPanelGetDataPtrProc(now);
         return now != nullptr;
       }(), nullptr},
  };
}

TEST(ProgramHooks, TheStartUpFillsEveryHookTheProductCalls) {
  // Must run before Tables and Singles, whose reads see whatever this start-up routine installed.
  AppInstallHooks();
  // Collects one line per unfilled member, so a failure lists all of them at once rather than
  // stopping at the first.
  std::string empty;
  for (const Table& t : Tables()) {
    for (size_t i = 0; i < t.members.size(); ++i) {
      bool optional = false;
      // A member is excused when any listed Optional carries its index; listing the same index
      // twice changes nothing.
      for (const auto& [at, why] : t.optional) optional = optional || at == i;
      // Only an empty member can fail; a member marked optional that is filled passes too. The
      // report is 1-based: index 2 of a five-member table reads "member 3 of 5".
      if (!t.members[i] && !optional)
        empty += t.name + ": member " + std::to_string(i + 1) + " of " + std::to_string(t.members.size()) + "\n";
    }
  }
  // A single hook fails when it is unfilled and its entry gives no reason.
  for (const Single& h : Singles())
    if (!h.filled && !h.optional) empty += std::string(h.name) + "\n";
  // Comparing against the empty string prints every collected line in the failure message.
  EXPECT_EQ(empty, "") << "members no start-up routine fills (1-based, in declaration order)";
}

}  // namespace
