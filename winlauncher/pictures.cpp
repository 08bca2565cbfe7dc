/*
 * Loads the launcher's bitmaps from the program's resources, deletes them with the object, and
 * measures a bitmap for code that sizes itself to a picture.
 */
#include "winlauncher/pictures.h"

#include <initializer_list>

namespace zen {
namespace {

// Width and height 0 without LR_DEFAULTSIZE keep the resource's own size. A failed load gives
// null, which the destructor skips.
HBITMAP Load(HINSTANCE instance, const wchar_t* name) {
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

}  // namespace

TPictures::TPictures(HINSTANCE instance)
    : Background(Load(instance, L"BACKGROUND")),
      UpdatePanel(Load(instance, L"UPDATE_PANEL")),
      ExitUp(Load(instance, L"EXIT_UP")),
      ExitDown(Load(instance, L"EXIT_DOWN")),
      HelpUp(Load(instance, L"HELP_UP")),
      HelpDown(Load(instance, L"HELP_DOWN")) {}

TPictures::~TPictures() {
  for (HBITMAP bitmap : {Background, UpdatePanel, ExitUp, ExitDown, HelpUp, HelpDown}) {
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

}  // namespace zen
