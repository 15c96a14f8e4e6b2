// H.264 parameter sets of an SDP ("sprop-parameter-sets") as decoder extradata.
#pragma once
#include <stdint.h>

struct AVCodecContext;

// Decodes the comma-separated base64 NAL units of `text` into an Annex B byte stream appended to
// the context's current extradata, followed by FFmpeg's zeroed input padding. Returns the new
// extradata, or NULL (context untouched) when no piece decodes.
uint8_t* SetSpropParameterSets(AVCodecContext* context, const char* text);
