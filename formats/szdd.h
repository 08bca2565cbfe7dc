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

// The fields of the header.
struct TSzddHeader {
  char LastChar = 0;    // what the trailing '_' of the compressed name stands for (0: unknown)
  uint32_t Length = 0;  // the expanded length
};

// True and the header's fields when data (size bytes) starts with a complete SZDD header of
// mode 'A'.
[[nodiscard]] bool SzddReadHeader(const unsigned char* data, std::size_t size, TSzddHeader& header);

// The name that a file at path expands to, in the same directory, given the header's LastChar:
// a trailing '_' of the name is replaced by that character; when it is 0 (as written by
// compressors that append the '_' to the full name) the '_' is dropped instead ("a.exe_" ->
// "a.exe"). A name without a trailing '_', or one that is nothing but "_", stays as it is.
std::string SzddExpandedName(const std::string& path, char lastChar);

// Source of the compressed stream: returns bytes read into the buffer (0 at the end, -1 on
// error).
using TSzddSource = int64_t (*)(void* ctx, unsigned char* buffer, std::size_t size);
// Sink of the expansion: takes a block of output; false stops the expansion.
using TSzddSink = bool (*)(void* ctx, const unsigned char* data, std::size_t size);

// Expands the LZSS stream that follows the header into exactly length bytes, pulling the stream
// from source in large blocks and pushing the output to sink in large blocks (small expansions
// get small buffers). False when the source ends early or fails, or the sink fails.
[[nodiscard]] bool SzddExpandStream(TSzddSource source, void* sourceCtx, TSzddSink sink,
                                    void* sinkCtx, uint64_t length);

// Expands SZDD data held in memory. False when data is not SZDD or the stream does not give the
// header's length; out then holds nothing meaningful.
[[nodiscard]] bool SzddExpand(const std::string& data, std::string& out);

// Compresses data into a complete SZDD file image (header and stream). lastChar is recorded in
// the header as the character that the '_' of the compressed name stands for (0 when none).
// Inputs of 4 GiB or more cannot be described by the header and throw std::length_error.
std::string SzddCompress(const std::string& data, char lastChar);

}  // namespace zen
