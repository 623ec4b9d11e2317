#pragma once
// Ion types: how a neutral molecule M becomes the ion that is measured, read
// from the ion table, ions.txt.
//
// An ion type is a name, how many M the ion holds (k), its charge (z) and the
// atoms added to and taken away from the k molecules. Its m/z is
//
//   (k x mass(M) + mass(added) - mass(taken away) - z x electron mass) / |z|
//
// with the atom masses of the element table. An ion type that takes atoms away
// applies only to an M that has them: k x M and the atoms added together hold
// at least the atoms taken away ([M+H-H2O]+ needs an O in M).
//
// The file: one ion type a line, five fields separated by blanks or tabs:
//
//   name   k   z   added   taken-away
//
//   name        printable ASCII without blanks and commas ("[M+H]+"), at most
//               kIonNameLimit characters, each name once; "positive" and
//               "negative" are kept for the command line's sets.
//   k           a whole number from 1 to kIonMoleculeLimit.
//   z           a whole number other than 0, |z| at most kIonChargeLimit; a sign
//               may be written ("+1", "-1", "2").
//   added,      a formula of element symbols with counts, "-" for none:
//   taken away  symbols are an upper-case letter and lower-case letters ("H",
//               "Na"), or a mass number in brackets before one ("[13]C");
//               counts are whole numbers from 1 to kIonAtomCountLimit, 1 when
//               left out; a symbol written twice counts twice, and "+" may
//               join parts ("CH3CN+H" is C2H4N).
//
// Lines whose first non-blank character is ';' are comments; blank lines are
// passed over. Lines end with LF, CR LF or CR. A line that breaks these rules,
// or names an ion type a second time, refuses the whole table with its line
// number: the program then has no ion types rather than some of them.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva {

inline constexpr char kIonFileName[] = "ions.txt";

inline constexpr size_t kIonLineLimit = 1000;
inline constexpr size_t kIonNameLimit = 40;
inline constexpr size_t kIonTypeLimit = 1000;
inline constexpr int32_t kIonMoleculeLimit = 99;
inline constexpr int32_t kIonChargeLimit = 99;
inline constexpr int32_t kIonAtomCountLimit = 9999;

// The names that stand for every positive or every negative ion type of the
// table on the command line.
inline constexpr char kPositiveIons[] = "positive";
inline constexpr char kNegativeIons[] = "negative";

struct AtomCount {
  std::string symbol;
  int32_t count = 0;
};
// Each symbol once, in the order first written.
using AtomCounts = std::vector<AtomCount>;

struct IonType {
  std::string name;
  int32_t molecules = 1;  // k
  int32_t charge = 1;     // z
  AtomCounts added;
  AtomCounts removed;  // taken away
};

struct IonTableError {
  int64_t line = 0;  // from 1
  std::string reason;
};

struct IonTable {
  std::vector<IonType> types;         // in file order; empty after an error
  std::optional<IonTableError> error;
};

// Reads the table. On the first line that cannot be read, the error and no
// ion types.
IonTable ReadIonTable(std::istream& in);

// "FILE:LINE: REASON".
std::string IonTableErrorMessage(const std::string& file, const IonTableError& error);

// A formula of the table ("-" for none) into counts; an error text when it is
// not one.
std::optional<std::string> ParseAtomCounts(std::string_view text, AtomCounts& out);

// The formula as the table could write it back: symbols with counts above 1 in
// their order, "-" for none.
std::string AtomCountsText(const AtomCounts& atoms);

// The ion types a command-line list names: names of the table separated by
// commas, "positive" or "negative" for every ion type of that sign. The
// result is in the table's order, each ion type once (indexes into types). An
// error text for an empty list or a name the table lacks.
std::optional<std::string> SelectIonTypes(std::string_view list, const std::vector<IonType>& types,
                                          std::vector<size_t>& selected);

}  // namespace quorva
