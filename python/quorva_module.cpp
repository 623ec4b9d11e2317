// The Python module "quorva": the composition search for Python programs.
//
// search() takes numbers, search_texts() the field texts as the window and
// quorva-cli read them; both return a SearchResult. The search itself runs
// without the GIL, so Python threads can search side by side.

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/ion_setup.h"
#include "elements/element_file.h"
#include "elements/element_loader.h"
#include "elements/ion_loader.h"
#include "engine/ion_report.h"
#include "engine/report.h"
#include "engine/search.h"
#include "engine/search_request.h"
#include "engine/slots.h"
#include "engine/stored_settings.h"
#include "engine/textconv.h"
#include "version/version.h"
#ifdef QUORVA_WITH_SPECTRA
#include "batch/mass_search.h"
#include "spectra/spectrum_rank.h"
#include "spectra/spectrum_reader.h"
#endif

#ifdef QUORVA_WITH_CHEM
#include "chem/composition.h"
#include "chem/fragment_annotation.h"
#include "chem/hit_evidence.h"
#include "chem/pattern_score.h"
#include "chem/hit_facts.h"
#include "chem/ion_hit.h"
#include "chem/isotope_pattern.h"
#endif

namespace py = pybind11;

namespace quorva {
namespace {

// Collector::HitFound fills a Row by position, so a field added, removed or moved here has to be
// changed there in the same way.
struct Row {
  std::string formula;
  double rdb = 0.0;
  double mass = 0.0;
  double deviation = 0.0;  // mmu
  std::string rdbText, massText, deviationText;
  std::optional<std::string> ion;      // with ion types
  std::optional<double> deviationPpm;  // with a tolerance in ppm
  // Indexed by slot. Explain and RankMsms rebuild a hit's composition from these counts and the
  // result's slot table, not from the formula text.
  std::array<int32_t, kSlotCount> counts{};  // of the slots searched
};

// One ion type's own counts.
struct IonCount {
  std::string ion;
  // The count at this ion type's last combination inside the window; 0 when none fell inside.
  int64_t searched = 0;
  int64_t hits = 0;
  int64_t computed = 0;
};

// Run fills the parameters, counters, rows and slot table. Search then adds the ion types' atoms
// and SearchTexts the field texts, so which of the optional parts are set depends on the entry
// point used. Explain, RankMsms and Report work from this struct alone and do not search again.
struct SearchResult {
  // What the search ran with, for explaining its hits.
  std::shared_ptr<const ElementSlotTable> table;
  SearchParameters params;
  // The field texts of search_texts(), which the CSV report repeats.
  std::optional<StoredSearchSettings> texts;
  int64_t searched = 0;
  int64_t hits = 0;
  int64_t computed = 0;
  std::string searchedText = "0";
  std::string hitsText = "0";
  std::vector<Row> rows;
  // With ion types (search(ions=...)) and a tolerance in ppm.
  std::vector<ResolvedIonType> ions;
  // Runs parallel to ions: one index picks an ion type and its atoms in both Explain and RankMsms.
  std::vector<IonAtoms> ionAtoms;  // their atoms added and taken away, for explaining their hits
  std::vector<IonCount> ionCounts;
  bool ppm = false;
  // Run copies the request's tolerance here whatever its unit, so this is in ppm when ppm is true
  // and in mmu otherwise. Report relies on that.
  double tolerancePpm = 0.0;
};

// Collects what the window's list and counters show; no Python object is
// touched here, since the search runs without the GIL, but for a few times a
// second when the GIL is taken back to let Python run its signal handlers: an
// exception there (KeyboardInterrupt on Ctrl-C) ends the search and is raised
// once it has returned.
class Collector : public RequestObserver {
 public:
  // Keeps a reference, so the result must outlive the collector. Its ions, ppm and params must be
  // set before the search starts, because HitFound reads them for each hit.
  explicit Collector(SearchResult& result) : result_(result) {}
  // An error still held here was fetched but not raised, as when the search itself throws
  // afterwards. Its references are dropped with the GIL held; the X forms allow for a null value
  // or traceback.
  ~Collector() override {
    if (!signalError_) return;
    py::gil_scoped_acquire gil;
    Py_XDECREF(signalError_->type);
    Py_XDECREF(signalError_->value);
    Py_XDECREF(signalError_->traceback);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  bool ShouldStop() override {
    // Once an error is held, later polls answer at once. A second fetch would overwrite the first
    // error and leak its references.
    if (signalError_) return true;
    // The clock is read at every poll: polls come from a few hundred to
    // millions of times a second, so any count of them between two looks at
    // the clock could leave Ctrl-C unheard for seconds. The coarse clock
    // costs a few nanoseconds.
    if (CoarseMilliseconds() < nextSignalCheckMs_) return false;
    // The next check is timed from before the GIL is taken, so time spent waiting for a busy
    // interpreter counts towards the 50 ms.
    nextSignalCheckMs_ = CoarseMilliseconds() + kSignalCheckMs;
    py::gil_scoped_acquire gil;
    // Python runs signal handlers in the main thread alone. In another thread this call returns 0,
    // so a search started there goes on after Ctrl-C.
    if (PyErr_CheckSignals() == 0) return false;
    signalError_.emplace();
    // Fetching clears Python's error indicator and hands its references to signalError_. The
    // search still has to unwind without the GIL, and no exception may stay pending meanwhile.
    PyErr_Fetch(&signalError_->type, &signalError_->value, &signalError_->traceback);
    return true;
  }
  // With the GIL held, after the search: raises what a signal handler raised.
  void RaiseSignalError() {
    if (!signalError_) return;
    // PyErr_Restore takes the three references over. The reset on the next line then keeps the
    // destructor from dropping them a second time, and error_already_set picks up the restored
    // error to carry it to Python.
    PyErr_Restore(signalError_->type, signalError_->value, signalError_->traceback);
    signalError_.reset();
    throw py::error_already_set();
  }

  void IonTypeStarted(size_t ion) override {
    ion_ = static_cast<int>(ion);
    // Adds an empty entry, so an ion type without a single combination in the window still has its
    // place and searched_ stays in step with outcome.ions.
    searched_.emplace_back();
  }
  void CandidateInWindow(int64_t searched) override {
    if (searched_.empty()) searched_.emplace_back();  // the plain search's
    // Overwrites instead of adding: the value passed is a running count, and the last one received
    // is what Finish shows.
    searched_.back() = searched;
  }
  void HitFound(int64_t, const CompositionHit& hit) override {
    // The initialisers follow the order of Row's fields. The two nullopt values stand for ion and
    // deviationPpm, which the lines below set where they apply.
    Row row{hit.formula,   hit.rdb,          hit.calcMass,
            hit.deviationMmu, hit.RdbText(),  hit.CalcMassText(),
            hit.DeviationText(), std::nullopt, std::nullopt,
            hit.counts};
    // ion_ stays at -1 in a plain search, which sends no IonTypeStarted, and the row then has no
    // ion name.
    if (ion_ >= 0) row.ion = result_.ions[static_cast<size_t>(ion_)].name;
    if (result_.ppm) row.deviationPpm = DeviationPpm(result_.params.measuredMass, hit.calcMass);
    result_.rows.push_back(std::move(row));
  }
  // The counts, after a search that was not stopped.
  void Finish(const RequestOutcome& outcome) {
    if (!result_.ions.empty()) {
      // Each ion type's own counts; the result's are their sums.
      for (size_t i = 0; i < outcome.ions.size() && i < searched_.size(); ++i) {
        // value_or(0) covers an ion type whose entry stayed empty. The loop stops at the shorter
        // of the two lists, so neither is read past its end.
        result_.ionCounts.push_back({result_.ions[i].name, searched_[i].value_or(0),
                                     outcome.ions[i].hits, outcome.ions[i].computed});
      }
      int64_t searched = 0, all = 0;
      // Two ion types with 5 and 7 searched and 1 and 2 hits give 12 searched and 3 hits for the
      // whole result.
      for (const IonCount& c : result_.ionCounts) searched += c.searched, all += c.hits;
      result_.searched = searched;
      result_.searchedText = FormatInt(searched);
      result_.hits = all;
      result_.hitsText = FormatInt(all);
      return;
    }
    // The "Searched" counter shows the count at the last combination inside the window.
    const std::optional<int64_t> last = searched_.empty() ? std::nullopt : searched_[0];
    // Without a combination in the window there is no last count, and both the number and its text
    // show 0, even though the search went through combinations outside it.
    result_.searched = last.value_or(0);
    result_.searchedText = last ? FormatInt(*last) : "0";
    result_.hits = outcome.hits;
    result_.hitsText = FormatInt(outcome.hits);
  }

 private:
  // Three owned references as PyErr_Fetch delivers them; they may be touched only while the GIL is
  // held.
  struct PythonError {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
  };
  // Milliseconds between two signal checks, which means at most about 20 short holds of the GIL a
  // second.
  static constexpr int64_t kSignalCheckMs = 50;

  static int64_t CoarseMilliseconds() {
    timespec now{};
    // The monotonic clock does not jump when the system time is set, so a check can be neither
    // skipped nor delayed by that. 12 s and 345678901 ns come out as 12345 ms.
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  }

  SearchResult& result_;
  // One entry for each ion type started, or a single one for a plain search. An empty entry means
  // that nothing fell inside the window, which differs from a count of 0.
  std::vector<std::optional<int64_t>> searched_;  // each search's last "searched" count
  int ion_ = -1;
  // The first check is due 50 ms after construction, so a shorter search does not take the GIL
  // back at all.
  int64_t nextSignalCheckMs_ = CoarseMilliseconds() + kSignalCheckMs;
  std::optional<PythonError> signalError_;
};

// Both search entry points call this first, so a misspelt engine name is reported before the other
// arguments are looked at. The comparison is exact: "Fast" is refused.
SearchStrategy ParseEngine(const std::string& engine) {
  if (engine == "fast") return SearchStrategy::Fast;
  if (engine == "exhaustive") return SearchStrategy::Exhaustive;
  throw py::value_error("unknown engine '" + engine + "' (use \"fast\" or \"exhaustive\")");
}

// Runs a finished request and gathers its result. Must be called with the GIL held: it is released
// for the search alone and is back before an error is raised or a count is formatted.
SearchResult Run(const SearchRequest& request, SearchStrategy strategy) {
  SearchResult result;
  result.params = request.Parameters();
  result.ions = request.ions;
  result.ppm = request.toleranceUnit == ToleranceUnit::Ppm;
  result.tolerancePpm = request.tolerance;
  // Built after the fields above are set, since hits arriving during the search look up ion names,
  // the unit and the measured mass in result.
  Collector collector(result);
  ElementSlotTable table;
  RequestOutcome outcome;
  {
    py::gil_scoped_release release;
    outcome = RunSearchRequest(request, collector, strategy, &table);
  }
  // Comes before Finish: a search ended by a signal handler raises here and gives no result, so
  // its partial counts do not reach the caller.
  collector.RaiseSignalError();
  collector.Finish(outcome);
  result.computed = outcome.computed;
  // Shared and const, so copying a SearchResult copies a pointer and the slot table its hits refer
  // to stays unchanged for later calls of Explain, RankMsms and Report.
  result.table = std::make_shared<const ElementSlotTable>(std::move(table));
  return result;
}

// The folder of the module, and of an installation's share/quorva beside it.
std::filesystem::path ModuleFolder() {
  // Asks Python for the module's own __file__, which needs the GIL. The functions that look up a
  // shipped table therefore do so before they release it.
  return std::filesystem::path(
             py::module_::import("quorva").attr("__file__").cast<std::string>())
      .parent_path();
}

// A table the programs ship (elements.txt, ions.txt) where the module finds
// it: the working directory's, else the build's copy beside the module, else
// an installation's share/quorva.
std::filesystem::path ProgramFile(const char* name) {
  const std::filesystem::path folder = ModuleFolder();
  std::filesystem::path path = StartupDataFolder(folder, name) / name;
  // With an error_code the checks below do not throw; a path that cannot be examined counts as not
  // there.
  std::error_code error;
  // For a module in /usr/lib/python3/dist-packages the three steps up lead to /usr. The installed
  // path replaces the first one only when the file exists, so otherwise a later message names the
  // first place looked in.
  if (!std::filesystem::is_regular_file(path, error)) {
    // lib/python3/dist-packages/quorva...so -> <prefix>/share/quorva
    const std::filesystem::path installed =
        (folder / ".." / ".." / ".." / kInstalledElementFolder / name).lexically_normal();
    if (std::filesystem::is_regular_file(installed, error)) path = installed;
  }
  return path;
}

// A str as UTF-8 bytes; one that has none (a lone surrogate such as
// "\\ud800") is refused as a bad value of what.
std::string Utf8(const py::handle& text, const std::string& what) {
  Py_ssize_t size = 0;
  // Passing size keeps zero characters inside the text. The bytes belong to the Python str, so the
  // return below copies them.
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (!data) {
    // The failed conversion left a Python exception pending. It is cleared before py::repr calls
    // into Python again and before the new error is raised.
    PyErr_Clear();
    throw py::value_error(what + " " + py::repr(text).cast<std::string>() +
                          " is not a text that UTF-8 can hold (a lone surrogate)");
  }
  return std::string(data, static_cast<size_t>(size));
}

// The ion tables where the module finds them.
IonTableFiles ProgramTables() {
  // The first field is the folder of the ion table, the second the element table's full path. Each
  // file is looked up for itself, so the two may come from different places.
  return {ProgramFile(kIonFileName).parent_path(), ProgramFile(kElementFileName)};
}

// The ion types of a list (names of ions.txt, "positive", "negative"), with
// their masses from elements.txt, matched to the slots (MakeIonSetup); a
// ValueError when the tables cannot serve it.
IonSetup Ions(const std::string& list, ToleranceUnit unit, const ElementSlotTable& slots) {
  IonSetup setup;
  // MakeIonSetup reports failure as a text and success as an empty optional. slots must already
  // hold the caller's replacements, because the ion types are matched to the slots as they stand
  // now.
  if (auto error = MakeIonSetup(list, unit, ProgramTables(), slots, setup)) {
    throw py::value_error(*error);
  }
  return setup;
}

// The ion types of the names, as Ions.
IonSetup IonTypes(const py::handle& names, const ElementSlotTable& slots) {
  // A str is refused by name because it can be iterated too: "[M+H]+" would otherwise be taken
  // apart into six one-character names.
  if (py::isinstance<py::str>(names) ||
      (!py::isinstance<py::list>(names) && !py::isinstance<py::tuple>(names))) {
    throw py::type_error("ions must be a list of ion type names such as [\"[M+H]+\"], not " +
                         py::repr(names).cast<std::string>());
  }
  std::string list;
  for (const py::handle& name : names) {
    if (!py::isinstance<py::str>(name)) {
      throw py::type_error("ion type names are texts, not " + py::repr(name).cast<std::string>());
    }
    const std::string text = Utf8(name, "ion type name");
    // The names are joined with commas below, so one that contains a comma would be read as two
    // and an empty one would leave a gap in the list.
    if (text.empty() || text.find(',') != std::string::npos) {
      throw py::value_error("'" + text + "' is not an ion type name");
    }
    // ["[M+H]+", "[M+Na]+"] becomes "[M+H]+,[M+Na]+", the same form a list has when Ions gets it
    // from RankSpectrum.
    list += (list.empty() ? "" : ",") + text;
  }
  // Empty names were refused in the loop, so an empty text here means that the Python list had no
  // items.
  if (list.empty()) throw py::value_error("ions is empty (give ion type names, or leave it out)");
  // The callers take the ions and atoms out of the setup; Search keeps the tolerance unit in its
  // own request.
  return Ions(list, ToleranceUnit::Mmu, slots);
}

// The slot names of the range keys, "C" to "Br" (C_min, C_max, ...), by slot.
const std::vector<std::string>& SlotKeyNames() {
  // Built on first use and shared afterwards; C++ guarantees that a static local is initialised
  // once even when threads arrive together.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n(kSlotCount);
    for (const CompKey& k : kCompKeys) {
      if (k.field == CompField::SlotMax) {
        const std::string key = k.key;
        // Reading the maximum keys alone gives one name a slot. Cutting four characters turns
        // "C13_max" into "C13".
        n[static_cast<size_t>(k.slot)] = key.substr(0, key.size() - 4);  // less "_max"
      }
    }
    return n;
  }();
  return names;
}

std::string SlotKeyList() {
  std::string list;
  for (const std::string& name : SlotKeyNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The value of a Python int, or nothing when it does not fit in 64 bits
// (2**70, say), which no argument here takes.
std::optional<long long> IntValue(const py::handle& value) {
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0) return std::nullopt;
  // -1 is also an ordinary value, so it counts as a failure only when Python has an exception
  // pending as well.
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  return number;
}

// Turns a dict key into a slot index from either form. A name and its index may both occur in one
// dict; they lead to the same slot, and the entry that comes later in the dict wins.
int SlotIndex(const py::handle& key, const char* what) {
  // In Python bool is a subclass of int, so without the second test True would pass as slot 1.
  if (py::isinstance<py::int_>(key) && !py::isinstance<py::bool_>(key)) {
    const std::optional<long long> index = IntValue(key);
    if (!index || *index < 0 || *index >= kSlotCount) {
      throw py::key_error(std::string(what) + " slot " + py::repr(key).cast<std::string>() +
                          " is not a slot from 0 to 13");
    }
    return static_cast<int>(*index);
  }
  if (py::isinstance<py::str>(key)) {
    const std::string name = Utf8(key, std::string(what) + " key");
    const std::vector<std::string>& names = SlotKeyNames();
    for (int i = 0; i < kSlotCount; ++i) {
      // The match is exact, so "c" is unknown. The names come from the setting keys, not from the
      // slot table: a slot keeps its key even when slots=... has put another element into it.
      if (names[static_cast<size_t>(i)] == name) return i;
    }
    throw py::key_error(std::string("unknown element key '") + name + "' in " + what +
                        " (use one of " + SlotKeyList() + ", or a slot index from 0 to 13)");
  }
  throw py::key_error(std::string(what) +
                      " keys are element keys such as \"C\" or slot indices, not " +
                      py::repr(key).cast<std::string>());
}

// Accepts Python floats, including subclasses such as numpy.float64, and ints. Texts are refused
// here even when they look like numbers; search_texts() is the way in for those.
double FiniteNumber(const py::handle& value, const char* name) {
  if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value)) {
    throw py::type_error(std::string(name) + " must be a number, not " +
                         py::repr(value).cast<std::string>());
  }
  // An int too large for a double is no finite number either.
  const double number = py::isinstance<py::int_>(value) ? PyLong_AsDouble(value.ptr())
                                                          : value.cast<double>();
  // As for ints, -1.0 signals an error only together with a pending exception. 10**400 raises
  // OverflowError, which is replaced by a ValueError that names the argument.
  if (number == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::value_error(std::string(name) + " must be a finite number, not " +
                          py::repr(value).cast<std::string>());
  }
  // NaN and the infinities are stopped here, so the range checks that callers make afterwards do
  // not have to deal with them.
  if (!std::isfinite(number)) {
    throw py::value_error(std::string(name) + " must be a finite number, not " +
                          py::repr(value).cast<std::string>());
  }
  return number;
}

// Strict about the type: 3.0 and True are refused, so a count or valence is not rounded or
// converted unnoticed.
int32_t Int32(const py::handle& value, const std::string& name) {
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
    throw py::type_error(name + " must be a whole number, not " +
                         py::repr(value).cast<std::string>());
  }
  const std::optional<long long> number = IntValue(value);
  // Slot counts are 32-bit, so 2147483647 is the largest value let through. IntValue is empty for
  // numbers beyond 64 bits, and those end in the same error.
  if (!number || *number < std::numeric_limits<int32_t>::min() ||
      *number > std::numeric_limits<int32_t>::max()) {
    throw py::value_error(name + " " + py::repr(value).cast<std::string>() + " is out of range");
  }
  return static_cast<int32_t>(*number);
}

