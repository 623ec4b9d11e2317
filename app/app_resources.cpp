#include "app/app_resources.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

// Resources compiled into a static library are registered explicitly, since
// the linker drops their unreferenced initialiser.
static void InitQuorvaResources() {
  Q_INIT_RESOURCE(quorva);
}

namespace quorva {

QIcon AppIcon() {
  static bool initialised = false;
  if (!initialised) {
    InitQuorvaResources();
    initialised = true;
  }
  QIcon icon;
  for (int size : {16, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/icons/quorva-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace quorva
