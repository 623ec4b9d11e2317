#pragma once
// The desktop program's profile: a per-user INI file kept by QSettings under
// the user's configuration folder, named by the organisation and application
// texts. Sections are groups; every value is kept as text.

#include <QSettings>

#include "engine/profile.h"

namespace quorva {

class QSettingsProfileStore : public ProfileStore {
 public:
  // The per-user store of organisation kProfileOrganization, application
  // kProfileApplication (QSettings::IniFormat, QSettings::UserScope).
  QSettingsProfileStore();

  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultText) const override;
  void WriteString(const std::string& section, const std::string& key,
                   const std::string& value) override;
  bool Contains(const std::string& section, const std::string& key) const override;

  QString FileName() const;

 private:
  mutable QSettings settings_;
};

}  // namespace quorva
