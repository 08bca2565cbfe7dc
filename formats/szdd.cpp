#include "formats/szdd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zen {
namespace {

constexpr unsigned char kMagic[9] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};
constexpr std::size_t kRingSize = 4096;
constexpr std::size_t kRingMask = kRingSize - 1;
constexpr std::size_t kRingStart = 4080;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 18;

using THeader = TSzddHeader;

bool ParseHeader(const unsigned char* data, std::size_t size, THeader& header) {
  if (size < kSzddHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
    return false;
  }
  header.LastChar = static_cast<char>(data[9]);
  header.Length = static_cast<uint32_t>(data[10]) | static_cast<uint32_t>(data[11]) << 8 |
                  static_cast<uint32_t>(data[12]) << 16 | static_cast<uint32_t>(data[13]) << 24;
  return true;
}

// Streaming LZSS decoder of mode A. The source is pulled in large blocks and the output pushed
// in large blocks, so the inner loop works on plain arrays; a control group runs on the fast
// path whenever a whole group (1 + 8 * 2 bytes in, 8 * 18 bytes out) fits, and byte by byte
// otherwise.
class TDecoder {
 public:
  using TSource = TSzddSource;
  using TSink = TSzddSink;

  // sizeHint: the most output expected; small expansions get small buffers.
  TDecoder(TSource source, void* sourceCtx, TSink sink, void* sinkCtx, uint64_t sizeHint)
      : source_(source),
        sourceCtx_(sourceCtx),
        sink_(sink),
        sinkCtx_(sinkCtx),
        inSize_(static_cast<std::size_t>(std::clamp<uint64_t>(sizeHint / 2, kMinBuffer, kInSize))),
        outSize_(static_cast<std::size_t>(std::clamp<uint64_t>(sizeHint, kMinBuffer, kOutSize))),
        in_(new unsigned char[inSize_]),
        out_(new unsigned char[outSize_]) {
    ring_.fill(' ');
  }

  // Expands exactly length bytes. False when the source ends early or fails, or the sink fails.
  bool Run(uint64_t length) {
    std::size_t pos = kRingStart;
    uint64_t remaining = length;
    while (remaining > 0) {
      if (!Ensure(1)) {
        return false;
      }
      const unsigned control = in_[inPos_++];
      const bool fast = inEnd_ - inPos_ >= 16 && remaining >= 8 * kMaxMatch &&
                        outSize_ - outFill_ >= 8 * kMaxMatch;
      for (unsigned bit = 0; bit < 8 && remaining > 0; ++bit) {
        if (!fast && !Ensure(1)) {
          return false;
        }
        if (control & (1u << bit)) {
          const unsigned char c = in_[inPos_++];
          ring_[pos] = c;
          pos = (pos + 1) & kRingMask;
          out_[outFill_++] = c;
          --remaining;
        } else {
          if (!fast && !Ensure(2)) {
            return false;
          }
          const unsigned lo = in_[inPos_];
          const unsigned hi = in_[inPos_ + 1];
          inPos_ += 2;
          std::size_t from = lo | ((hi & 0xF0u) << 4);
          std::size_t len = (hi & 0x0Fu) + kMinMatch;
          if (len > remaining) {
            len = static_cast<std::size_t>(remaining);
          }
          if (!fast && outSize_ - outFill_ < len && !Flush()) {
            return false;
          }
          unsigned char* out = out_.get() + outFill_;
          for (std::size_t i = 0; i < len; ++i) {
            const unsigned char c = ring_[from];
            from = (from + 1) & kRingMask;
            ring_[pos] = c;
            pos = (pos + 1) & kRingMask;
            out[i] = c;
          }
          outFill_ += len;
          remaining -= len;
        }
        if (!fast && outFill_ == outSize_ && !Flush()) {
          return false;
        }
      }
      if (outSize_ - outFill_ < 8 * kMaxMatch && !Flush()) {
        return false;
      }
    }
    return Flush();
  }

 private:
  static constexpr std::size_t kInSize = 64 * 1024;
  static constexpr std::size_t kOutSize = 256 * 1024;
  // Room for a whole control group either way (17 bytes in, 144 out).
  static constexpr std::size_t kMinBuffer = 256;

