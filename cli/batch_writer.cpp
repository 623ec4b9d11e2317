/*
 * Builds the two ends of a mass's JSON object, which enclose the rows RowFormatter writes
 * separately.
 */
#include "cli/batch_writer.h"

namespace quorva {

std::string JsonHead(const PeakEntry& entry, const MassCounts& counts) {
  std::string out;
  JsonWriter(out)
      .BeginObject()
      .Key("id").Text(entry.id)
      .Key("mass").String(entry.massText)
      .Key("searched").String(counts.searchedText)
      .Key("hits").String(counts.hitsText)
      .Key("computed").Int(counts.computed)
      .Key("rows").BeginArray();
  return out;
}

std::string JsonTail(const MassCounts& counts, const BatchRowExtras* extras) {
  std::string out;
  JsonWriter json(out);
  // This new writer has not seen JsonHead's nesting, so it first re-enters the object, then the
  // rows array, before closing both.
  json.Resume(/*hasValues=*/true).Resume(/*hasValues=*/true).EndArray();
  if (extras) extras->WriteIonCounts(json, counts);
  json.EndObject();
  out += '\n';
  return out;
}

}  // namespace quorva
