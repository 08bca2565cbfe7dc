"""Reading a virtual X screen and Windows bitmaps, and writing PNG files, with the standard
library only (the tests run on a machine without imaging modules).

Xvfb started with -fbdir keeps its screen as an XWD file (Xvfb_screen0) that is always
current; read_screen takes a copy of it.
"""
import struct
import zlib


class Image:
    """An RGB picture: width, height and rows of r, g, b bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.rgb[at:at + 3])

    def region(self, left, top, width, height):
        """The pixels of a rectangle as one bytes object (comparable between images)."""
        return b''.join(self.rgb[3 * ((top + y) * self.width + left):
                                 3 * ((top + y) * self.width + left + width)]
                        for y in range(height))

    def save_png(self, path, left=0, top=0, width=None, height=None):
        width = self.width - left if width is None else width
        height = self.height - top if height is None else height
        rows = self.region(left, top, width, height)
        raw = b''.join(b'\0' + rows[3 * width * y:3 * width * (y + 1)] for y in range(height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

        with open(path, 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n')
            out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
            out.write(chunk(b'IDAT', zlib.compress(raw)))
            out.write(chunk(b'IEND', b''))


def _interleave(width, height, channels):
    rgb = bytearray(3 * width * height)
    for i, channel in enumerate(channels):
        rgb[i::3] = channel
    return rgb


def read_screen(xwd_path):
    """The screen of an Xvfb -fbdir file as it is now (32 bits a pixel, 8 bits a colour)."""
    with open(xwd_path, 'rb') as f:
        data = f.read()
    fields = struct.unpack_from('>25I', data, 0)
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    if bits_per_pixel != 32:
        raise ValueError('unexpected XWD pixel size %d' % bits_per_pixel)
    start = header_size + 12 * ncolors
    pixels = b''.join(data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
                      for y in range(height))

    def offset(mask):  # the byte of a colour within a pixel's four
        shift = (mask & -mask).bit_length() - 1
        return shift // 8 if byte_order == 0 else 3 - shift // 8

    return Image(width, height, _interleave(width, height,
                                            [pixels[offset(m)::4] for m in masks]))


def read_bmp(path):
    """A bottom-up 24-bit BMP file, as djpeg -bmp writes it."""
    with open(path, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    if bits != 24 or height <= 0:
        raise ValueError('%s: not a bottom-up 24-bit bitmap' % path)
    row = (width * 3 + 3) // 4 * 4
    bgr = b''.join(data[offset + (height - 1 - y) * row:offset + (height - 1 - y) * row + 3 * width]
                   for y in range(height))
    return Image(width, height, _interleave(width, height, [bgr[2::3], bgr[1::3], bgr[0::3]]))