  // Makes at least n unread input bytes available; false at the end of the source.
  bool Ensure(std::size_t n) {
    if (inEnd_ - inPos_ >= n) {
      return true;
    }
    std::memmove(in_.get(), in_.get() + inPos_, inEnd_ - inPos_);
    inEnd_ -= inPos_;
    inPos_ = 0;
    while (inEnd_ < n) {
      const int64_t got = source_(sourceCtx_, in_.get() + inEnd_, inSize_ - inEnd_);
      if (got <= 0) {
        return false;
      }
      inEnd_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  bool Flush() {
    if (outFill_ == 0) {
      return true;
    }
    const bool ok = sink_(sinkCtx_, out_.get(), outFill_);
    outFill_ = 0;
    return ok;
  }

  TSource source_;
  void* sourceCtx_;
  TSink sink_;
  void* sinkCtx_;
  std::array<unsigned char, kRingSize> ring_{};
  // On the heap, uninitialised: a third of a megabyte is too much for a thread's stack, and
  // every byte is written before it is read.
  std::size_t inSize_;
  std::size_t outSize_;
  std::unique_ptr<unsigned char[]> in_;
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;
  std::unique_ptr<unsigned char[]> out_;
  std::size_t outFill_ = 0;
};

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool SzddReadHeader(const unsigned char* data, std::size_t size, TSzddHeader& header) {
  return ParseHeader(data, size, header);
}

std::string SzddExpandedName(const std::string& path, char lastChar) {
  std::string name = path;
  const std::size_t baseLength = name.size() - DirectoryOf(name).size();
  if (baseLength > 0 && name.back() == '_') {
    if (lastChar != 0) {
      name.back() = lastChar;
    } else if (baseLength > 1) {
      // A character of 0 is the end of the name: the underscore was added, not a replacement.
      name.pop_back();
    }
  }
  return name;
}

bool SzddExpandStream(TSzddSource source, void* sourceCtx, TSzddSink sink, void* sinkCtx,
                      uint64_t length) {
  TDecoder decoder(source, sourceCtx, sink, sinkCtx, length);
  return decoder.Run(length);
}

bool SzddIsHeader(const std::string& data) {
  THeader header;
  return ParseHeader(reinterpret_cast<const unsigned char*>(data.data()), data.size(), header);
}

bool SzddExpand(const std::string& data, std::string& out) {
  THeader header;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!ParseHeader(bytes, data.size(), header)) {
    return false;
  }
  struct TMem {
    const unsigned char* Pos;
    const unsigned char* End;
  } mem{bytes + kSzddHeaderSize, bytes + data.size()};
  out.clear();
  // The header's length is outside input: never reserve more than the stream could give.
  out.reserve(std::min<uint64_t>(header.Length, (data.size() - kSzddHeaderSize) * 9));
  TDecoder decoder(
      [](void* ctx, unsigned char* buffer, std::size_t size) -> int64_t {
        auto* m = static_cast<TMem*>(ctx);
        const std::size_t n = std::min<std::size_t>(size, m->End - m->Pos);
        std::memcpy(buffer, m->Pos, n);
        m->Pos += n;
        return static_cast<int64_t>(n);
      },
      &mem,
      [](void* ctx, const unsigned char* block, std::size_t size) {
        static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(block), size);
        return true;
      },
      &out, header.Length);
  return decoder.Run(header.Length);
}

namespace {

// Longest-match finder over hash chains. The input is seen behind 4096 spaces, the ring's
// initial content, so that runs of spaces at the start can refer back into the ring.
class TMatchFinder {
 public:
  explicit TMatchFinder(const std::string& data) : buf_(kRingSize, ' ') {
    buf_.append(data);
    // A table in proportion to the input: small inputs do not pay for clearing a big one.
    while (hashBits_ < kMaxHashBits && (std::size_t{1} << hashBits_) < data.size()) {
      ++hashBits_;
    }
    head_.assign(std::size_t{1} << hashBits_, -1);
    prev_.assign(kRingSize, -1);
    // The spaces of the ring are all identical: one entry at the newest prefix position that
    // still lets a full match fit gives every match into them.
    for (std::size_t i = kRingSize - kMaxMatch; i + kMinMatch <= kRingSize; ++i) {
      Insert(i);
    }
  }

