#!/usr/bin/env python3
"""Makes a one-image .ico file from a 24-bit .bmp file (as djpeg -bmp writes it): the icon's
colour image is the bitmap's, its mask all opaque.

Usage: make_icon.py INPUT.bmp OUTPUT.ico
"""
import struct
import sys


def main(source, target):
    data = open(source, 'rb').read()
    if data[:2] != b'BM':
        sys.exit(f'make_icon.py: {source} is not a BMP file')
    offset, = struct.unpack_from('<I', data, 10)
    header_size, width, height, planes, bits = struct.unpack_from('<IiiHH', data, 14)
    if bits != 24 or height <= 0 or not 0 < width <= 256 or height > 256:
        sys.exit(f'make_icon.py: {source} is not a bottom-up 24-bit bitmap of at most 256 pixels')
    row = (width * 3 + 3) // 4 * 4
    pixels = data[offset:offset + row * height]
    mask_row = (width + 31) // 32 * 4
    mask = bytes(mask_row * height)
    # The image's header: the colour rows and the mask rows count as twice the height.
    info = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 24, 0,
                       len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    directory = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 24, len(image),
                            6 + 16)
    with open(target, 'wb') as out:
        out.write(struct.pack('<HHH', 0, 1, 1) + directory + image)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
