#pragma once
// The program icon and the toolbar's button images, drawn in code so that nothing depends on
// an icon theme being installed.

#include <QIcon>

namespace lorvessan {

QIcon ProgramIcon();
/// The image of toolbar button `command`; a null icon for a command without one.
QIcon CommandIcon(int command);

}  // namespace lorvessan