py::tuple Tuple(const py::handle& value, size_t size, const std::string& what) {
  if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value)) {
    throw py::type_error(what + " must be a tuple of " + std::to_string(size) + ", not " +
                         py::repr(value).cast<std::string>());
  }
  // Makes a real tuple of a list, so the caller can index the items by position. The source object
  // is borrowed, not taken over, and the tuple holds its own references.
  py::tuple t = py::tuple(py::reinterpret_borrow<py::object>(value));
  if (t.size() != size) {
    throw py::value_error(what + " must have " + std::to_string(size) + " items, not " +
                          std::to_string(t.size()));
  }
  return t;
}

// Puts replacement elements into the table. With texts true the mass and valence must be texts and
// are read by ReassignSlot; otherwise they must be numbers and are checked here. Entries are
// applied one by one, so an error halfway leaves earlier ones in place; the callers pass tables of
// their own, which the exception discards.
void ApplySlots(const std::optional<py::dict>& slots, ElementSlotTable& table, bool texts) {
  if (!slots) return;
  for (const auto& [key, value] : *slots) {
    const int slot = SlotIndex(key, "slots");
    const std::string what = "slots[" + std::to_string(slot) + "]";
    const py::tuple t = Tuple(value, 3, what + " (symbol, exact mass, valence)");
    if (!py::isinstance<py::str>(t[0])) throw py::type_error(what + " symbol must be a str");
    const std::string symbol = Utf8(t[0], what + " symbol");
    if (symbol.empty()) throw py::value_error(what + " has an empty symbol");
    if (symbol.size() > kMaxSlotSymbolLength) {
      throw py::value_error(what + " symbol '" + symbol + "' is longer than 7 characters");
    }
    if (texts) {
      // As the element table's choice and quorva-cli --slot: texts read as atof and atoi read them.
      if (!py::isinstance<py::str>(t[1]) || !py::isinstance<py::str>(t[2])) {
        throw py::type_error(what + " must be three texts (symbol, exact mass, valence)");
      }
      ReassignSlot(table, slot, symbol, Utf8(t[1], what + " exact mass"),
                   Utf8(t[2], what + " valence"));
      // The text form is finished at this point; what follows checks and stores the number form.
      continue;
    }
    const double mass = FiniteNumber(t[1], (what + " exact mass").c_str());
    if (mass <= 0) throw py::value_error(what + " exact mass must be above 0");
    const int32_t valence = Int32(t[2], what + " valence");
    // The symbol, mass and RDB factor are replaced, and the slot's minimum and maximum count stay.
    // For this reason Search may apply ranges and slots in either order.
    ElementSlot& s = table[slot];
    s.symbol = symbol;
    s.exactMass = mass;
    // A valence of 4 gives 2, a valence of 1 gives -1 and a valence of 2 gives 0. The subtraction
    // is done in 64 bits so that the smallest 32-bit valence does not overflow.
    s.rdbFactor = static_cast<float>(int64_t{valence} - 2);
  }
}

