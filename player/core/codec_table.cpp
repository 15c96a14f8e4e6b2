/*
 * Maps SDP encoding names to a libavcodec codec id, a MIME type and a NULL-ended list of decoder
 * names, using one static table searched without regard to case. ga_lookup does the scan. The
 * three typed lookups wrap it, log the name (or "(null)") when no row matches, and return NULL or
 * AV_CODEC_ID_NONE.
 */
#include "player/core/codec_table.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "player/core/core_log.h"

namespace {
// ASCII-only case folding: lowercase letters move down by 32 to uppercase. The loop stops at the
// shorter string, and the final test makes "H26" and "H264" differ.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The all-NULL row ends the scan in ga_lookup, so new rows belong above it.
const CodecTableEntry kCodecTable[] = {
    {"H264", AV_CODEC_ID_H264, "video/avc", {"h264", nullptr}},
    {"H265", AV_CODEC_ID_HEVC, "video/hevc", {"hevc", nullptr}},
    {"VP8", AV_CODEC_ID_VP8, "video/x-vnd.on2.vp8", {"libvpx", nullptr}},
    {"MPA", AV_CODEC_ID_MP3, "audio/mpeg", {"mp3", nullptr}},
    {"MPEG4-GENERIC", AV_CODEC_ID_AAC, "audio/aac", {"aac", nullptr}},
    {"OPUS", AV_CODEC_ID_OPUS, "audio/opus", {"libopus", nullptr}},
    {nullptr, AV_CODEC_ID_NONE, nullptr, {nullptr}},
};
}  // namespace

const CodecTableEntry* ga_lookup(const char* name) {
  if (name == nullptr) return nullptr;
  for (const CodecTableEntry* row = kCodecTable; row->name != nullptr; ++row) {
    if (EqualIgnoringCase(row->name, name)) return row;
  }
  return nullptr;
}

const char* ga_lookup_mime(const char* name) {
  const CodecTableEntry* row = ga_lookup(name);
  if (row == nullptr || row->mime == nullptr) {
    core_log("ga_lookup[%s]: mime not found\n", name ? name : "(null)");
    return nullptr;
  }
  return row->mime;
}

const char* const* ga_lookup_ffmpeg_decoders(const char* name) {
  const CodecTableEntry* row = ga_lookup(name);
  if (row == nullptr) {
    core_log("ga_lookup[%s]: ffmpeg decoders not found\n", name ? name : "(null)");
    return nullptr;
  }
  return row->ffmpeg_decoders;
}

int ga_lookup_codec_id(const char* name) {
  const CodecTableEntry* row = ga_lookup(name);
  if (row == nullptr) {
    core_log("ga_lookup[%s]: codec id not found\n", name ? name : "(null)");
    return AV_CODEC_ID_NONE;
  }
  return row->codec_id;
}
