/*
 * Looks up an embedded JPEG by name and decodes it on request.
 */
#include "launcher/pictures.h"

#include <cstring>

#include "launcher/jpeg_image.h"

namespace zen {

QImage LoadPicture(TPictureId id) {
  // Indexed by TPictureId, so the names must keep the enum's order: piExitDown is 3 and gives
  // "exit_down".
  static const char* const kNames[] = {"background", "update_panel", "exit_up", "exit_down",
                                       "help_up",    "help_down",    "icon"};
  const char* name = kNames[id];
  for (int i = 0; i < kEmbeddedPictureCount; ++i) {
    if (std::strcmp(kEmbeddedPictures[i].Name, name) == 0) {
      return DecodeJpeg(kEmbeddedPictures[i].Data, kEmbeddedPictures[i].Size);
    }
  }
  return {};
}

}  // namespace zen