// Builds a request from the defaults, puts the arguments over it and runs it. The order matters
// near the end: ion types need the final slots, and the check of the ppm window needs the ranges,
// slots and ion types together.
SearchResult Search(const py::handle& mass, const py::handle& toleranceMmu,
                    const py::handle& charge, const py::handle& minRdb,
                    const std::optional<py::dict>& ranges, const std::optional<py::dict>& slots,
                    const std::string& engine, const py::handle& ions,
                    const py::handle& tolerancePpm) {
  const SearchStrategy strategy = ParseEngine(engine);
  // Unnamed ranges keep the window's defaults, as omitted keys do on the command line.
  SearchRequest request = ReadSearchTexts(StoredSearchSettings::Defaults(), BuiltInSlotTable());
  // A reference into the request, so the changes to ranges and slots below reach the search
  // without being copied back.
  ElementSlotTable& table = request.slotTable;
  request.measuredMz = FiniteNumber(mass, "mass");
  if (!tolerancePpm.is_none()) {
    // The mmu argument defaults to None and not to 10, which lets a caller's explicit value be
    // told from one left out.
    if (!toleranceMmu.is_none()) {
      throw py::value_error("give tolerance_mmu or tolerance_ppm, not both");
    }
    request.tolerance = FiniteNumber(tolerancePpm, "tolerance_ppm");
    if (request.tolerance < 0) throw py::value_error("tolerance_ppm must not be negative");
    request.toleranceUnit = ToleranceUnit::Ppm;
  } else if (!toleranceMmu.is_none()) {
    request.tolerance = FiniteNumber(toleranceMmu, "tolerance_mmu");
  } else {
    // In mmu, the unit the request keeps when tolerance_ppm is not given.
    request.tolerance = 10;
  }
  request.charge = FiniteNumber(charge, "charge");
  request.minRdb = FiniteNumber(minRdb, "min_rdb");
  if (ranges) {
    for (const auto& [key, value] : *ranges) {
      const int slot = SlotIndex(key, "ranges");
      const std::string what = "ranges[" + py::repr(key).cast<std::string>() + "]";
      const py::tuple t = Tuple(value, 2, what + " (minimum, maximum)");
      const int32_t low = Int32(t[0], what + " minimum");
      const int32_t high = Int32(t[1], what + " maximum");
      // (0, 0) is a valid range and leaves the slot out of the formulas; (5, 3) and (-1, 3) are
      // refused.
      if (low < 0 || high < low) {
        throw py::value_error("bad range " + what + " = (" + std::to_string(low) + ", " +
                              std::to_string(high) +
                              "): counts run from 0 and the minimum "
                              "must not exceed the maximum");
      }
      table[slot].minCount = low;
      table[slot].maxCount = high;
    }
  }
  ApplySlots(slots, table, false);
  IonSetup chosen;
  if (!ions.is_none()) {
    // Matched against the table after ApplySlots, so an ion type sees the elements that the search
    // will really use.
    chosen = IonTypes(ions, table);
    request.ions = chosen.ions;
  }
  // Looks at the whole request, so it has to stay after the last change to it and before the
  // search starts. The optional holds the reason when the window is too wide.
  if (auto why = PpmWindowBeyondCounts(request)) {
    throw py::value_error("tolerance_ppm=" + py::repr(tolerancePpm).cast<std::string>() +
                          " is too wide: " + *why);
  }
  SearchResult result = Run(request, strategy);
  // The search itself does not need the atoms. They are kept because Explain and RankMsms turn a
  // neutral molecule into its ion with them.
  result.ionAtoms = std::move(chosen.atoms);
  return result;
}

// The text counterpart of Search: it changes the stored settings' fields and leaves their reading
// to ReadSearchTexts, so number formats are not judged here.
SearchResult SearchTexts(const py::dict& texts, const std::optional<py::dict>& slots,
                         const std::string& engine) {
  const SearchStrategy strategy = ParseEngine(engine);
  StoredSearchSettings settings = StoredSearchSettings::Defaults();
  for (const auto& [key, value] : texts) {
    if (!py::isinstance<py::str>(key)) {
      throw py::key_error("field keys are texts such as \"Mass\" or \"C_max\", not " +
                          py::repr(key).cast<std::string>());
    }
    const std::string name = Utf8(key, "field key");
    // A negative index means an unknown key; any other is the field's position in the settings.
    const int index = FindCompKey(name);
    if (index < 0) {
      throw py::key_error("unknown field key '" + name +
                          "' (use Mass, Tolerance, Charge, RDB or a range key such as C_min or "
                          "Br_max)");
    }
    // A number such as 180.5 is refused and has to be given as "180.5", because the CSV report
    // repeats the text exactly as it was passed.
    if (!py::isinstance<py::str>(value)) {
      throw py::type_error("field " + name + " must be a text as typed, not " +
                           py::repr(value).cast<std::string>());
    }
    settings[index] = Utf8(value, "field " + name);
  }
  ElementSlotTable table = BuiltInSlotTable();
  ApplySlots(slots, table, true);
  SearchResult result = Run(ReadSearchTexts(settings, table), strategy);
  // Stored for the CSV report, which Report refuses to write for a result without them.
  result.texts = settings;
  return result;
}

#ifdef QUORVA_WITH_CHEM

// The element table behind the isotope patterns: the one given, or the one the
// programs would read (the working directory's, else the build's copy beside
// the module, else an installation's share/quorva), read once per file.
const IsotopeTable& Isotopes(const std::optional<std::string>& elementsFile) {
  // The mutex guards the map below. A thread waiting for it still holds the GIL, so code that runs
  // under the lock must not need the GIL; the path, whose lookup calls Python, is worked out
  // before the lock is taken.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const IsotopeTable>> tables;
  const std::filesystem::path path =
      elementsFile ? std::filesystem::path(*elementsFile) : ProgramFile(kElementFileName);
  const std::lock_guard<std::mutex> lock(mutex);
  // The key is the path as written, so two spellings of one file are read separately. A file
  // changed on disk after its first reading is not read again in this process.
  auto& table = tables[path.string()];
  if (!table) {
    std::ifstream in(path, std::ios::binary);
    // On failure the map keeps an empty entry for the path, and the next call tries to open the
    // file again.
    if (!in) {
      throw py::value_error("cannot read the element table '" + path.string() +
                            "' (give elements_file=... or start where elements.txt is)");
    }
    table = std::make_shared<const IsotopeTable>(ReadElementRecords(in));
  }
  // The reference stays good after the lock is released: entries are not erased, and a table once
  // set is not replaced. Callers use it without the GIL.
  return *table;
}

// Reads a formula against the slots as they stand, replacements included. The error lists the
// table's symbols, so a caller can see which element is in no slot.
Composition ReadFormula(const std::string& formula, const ElementSlotTable& table) {
  std::optional<Composition> composition = ParseHitFormula(formula, table);
  if (!composition) {
    std::string symbols;
    for (const ElementSlot& s : table.entries) symbols += (symbols.empty() ? "" : " ") + s.symbol;
    throw py::value_error("'" + formula + "' is not a formula of the slots' symbols (" + symbols +
                          "; put other elements into slots with slots=...)");
  }
  return std::move(*composition);
}

double Resolution(const py::handle& resolution) {
  const double r = FiniteNumber(resolution, "resolution");
  if (r <= 0) throw py::value_error("resolution must be above 0");
  return r;
}

py::list PatternList(const IsotopePattern& pattern) {
  py::list peaks;
  for (const Centroid& c : pattern.centroids) peaks.append(py::make_tuple(c.mz, c.intensity));
  return peaks;
}

