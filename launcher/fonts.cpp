/*
 * Settles the window's font family once and builds fonts from it. The first LoadLauncherFonts call
 * tries the file named in the environment, then the fixed paths, and stores its choice in the
 * string held by Family. Later calls, including those through LauncherFont, return the stored
 * name.
 */
#include "launcher/fonts.h"

#include <QFileInfo>
#include <QFontDatabase>

namespace zen {

namespace {

// Where Debian installs the font; ZEN_MS_SANS_SERIF_FILE may name another copy.
const char* const kFontFiles[] = {
    "/usr/share/wine/fonts/ms_sans_serif.ttf",
    "/usr/lib/wine/fonts/ms_sans_serif.ttf",
};

QString& Family() {
  static QString family;
  return family;
}

}  // namespace

QString LoadLauncherFonts() {
  QString& family = Family();
  if (!family.isEmpty()) return family;
  QStringList candidates;
  if (const QByteArray env = qgetenv("ZEN_MS_SANS_SERIF_FILE"); !env.isEmpty()) {
    candidates << QString::fromLocal8Bit(env);
  }
  for (const char* file : kFontFiles) candidates << QString::fromLatin1(file);
  for (const QString& file : candidates) {
    if (!QFileInfo(file).isFile()) continue;
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A file that loads under another family name is passed over, though Qt keeps it registered.
    if (families.contains(QStringLiteral("MS Sans Serif"))) {
      family = QStringLiteral("MS Sans Serif");
      return family;
    }
  }
  // The fallback is stored too, so a failed search is not repeated.
  family = QStringLiteral("Liberation Sans");
  return family;
}

QFont LauncherFont(int pixelSize, bool bold) {
  QFont font(LoadLauncherFonts());
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setStyleHint(QFont::SansSerif);
  // The bitmap font has no smooth outlines to blend.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace zen
