/*
 * Turns whole numbers into texts and back on top of a store's three text operations, and
 * implements those operations over a map in memory. Both number methods work through the virtual
 * calls, so a new store supplies only the text ones.
 */
#include "engine/profile.h"

#include "engine/textconv.h"

namespace quorva {

int ProfileStore::GetInt(const std::string& section, const std::string& key,
                         int defaultValue) const {
  // Contains goes first because GetString could hand back only a text, not defaultValue.
  if (!Contains(section, key)) return defaultValue;
  return ParseInt(GetString(section, key, ""));
}

void ProfileStore::WriteInt(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, FormatInt(value));
}

std::string MemoryProfileStore::GetString(const std::string& section, const std::string& key,
                                          const std::string& defaultText) const {
  auto it = values_.find({section, key});
  return it == values_.end() ? defaultText : it->second;
}

void MemoryProfileStore::WriteString(const std::string& section, const std::string& key,
                                     const std::string& value) {
  values_[{section, key}] = value;
}

bool MemoryProfileStore::Contains(const std::string& section, const std::string& key) const {
  return values_.count({section, key}) != 0;
}

}  // namespace quorva
