/*
 * Turns the base64 NAL units of an SDP sprop-parameter-sets text into Annex B extradata for an
 * FFmpeg decoder context. It allocates a zero-filled block with room for the old extradata, the
 * decoded pieces and FFmpeg's padding, and copies the old extradata to its front. Each
 * comma-separated piece is decoded into a scratch buffer and appended, with a 4-byte start code in
 * front unless it already begins with one. The block replaces the context's extradata only when at
 * least one piece decoded; otherwise it is freed.
 */
#include "player/core/sprop_parameter_sets.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/base64.h>
#include <libavutil/mem.h>
}

uint8_t* SetSpropParameterSets(AVCodecContext* context, const char* text) {
  if (context == nullptr || text == nullptr) return nullptr;
  const size_t textLen = strlen(text);
  const size_t oldSize = (context->extradata != nullptr && context->extradata_size > 0)
                             ? static_cast<size_t>(context->extradata_size)
                             : 0;
  // Every piece that decodes is at least two characters long plus its comma, so three bytes of
  // output per input character cover its start code and its bytes.
  const size_t capacity = 3 * textLen + oldSize;
  // extradata_size is an int, so the block plus padding must stay within INT32_MAX.
  if (capacity > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(av_mallocz(capacity + AV_INPUT_BUFFER_PADDING_SIZE));
  if (block == nullptr) return nullptr;
  if (oldSize > 0) memcpy(block, context->extradata, oldSize);
  size_t used = oldSize;

  // The text is copied so that each comma can be overwritten with a terminator. Base64 decodes to
  // fewer bytes than its text, so textLen + 1 bytes hold any piece.
  char* copy = static_cast<char*>(av_malloc(textLen + 1));
  uint8_t* decoded = static_cast<uint8_t*>(av_malloc(textLen + 1));
  if (copy == nullptr || decoded == nullptr) {
    av_free(copy);
    av_free(decoded);
    av_free(block);
    return nullptr;
  }
  memcpy(copy, text, textLen + 1);

  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  size_t written = 0;
  char* piece = copy;
  for (;;) {
    char* comma = strchr(piece, ',');
    if (comma != nullptr) *comma = '\0';
    // A piece that fails to decode gives no positive count and is skipped; the pieces after it are
    // still tried.
    int n = av_base64_decode(decoded, piece, static_cast<int>(textLen));
    if (n > 0) {
      const bool hasStart = n >= 4 && memcmp(decoded, kStartCode, 4) == 0;
      const size_t need = static_cast<size_t>(n) + (hasStart ? 0 : 4);
      // The first piece that does not fit ends the loop, and the pieces already appended are kept.
      if (used + need > capacity) break;
      if (!hasStart) {
        memcpy(block + used, kStartCode, 4);
        used += 4;
      }
      memcpy(block + used, decoded, static_cast<size_t>(n));
      used += static_cast<size_t>(n);
      written += need;
    }
    if (comma == nullptr) break;
    piece = comma + 1;
  }
  av_free(copy);
  av_free(decoded);

  // `written` counts only bytes added in this call, so old extradata alone does not count as
  // success.
  if (written == 0) {
    av_free(block);
    return nullptr;
  }
  // The old extradata was copied into `block` above, so freeing it here loses nothing.
  av_free(context->extradata);
  context->extradata = block;
  context->extradata_size = static_cast<int>(used);
  return block;
}
