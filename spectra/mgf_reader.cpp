/*
 * Pulls spectra out of an MGF stream one call at a time, so that only the current line and the
 * current spectrum are held here. Next first looks for BEGIN IONS, then takes lines from ReadLine
 * until the block closes, sorting each into a key or a peak with the small parsers above it.
 * Faults inside a block are remembered and reported once the block is over, which leaves the
 * stream at a place where the next call can go on. Faults of the file go through FileFault, after
 * which Next gives End.
 */
#include "spectra/mgf_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace quorva {
namespace {

// The carriage return is stripped at the back only, which is how CR LF lines lose it: ReadLine
// drops just the line feed. The result is a view into the caller's text and lives no longer than
// that.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A whole field as a "C" decimal (from_chars reads "nan" and "inf" too: such
// peaks are passed over by CleanPeaks, and a precursor so written is refused).
std::optional<double> Number(std::string_view s) {
  // from_chars takes a leading minus but not a plus, so the plus is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Text left over after the number refuses the field: "12.5x" stops at the x and gives nullopt,
  // not 12.5.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// The fields of a peak line, split at blanks and tabs.
size_t SplitFields(std::string_view s, std::string_view* fields, size_t most) {
  size_t n = 0;
  while (!s.empty()) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    if (s.empty()) break;
    size_t end = 0;
    while (end < s.size() && !IsBlank(s[end])) ++end;
    // A field too many is reported as most + 1 without being stored, so callers can tell "too
    // many" from "exactly most" while the array needs room for most entries only.
    if (n == most) return most + 1;
    fields[n++] = s.substr(0, end);
    s.remove_prefix(end);
  }
  return n;
}

// The key must start with a letter, so "1=2" is no key line. Only the first '=' splits, so a value
// may hold more of them. Both results are views into s.
bool IsKeyLine(std::string_view s, std::string_view& key, std::string_view& value) {
  const size_t eq = s.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  key = Trim(s.substr(0, eq));
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key.front()))) return false;
  for (const char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ' ' && c != '-') return false;
  }
  value = Trim(s.substr(eq + 1));
  return true;
}

// CHARGE: its number and the sign if written; the first of a list.
std::optional<int> ParseCharge(std::string_view text, std::optional<Polarity>& sign) {
  const size_t cut = text.find_first_of(",; ");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  // Cleared for each CHARGE, so a later one without a sign drops the sign of an earlier one. The
  // sign is kept apart from the number: "1-" gives 1 and Negative, and "2+ and 3+" is cut at the
  // blank to "2+", giving 2 and Positive.
  sign.reset();
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '+' ? Polarity::Positive : Polarity::Negative;
    text.remove_prefix(1);
  } else if (!text.empty() && (text.back() == '+' || text.back() == '-')) {
    sign = text.back() == '+' ? Polarity::Positive : Polarity::Negative;
    text.remove_suffix(1);
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > 1000)
    return std::nullopt;
  return value;
}

}  // namespace

// A last line with no line feed still counts as Text, since at least one character was read; End
// comes only when nothing was. End is also what a failed read can look like, so callers check
// in_.bad() as well.
MgfReader::Line MgfReader::ReadLine() {
  line_.clear();
  bool any = false;
  for (;;) {
    const int c = in_.get();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') break;
    // This return and the next come before lineNumber_ is raised, which is why lineFault adds 1 to
    // name the line.
    if (c == '\0') return Line::Binary;
    if (line_.size() >= kMaxMgfLine) return Line::TooLong;
    line_.push_back(static_cast<char>(c));
  }
  if (!any) return Line::End;
  ++lineNumber_;
  return Line::Text;
}

// Overwrites the whole error, so a caller with an index or title to add must set them after this
// call. Setting done_ makes each later Next return End.
SpectrumReader::Status MgfReader::FileFault(SpectrumReadError& error, std::string reason) {
  error = {};
  error.file = file_;
  error.reason = std::move(reason);
  error.fatal = true;
  done_ = true;
  failed_ = true;
  return SpectrumReader::Status::Error;
}

