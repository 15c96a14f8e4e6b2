/*
 * Implements FMZ packing and unpacking as streaming loops over callbacks, with Reader and Writer
 * buffering the source and sink. FmzDecode checks the header, then replays literals and ring
 * copies until the announced length is produced. FmzEncode keeps a lookahead of up to 18 bytes in
 * a mirrored ring, finds the longest earlier match through MatchIndex, and writes groups of one
 * flag byte and up to eight items. The two string wrappers drive the same loops over bytes in
 * memory and clear the output on failure.
 */
#include "updater/fmz_codec.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <vector>

namespace {

// The ring size is a power of two, so & kRingMask wraps a position: 4097 & 4095 = 1.
constexpr int kRingMask = kFmzRingSize - 1;
constexpr int kNil = -1;
constexpr uint32_t kProgressStep = 4096;

// Bytes from a source through one buffer.
class Reader {
 public:
  explicit Reader(const FmzSource& source) : source_(source), buf_(kFmzBufferSize) {}
  // The next byte, or -1 at the end (or on an error, see Failed).
  int Next() {
    if (pos_ == len_) {
      long n = source_(buf_.data(), buf_.size());
      if (n <= 0) {
        // failed_ stays set once a source error is seen; a later clean end does not clear it.
        failed_ = failed_ || n < 0;
        return -1;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    // Count tallies the bytes handed out, which the encoder compares with the announced length.
    ++count_;
    return buf_[pos_++];
  }
  bool Failed() const { return failed_; }
  uint64_t Count() const { return count_; }

 private:
  const FmzSource& source_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
  uint64_t count_ = 0;
  bool failed_ = false;
};

// Bytes to a sink through one buffer.
class Writer {
 public:
  explicit Writer(const FmzSink& sink) : sink_(sink), buf_(kFmzBufferSize) {}
  bool Put(uint8_t b) {
    buf_[len_++] = b;
    // The buffer is flushed as soon as it fills, so len_ is always below buf_.size() between
    // calls.
    return len_ < buf_.size() || Flush();
  }
  bool Put(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
      if (!Put(data[i])) return false;
    return true;
  }
  bool Flush() {
    if (len_ == 0) return true;
    bool ok = sink_(buf_.data(), len_);
    // len_ is reset even when the sink fails; callers stop on a false result.
    len_ = 0;
    return ok;
  }

 private:
  const FmzSink& sink_;
  std::vector<uint8_t> buf_;
  size_t len_ = 0;
};

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  // The value is assembled from the highest byte down, so bytes 0C 00 give 12.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The match index of the packer: one chain per hash of a position's first byte and the low four
// bits of its second, most recently added first.
class MatchIndex {
 public:
  MatchIndex() {
    std::fill(std::begin(head_), std::end(head_), kNil);
    std::fill(std::begin(hashOf_), std::end(hashOf_), kNil);
  }
  // This reads ring[p + 1], so for p = 4095 it reads ring[4096], which the encoder's ring has as a
  // mirror of position 0.
  static int Hash(const uint8_t* ring, int p) { return (ring[p] | (ring[p + 1] << 8)) & kRingMask; }
  int Head(int hash) const { return head_[hash]; }
  int Next(int p) const { return next_[p]; }
  // Inserting at the head makes a search visit the most recently added positions first.
  void Link(const uint8_t* ring, int p) {
    int h = Hash(ring, p);
    next_[p] = head_[h];
    prev_[p] = kNil;
    if (head_[h] != kNil) prev_[head_[h]] = p;
    head_[h] = p;
    hashOf_[p] = h;
  }
  // The prev_ links let a position leave its chain in constant time. hashOf_ records whether it is
  // in a chain, so unlinking twice is harmless.
  void Unlink(int p) {
    if (hashOf_[p] == kNil) return;
    if (prev_[p] != kNil)
      next_[prev_[p]] = next_[p];
    else
      head_[hashOf_[p]] = next_[p];
    if (next_[p] != kNil) prev_[next_[p]] = prev_[p];
    hashOf_[p] = kNil;
  }

 private:
  int head_[kFmzRingSize];
  int next_[kFmzRingSize];
  int prev_[kFmzRingSize];
  int hashOf_[kFmzRingSize];  // kNil when the position is in no chain
};

}  // namespace

FmzStatus FmzDecode(const FmzSource& in, const FmzSink& out, const FmzProgress& progress) {
  Reader reader(in);
  Writer writer(out);
  uint8_t header[kFmzHeaderSize];
  for (int i = 0; i < kFmzHeaderSize; ++i) {
    int b = reader.Next();
    // An input shorter than the header is BadHeader unless the source reported an error.
    if (b < 0) return reader.Failed() ? FmzStatus::ReadError : FmzStatus::BadHeader;
    header[i] = static_cast<uint8_t>(b);
  }
  int16_t headerSize = static_cast<int16_t>(GetLe(header + 3, 2));
  int32_t length = static_cast<int32_t>(GetLe(header + 6, 4));
  int16_t revision = static_cast<int16_t>(GetLe(header + 10, 2));
  // The reserved byte at offset 5 is not checked.
  if (memcmp(header, "FMZ", 3) != 0 || headerSize != kFmzHeaderSize || length < 0)
    return FmzStatus::BadHeader;
  if (revision > kFmzRevision) return FmzStatus::NewerRevision;

  uint8_t ring[kFmzRingSize] = {};
  int r = 0;
  uint32_t produced = 0, total = static_cast<uint32_t>(length);
  unsigned flags = 0;
  auto emit = [&](uint8_t c) {
    ring[r] = c;
    r = (r + 1) & kRingMask;
    ++produced;
    if (progress && produced % kProgressStep == 0) progress(static_cast<float>(produced) / total);
    return writer.Put(c);
  };
  while (produced < total) {
    flags >>= 1;
    // Each flag byte is loaded with 0xFF00 above it. After eight shifts the 0x100 bit runs out and
    // the next flag byte is read, so one flag byte covers eight items.
    if ((flags & 0x100) == 0) {
      int b = reader.Next();
      if (b < 0) break;
      flags = static_cast<unsigned>(b) | 0xFF00;
    }
    if (flags & 1) {
      int c = reader.Next();
      if (c < 0) break;
      if (!emit(static_cast<uint8_t>(c))) return FmzStatus::WriteError;
      continue;
    }
    int b1 = reader.Next();
    int b2 = b1 < 0 ? -1 : reader.Next();
    if (b2 < 0) break;
    // For example, b1 = 0x34 and b2 = 0x52 copy 2 + 3 = 5 bytes from position 0x534.
    int position = b1 | ((b2 & 0xF0) << 4);
    uint32_t count = static_cast<uint32_t>(b2 & 0x0F) + kFmzMinMatch;
    // total - produced cannot underflow, because the loop runs only while produced < total.
    if (count > total - produced) return FmzStatus::Overrun;
    // Each emit stores its byte in the ring before the next one is read. A match that overlaps the
    // write position therefore repeats the bytes it has just produced.
    for (uint32_t k = 0; k < count; ++k)
      if (!emit(ring[(position + static_cast<int>(k)) & kRingMask])) return FmzStatus::WriteError;
  }
  // Input after the announced length is never read.
  if (produced < total) return reader.Failed() ? FmzStatus::ReadError : FmzStatus::Truncated;
  return writer.Flush() ? FmzStatus::Ok : FmzStatus::WriteError;
}

FmzStatus FmzEncode(const FmzSource& in, uint64_t length, const FmzSink& out,
                    const FmzProgress& progress) {
  if (length < kFmzMinPackInput) return FmzStatus::TooShort;
  if (length > kFmzMaxLength) return FmzStatus::TooLong;
  Reader reader(in);
  Writer writer(out);

  // The ring, with positions 4096 to 4113 mirroring 0 to 17 so that a comparison never wraps.
  uint8_t ring[kFmzRingSize + kFmzMaxMatch];
  // The space fill gives defined bytes to comparisons that run past the lookahead; bestLen is cut
  // to the lookahead afterwards.
  memset(ring, ' ', sizeof(ring));
  auto store = [&](int s, uint8_t c) {
    ring[s] = c;
    // The first 18 positions are also stored past the end, so ring[p + l] for p near 4095 reads
    // the bytes that follow after wrapping.
    if (s < kFmzMaxMatch) ring[s + kFmzRingSize] = c;
  };
  int lookahead = 0;
  for (; lookahead < kFmzMaxMatch; ++lookahead) {
    int c = reader.Next();
    if (c < 0) break;
    store(lookahead, static_cast<uint8_t>(c));
  }
  // This is checked on the first bytes, before anything is written, so an already packed input
  // produces no output.
  if (lookahead >= 3 && memcmp(ring, "FMZ", 3) == 0) return FmzStatus::AlreadyPacked;

  // Aggregate initialisation zeroes the rest, including the reserved byte at offset 5.
  uint8_t header[kFmzHeaderSize] = {'F', 'M', 'Z'};
  PutLe(header + 3, kFmzHeaderSize, 2);
  PutLe(header + 6, static_cast<uint32_t>(length), 4);
  PutLe(header + 10, static_cast<uint16_t>(kFmzRevision), 2);
  if (!writer.Put(header, sizeof(header))) return FmzStatus::WriteError;

  // The index lives on the heap because it holds four arrays of 4096 ints.
  auto index = std::make_unique<MatchIndex>();
  uint8_t group[1 + 2 * 8];
  int groupLen = 1, items = 0;
  group[0] = 0;
  int r = 0;
  uint64_t consumed = 0;
  while (lookahead > 0) {
    int bestLen = 0, bestPos = 0;
    // Only positions with the same hash are compared, and the walk stops early at a full 18-byte
    // match.
    for (int p = index->Head(MatchIndex::Hash(ring, r)); p != kNil; p = index->Next(p)) {
      int l = 0;
      while (l < kFmzMaxMatch && ring[p + l] == ring[r + l]) ++l;
      if (l > bestLen) {
        bestLen = l;
        bestPos = p;
      }
      if (l == kFmzMaxMatch) {
        // The older position after an 18-byte match is left out of later searches.
        if (index->Next(p) != kNil) index->Unlink(index->Next(p));
        break;
      }
    }
    // Near the end of the input, a match may not run past the bytes still in the lookahead.
    bestLen = std::min(bestLen, lookahead);

    // A full group is written before the next item is added, so the last group is written after
    // the loop.
    if (items == 8) {
      if (!writer.Put(group, static_cast<size_t>(groupLen))) return FmzStatus::WriteError;
      group[0] = 0;
      groupLen = 1;
      items = 0;
    }
    if (bestLen >= kFmzMinMatch) {
      group[groupLen++] = static_cast<uint8_t>(bestPos & 0xFF);
      // For example, bestPos = 0x534 with bestLen = 5 gives 0x34 and 0x52.
      group[groupLen++] = static_cast<uint8_t>(((bestPos >> 4) & 0xF0) | (bestLen - kFmzMinMatch));
    } else {
      // Matches of one or two bytes are sent as a single literal.
      bestLen = 1;
      group[0] |= static_cast<uint8_t>(1 << items);
      group[groupLen++] = ring[r];
    }
    ++items;

    for (int i = 0; i < bestLen; ++i) {
      // Slot s, 18 ahead of r, holds the oldest byte and is about to take a new one, so it leaves
      // the index before it is overwritten.
      int s = (r + kFmzMaxMatch) & kRingMask;
      index->Unlink(s);
      int c = reader.Next();
      if (c >= 0)
        store(s, static_cast<uint8_t>(c));
      else
        --lookahead;
      // r is linked once its byte is consumed, so later searches can match against it.
      index->Link(ring, r);
      r = (r + 1) & kRingMask;
      ++consumed;
      if (progress && consumed % kProgressStep == 0)
        progress(static_cast<float>(consumed) / static_cast<float>(length));
    }
  }
  if (items > 0 && !writer.Put(group, static_cast<size_t>(groupLen))) return FmzStatus::WriteError;
  // This catches a source that gave more or fewer bytes than length, as well as one that reported
  // an error.
  if (reader.Failed() || reader.Count() != length) return FmzStatus::ReadError;
  return writer.Flush() ? FmzStatus::Ok : FmzStatus::WriteError;
}

namespace {

FmzSource StringSource(const std::string& bytes, size_t& pos) {
  return [&bytes, &pos](uint8_t* data, size_t size) {
    // pos is shared by reference, so each call continues where the last one stopped and returns 0
    // once the bytes are used up.
    size_t n = std::min(size, bytes.size() - pos);
    memcpy(data, bytes.data() + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
}

FmzSink StringSink(std::string& out) {
  return [&out](const uint8_t* data, size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
    return true;
  };
}

}  // namespace

FmzStatus FmzUnpackBytes(const std::string& packed, std::string& out) {
  out.clear();
  size_t pos = 0;
  FmzStatus status = FmzDecode(StringSource(packed, pos), StringSink(out));
  // Partial output is discarded, so a caller never sees half a result.
  if (status != FmzStatus::Ok) out.clear();
  return status;
}

FmzStatus FmzPackBytes(const std::string& data, std::string& out, const FmzProgress& progress) {
  out.clear();
  size_t pos = 0;
  FmzStatus status = FmzEncode(StringSource(data, pos), data.size(), StringSink(out), progress);
  if (status != FmzStatus::Ok) out.clear();
  return status;
}
