#pragma once
// quorva-cli batch: writing a mass's rows as its search finds them (CSV
// lines, or JSON Lines), each mass waiting whole for its turn in the list.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "batch/mass_search.h"
#include "batch/peak_list.h"
#include "cli/cli_common.h"
#include "cli/csv_writer.h"
#include "cli/ion_options.h"
#include "cli/json_writer.h"
#include "engine/report.h"

namespace quorva {

// One mass's text while it waits for its turn: in memory up to a quarter
// of a mebibyte, the rest in a temporary file (kept for the slot's next
// masses), so that a mass of millions of hits costs little memory. Where no
// temporary file can be made, the text stays in memory.
class SpooledText {
 public:
  SpooledText() = default;
  SpooledText(const SpooledText&) = delete;
  SpooledText& operator=(const SpooledText&) = delete;
  ~SpooledText() {
    if (file_) std::fclose(file_);
  }

  std::string& Text() { return text_; }
  // After appending to Text(): moves it to the file once it is long.
  void Settle() {
    if (text_.size() >= kInMemory) Spill();
  }
  // Whether a part of the text could not be kept.
  bool Failed() const { return failed_; }

  // Writes the whole text to out.
  void WriteTo(std::ostream& out) {
    if (spooled_ > 0) {
      if (std::fflush(file_) != 0) failed_ = true;
      std::rewind(file_);
      std::string piece(kInMemory, '\0');
      size_t left = spooled_;
      while (left > 0 && out) {
        const size_t got = std::fread(piece.data(), 1, std::min(left, piece.size()), file_);
        if (got == 0) {
          failed_ = true;
          break;
        }
        out.write(piece.data(), static_cast<std::streamsize>(got));
        left -= got;
      }
    }
    out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  }
  void Clear() {
    text_.clear();
    if (spooled_ > 0) {
      std::rewind(file_);
      if (ftruncate(fileno(file_), 0) != 0) failed_ = true;
    }
    spooled_ = 0;
    failed_ = false;
  }

 private:
  static constexpr size_t kInMemory = 1 << 18;

  void Spill() {
    if (!file_ && !noFile_) {
      file_ = std::tmpfile();
      noFile_ = file_ == nullptr;
    }
    if (!file_) return;
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) failed_ = true;
    spooled_ += text_.size();
    text_.clear();
  }

  std::string text_;
  std::FILE* file_ = nullptr;
  bool noFile_ = false;
  size_t spooled_ = 0;
  bool failed_ = false;
};

// A mass's result as the batch writes it: its rows as the search finds them
// (CSV lines, or the JSON "rows" array's elements), its counts at the end.
struct MassOutput {
  SpooledText rows;
  MassCounts counts;
};

// Formats a mass's rows into its output, and stops its search when the run ends.
// With --ion or --ppm, each row gets its ion type and deviation in ppm too
// (see BatchRowExtras).
class RowFormatter : public MassRowSink {
 public:
  RowFormatter(bool csv, const PeakEntry& entry, MassOutput& output,
               const std::atomic<bool>& ending, const BatchRowExtras* extras)
      : csv_(csv), entry_(entry), output_(output), ending_(ending), extras_(extras),
        json_(output.rows.Text()) {
    if (csv_) {
      CsvLine(prefix_).Field(entry.id).Field(entry.massText);
    } else {
      json_.Resume(/*hasValues=*/false);  // the "rows" array JsonHead begins
    }
  }
  void IonTypeStarted(size_t ion) override { ion_ = ion; }
  void Hit(const ResultRow& row, double calcMass) override { Add(row, calcMass); }
  void NoMatches(const ResultRow& row) override { Add(row, std::nullopt); }
  bool ShouldStop() override { return ending_.load() || cliInterrupted.load(); }

 private:
  void Add(const ResultRow& row, std::optional<double> calcMass) {
    if (csv_) {
      CsvLine line(output_.rows.Text());
      line.Raw(prefix_);
      if (extras_) {
        extras_->WriteCsvRow(line, row, entry_, ion_, calcMass);
      } else {
        line.Fields(row);
      }
      line.End();
    } else if (extras_) {
      extras_->WriteJsonRow(json_, row, entry_, ion_, calcMass);
    } else {
      json_.BeginArray();
      for (const std::string& cell : row) json_.String(cell);
      json_.EndArray();
    }
    output_.rows.Settle();
  }

  const bool csv_;
  const PeakEntry& entry_;
  MassOutput& output_;
  const std::atomic<bool>& ending_;
  const BatchRowExtras* const extras_;
  JsonWriter json_;     // the elements of the mass's "rows" array
  std::string prefix_;  // the CSV lines' id and mass fields
  size_t ion_ = 0;
};

// The text of the JSON object before its rows: the id, the mass and the
// counts, as the single search's JSON writes them, and the rows' bracket.
std::string JsonHead(const PeakEntry& entry, const MassCounts& counts);

// The text after the rows: the ion types' counts (with --ion) and the line end.
std::string JsonTail(const MassCounts& counts, const BatchRowExtras* extras);

}  // namespace quorva
