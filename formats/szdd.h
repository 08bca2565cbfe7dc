// SZDD: the single-file compressed format of the platform's LZ expansion service ("file.ex_").
//
// Layout: the magic "SZDD" 88 F0 27 33, the mode byte 'A', the character that the trailing '_'
// of the compressed name stands for (0 when unknown), the expanded length (32-bit little
// endian), then the LZSS stream: a control byte for each group of eight items, least
// significant bit first; a set bit is one literal byte, a clear bit a two-byte back reference
// into a 4096-byte ring buffer (first byte: position bits 0-7; second byte: position bits 8-11
// in its high nibble, length - 3 in its low nibble). The ring starts filled with spaces and is
// written from position 4080.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zen {

// Size of the SZDD header.
constexpr std::size_t kSzddHeaderSize = 14;

// True when data starts with a complete SZDD header of mode 'A'.
[[nodiscard]] bool SzddIsHeader(const std::string& data);

// The name that the file at path expands to, in the same directory: a trailing '_' of the name
// is replaced by the character stored in the header; when that character is 0 (as written by
// compressors that append the '_' to the full name) the '_' is dropped instead ("a.exe_" ->
// "a.exe"). A name without a trailing '_', or one that is nothing but "_", stays as it is.
// False when the file is unreadable or not SZDD; expandedName is then left unchanged.
[[nodiscard]] bool SzddGetExpandedName(const std::string& path, std::string& expandedName);

// Expands the SZDD file src into dst. Writes a temporary file beside dst and renames it over
// dst, so dst is either its old self or the complete expansion; a regular file dst that is
// replaced keeps its read, write and execute bits, never set-user-id, set-group-id or sticky (a
// new dst, or one that is a symbolic link, gets 0666 less the umask, like any new file). src is
// never modified or removed (src and dst may be the same path). False, with nothing written, when
// src is unreadable, not SZDD, truncated, or expands to a length other than the header's; false
// also when dst cannot be written.
[[nodiscard]] bool SzddExpandFile(const std::string& src, const std::string& dst);

// Expands SZDD data held in memory. False when data is not SZDD or the stream does not give the
// header's length; out then holds nothing meaningful.
[[nodiscard]] bool SzddExpand(const std::string& data, std::string& out);

// Compresses data into a complete SZDD file image (header and stream). lastChar is recorded in
// the header as the character that the '_' of the compressed name stands for (0 when none).
// Inputs of 4 GiB or more cannot be described by the header and throw std::length_error.
std::string SzddCompress(const std::string& data, char lastChar);

}  // namespace zen
