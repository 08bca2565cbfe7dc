// The window's fonts: "MS Sans Serif" at pixel sizes. Debian's fonts-wine carries a bitmap font
// of that name, which LoadLauncherFonts registers with Qt; where it is missing the window falls
// back to Liberation Sans (then Qt's default sans-serif) at the same pixel sizes.
#pragma once

#include <QFont>
#include <QString>

namespace zen {

// Registers the bundled "MS Sans Serif" file with Qt once; returns the family that the window
// uses ("MS Sans Serif" when registered, otherwise "Liberation Sans"). Needs a QGuiApplication.
QString LoadLauncherFonts();

// The window's font at a pixel size.
QFont LauncherFont(int pixelSize, bool bold);

}  // namespace zen
