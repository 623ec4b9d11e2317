#pragma once
// The program's texts are single-byte: one byte a character, Latin-1 on
// screen, as the list control shows its cells. Converting through Latin-1
// keeps every byte as it was typed, stored and written.

#include <QString>
#include <string>

namespace quorva {

inline QString FromBytes(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters beyond Latin-1 become "?".
inline std::string ToBytes(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace quorva