// Here a missing element or an empty pattern is an error, whereas Explain returns its other facts
// with isotopes set to None.
py::list IsotopePatternOf(const std::string& formula, const py::handle& charge,
                          const py::handle& resolution, const std::optional<py::dict>& slots,
                          const std::optional<std::string>& elementsFile) {
  ElementSlotTable table = BuiltInSlotTable();
  ApplySlots(slots, table, false);
  const Composition composition = ReadFormula(formula, table);
  const double z = FiniteNumber(charge, "charge");
  const double r = Resolution(resolution);
  const IsotopeTable& isotopes = Isotopes(elementsFile);
  IsotopePattern pattern;
  {
    // The Python arguments have been converted by now; the computation works on C++ values alone,
    // as it must without the GIL.
    py::gil_scoped_release release;
    pattern = ComputeIsotopePattern(isotopes, composition, z, r);
  }
  if (!pattern.missing.empty()) {
    std::string missing;
    for (const std::string& m : pattern.missing) missing += (missing.empty() ? "" : ", ") + m;
    throw py::value_error("the element table has no isotopes for " + missing);
  }
  // A note on its own is no failure. It becomes one when there are no peaks to return with it.
  if (pattern.centroids.empty() && !pattern.note.empty()) throw py::value_error(pattern.note);
  return PatternList(pattern);
}

// Shared by Explain and HitFactsOf, so both give the same keys for a hit's facts.
py::dict FactsDict(const HitFacts& f) {
  py::dict d;
  d["hill"] = f.hill;
  d["mz"] = f.mz;
  d["ppm"] = f.ppm;
  // Both branches are wrapped as py::object because a conditional expression needs one common
  // type. An unset parity becomes None.
  d["parity"] = f.parity ? py::object(py::str(ParityName(*f.parity))) : py::object(py::none());
  py::dict molecule;
  molecule["form"] = f.molecule.form.empty() ? py::object(py::none())
                                             : py::object(py::str(f.molecule.form));
  molecule["formula"] = f.molecule.hill;
  d["molecule"] = molecule;
  py::dict rules, details, ions;
  for (const RuleCheck& rule : f.rules) {
    // The same rule name is the key in both dicts, so a result in "rules" can be matched with its
    // numbers in "rule_details".
    rules[py::str(rule.name)] = rule.pass;
    details[py::str(rule.name)] = rule.detail;
  }
  for (const IonForm& ion : f.ions) ions[py::str(ion.name)] = ion.neutral;
  d["rules"] = rules;
  d["rule_details"] = details;
  d["ions"] = ions;
  return d;
}

double Accuracy(const py::handle& value, const char* name) {
  const double v = FiniteNumber(value, name);
  // Zero is refused along with negative values: these are the standard deviations and widths that
  // errors are measured against.
  if (!(v > 0.0)) throw py::value_error(std::string(name) + " must be above 0");
  return v;
}

// A measured pattern: its text (as the window takes it) or (m/z, intensity) pairs.
std::vector<Centroid> MeasuredPeaks(const py::handle& pattern) {
  // A text goes through the common pattern parser, which reports its own errors. Pairs are checked
  // one by one below.
  if (py::isinstance<py::str>(pattern)) {
    const MeasuredPattern read = ParseMeasuredPattern(pattern.cast<std::string>());
    if (!read.ok()) throw py::value_error("pattern: " + read.error);
    return read.peaks;
  }
  std::vector<Centroid> peaks;
  for (const py::handle& peak : py::iter(pattern)) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(peak);
    // The borrow above does not check the type, so the sequence test has to come first; || then
    // keeps len from being called on something that has no length.
    if (!py::isinstance<py::sequence>(peak) || py::len(pair) != 2) {
      throw py::value_error("pattern: each peak is an (m/z, intensity) pair");
    }
    Centroid c{FiniteNumber(pair[0], "m/z"), FiniteNumber(pair[1], "intensity")};
    if (!(c.mz > 0.0)) throw py::value_error("pattern: an m/z must be above 0");
    if (c.intensity < 0.0) throw py::value_error("pattern: an intensity must not be negative");
    peaks.push_back(c);
  }
  if (peaks.empty()) throw py::value_error("pattern: the pattern has no peaks");
  // As for a text: a pattern of zero intensities holds no peak to score.
  if (std::none_of(peaks.begin(), peaks.end(),
                   [](const Centroid& c) { return c.intensity > 0.0; })) {
    throw py::value_error("pattern: the pattern has no peaks above intensity 0");
  }
  return peaks;
}

// The isotope window's account of one hit: its facts and isotope pattern, and
// given a measured pattern its score.
py::dict Explain(const SearchResult& r, py::ssize_t i, const py::handle& resolution,
                 const std::optional<std::string>& elementsFile, const py::handle& pattern,
                 const py::handle& massAccuracy, const py::handle& relativeMassAccuracy,
                 const py::handle& intensityAccuracy, bool evenElectron) {
  // Negative indices count from the end as in a Python list: with 5 rows, -1 becomes 4 and -6 is
  // out of range.
  const auto n = static_cast<py::ssize_t>(r.rows.size());
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw py::index_error("row index out of range");
  const Row& row = r.rows[static_cast<size_t>(i)];
  const IsotopeTable& isotopes = Isotopes(elementsFile);
  HitContext context;
  // The context holds plain pointers. The result owns the slot table and the cache in Isotopes
  // owns the element table, so both last for the whole call.
  context.slotTable = r.table.get();
  context.isotopes = &isotopes;
  context.params = r.params;
  context.resolvingPower = Resolution(resolution);
  context.score.massAccuracyPpm = Accuracy(massAccuracy, "mass_accuracy");
  context.score.relativeMassAccuracyPpm = Accuracy(relativeMassAccuracy, "relative_mass_accuracy");
  context.score.intensityAccuracyPercent = Accuracy(intensityAccuracy, "intensity_accuracy");
  context.score.evenElectron = evenElectron;
  std::optional<PreparedPattern> measured;
  // Prepared after the accuracies are set, because the preparation takes context.score as it is at
  // this moment.
  if (!pattern.is_none()) measured.emplace(MeasuredPeaks(pattern), context.score);
  // A pattern that leaves nothing after preparation is passed on as no pattern at all, while
  // measured stays set so that the score keys still appear.
  const PreparedPattern* against = measured && !measured->Empty() ? &*measured : nullptr;
  // An ion type's hit tells of the ion, with the rules judged on M.
  size_t ion = r.ions.size();
  // The starting value, one past the last ion type, means that none applies. A row without an ion
  // name skips the loop and keeps that value.
  for (size_t k = 0; row.ion && k < r.ions.size(); ++k) {
    if (r.ions[k].name == *row.ion) ion = k;
  }
  HitEvidence e;
  {
    py::gil_scoped_release release;
    // Rebuilt from the stored slot counts, which keeps the elements exact even where a formula
    // text could be read in more than one way.
    Composition parts = CompositionOfCounts(row.counts, *r.table, VisitedSlotCount(r.params));
    if (!parts.empty() && ion < r.ions.size()) {
      e = ExplainIonHit(parts, r.ions[ion], r.ionAtoms[ion], context,
                        against);
    } else if (!parts.empty()) {
      // The mass is computed in a statement of its own, because the call below moves parts away.
      const double mass = CompositionMass(parts, r.params);
      e = ExplainComposition(std::move(parts), mass, context, against);
    }
  }
  // With an empty composition neither explanation above runs, and e keeps its initial state.
  if (!e.read) throw py::value_error("row " + std::to_string(i) + " is not a hit");
  py::dict d = FactsDict(e.facts);
  d["formula"] = row.formula;
  // Three outcomes: the element table lacks an element, so "missing" names it; the pattern is
  // empty and a note tells why; or there are peaks to list. The first two set "isotopes" to None.
  if (!e.pattern.missing.empty()) {
    d["isotopes"] = py::none();
    d["missing"] = e.pattern.missing;
  } else if (e.pattern.centroids.empty() && !e.pattern.note.empty()) {
    d["isotopes"] = py::none();
  } else {
    d["isotopes"] = PatternList(e.pattern);
  }
  if (!e.pattern.note.empty()) d["isotopes_note"] = e.pattern.note;
  if (measured) {
    // When a pattern was given the four score keys are present in any case, with None where no
    // score could be made.
    const bool scored = e.score.has_value();
    d["score"] = scored ? py::object(py::float_(e.score->Total())) : py::object(py::none());
    d["score_mass"] = scored ? py::object(py::float_(e.score->mass)) : py::object(py::none());
    d["score_pattern"] = scored ? py::object(py::float_(e.score->pattern)) : py::object(py::none());
    d["score_prior"] = scored ? py::object(py::float_(e.score->prior)) : py::object(py::none());
  }
  return d;
}

// Gives the facts of a formula without a search. The formula need not lie within a tolerance of
// the measured mass; the deviation is simply reported.
py::dict HitFactsOf(const std::string& formula, const py::handle& measuredMass,
                    const py::handle& charge, const std::optional<py::dict>& slots) {
  ElementSlotTable table = BuiltInSlotTable();
  ApplySlots(slots, table, false);
  const Composition composition = ReadFormula(formula, table);
  // Just the mass and charge are set; the other search parameters keep their initial values.
  SearchParameters params;
  params.measuredMass = FiniteNumber(measuredMass, "measured_mass");
  params.charge = FiniteNumber(charge, "charge");
  return FactsDict(ComputeHitFacts(composition, CompositionMass(composition, params),
                                   params.measuredMass, params.charge));
}


// A fragment peak list: a text as --msms reads it, or (m/z, intensity) pairs.
std::vector<Centroid> FragmentPeaks(const py::handle& peaks) {
  // Unlike MeasuredPeaks, the pair form accepts an empty list and a list whose intensities are all
  // zero, and a malformed pair is a TypeError.
  if (py::isinstance<py::str>(peaks)) {
    const MeasuredPattern read = ParseMeasuredPattern(peaks.cast<std::string>());
    if (!read.ok()) throw py::value_error("peaks: " + read.error);
    return read.peaks;
  }
  std::vector<Centroid> out;
  for (const py::handle& peak : peaks) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(peak);
    if (!py::isinstance<py::sequence>(peak) || py::len(pair) != 2) {
      throw py::type_error("each peak is an (m/z, intensity) pair, not " +
                           py::repr(peak).cast<std::string>());
    }
    const double mz = FiniteNumber(pair[0], "peak m/z");
    const double intensity = FiniteNumber(pair[1], "peak intensity");
    if (!(mz > 0.0)) throw py::value_error("a peak's m/z must be above 0");
    if (intensity < 0.0) throw py::value_error("a peak's intensity must not be negative");
    out.push_back({mz, intensity});
  }
  return out;
}