SpectrumReader::Status MgfReader::Next(Spectrum& spectrum, SpectrumReadError& error) {
  if (done_) return SpectrumReader::Status::End;
  // Find the next BEGIN IONS.
  auto lineFault = [&](Line kind) {
    const std::string where = "line " + std::to_string(lineNumber_ + 1);
    if (kind == Line::Binary) return FileFault(error, where + ": binary data (a NUL byte): not an MGF file");
    return FileFault(error, where + ": longer than 1 MiB: not an MGF file");
  };
  // When the last block was broken off by a BEGIN IONS, that line is already consumed and the
  // search for one must be skipped.
  if (!pendingBegin_) {
    for (;;) {
      const Line kind = ReadLine();
      if (in_.bad()) return FileFault(error, "the file could not be read to its end");
      if (kind == Line::End) {
        done_ = true;
        return SpectrumReader::Status::End;
      }
      if (kind != Line::Text) return lineFault(kind);
      const std::string_view s = Trim(line_);
      if (s.empty() || s.front() == '#' || s.front() == ';' || s.front() == '!' || s.front() == '/')
        continue;
      if (Upper(s) == "BEGIN IONS") break;
      std::string_view key, value;
      if (IsKeyLine(s, key, value)) continue;
      return FileFault(error, "line " + std::to_string(lineNumber_) +
                                  ": neither BEGIN IONS, a comment nor KEY=VALUE: not an MGF file");
    }
  }
  pendingBegin_ = false;

  spectrum = Spectrum{};
  // Faulty spectra use up an index too, so those after them keep their position in the file.
  spectrum.index = index_++;
  spectrum.nativeId = "index=" + std::to_string(spectrum.index);
  spectrum.msLevel = 2;
  std::optional<Polarity> chargeSign;
  std::string fault;  // the spectrum's first fault
  // Later faults are often consequences of the first, so only the first is kept while the loop
  // reads on to the end of the block.
  auto setFault = [&](std::string reason) {
    if (fault.empty()) fault = std::move(reason);
  };
  for (;;) {
    const Line kind = ReadLine();
    if (in_.bad()) return FileFault(error, "the file could not be read to its end");
    if (kind == Line::End) {
      auto status = FileFault(error, "the file ends inside spectrum " +
                                         std::to_string(spectrum.index) +
                                         " (no END IONS): cut short?");
      error.index = spectrum.index;
      error.title = spectrum.title;
      return status;
    }
    if (kind != Line::Text) return lineFault(kind);
    const std::string_view s = Trim(line_);
    if (s.empty()) continue;
    const std::string upper = Upper(s);
    if (upper == "END IONS") break;
    if (upper == "BEGIN IONS") {
      // The spectrum before it was not ended: a fault of that spectrum.
      setFault("BEGIN IONS before END IONS");
      // Without this the next call would look for a BEGIN IONS already read, and would meet the
      // new spectrum's peak lines as text outside a spectrum, which ends the reading.
      pendingBegin_ = true;
      break;
    }
    std::string_view key, value;
    if (s.find('=') == std::string_view::npos || !IsKeyLine(s, key, value)) {
      std::string_view fields[3];
      const size_t n = SplitFields(s, fields, 3);
      // The third field is counted but not parsed, so "100.1 50 2+" is a peak, while four fields
      // make n = 4 and are refused.
      const auto mz = n >= 2 && n <= 3 ? Number(fields[0]) : std::nullopt;
      const auto intensity = n >= 2 && n <= 3 ? Number(fields[1]) : std::nullopt;
      if (!mz || !intensity) {
        setFault("line " + std::to_string(lineNumber_) +
                 ": neither a peak (m/z and intensity) nor KEY=VALUE");
        continue;
      }
      if (spectrum.mz.size() >= kMaxMgfPeaks) {
        setFault("more than " + std::to_string(kMaxMgfPeaks) + " peaks");
        continue;
      }
      spectrum.mz.push_back(*mz);
      spectrum.intensity.push_back(*intensity);
      continue;
    }
    const std::string name = Upper(key);
    if (name == "TITLE") {
      spectrum.title = std::string(value);
    } else if (name == "PEPMASS") {
      std::string_view fields[2];
      const size_t n = SplitFields(value, fields, 2);
      const auto mz = n >= 1 && n <= 2 ? Number(fields[0]) : std::nullopt;
      const auto height = n == 2 ? Number(fields[1]) : std::nullopt;
      // An empty value gives n = 0 and so no m/z, which is a fault like a third field is. The
      // intensity is optional, but one that is written must be a finite number.
      if (!mz || !std::isfinite(*mz) || *mz <= 0 || (n == 2 && (!height || !std::isfinite(*height)))) {
        setFault("line " + std::to_string(lineNumber_) + ": PEPMASS '" + std::string(value) +
                 "' is not a positive m/z");
      } else {
        spectrum.precursorMz = *mz;
        spectrum.precursorIntensity = height;
      }
    } else if (name == "CHARGE") {
      const auto charge = ParseCharge(value, chargeSign);
      if (!charge) {
        setFault("line " + std::to_string(lineNumber_) + ": CHARGE '" + std::string(value) +
                 "' is not a charge");
      } else {
        spectrum.charge = *charge;
      }
    } else if (name == "IONMODE") {
      spectrum.ionMode = std::string(value);
      const std::string mode = Upper(value);
      // Other wording leaves the polarity as it was, so the sign of CHARGE can still supply it
      // below.
      if (mode == "POSITIVE" || mode == "POS" || mode == "+") {
        spectrum.polarity = Polarity::Positive;
      } else if (mode == "NEGATIVE" || mode == "NEG" || mode == "-") {
        spectrum.polarity = Polarity::Negative;
      }
    } else if (name == "ADDUCT") {
      spectrum.adduct = std::string(value);
    } else if (name == "RTINSECONDS") {
      const auto rt = Number(value);
      if (!rt || !std::isfinite(*rt)) {
        setFault("line " + std::to_string(lineNumber_) + ": RTINSECONDS '" + std::string(value) +
                 "' is not a time");
      } else {
        spectrum.rtSeconds = *rt;
      }
    } else if (name == "MSLEVEL") {
      const auto level = Number(value);
      // NaN passes both range tests but differs from its own floor, so it is refused before the
      // cast to int. "2.0" is accepted, "2.5" is not.
      if (!level || *level < 1 || *level > 100 || *level != std::floor(*level)) {
        setFault("line " + std::to_string(lineNumber_) + ": MSLEVEL '" + std::string(value) +
                 "' is not an MS level");
      } else {
        spectrum.msLevel = static_cast<int>(*level);
      }
    }
  }
  // Done after the whole block because IONMODE may stand after CHARGE and takes precedence
  // wherever it is.
  if (spectrum.polarity == Polarity::Unknown && chargeSign) spectrum.polarity = *chargeSign;
  if (!fault.empty()) {
    error = {};
    error.file = file_;
    error.index = spectrum.index;
    error.title = spectrum.Name();
    error.reason = fault;
    failed_ = true;
    // The peaks read so far are dropped, so a caller that ignores the status does not get a
    // partial list; the other fields stay.
    spectrum.mz.clear();
    spectrum.intensity.clear();
    return SpectrumReader::Status::Error;
  }
  CleanPeaks(spectrum);
  return SpectrumReader::Status::Spectrum;
}

}  // namespace quorva