  // Longest match for the input at position i (an index into the data, not the buffer) that
  // lies within the ring, capped at maxLen. Returns the length (0 when shorter than 3) and the
  // ring position through ringPos.
  std::size_t Find(std::size_t i, std::size_t maxLen, std::size_t& ringPos) const {
    const std::size_t cur = i + kRingSize;
    if (maxLen < kMinMatch) {
      return 0;
    }
    std::size_t best = 0;
    int64_t cand = head_[Hash(cur)];
    int depth = kMaxChain;
    const unsigned char* p = Ptr(cur);
    while (cand >= 0 && depth-- > 0) {
      const auto c = static_cast<std::size_t>(cand);
      if (cur - c > kRingSize) {
        break;  // older entries are gone from the ring
      }
      const unsigned char* q = Ptr(c);
      if (q[best] == p[best] && q[0] == p[0]) {
        std::size_t len = 0;
        while (len < maxLen && q[len] == p[len]) {
          ++len;
        }
        if (len > best) {
          best = len;
          ringPos = (c - kRingSize + kRingStart) & kRingMask;
          if (len == maxLen) {
            break;
          }
        }
      }
      cand = prev_[c & kRingMask];
    }
    return best >= kMinMatch ? best : 0;
  }

  void InsertData(std::size_t i) {
    if (i + kRingSize + kMinMatch <= buf_.size()) {
      Insert(i + kRingSize);
    }
  }

 private:
  static constexpr unsigned kMaxHashBits = 15;
  static constexpr int kMaxChain = 256;

  const unsigned char* Ptr(std::size_t i) const {
    return reinterpret_cast<const unsigned char*>(buf_.data()) + i;
  }
  std::size_t Hash(std::size_t i) const {
    const unsigned char* p = Ptr(i);
    const uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - hashBits_);
  }
  void Insert(std::size_t i) {
    const std::size_t h = Hash(i);
    prev_[i & kRingMask] = head_[h];
    head_[h] = static_cast<int64_t>(i);
  }

  std::string buf_;
  unsigned hashBits_ = 8;
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
};

class TBitWriter {
 public:
  explicit TBitWriter(std::string& out) : out_(out) {}
  void Literal(unsigned char c) {
    Begin();
    out_[control_] = static_cast<char>(out_[control_] | (1 << count_));
    out_.push_back(static_cast<char>(c));
    ++count_;
  }
  void Match(std::size_t ringPos, std::size_t len) {
    Begin();
    out_.push_back(static_cast<char>(ringPos & 0xFF));
    out_.push_back(static_cast<char>(((ringPos >> 4) & 0xF0) | (len - kMinMatch)));
    ++count_;
  }

 private:
  void Begin() {
    if (count_ == 8) {
      control_ = out_.size();
      out_.push_back('\0');
      count_ = 0;
    }
  }
  std::string& out_;
  std::size_t control_ = 0;
  int count_ = 8;
};

}  // namespace

std::string SzddCompress(const std::string& data, char lastChar) {
  if (data.size() > UINT32_MAX) {
    throw std::length_error("SzddCompress: input of 4 GiB or more");
  }
  std::string out(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  out.push_back(lastChar);
  const auto length = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  }
  out.reserve(out.size() + data.size() + data.size() / 8 + 16);

  // Optimal parse per block: the longest match at every position, then a backward pass that
  // picks literals (9 bits) or matches (17 bits, any length up to the longest) for the fewest
  // bits. Blocks bound the memory; a match never crosses a block's end.
  constexpr std::size_t kBlock = 1 << 20;
  TMatchFinder finder(data);
  TBitWriter writer(out);
  std::vector<uint8_t> matchLen;
  std::vector<uint16_t> matchPos;
  std::vector<uint32_t> cost;
  std::vector<uint8_t> choice;
  for (std::size_t start = 0; start < data.size(); start += kBlock) {
    const std::size_t n = std::min(kBlock, data.size() - start);
    matchLen.assign(n, 0);
    matchPos.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t ringPos = 0;
      const std::size_t len = finder.Find(start + k, std::min(kMaxMatch, n - k), ringPos);
      matchLen[k] = static_cast<uint8_t>(len);
      matchPos[k] = static_cast<uint16_t>(ringPos);
      finder.InsertData(start + k);
    }
    cost.assign(n + 1, 0);
    choice.assign(n, 0);
    for (std::size_t k = n; k-- > 0;) {
      uint32_t best = cost[k + 1] + 9;
      uint8_t pick = 0;
      for (std::size_t len = kMinMatch; len <= matchLen[k]; ++len) {
        const uint32_t c = cost[k + len] + 17;
        if (c < best) {
          best = c;
          pick = static_cast<uint8_t>(len);
        }
      }
      cost[k] = best;
      choice[k] = pick;
    }
    for (std::size_t k = 0; k < n;) {
      if (choice[k] == 0) {
        writer.Literal(static_cast<unsigned char>(data[start + k]));
        ++k;
      } else {
        writer.Match(matchPos[k], choice[k]);
        k += choice[k];
      }
    }
  }
  return out;
}

}  // namespace zen