// Two parts of the fragment mass error: the ppm part must be above 0, while the absolute part may
// be 0 and then adds nothing.
MsmsSettings MsmsSettingsOf(const py::handle& accuracyPpm, const py::handle& accuracyMda) {
  MsmsSettings settings;
  settings.error.accuracyPpm = FiniteNumber(accuracyPpm, "accuracy_ppm");
  if (!(settings.error.accuracyPpm > 0.0)) throw py::value_error("accuracy_ppm must be above 0");
  settings.error.accuracyMda = FiniteNumber(accuracyMda, "accuracy_mda");
  if (!(settings.error.accuracyMda >= 0.0)) throw py::value_error("accuracy_mda must be 0 or more");
  return settings;
}

// AnnotationDict and RankMsms both write the score through this function, so their keys agree.
// RankSpectrum writes the same names itself, except that it gives msms_peaks once for the
// spectrum.
void AddMsmsScore(py::dict& d, const MsmsScore& m) {
  d["score_msms"] = m.Total();
  d["score_msms_mass"] = m.mass;
  d["score_msms_size"] = m.size;
  d["score_msms_radical"] = m.radical;
  d["score_msms_loss"] = m.loss;
  d["score_msms_noise"] = m.noise;
  d["score_msms_rules"] = m.rules;
  d["score_msms_prior"] = m.prior;
  d["explained_intensity"] = m.explainedIntensity;
  d["explained_peaks"] = m.explainedPeaks;
  d["msms_peaks"] = m.peaks;
}

// The annotation as a dict: the score's parts and "fragments", one dict a
// peak and explanation (a peak nothing explains: one with formula None).
py::dict AnnotationDict(const FragmentAnnotation& a) {
  py::dict d;
  AddMsmsScore(d, a.score);
  d["peaks_above_precursor"] = a.above;
  // Adds up the peaks put aside for two separate reasons; the caller sees their sum.
  d["peaks_left_out"] = a.dropped + a.crowded;
  py::list rows;
  for (const PeakAnnotation& p : a.peaks) {
    // A peak without an explanation still gets a row, with the same keys as the others. A table
    // built from the list therefore has uniform columns and shows what was left unexplained.
    if (p.explanations.empty()) {
      py::dict row;
      row["mz"] = p.mz;
      row["intensity"] = p.intensity;
      row["formula"] = py::none();
      row["loss"] = py::none();
      row["parent_loss"] = py::none();
      row["calculated_mz"] = py::none();
      row["ppm"] = py::none();
      row["radical"] = py::none();
      row["best"] = false;
      row["score"] = py::none();
      rows.append(row);
    }
    for (size_t i = 0; i < p.explanations.size(); ++i) {
      const FragmentExplanation& e = p.explanations[i];
      py::dict row;
      row["mz"] = p.mz;
      row["intensity"] = p.intensity;
      row["formula"] = HillFormula(e.fragment);
      row["loss"] = HillFormula(e.loss);
      row["parent_loss"] = HillFormula(e.parentLoss);
      row["calculated_mz"] = e.mz;
      row["ppm"] = e.ppm;
      row["radical"] = e.radical;
      // The explanation the score takes: the highest-scoring one, when it
      // beats noise.
      bool best = p.explained;
      // With scores 2.0 and 1.5 on an explained peak, the first row alone is best. Two equal top
      // scores are both marked, and on a peak that does not beat noise no row is.
      for (const FragmentExplanation& other : p.explanations) best = best && other.score <= e.score;
      row["best"] = best;
      row["score"] = e.score;
      rows.append(row);
    }
  }
  d["fragments"] = rows;
  return d;
}

// Works in two modes. With an ion type the formula is the neutral molecule and the charge argument
// is not even read; without one the formula is the ion itself and the charge is required to be
// usable.
py::dict AnnotateFragmentsOf(const std::string& formula, const py::handle& peaks,
                             const py::handle& charge, const std::optional<std::string>& ion,
                             const py::handle& accuracyPpm, const std::optional<py::dict>& slots,
                             const py::handle& accuracyMda) {
  ElementSlotTable table = BuiltInSlotTable();
  ApplySlots(slots, table, false);
  const Composition composition = ReadFormula(formula, table);
  const std::vector<Centroid> measured = FragmentPeaks(peaks);
  const MsmsSettings settings = MsmsSettingsOf(accuracyPpm, accuracyMda);
  FragmentAnnotation a;
  if (ion) {
    // IonTypes takes a list of names, so the single name is wrapped in a tuple. It runs before the
    // GIL is released because it works on Python objects.
    const IonSetup chosen = IonTypes(py::make_tuple(*ion), table);
    py::gil_scoped_release release;
    a = AnnotateIonFragments(composition, chosen.ions.at(0), chosen.atoms.at(0), measured,
                             settings);
  } else {
    const double z = FiniteNumber(charge, "charge");
    // The trunc test lets whole numbers such as 2.0 and -1 through and stops 1.5, so the cast to
    // int below loses nothing.
    if (z == 0.0 || z != std::trunc(z) || std::abs(z) > 99) {
      throw py::value_error("charge must be a whole number other than 0 (a precursor ion's)");
    }
    py::gil_scoped_release release;
    a = AnnotateFragments(composition, static_cast<int>(z), measured, settings);
  }
  py::dict d = AnnotationDict(a);
  d["formula"] = HillFormula(composition);  // as given: the ion, or M of the ion type
  return d;
}

// Every row of the result scored with a fragment spectrum, best first: as
// quorva-cli --explain --rank --msms scores them (mass and prior, no pattern).
py::list RankMsms(const SearchResult& r, const py::handle& peaks, const py::handle& accuracyPpm,
                  const py::handle& massAccuracyPpm, const py::handle& accuracyMda) {
  // The Python arguments are turned into C++ values up front; the scoring loop further down runs
  // without the GIL.
  const std::vector<Centroid> measured = FragmentPeaks(peaks);
  const MsmsSettings settings = MsmsSettingsOf(accuracyPpm, accuracyMda);
  HitContext context;
  context.slotTable = r.table.get();
  context.params = r.params;
  // The ranking uses no isotope pattern, so no element table is looked up or read and
  // context.isotopes is left unset.
  context.isotopePattern = false;
  context.score.massAccuracyPpm = FiniteNumber(massAccuracyPpm, "mass_accuracy_ppm");
  if (!(context.score.massAccuracyPpm > 0.0)) {
    throw py::value_error("mass_accuracy_ppm must be above 0");
  }
  const bool plain = r.ions.empty();
  // In a plain search the charge typed for the search is the precursor's. With ion types each type
  // brings its own charge, and the typed one is not checked.
  if (plain && (r.params.charge == 0.0 || r.params.charge != std::trunc(r.params.charge) ||
                std::abs(r.params.charge) > 99)) {
    throw py::value_error("a fragment spectrum needs a charged precursor: search with a whole "
                          "charge other than 0, or with ions=...");
  }
  const std::vector<IonAtoms>& atoms = r.ionAtoms;
  // row keeps the index into r.rows, which would otherwise be lost when the list is sorted.
  struct Scored {
    size_t row;
    double total;
    std::optional<PatternScore> score;
    MsmsScore msms;
  };
  std::vector<Scored> scored;
  {
    // Covers the scoring of all rows and the sort. Nothing inside this block may create or read a
    // Python object.
    py::gil_scoped_release release;
    const int visited = VisitedSlotCount(r.params);
    std::array<int32_t, kSlotCount> most{};
    // The largest count allowed in each slot. Their composition is an upper bound for the
    // molecules the search could find, with negative maxima taken as 0.
    for (int i = 0; i < kSlotCount; ++i) most[static_cast<size_t>(i)] = std::max(0, (*r.table)[i].maxCount);
    const Composition slotBound = CompositionOfCounts(most, *r.table, visited);
    // Preparing the spectrum is shared between rows: one preparation for each ion type, under its
    // name, and one under the empty key for a plain search.
    std::map<std::string, std::unique_ptr<PreparedFragments>> prepared;
    for (size_t i = 0; i < r.rows.size(); ++i) {
      const Row& row = r.rows[i];
      const Composition molecule = CompositionOfCounts(row.counts, *r.table, visited);
      // Rows with an empty composition are skipped, so the returned list can be shorter than the
      // result.
      if (molecule.empty()) continue;
      size_t k = r.ions.size();
      // As in Explain, k stays at the number of ion types when the row names none.
      for (size_t j = 0; row.ion && j < r.ions.size(); ++j) {
        if (r.ions[j].name == *row.ion) k = j;
      }
      HitEvidence e;
      Composition ion, bound;
      int charge;
      double precursorMz;
      std::string key;
      if (k < r.ions.size()) {
        e = ExplainIonHit(molecule, r.ions[k], atoms[k], context);
        ion = IonComposition(molecule, r.ions[k].molecules, atoms[k]);
        // The bound goes through the same change from molecule to ion as the row does, so that
        // each ion scored with this preparation stays inside it.
        bound = IonComposition(slotBound, r.ions[k].molecules, atoms[k]);
        charge = r.ions[k].charge;
        // With an ion type the measured value is already an m/z and is used as it stands.
        precursorMz = r.params.measuredMass;
        key = r.ions[k].name;
      } else {
        e = ExplainComposition(molecule, CompositionMass(molecule, r.params), context);
        ion = molecule;
        bound = slotBound;
        charge = static_cast<int>(r.params.charge);
        // Without ion types the value is the ion's mass: 400.2 at charge 2 means a precursor at
        // m/z 200.1. The sign of the charge does not matter for this.
        precursorMz = r.params.measuredMass / std::abs(r.params.charge);
      }
      std::unique_ptr<PreparedFragments>& p = prepared[key];
      // Made when the first row of an ion type comes up. The other rows of that type share its
      // bound, charge and precursor window, so they can reuse it.
      if (!p) {
        // The tolerance in u: 5 ppm of 400 gives 0.002, and so do 2 mmu.
        const double t = r.ppm ? r.tolerancePpm * 1e-6 * r.params.measuredMass
                               : r.params.toleranceMmu / kMmuPerU;
        // In a plain search at charge 2, a tolerance of 0.002 becomes 0.001 in m/z and is widened
        // to 0.001001001. The small margin keeps a hit at the very edge of the window from falling
        // out by rounding.
        const double half = t / std::abs(charge) * 1.001 + 1e-9;
        p = std::make_unique<PreparedFragments>(measured, bound, precursorMz - half,
                                                precursorMz + half, charge, settings);
      }
      MsmsScore m = p->Score(ion);
      // These two terms depend on the molecule and not on the spectrum, so they are filled in here
      // after the shared preparation has scored the ion.
      m.rules = RulesTerm(e.facts.rules);
      m.prior = MoleculePrior(molecule);
      // A row without a mass score gets minus infinity and so sorts behind the rows that have one.
      scored.push_back({i, e.score ? e.score->Total() + m.Total()
                                   : -std::numeric_limits<double>::infinity(),
                        e.score, m});
    }
    // The stable sort leaves rows with equal totals in the order the search found them, so
    // repeated calls give the same list.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.total > b.total; });
  }
  std::vector<double> totals;
  for (const Scored& s : scored) totals.push_back(s.total);
  // Computed from the totals in sorted order, so shares[i] belongs to scored[i].
  const std::vector<double> shares = EvidenceShares(totals);
  py::list out;
  for (size_t i = 0; i < scored.size(); ++i) {
    const Scored& s = scored[i];
    const Row& row = r.rows[s.row];
    py::dict d;
    // The position in the search result, before sorting; result[index] gives the row back and
    // explain(index) its facts.
    d["index"] = s.row;
    d["formula"] = row.formula;
    d["ion"] = row.ion ? py::cast(*row.ion) : py::none();
    d["mass"] = row.mass;
    d["score"] = s.total;
    d["score_mass"] = s.score ? py::cast(s.score->mass) : py::none();
    d["score_prior"] = s.score ? py::cast(s.score->prior) : py::none();
    AddMsmsScore(d, s.msms);
    d["share"] = shares[i];
    out.append(d);
  }
  return out;
}

