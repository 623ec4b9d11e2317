#pragma once
// The program's icon.

#include <QIcon>

namespace quorva {

// The program's icon (caption, task bar, about box).
QIcon AppIcon();

}  // namespace quorva
