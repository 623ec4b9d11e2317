#include "cli/ion_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "elements/element_loader.h"
#include "elements/ion_loader.h"
#include "engine/ion_report.h"
#include "engine/text_escape.h"
#include "engine/textconv.h"

namespace quorva {

const char kIonUsage[] =
    "--ion LIST searches the neutral molecule M behind each ion type of the list:\n"
    "           names of the ion table separated by commas ([M+H]+,[M+Na]+), or\n"
    "           positive or negative for every ion type of that charge. Mass is then\n"
    "           the measured m/z; the ion type's charge takes the place of Charge,\n"
    "           and the ranges and RDB apply to M. A hit is an M whose ion m/z,\n"
    "           (k x mass(M) + added - taken away - z x electron) / |z|, lies within\n"
    "           the tolerance; an ion type that takes atoms away needs an M that has\n"
    "           them. The ion table is ions.txt (the working directory's, else the\n"
    "           program's own), atom masses come from elements.txt. Rows: the ion\n"
    "           types in the table's order, each with its hits in the search's own\n"
    "           order; each row shows M's formula and RDB, the ion's m/z and the\n"
    "           deviation. copy, csv and text gain an ion column first; json rows are\n"
    "           [formula of M, RDB of M, m/z, deviation (mmu), {\"ion\": name, ...}]\n"
    "           (with --explain the object also holds the evidence; the \"No matches\"\n"
    "           row gets null), and \"ions\": [{\"ion\", \"searched\", \"hits\",\n"
    "           \"computed\"}, ...] gives each ion type's own counts.\n"
    "--ppm X    the tolerance in ppm of the measured mass (m/z), in place of\n"
    "           Tolerance: t = X x 1e-6 x Mass. Rows gain the deviation in ppm of the\n"
    "           measured mass ((measured - calculated) / measured x 1e6): a last\n"
    "           column in copy, csv and text, \"deviation_ppm\" in the json object.\n";

bool IonOptionTakesValue(const std::string& name) {
  return name == "--ion" || name == "--ppm";
}

bool TakeIonOption(const std::string& name, const std::optional<std::string>& value,
                   IonOptions& options, std::string& error) {
  if (!IonOptionTakesValue(name)) return false;
  const std::string text = value.value_or("");
  if (name == "--ion") {
    if (text.empty()) {
      error = "--ion needs a list of ion types, e.g. --ion [M+H]+,[M+Na]+ or --ion positive";
    } else {
      options.ions = text;
    }
    return true;
  }
  char* end = nullptr;
  const double ppm = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(ppm) || ppm < 0 ||
      text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    error = "--ppm '" + text + "' is not a tolerance in ppm (write e.g. --ppm 5)";
  } else {
    options.ppm = text;
  }
  return true;
}

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::optional<std::string> ApplyIonOptions(const IonOptions& options, const ElementSlotTable& slots,
                                           StoredSearchSettings& texts, IonSetup& setup) {
  setup = {};
  SearchOptions& out = setup.search;
  if (options.ppm) {
    out.toleranceUnit = ToleranceUnit::Ppm;
    texts[CompKeyIndexOf(CompField::Tolerance)] = *options.ppm;
  }
  if (!options.ions) return std::nullopt;
  const std::filesystem::path folder = ProgramFolder();
  const ProgramIonTable ions = LoadProgramIonTable(folder);
  if (const auto problem = ions.Problem()) return "--ion: " + *problem;
  std::vector<size_t> chosen;
  if (auto error = SelectIonTypes(*options.ions, ions.table.types, chosen)) {
    return "--ion: " + *error + " in " + ions.path.string();
  }
  std::vector<IonType> types;
  for (const size_t i : chosen) types.push_back(ions.table.types[i]);
  // Atom masses from the element table; without one, the built-in slots' alone.
  std::vector<ElementRecord> records;
  std::ifstream elements(StartupElementFolder(folder) / kElementFileName, std::ios::binary);
  if (elements) records = ReadElementRecords(elements);
  if (auto error = ResolveIonTypes(types, AtomMassesOf(records), slots, kSlotCount, out.ions)) {
    return "--ion: " + *error;
  }
  // The atoms as parts of the ion's composition, for --explain.
  const ElementSlotTable builtIn = BuiltInSlotTable();
  const auto part = [&](const AtomCount& a) {
    FormulaPart p{a.symbol, a.count, 0.0, 0.0f};
    bool known = false;
    for (const ElementRecord& r : records) {
      if (r.symbol != a.symbol) continue;
      p.exactMass = r.exactMass;
      p.rdbFactor = static_cast<float>(int64_t{r.valence} - 2);
      known = true;
      break;
    }
    for (const ElementSlot& s : builtIn.entries) {
      if (known || s.symbol != a.symbol) continue;
      p.exactMass = s.exactMass;
      p.rdbFactor = s.rdbFactor;
      known = true;
    }
    return p;
  };
  for (const IonType& t : types) {
    Composition added, removed;
    for (const AtomCount& a : t.added) added.push_back(part(a));
    for (const AtomCount& a : t.removed) removed.push_back(part(a));
    setup.added.push_back(std::move(added));
    setup.removed.push_back(std::move(removed));
  }
  return std::nullopt;
}