#endif  // QUORVA_WITH_CHEM

// The texts "Copy" and "SaveAs" give for the result, as quorva-cli --format writes them.
std::string Report(const SearchResult& r, const std::string& format) {
  // Works on the texts made during the search, so the report shows the numbers exactly as the list
  // does.
  std::vector<ResultRow> rows;
  for (const Row& row : r.rows)
    rows.push_back({row.formula, row.rdbText, row.massText, row.deviationText});
  // An empty result still gives one line with the no-matches text. From here on rows can be one
  // longer than r.rows, which the loop below has to allow for.
  if (rows.empty()) rows.push_back({kNoMatchesText, "", "", ""});
  const ReportColumns columns{!r.ions.empty(), r.ppm};
  // Results with neither ion types nor ppm go on to the plain reports further down. So does "csv",
  // which depends on field texts that SearchTexts alone stores.
  if (columns.Any() && (format == "copy" || format == "text")) {
    // As quorva-cli --ion / --ppm writes them.
    ReportTerms terms;
    terms.unit = r.ppm ? ToleranceUnit::Ppm : ToleranceUnit::Mmu;
    // Correct for both units in spite of its name, because Run stores the request's tolerance
    // there in whichever unit it has.
    terms.tolerance = r.tolerancePpm;
    for (const ResolvedIonType& ion : r.ions) terms.ionNames.push_back(ion.name);
    std::string text;
    size_t widest = 0;
    // The first column is laid out to the widest formula; in an empty result that is the
    // no-matches text.
    for (const ResultRow& row : rows) widest = std::max(widest, row[0].size());
    if (format == "copy") {
      // The clipboard form opens with an empty line, then come the header lines, another empty
      // line and the column titles. The text form has a single header instead.
      text = "\n";
      for (const std::string& line : ExtendedHeaderLines(*r.table, r.params, terms)) {
        text += line + "\n";
      }
      text += "\n" + ExtendedColumnLine(widest, columns) + "\n";
    } else {
      text = ExtendedTextHeader(columns);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      ExtendedRow row;
      row.cells = rows[i];
      // The no-matches line has no row behind it, so its ion and ppm cells stay empty.
      if (i < r.rows.size()) {
        row.ion = r.rows[i].ion.value_or("");
        if (r.rows[i].deviationPpm) row.ppm = FormatFixed(*r.rows[i].deviationPpm, 3);
      }
      if (format == "copy") {
        AppendExtendedReportRow(text, row, columns);
        // The line end is added here for the clipboard form; the text form's call is used as it
        // is.
        text += '\n';
      } else {
        AppendExtendedTextRow(text, row, columns);
      }
    }
    return text;
  }
  if (format == "copy") return BuildClipboardText(BuildReportLines(*r.table, r.params, rows).lines);
  if (format == "text") return BuildTextReport(rows);
  if (format == "csv") {
    // The CSV repeats mass, charge and tolerance as typed, and a search made from numbers has no
    // such texts to repeat.
    if (!r.texts) {
      throw py::value_error(
          "the CSV report repeats the field texts: run the search with search_texts()");
    }
    return BuildCsvReport(r.texts->Text(CompField::Mass), r.texts->Text(CompField::Charge),
                          r.texts->Text(CompField::Tolerance), rows);
  }
  throw py::value_error("unknown report format '" + format +
                        "' (use \"copy\", \"csv\" or \"text\")");
}

// The ion and ppm keys are left out when unset. This depends on the search and not on the single
// hit, so the records of one result have the same keys.
py::dict RowRecord(const Row& r) {
  py::dict d;
  if (r.ion) d["ion"] = *r.ion;
  d["formula"] = r.formula;
  d["rdb"] = r.rdb;
  d["mass"] = r.mass;
  d["deviation"] = r.deviation;
  d["rdb_text"] = r.rdbText;
  d["mass_text"] = r.massText;
  d["deviation_text"] = r.deviationText;
  if (r.deviationPpm) d["deviation_ppm"] = *r.deviationPpm;
  return d;
}

}  // namespace
}  // namespace quorva


