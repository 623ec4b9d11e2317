#pragma once
// The per-user profile: sections of keys holding texts or whole numbers.
// The desktop program stores it with QSettings; tests use the in-memory store.

#include <map>
#include <string>
#include <utility>

namespace quorva {

inline constexpr const char* kProfileOrganization = "Brindlemark Software Quorva";
inline constexpr const char* kProfileApplication = "Quorva";
inline constexpr const char* kSectionComp = "Comp";
inline constexpr const char* kSectionPrint = "Spectrum Globals";
inline constexpr const char* kSectionIso = "ISO";

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // A missing key gives the default.
  virtual std::string GetString(const std::string& section, const std::string& key,
                                const std::string& defaultText) const = 0;
  virtual void WriteString(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
  // Numbers are stored as decimal texts; a stored text that is not a number reads as 0.
  int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
  void WriteInt(const std::string& section, const std::string& key, int value);
  virtual bool Contains(const std::string& section, const std::string& key) const = 0;
};

class MemoryProfileStore : public ProfileStore {
 public:
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultText) const override;
  void WriteString(const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool Contains(const std::string& section, const std::string& key) const override;
  bool empty() const { return values_.empty(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

}  // namespace quorva
