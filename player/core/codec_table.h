// The codecs the core knows by their SDP encoding names.
#pragma once

struct CodecTableEntry {
  const char* name;             // SDP encoding name
  int codec_id;                 // AVCodecID
  const char* mime;
  const char* ffmpeg_decoders[4];  // ended by NULL
};

// The row whose name equals `name` without regard to case, or NULL.
const CodecTableEntry* ga_lookup(const char* name);
const char* ga_lookup_mime(const char* name);
const char* const* ga_lookup_ffmpeg_decoders(const char* name);
// The AVCodecID of the row, or 0 (AV_CODEC_ID_NONE).
int ga_lookup_codec_id(const char* name);
