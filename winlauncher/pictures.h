// The launcher's pictures (launcher/art/*.jpg, converted to bitmaps at build time and compiled
// in as BITMAP resources) and its icon ("MAINICON").
#pragma once

#include <windows.h>

namespace zen {

// One bitmap of each picture, loaded from the program's resources; released with the object.
// A picture that is missing (a faulty build) is null and draws nothing.
struct TPictures {
  explicit TPictures(HINSTANCE instance);
  ~TPictures();
  TPictures(const TPictures&) = delete;
  TPictures& operator=(const TPictures&) = delete;

  HBITMAP Background = nullptr;
  HBITMAP UpdatePanel = nullptr;
  HBITMAP ExitUp = nullptr;
  HBITMAP ExitDown = nullptr;
  HBITMAP HelpUp = nullptr;
  HBITMAP HelpDown = nullptr;
};

// The size of a bitmap in pixels ({0, 0} for null).
SIZE BitmapSize(HBITMAP bitmap);

}  // namespace zen
