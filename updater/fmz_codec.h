// The "FMZ" packed-file format: a 12-byte little-endian header, then an LZSS stream over a
// 4096-byte ring.
//
//   offset 0  "FMZ"                       offset 6   unpacked length, signed 32-bit
//   offset 3  header size, signed 16-bit  offset 10  revision of the packer, signed 16-bit
//   offset 5  reserved byte (0)           offset 12  the stream
//
// The stream is groups of one flag byte and up to 8 items, least significant flag bit first: a
// 1-bit is a literal byte, a 0-bit a match of two bytes b1 b2 that copies (b2 & 0x0F) + 3 bytes
// from ring position b1 | ((b2 & 0xF0) << 4). The ring starts zeroed at write position 0 and
// takes every output byte; positions are absolute, and a match may overlap what it produces.
//
// Both directions stream through 40960-byte buffers; callers give the bytes in and take the
// bytes out (Cls_Zip does it with files).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr int kFmzHeaderSize = 12;
constexpr int16_t kFmzRevision = 0;  // a stream packed by a later revision is refused
constexpr int kFmzRingSize = 4096;
constexpr int kFmzMinMatch = 3;
constexpr int kFmzMaxMatch = 18;
constexpr size_t kFmzBufferSize = 40960;
constexpr uint64_t kFmzMinPackInput = 100;  // shorter inputs are not packed
constexpr uint64_t kFmzMaxLength = 0x7FFFFFFF;

enum class FmzStatus {
  Ok,
  BadHeader,      // no signature, a header size other than 12 or a negative length
  NewerRevision,  // packed by a later revision than this program's
  Truncated,      // the stream ends before the unpacked length is produced
  Overrun,        // a match goes past the unpacked length
  TooShort,       // packing: fewer than 100 bytes
  AlreadyPacked,  // packing: the input starts with "FMZ"
  TooLong,        // packing: longer than a signed 32-bit length
  ReadError,      // the source failed or gave another length than announced
  WriteError,
};

// Fills up to `size` bytes: the count, 0 at the end, -1 on an error.
using FmzSource = std::function<long(uint8_t* data, size_t size)>;
using FmzSink = std::function<bool(const uint8_t* data, size_t size)>;
// Told the fraction done (0 to 1) after every 4096 bytes.
using FmzProgress = std::function<void(float fraction)>;

FmzStatus FmzDecode(const FmzSource& in, const FmzSink& out, const FmzProgress& progress = nullptr);
// `length` is the number of bytes the source gives.
FmzStatus FmzEncode(const FmzSource& in, uint64_t length, const FmzSink& out,
                    const FmzProgress& progress = nullptr);

// The same on bytes in memory.
FmzStatus FmzUnpackBytes(const std::string& packed, std::string& out);
FmzStatus FmzPackBytes(const std::string& data, std::string& out,
                       const FmzProgress& progress = nullptr);
