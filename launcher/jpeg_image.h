// Decoding the window's JPEG pictures with libjpeg (baseline decompression to RGB) and encoding
// them (used only by the tool that draws the pictures).
#pragma once

#include <QImage>
#include <cstddef>
#include <string>

namespace zen {

// Largest width or height accepted, so that a damaged header cannot ask for a huge image.
constexpr int kJpegMaxSide = 4096;

// Decodes a JPEG held in memory to an RGB image. Returns a null image when the data is not a
// JPEG that libjpeg can read or is larger than kJpegMaxSide on a side.
QImage DecodeJpeg(const unsigned char* data, std::size_t size);

// Encodes an image as a baseline JPEG of the given quality (1..100). Empty on failure.
std::string EncodeJpeg(const QImage& image, int quality);

}  // namespace zen
