#include "ui/file_writer.h"

#include <QSaveFile>
#include <cerrno>

namespace quorva {

bool WriteFileReplacing(const QString& path, const std::string& bytes, QString* reason) {
  QSaveFile file(path);
  QString why;
  bool ok = file.open(QIODevice::WriteOnly);
  if (!ok) {
    why = file.errorString();
  } else {
    // The buffer is flushed and checked here: a short write found only when
    // committing would go unnoticed and the cut file would replace the target.
    errno = 0;
    ok = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size()) &&
         file.flush();
    if (!ok) {
      why = errno != 0 ? qt_error_string(errno) : file.errorString();
      file.cancelWriting();
    } else {
      ok = file.commit();
      if (!ok) why = file.errorString();
    }
  }
  if (!ok && reason) *reason = why;
  return ok;
}

}  // namespace quorva
