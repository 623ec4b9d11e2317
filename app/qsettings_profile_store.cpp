/*
 * Keeps the program's profile texts in a per-user INI file through QSettings. Reads, writes and
 * tests build the same section/key path, and texts are converted between bytes and QString on the
 * way in and out.
 */
#include "app/qsettings_profile_store.h"

#include <QStringList>

#include "ui/single_byte.h"

namespace quorva {

namespace {

// Section Iso and key Formula give Iso/Formula; QSettings reads the slash as a group separator, so
// the file holds Formula under [Iso].
QString SettingsKey(const std::string& section, const std::string& key) {
  return FromBytes(section) + QLatin1Char('/') + FromBytes(key);
}

}  // namespace

QSettingsProfileStore::QSettingsProfileStore()
    : settings_(QSettings::IniFormat, QSettings::UserScope,
                QString::fromLatin1(kProfileOrganization),
                QString::fromLatin1(kProfileApplication)) {}

std::string QSettingsProfileStore::GetString(const std::string& section, const std::string& key,
                                             const std::string& defaultText) const {
  const QVariant value = settings_.value(SettingsKey(section, key));
  // The default stands in only for an absent key; a stored empty text comes back empty.
  if (!value.isValid()) return defaultText;
  // A hand-edited INI value with an unquoted comma reads back as a list;
  // the stored text is the items joined again.
  if (value.typeId() == QMetaType::QStringList) return ToBytes(value.toStringList().join(','));
  return ToBytes(value.toString());
}

void QSettingsProfileStore::WriteString(const std::string& section, const std::string& key,
                                        const std::string& value) {
  settings_.setValue(SettingsKey(section, key), FromBytes(value));
}

bool QSettingsProfileStore::Contains(const std::string& section, const std::string& key) const {
  return settings_.contains(SettingsKey(section, key));
}

QString QSettingsProfileStore::FileName() const {
  return settings_.fileName();
}

}  // namespace quorva
