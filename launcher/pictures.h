// The window's six pictures and the application icon: JPEG files from launcher/art, built into the
// program and decoded with libjpeg when the window is created.
#pragma once

#include <QImage>
#include <cstddef>

namespace zen {

enum TPictureId {
  piBackground,   // 480 x 360, Image1
  piUpdatePanel,  // 388 x 186, imgUpdate
  piExitUp,       // 35 x 35, btnXUp and btnExit at start
  piExitDown,     // 35 x 35, btnXdown
  piHelpUp,       // 33 x 34, btnQUp and btnHelp at start
  piHelpDown,     // 33 x 34, btnQdown
  piIcon,         // 32 x 32, the application icon
};

struct TEmbeddedPicture {
  const char* Name;  // file name without extension
  const unsigned char* Data;
  std::size_t Size;
};
extern const TEmbeddedPicture kEmbeddedPictures[];
extern const int kEmbeddedPictureCount;

// The decoded picture; a null image when the program was built without it (a faulty build).
QImage LoadPicture(TPictureId id);

}  // namespace zen