#ifdef QUORVA_WITH_SPECTRA
namespace quorva {
namespace {

// A spectrum of read_spectra(): what the file says of it, its peaks as numpy
// arrays, and (for an MS2 spectrum) its precursor's pattern in the MS1 scan before it.
struct PySpectrum {
  MeasuredSpectrum measured;
};

// Copies the values into an array that owns its memory. A caller may change it or keep it after
// the spectrum is gone, and each access to the property makes a new one.
py::array_t<double> Array(const std::vector<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

py::object OptionalNumber(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Iterates over a spectra file's spectra in the file's order.
class SpectrumIterator {
 public:
  SpectrumIterator(const std::string& path, double massAccuracyPpm)
      : tracker_(massAccuracyPpm * kMatchWindowSd) {
    // The file is opened in the constructor, so a path that cannot be opened raises at the call of
    // read_spectra() and not at the first step of a loop.
    SpectrumReadError error;
    reader_ = SpectrumReader::Open(path, error);
    if (!reader_) throw py::value_error(error.Message());
  }
  // Gives one spectrum a call, in file order. The tracker has to see them in that order, since an
  // MS2 spectrum's pattern is looked up in the MS1 scan that came before it.
  PySpectrum Next() {
    Spectrum spectrum;
    SpectrumReadError error;
    SpectrumReader::Status status;
    {
      // Reading and parsing run without the GIL; the status is acted on after this block, because
      // the exceptions below need Python.
      py::gil_scoped_release release;
      status = reader_->Next(spectrum, error);
    }
    // Raised as StopIteration, which ends a Python for loop in the normal way.
    if (status == SpectrumReader::Status::End) throw py::stop_iteration();
    if (status == SpectrumReader::Status::Error) throw py::value_error(error.Message());
    PySpectrum out;
    if (spectrum.msLevel == 1) {
      // The tracker takes over the MS1 scan it is given, to serve the MS2 spectra that follow,
      // while the caller needs the same scan too; hence a copy for one of them.
      Spectrum copy = spectrum;
      tracker_.Take(std::move(copy));
      out.measured.spectrum = std::move(spectrum);
    } else {
      out.measured = tracker_.Take(std::move(spectrum));
    }
    return out;
  }
  std::string Format() const { return FormatName(reader_->Format()); }

 private:
  std::unique_ptr<SpectrumReader> reader_;
  Ms1Tracker tracker_;
};

// Turns the arguments into the same field texts and slot table that a text search uses, then ranks
// the candidates for one spectrum. Arguments are checked and converted with the GIL held; the
// search and ranking run without it.
py::dict RankSpectrum(const PySpectrum& s, const py::handle& ppm, const py::handle& toleranceMmu,
                      const std::optional<py::dict>& ranges, const std::optional<py::dict>& slots,
                      const std::optional<std::string>& ions, int top, double massAccuracy,
                      double intensityAccuracy, double resolution, bool evenElectron,
                      double relativeMassAccuracy, bool msms, double msmsAccuracy,
                      double msmsAccuracyMda) {
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  ElementSlotTable table = BuiltInSlotTable();
  ApplySlots(slots, table, false);
  if (ranges) {
    for (const auto& [key, value] : *ranges) {
      const int slot = SlotIndex(key, "ranges");
      const py::tuple range = Tuple(value, 2, "a range");
      // Written as texts over the defaults, so slots that the caller does not name keep their
      // usual ranges.
      texts[CompKeyIndexOfSlot(slot, false)] = FormatInt(Int32(range[0], "a range's minimum"));
      texts[CompKeyIndexOfSlot(slot, true)] = FormatInt(Int32(range[1], "a range's maximum"));
    }
  }
  ToleranceUnit unit = ToleranceUnit::Mmu;
  if (!toleranceMmu.is_none()) {
    if (!ppm.is_none()) throw py::value_error("give ppm or tolerance_mmu, not both");
    // Fixed to six decimals, so digits beyond the sixth are rounded before the search reads the
    // tolerance back.
    texts[CompKeyIndexOf(CompField::Tolerance)] = FormatFixed(FiniteNumber(toleranceMmu, "tolerance_mmu"), 6);
  } else {
    // 5 ppm applies when neither tolerance is given. In that case the unit is set to ppm below.
    const double x = ppm.is_none() ? 5.0 : FiniteNumber(ppm, "ppm");
    if (!(x > 0)) throw py::value_error("ppm must be above 0");
    texts[CompKeyIndexOf(CompField::Tolerance)] = FormatFixed(x, 6);
    unit = ToleranceUnit::Ppm;
  }
  if (top < 1) throw py::value_error("top must be 1 or more");
  // The comparisons are written as !(x > 0) so that NaN, for which each comparison is false, is
  // refused as well; isfinite then stops infinity.
  if (!(massAccuracy > 0) || !(intensityAccuracy > 0) || !(resolution > 0) ||
      !(relativeMassAccuracy > 0) || !(msmsAccuracy > 0) || !std::isfinite(massAccuracy) ||
      !std::isfinite(intensityAccuracy) || !std::isfinite(resolution) ||
      !std::isfinite(relativeMassAccuracy) || !std::isfinite(msmsAccuracy) ||
      !(msmsAccuracyMda >= 0) || !std::isfinite(msmsAccuracyMda)) {
    throw py::value_error(
        "mass_accuracy, relative_mass_accuracy, intensity_accuracy, msms_accuracy and resolution "
        "must be finite numbers above 0, msms_accuracy_mda a finite number of 0 or more");
  }
  // Falls back to [M+H]+ so that there is a setup in any case. The ranker below is still given the
  // original optional and can tell a choice by the caller from this default.
  IonSetup setup = Ions(ions.value_or("[M+H]+"), unit, table);
  SpectrumRankSettings settings;
  settings.top = top;
  settings.resolvingPower = resolution;
  settings.score.massAccuracyPpm = massAccuracy;
  settings.score.intensityAccuracyPercent = intensityAccuracy;
  settings.score.evenElectron = evenElectron;
  settings.score.relativeMassAccuracyPpm = relativeMassAccuracy;
  settings.fragments = msms;
  settings.msms.error.accuracyPpm = msmsAccuracy;
  settings.msms.error.accuracyMda = msmsAccuracyMda;
  SpectrumRanking ranking;
  {
    py::gil_scoped_release release;
    // Moves the batch part alone out of setup; the records are still needed on the next line.
    // search must also stay alive as long as the ranker that is built on it.
    const MassSearch search(ReadSearchTexts(texts, table, unit), std::move(setup.batch));
    const SpectrumRanker ranker(search, table, setup.records, settings, ions);
    ranking = ranker.Rank(s.measured);
  }
  py::list candidates;
  for (const RankedCandidate& c : ranking.best) {
    py::dict d;
    d["formula"] = c.formula;
    d["ion"] = c.ion;
    d["mz"] = c.mz;
    d["deviation_ppm"] = c.deviationPpm;
    d["score"] = c.Total();
    d["score_mass"] = c.score.mass;
    d["score_pattern"] = c.score.pattern;
    d["score_prior"] = c.score.prior;
    // Without a fragment score the candidate has score_msms set to None and lacks the keys of its
    // parts, so a reader should test score_msms first.
    if (c.msms) {
      d["score_msms"] = c.msms->Total();
      d["score_msms_mass"] = c.msms->mass;
      d["score_msms_size"] = c.msms->size;
      d["score_msms_radical"] = c.msms->radical;
      d["score_msms_loss"] = c.msms->loss;
      d["score_msms_noise"] = c.msms->noise;
      d["score_msms_rules"] = c.msms->rules;
      d["score_msms_prior"] = c.msms->prior;
      d["explained_intensity"] = c.msms->explainedIntensity;
      d["explained_peaks"] = c.msms->explainedPeaks;
    } else {
      d["score_msms"] = py::none();
    }
    d["share"] = c.share;
    candidates.append(d);
  }
  py::dict out;
  out["candidates"] = candidates;
  // These totals describe the whole search, while the list above stops at the number asked for
  // with top.
  out["searched"] = ranking.searched;
  out["ions"] = ranking.ions;
  out["hits"] = ranking.candidates;
  out["pattern_peaks"] = ranking.patternPeaks;
  out["msms_peaks"] = ranking.fragmentPeaks;
  out["note"] = ranking.note;
  return out;
}

// Registers the spectrum types before the functions that use them, so that the generated
// signatures show their Python names. Called once, while the module is being set up.
void DefineSpectra(py::module_& m) {
  py::class_<PySpectrum>(m, "Spectrum", "One spectrum of a spectra file (read_spectra).")
      .def_property_readonly("index", [](const PySpectrum& s) { return s.measured.spectrum.index; })
      .def_property_readonly("native_id", [](const PySpectrum& s) { return s.measured.spectrum.nativeId; })
      .def_property_readonly("title", [](const PySpectrum& s) { return s.measured.spectrum.title; })
      .def_property_readonly("name", [](const PySpectrum& s) { return s.measured.spectrum.Name(); })
      .def_property_readonly("ms_level", [](const PySpectrum& s) { return s.measured.spectrum.msLevel; })
      .def_property_readonly("polarity", [](const PySpectrum& s) -> py::object {
        // A spectrum whose polarity is neither of the two named ones gives None through the
        // default branch.
        switch (s.measured.spectrum.polarity) {
          case Polarity::Positive: return py::str("positive");
          case Polarity::Negative: return py::str("negative");
          default: return py::none();
        }
      })
      .def_property_readonly("rt", [](const PySpectrum& s) { return OptionalNumber(s.measured.spectrum.rtSeconds); })
      .def_property_readonly("precursor_mz", [](const PySpectrum& s) { return OptionalNumber(s.measured.spectrum.precursorMz); })
      .def_property_readonly("precursor_intensity", [](const PySpectrum& s) { return OptionalNumber(s.measured.spectrum.precursorIntensity); })
      .def_property_readonly("charge", [](const PySpectrum& s) -> py::object {
        return s.measured.spectrum.charge ? py::object(py::int_(*s.measured.spectrum.charge)) : py::object(py::none());
      })
      .def_property_readonly("isolation_window", [](const PySpectrum& s) -> py::object {
        const Spectrum& x = s.measured.spectrum;
        // Both ends are needed; a file that states just one of them gives None instead of a
        // half-open window.
        if (!x.isolationLower || !x.isolationUpper) return py::none();
        return py::make_tuple(*x.isolationLower, *x.isolationUpper);
      })
      .def_property_readonly("ion_mode", [](const PySpectrum& s) { return s.measured.spectrum.ionMode; })
      .def_property_readonly("adduct", [](const PySpectrum& s) { return s.measured.spectrum.adduct; })
      .def_property_readonly("mz", [](const PySpectrum& s) { return Array(s.measured.spectrum.mz); })
      .def_property_readonly("intensity", [](const PySpectrum& s) { return Array(s.measured.spectrum.intensity); })
      .def_property_readonly("centroided_here", [](const PySpectrum& s) { return s.measured.spectrum.centroidedHere; })
      .def_property_readonly("dropped_peaks", [](const PySpectrum& s) { return s.measured.spectrum.droppedPeaks; })
      .def_property_readonly("pattern", [](const PySpectrum& s) {
        py::list out;
        // Pairs up two parallel lists. A spectrum without a precursor pattern, such as an MS1
        // scan, gives an empty list.
        for (size_t i = 0; i < s.measured.pattern.mz.size(); ++i)
          out.append(py::make_tuple(s.measured.pattern.mz[i], s.measured.pattern.intensity[i]));
        return out;
      })
      .def_property_readonly("maybe_not_monoisotopic", [](const PySpectrum& s) { return s.measured.pattern.maybeNotMonoisotopic; })
      .def("__repr__", [](const PySpectrum& s) {
        const Spectrum& x = s.measured.spectrum;
        return "<quorva.Spectrum " + std::to_string(x.index) + " MS" + std::to_string(x.msLevel) +
               " " + std::to_string(x.mz.size()) + " peaks>";
      });
  // __iter__ returns the object itself, so it can be gone through once; a second pass needs a new
  // call of read_spectra().
  py::class_<SpectrumIterator>(m, "SpectrumIterator")
      .def("__iter__", [](SpectrumIterator& it) -> SpectrumIterator& { return it; })
      .def("__next__", &SpectrumIterator::Next)
      .def_property_readonly("format", &SpectrumIterator::Format);
  m.def("read_spectra",
        [](const std::string& path, double massAccuracy) { return SpectrumIterator(path, massAccuracy); },
        py::arg("path"), py::arg("mass_accuracy") = kDefaultMassAccuracyPpm,
        R"(Yields the spectra of an mzML, mzXML or MGF file in the file's order (Spectrum:
index, native_id, title, ms_level, polarity, rt (s), precursor_mz, charge,
isolation_window, ion_mode, adduct, mz and intensity as numpy arrays, centroided;
for an MS2 spectrum `pattern`, its precursor's isotope pattern in the MS1 scan
before it, found within 5 x mass_accuracy ppm). A file or spectrum that cannot be
read raises ValueError with the file and the spectrum's index.)");
  m.def("rank_spectrum", &RankSpectrum, py::arg("spectrum"), py::arg("ppm") = py::none(),
        py::arg("tolerance_mmu") = py::none(), py::arg("ranges") = py::none(),
        py::arg("slots") = py::none(), py::arg("ions") = py::none(), py::arg("top") = 5,
        py::arg("mass_accuracy") = kDefaultMassAccuracyPpm,
        py::arg("intensity_accuracy") = kDefaultIntensityAccuracyPercent,
        py::arg("resolution") = kDefaultResolvingPower, py::arg("even_electron") = true,
        py::arg("relative_mass_accuracy") = kDefaultRelativeMassAccuracyPpm,
        py::arg("msms") = true, py::arg("msms_accuracy") = kDefaultMsmsAccuracyPpm,
        py::arg("msms_accuracy_mda") = kDefaultMsmsAccuracyMda,
        R"(Ranks the candidate formulas of a spectrum's precursor as quorva-cli spectra does:
{"candidates": [{formula (M, Hill order), ion, mz, deviation_ppm, score,
score_mass, score_pattern, score_prior, score_msms and its parts
(score_msms_mass, _size, _radical, _loss, _noise, _rules, _prior),
explained_intensity, explained_peaks, share}, ...] (best first, at most top), "searched", "ions",
"hits", "pattern_peaks", "msms_peaks", "note"}. An MS2 spectrum's peaks are
scored as the candidates' fragments (msms=False leaves them aside; score_msms is
then None). ppm (default 5) or
tolerance_mmu; ranges and slots as in search(); ions: a list as quorva-cli --ion
takes it, for spectra without an ADDUCT.)");
}

}  // namespace
}  // namespace quorva
#endif  // QUORVA_WITH_SPECTRA

// Runs once when Python imports the module. Row is registered before SearchResult, which hands out
// rows, and the optional parts are added according to what the build includes.
PYBIND11_MODULE(quorva, m) {
  using namespace quorva;
  m.doc() =
      "Elemental formulas whose monoisotopic mass lies within a tolerance of a measured ion mass.";
  m.attr("__version__") = kVersionText;

  // The fields are read-only from Python. Unset optional ones appear as None, a conversion that
  // pybind11/stl.h provides.
  py::class_<Row>(m, "Row", "One hit: the formula, its RDB, calculated mass and deviation.")
      .def_readonly("formula", &Row::formula)
      .def_readonly("rdb", &Row::rdb, "rings plus double bonds")
      .def_readonly("mass", &Row::mass, "calculated mass of the ion (u)")
      .def_readonly("deviation", &Row::deviation, "measured - calculated mass (mmu)")
      .def_readonly("rdb_text", &Row::rdbText, "the RDB as the list shows it")
      .def_readonly("mass_text", &Row::massText, "the mass as the list shows it")
      .def_readonly("deviation_text", &Row::deviationText, "the deviation as the list shows it")
      .def_readonly("ion", &Row::ion,
                    "the ion type of the hit (search(ions=...)); None for the ion as typed")
      .def_readonly("deviation_ppm", &Row::deviationPpm,
                    "(measured - calculated) / measured x 1e6 (search(tolerance_ppm=...)), "
                    "else None")
      .def("to_record", &RowRecord)
      .def("__repr__", [](const Row& r) {
        std::string text = "Row(";
        if (r.ion) text += "ion='" + *r.ion + "', ";
        text += "'" + r.formula + "', rdb=" + r.rdbText + ", mass=" + r.massText +
                ", deviation=" + r.deviationText;
        // Three decimals, as in the ppm column of the reports; the deviation_ppm field keeps the
        // full value.
        if (r.deviationPpm) text += ", deviation_ppm=" + FormatFixed(*r.deviationPpm, 3);
        return text + ")";
      });

  // Reading rows builds a new Python list each time, so a loop over a large result does better to
  // iterate over the result itself, which keeps the result alive meanwhile.
  py::class_<SearchResult>(m, "SearchResult",
                           "The hits of one search in the order found, and its counters.")
      .def_readonly("searched", &SearchResult::searched,
                    "combinations inside the mass window (the window's \"Searched\")")
      .def_readonly("hits", &SearchResult::hits)
      .def_readonly("computed", &SearchResult::computed,
                    "combinations whose mass the literal enumeration computes")
      .def_readonly("searched_text", &SearchResult::searchedText)
      .def_readonly("hits_text", &SearchResult::hitsText)
      .def_readonly("rows", &SearchResult::rows)
      .def_property_readonly(
          "ion_counts",
          [](const SearchResult& r) {
            py::list counts;
            // The list is empty for a plain search, whose counts are the result's own.
            for (const IonCount& c : r.ionCounts) {
              py::dict d;
              d["ion"] = c.ion;
              d["searched"] = c.searched;
              d["hits"] = c.hits;
              d["computed"] = c.computed;
              counts.append(d);
            }
            return counts;
          },
          "each ion type's own counts, in the order searched (search(ions=...))")
      .def("__len__", [](const SearchResult& r) { return r.rows.size(); })
      .def(
          "__iter__",
          [](const SearchResult& r) { return py::make_iterator(r.rows.begin(), r.rows.end()); },
          py::keep_alive<0, 1>())
      .def("__getitem__",
           [](const SearchResult& r, py::ssize_t i) {
             const auto n = static_cast<py::ssize_t>(r.rows.size());
             if (i < 0) i += n;
             if (i < 0 || i >= n) throw py::index_error("row index out of range");
             // Returns a copy, so the row stays usable after the result has been released. The
             // index rule is the same as in explain().
             return r.rows[static_cast<size_t>(i)];
           })
      .def(
          "to_records",
          [](const SearchResult& r) {
            py::list records;
            for (const Row& row : r.rows) records.append(RowRecord(row));
            return records;
          },
          "The rows as dicts, e.g. for pandas.DataFrame(result.to_records()).")
#ifdef QUORVA_WITH_CHEM
      .def("explain", &Explain, py::arg("index"), py::arg("resolution") = kDefaultResolvingPower,
           py::arg("elements_file") = py::none(), py::arg("pattern") = py::none(),
           py::arg("mass_accuracy") = kDefaultMassAccuracyPpm,
           py::arg("relative_mass_accuracy") = kDefaultRelativeMassAccuracyPpm,
           py::arg("intensity_accuracy") = kDefaultIntensityAccuracyPercent,
           py::arg("even_electron") = true,
           R"(The isotope window's facts of one hit: formula in Hill order, m/z, ppm,
electron parity, rule checks (rules: name -> passed, rule_details: name ->
values and limit), ion forms and the isotope pattern as (m/z, relative
intensity) pairs (None, with "missing", when the element table lacks an element).

pattern: a measured pattern, as (m/z, intensity) pairs or as the text the isotope
  window takes; adds "score" and its parts "score_mass", "score_pattern" and
  "score_prior" (None without isotopes), as quorva-cli --pattern does.
mass_accuracy: the mass accuracy in ppm (one sd; the error the peaks share,
  counted once for the first matched peak); relative_mass_accuracy: the other
  peaks' accuracy relative to it, ppm; intensity_accuracy: in % of the peak;
  even_electron: expect even-electron ions (quorva-cli --electron-parity).)")
      .def("rank_msms", &RankMsms, py::arg("peaks"), py::arg("accuracy_ppm") = kDefaultMsmsAccuracyPpm,
           py::arg("mass_accuracy_ppm") = kDefaultMassAccuracyPpm,
           py::arg("accuracy_mda") = kDefaultMsmsAccuracyMda,
           R"(Every hit scored with a fragment (MS/MS) spectrum, best first, as
quorva-cli --explain --rank --msms scores them: a list of dicts (index of the
row, formula, ion, mass, score = score_mass + score_prior + score_msms, the
MS/MS score's parts, explained_intensity, explained_peaks, msms_peaks, share),
ready for pandas.DataFrame. peaks: (m/z, intensity) pairs or a text of them.)")
#endif
      .def("report", &Report, py::arg("format") = "copy",
           R"(The result as text: "copy", what "Copy" puts on the clipboard; "csv" and
"text", what "SaveAs" writes to a .csv or .txt file (csv for search_texts() only).
The same bytes as quorva-cli --format.)")
      .def("__repr__", [](const SearchResult& r) {
        // The first two counters have stored texts; computed has none and is formatted here.
        return "SearchResult(searched=" + r.searchedText + ", hits=" + r.hitsText +
               ", computed=" + FormatInt(r.computed) + ")";
      });

  // The numeric arguments arrive as plain Python objects and are checked in Search, so a wrong
  // type gives a message that names the argument instead of pybind11's general one.
  m.def("search", &Search, py::arg("mass"), py::arg("tolerance_mmu") = py::none(),
        py::arg("charge") = 0, py::arg("min_rdb") = -0.5, py::arg("ranges") = py::none(),
        py::arg("slots") = py::none(), py::arg("engine") = "fast", py::arg("ions") = py::none(),
        py::arg("tolerance_ppm") = py::none(),
        R"(Runs one search with the numbers given.

mass: the measured ion mass (u); tolerance_mmu: half-width of the window (mmu,
  10 when neither it nor tolerance_ppm is given);
charge: elementary charges (one electron mass each is taken off);
min_rdb: the least rings plus double bonds.
ranges: {key: (minimum, maximum)} with key one of C, C13, H, D, N, N15, O, F,
  Na, Si, P, S, Cl, Br or a slot index 0-13; unnamed slots keep the window's
  defaults (C 0-30, H 0-50, N 0-5, O 0-10, the others 0-0).
slots: {index: (symbol, exact mass, valence)} puts another element into a slot;
  it keeps the slot's range.
engine: "fast" or "exhaustive"; both give the same result.
ions: names of ion types of ions.txt (["[M+H]+", "[M+Na]+"], or "positive" /
  "negative" for every ion type of that charge): searches the neutral molecule M
  behind each, as quorva-cli --ion does. mass is then the measured m/z, the ion
  type's charge takes the place of charge, ranges and min_rdb apply to M; rows
  come by ion type in the table's order, each with row.ion, the m/z as mass;
  ion_counts gives each ion type's counts.
tolerance_ppm: the tolerance in ppm of mass, in place of tolerance_mmu; rows
  then carry deviation_ppm.)");

  m.def("search_texts", &SearchTexts, py::arg("texts"), py::arg("slots") = py::none(),
        py::arg("engine") = "fast",
        R"(Runs one search from field texts, read as the window and quorva-cli read them.

texts: {key: text} with the stored setting keys (Mass, Tolerance, Charge, RDB,
  C_min, C_max, ..., Br_max); omitted keys take their defaults.
slots: {index: (symbol, exact mass text, valence text)}, as quorva-cli --slot.)");

#ifdef QUORVA_WITH_CHEM
  m.def("isotope_pattern", &IsotopePatternOf, py::arg("formula"), py::arg("charge") = 0,
        py::arg("resolution") = kDefaultResolvingPower, py::arg("slots") = py::none(),
        py::arg("elements_file") = py::none(),
        R"(The isotope pattern of a formula of the slots' symbols ("C7H8NO2",
"C6[13]CH8NO2") at a resolving power: (m/z, relative intensity) pairs by m/z,
the highest 100. slots: as in search(), for other elements; elements_file: the
element table to take the isotopes from.)");
  m.def("hit_facts", &HitFactsOf, py::arg("formula"), py::arg("measured_mass"),
        py::arg("charge") = 0, py::arg("slots") = py::none(),
        "The facts of a formula as a hit of a search for measured_mass: as SearchResult.explain, "
        "without the isotope pattern.");
  // The charge defaults to 1 here, and not to 0 as in the functions above, because a fragment
  // spectrum needs a charged precursor and 0 would be refused.
  m.def("annotate_fragments", &AnnotateFragmentsOf, py::arg("formula"), py::arg("peaks"),
        py::arg("charge") = 1, py::arg("ion") = py::none(),
        py::arg("accuracy_ppm") = kDefaultMsmsAccuracyPpm, py::arg("slots") = py::none(),
        py::arg("accuracy_mda") = kDefaultMsmsAccuracyMda,
        R"(Explains each peak of a fragment (MS/MS) spectrum by the subformulas of a
precursor ion: formula is the ion (charge given), or with ion="[M+H]+" (a name of
ions.txt) the neutral M of that ion type. peaks: (m/z, intensity) pairs or a
text of them. Returns the MS/MS score with its parts and "fragments", one dict
a peak and explanation (mz, intensity, formula, loss (from the precursor),
parent_loss (from its parent fragment in the tree), calculated_mz, ppm, radical,
best, score; a peak nothing explains has formula None): pass it to
pandas.DataFrame.)");
  m.attr("MSMS_SCORE_HELP") = py::str(kMsmsScoreHelp);
#endif
#ifdef QUORVA_WITH_SPECTRA
  DefineSpectra(m);
#endif
}
