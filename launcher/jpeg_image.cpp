/*
 * Converts between JPEG data in memory and QImage through libjpeg. Decoding makes two full passes
 * over the same data: the first reads only the header for the size, the second fills an image
 * allocated for that size. Each pass and the encoder create their own libjpeg object and error
 * record, run the row loop under setjmp, and destroy the object whether the loop succeeded or not.
 */
#include "launcher/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace zen {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return. The decoder jumps
// back to its caller; the functions that use setjmp hold no objects with destructors between
// the setjmp and the libjpeg calls.
struct TJpegError {
  // Must stay the first member: info->err points at it, and OnJpegError casts that pointer back to
  // the whole struct.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  std::longjmp(error->Jump, 1);
}

// Replaces libjpeg's default, which prints its messages to stderr.
void QuietMessage(j_common_ptr /*info*/) {}

// Fills rows[0..height) from the decompressor. Returns false on a fatal libjpeg error.
bool ReadRows(jpeg_decompress_struct* info, TJpegError* error, const unsigned char* data,
              std::size_t size, unsigned char* pixels, int* width, int* height, int stride) {
  // setjmp returns 0 when set; a fatal error in a libjpeg call below comes back here with 1.
  if (setjmp(error->Jump) != 0) return false;
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
  info->out_color_space = JCS_RGB;
  if (pixels == nullptr) {
    // First pass: only the size.
    *width = static_cast<int>(info->image_width);
    *height = static_cast<int>(info->image_height);
    // Leaving before decompression starts is allowed, as Decode destroys the object next.
    return true;
  }
  jpeg_start_decompress(info);
  // The pixel buffer was sized from the first pass at three bytes a pixel, so rows of another size
  // or depth could run past it.
  if (static_cast<int>(info->output_width) != *width ||
      static_cast<int>(info->output_height) != *height || info->output_components != 3) {
    return false;
  }
  while (info->output_scanline < info->output_height) {
    // Steps by stride, not by width times 3, because QImage pads its lines to four bytes: a row of
    // 5 pixels fills 15 bytes of a 16-byte line.
    JSAMPROW row = pixels + static_cast<std::size_t>(info->output_scanline) * stride;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

bool Decode(const unsigned char* data, std::size_t size, unsigned char* pixels, int* width,
            int* height, int stride) {
  jpeg_decompress_struct info;
  TJpegError error;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnJpegError;
  error.Manager.output_message = QuietMessage;
  jpeg_create_decompress(&info);
  const bool ok = ReadRows(&info, &error, data, size, pixels, width, height, stride);
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

QImage DecodeJpeg(const unsigned char* data, std::size_t size) {
  if (data == nullptr || size == 0) return {};
  int width = 0;
  int height = 0;
  if (!Decode(data, size, nullptr, &width, &height, 0)) return {};
  // Checked between the passes, before pixel memory is allocated; a side of 4096 passes and 4097
  // does not.
  if (width <= 0 || height <= 0 || width > kJpegMaxSide || height > kJpegMaxSide) return {};
  QImage image(width, height, QImage::Format_RGB888);
  if (image.isNull()) return {};
  // This time width and height are inputs, the size that the second pass must meet.
  if (!Decode(data, size, image.bits(), &width, &height, static_cast<int>(image.bytesPerLine()))) {
    return {};
  }
  return image;
}

namespace {

bool WriteRows(jpeg_compress_struct* info, TJpegError* error, const QImage* rgb, int quality,
               unsigned char** out, unsigned long* outSize) {
  if (setjmp(error->Jump) != 0) return false;
  jpeg_mem_dest(info, out, outSize);
  info->image_width = static_cast<JDIMENSION>(rgb->width());
  info->image_height = static_cast<JDIMENSION>(rgb->height());
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    // libjpeg's row type is not const, but compression only reads the row.
    auto* row = const_cast<JSAMPROW>(rgb->constScanLine(static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

std::string EncodeJpeg(const QImage& image, int quality) {
  if (image.isNull()) return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct info;
  TJpegError error;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnJpegError;
  error.Manager.output_message = QuietMessage;
  jpeg_create_compress(&info);
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself. jpeg_destroy_compress
  // does not release it, hence the free below, after the bytes are copied.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const bool ok = WriteRows(&info, &error, &rgb, quality, &out, &outSize);
  jpeg_destroy_compress(&info);
  std::string result;
  if (ok && out != nullptr) result.assign(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return result;
}

}  // namespace zen