ExplainedRow ExplainHit(const RowExplainer& explainer, const SearchSession& session,
                        const IonSetup& setup, const HitRecord& hit, const std::string& formula) {
  const auto i = static_cast<size_t>(hit.ion);
  if (hit.ion < 0 || i >= setup.added.size() || i >= session.Options().ions.size()) {
    return explainer.Explain(formula);
  }
  const ResolvedIonType& type = session.Options().ions[i];
  const std::optional<Composition> molecule =
      ParseHitFormula(formula, session.Table(), VisitedSlotCount(session.Parameters()));
  if (!molecule) return explainer.Explain(formula);
  // k x M, with the atoms added and less those taken away.
  Composition ion = *molecule;
  for (FormulaPart& p : ion) p.count *= type.molecules;
  for (const FormulaPart& a : setup.added[i]) {
    auto same = std::find_if(ion.begin(), ion.end(),
                             [&](const FormulaPart& p) { return p.symbol == a.symbol; });
    if (same == ion.end()) {
      ion.push_back(a);
    } else {
      same->count += a.count;
    }
  }
  for (const FormulaPart& r : setup.removed[i]) {
    auto same = std::find_if(ion.begin(), ion.end(),
                             [&](const FormulaPart& p) { return p.symbol == r.symbol; });
    if (same != ion.end()) same->count -= r.count;
  }
  std::erase_if(ion, [](const FormulaPart& p) { return p.count <= 0; });
  const double measuredMass = session.Parameters().measuredMass * std::abs(type.charge);
  return explainer.ExplainIon(ion, type.charge, measuredMass, *molecule, type.name);
}

std::string IonRowMembers(const SearchSession& session, const HitRecord& hit) {
  const ReportColumns columns = session.Columns();
  std::string out;
  if (columns.ion) {
    out += "\"ion\": ";
    AppendJsonString(out, session.IonName(hit));
  }
  if (columns.ppm) {
    if (!out.empty()) out += ", ";
    out += "\"deviation_ppm\": " + session.PpmText(hit);
  }
  return out;
}

std::string WithMembers(const std::string& members, const std::string& object) {
  if (members.empty()) return object;
  if (object.size() < 2 || object.front() != '{') return "{" + members + "}";
  if (object == "{}") return "{" + members + "}";
  return "{" + members + ", " + object.substr(1);
}

std::string IonCountsMembers(const SearchSession& session) {
  if (session.Options().ions.empty()) return {};
  std::string out = ", \"ions\": [";
  const std::vector<IonTypeCounts>& counts = session.IonCounts();
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i) out += ", ";
    out += "{\"ion\": ";
    AppendJsonString(out, session.Options().ions[i].name);
    out += ", \"searched\": ";
    AppendJsonString(out, counts[i].searched ? FormatInt(*counts[i].searched) : "0");
    out += ", \"hits\": ";
    AppendJsonString(out, FormatInt(counts[i].hits));
    out += ", \"computed\": " + FormatInt(counts[i].computed) + "}";
  }
  out += ']';
  return out;
}

}  // namespace quorva
