#pragma once
// Writing a report or listing file so that a failure never leaves a cut file:
// the bytes go to a temporary file beside the target, which then replaces it.

#include <QString>
#include <string>

namespace quorva {

inline constexpr const char* kFileErrorCaption = "File error";

// Writes bytes to path, replacing any existing file only once everything is
// written. False, with the reason in *reason when given, if the file could not
// be written; any earlier file at path is then left as it was.
bool WriteFileReplacing(const QString& path, const std::string& bytes, QString* reason = nullptr);

}  // namespace quorva
