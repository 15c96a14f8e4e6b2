/*
 * Decodes the AAC packets of the open event's queue into interleaved 16-bit PCM and cuts that PCM
 * into fixed-size blocks of a three-block pipe, which a separate output thread plays. Open checks
 * the format, then allocates the decoded buffer, the pipe, the codec context, the frame and the
 * packet, and starts the decode thread last; that thread starts the output thread itself. Frames
 * not already in the device format go through a resampler, cached per input format, into a
 * conversion buffer. Close sets stop, wakes the pipe, joins the decode thread (which joins the
 * output thread) and only then frees everything, all under one lifecycle mutex.
 */
#include "player/audio/audio_decoder.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "player/audio/audio_output.h"
#include "player/core/codec_table.h"
#include "player/core/core_log.h"
#include "player/core/dpipe.h"
#include "player/core/packet_queue.h"

namespace {
// Room for one packet's decoded PCM; output beyond it is cut to whole sample frames and logged as
// truncated.
constexpr int kDecodedBufferSize = 768000;
constexpr int kBlockCount = 3;
constexpr int kQueueWindowMs = 96;
constexpr char kPipeName[] = "audio_pipe";
// The format comes from the device's SDP: bound it before buffers are sized by it.
constexpr int kMaxChannels = 8;
// These bounds keep the sizes below inside an int: 8 channels at 192000 Hz give a conversion
// buffer of 2 * 8 * 2 * 192000 = 6144000 bytes.
constexpr int kMaxSampleRate = 192000;
constexpr int kConversionSeconds = 2;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

struct AudioDecoder {
  // Set by close and polled by both the decode and output threads; nonzero ends their loops.
  std::atomic<int> stop{0};
  bool open = false;
  PacketQueue* queue = nullptr;
  int channels = 0;
  int samplerate = 0;

  uint8_t* decoded = nullptr;  // PCM waiting to be cut into blocks
  // The PCM bytes from read up to fill in decoded have not yet been copied into a block; the
  // decode thread alone moves these two while it runs.
  int fill = 0;
  int read = 0;

  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;  // the decode thread's packet

  SwrContext* resampler = nullptr;
  // Together with resamplerFormat and resamplerRate, this is the key that lets PrepareResampler
  // reuse the resampler while frames keep the same input format.
  AVChannelLayout resamplerLayout{};  // input format the resampler was made for
  int resamplerFormat = -1;
  int resamplerRate = 0;
  bool conversionAnnounced = false;
  // Allocated at most once per open, sized from the open event's channel count and rate, and freed
  // by FreeResources.
  uint8_t* conversion = nullptr;
  int conversionSize = 0;

  dpipe* pipe = nullptr;
  std::thread decodeThread;
};

// Never destroyed: the process may end while the sound is open, and a joinable thread destroyed
// at exit would end it with std::terminate. Closing never depends on the order of destruction.
AudioDecoder& g_decoder = *new AudioDecoder();
// Open and close come from the core's thread; a host may call them from others too.
std::mutex& g_lifecycle = *new std::mutex();

// Each free here accepts an already empty member and leaves it null, so this can run after an open
// that failed partway and again at close. It does not stop the decode thread, so callers must have
// joined it first.
void FreeResources() {
  AudioDecoder& d = g_decoder;
  swr_free(&d.resampler);
  av_channel_layout_uninit(&d.resamplerLayout);
  d.resamplerFormat = -1;
  d.resamplerRate = 0;
  av_frame_free(&d.frame);
  av_packet_free(&d.packet);
  avcodec_free_context(&d.context);
  av_freep(&d.decoded);
  av_freep(&d.conversion);
  d.conversionSize = 0;
  d.fill = d.read = 0;
  if (d.pipe != nullptr) {
    dpipe_destroy(d.pipe);
    d.pipe = nullptr;
  }
}

// (Re)creates the resampler for the frame's input format; the output is always the open event's
// channel count and rate, the format the device is opened with.
int PrepareResampler(const AVFrame* frame) {
  AudioDecoder& d = g_decoder;
  AVChannelLayout input{};
  // An unspecified or invalid layout is replaced by the default layout for its channel count, e.g.
  // two unordered channels become default stereo.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0) {
    av_channel_layout_default(&input, frame->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0) {
    core_log("audio decoder: cannot allocate swrctx.\n");
    return -1;
  }
  // Same format, rate and layout as last time: the existing resampler is kept and the new copy is
  // released.
  if (d.resampler != nullptr && d.resamplerFormat == frame->format && d.resamplerRate == frame->sample_rate &&
      av_channel_layout_compare(&d.resamplerLayout, &input) == 0) {
    av_channel_layout_uninit(&input);
    return 0;
  }
  swr_free(&d.resampler);
  av_channel_layout_uninit(&d.resamplerLayout);
  AVChannelLayout output{};
  av_channel_layout_default(&output, d.channels);
  int result = swr_alloc_set_opts2(&d.resampler, &output, AV_SAMPLE_FMT_S16, d.samplerate, &input,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&output);
  if (result < 0 || d.resampler == nullptr) {
    av_channel_layout_uninit(&input);
    swr_free(&d.resampler);
    core_log("audio decoder: cannot allocate swrctx.\n");
    return -1;
  }
  if (swr_init(d.resampler) < 0) {
    av_channel_layout_uninit(&input);
    swr_free(&d.resampler);
    core_log("audio decoder: cannot initialize swrctx.\n");
    return -1;
  }
  // Ownership of the layout moves here, which is why input is not uninitialised on this path.
  d.resamplerLayout = input;  // takes over what input owns
  d.resamplerFormat = frame->format;
  d.resamplerRate = frame->sample_rate;
  if (d.conversion == nullptr) {
    // For example, 2 channels at 48000 Hz give 2 * 2 * 2 * 48000 = 384000 bytes, two seconds of
    // output.
    d.conversionSize = kConversionSeconds * d.channels * 2 * d.samplerate;
    d.conversion = static_cast<uint8_t*>(av_malloc(d.conversionSize));
    if (d.conversion == nullptr) {
      d.conversionSize = 0;
      swr_free(&d.resampler);
      core_log("audio decoder: cannot allocate conversion buffer.\n");
      return -1;
    }
  }
  // The flag is cleared on each open, so this is logged at most once per open.
  if (!d.conversionAnnounced) {
    d.conversionAnnounced = true;
    core_log("audio decoder: on-the-fly audio format conversion enabled.\n");
  }
  return 0;
}

// Converts the frame into the conversion buffer; the bytes produced, or -1.
int ConvertFrame(const AVFrame* frame) {
  AudioDecoder& d = g_decoder;
  if (PrepareResampler(frame) < 0) return -1;
  const int frameBytes = d.channels * 2;
  // The worst-case output for this frame is checked against the conversion buffer before
  // converting, so swr_convert never has to hold back output.
  const int outSamples = swr_get_out_samples(d.resampler, frame->nb_samples);
  const int needed = outSamples < 0 ? -1 : av_samples_get_buffer_size(nullptr, d.channels, outSamples, AV_SAMPLE_FMT_S16, 1);
  if (needed < 0 || needed > d.conversionSize) {
    core_log("audio decoder: FATAL - conversion input too lengthy (%d > %d)\n", needed, d.conversionSize);
    return -1;
  }
  uint8_t* planes[1] = {d.conversion};
  // The capacity is given in sample frames, not bytes, hence the division by frameBytes.
  const int converted = swr_convert(d.resampler, planes, d.conversionSize / frameBytes,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted < 0) {
    core_log("decode audio failed.\n");
    return -1;
  }
  return converted * frameBytes;
}

// A frame already in S16 with the open event's channel count and rate is copied as is, without the
// resampler.
bool IsDeviceFormat(const AVFrame* frame) {
  const AudioDecoder& d = g_decoder;
  return frame->format == AV_SAMPLE_FMT_S16 && frame->ch_layout.nb_channels == d.channels &&
         frame->sample_rate == d.samplerate;
}

// If the output thread cannot be started, this thread returns at once and nothing is decoded.
// Otherwise it fills each free block from leftover PCM plus newly decoded packets until stop is
// set or the pipe yields no block.
void DecodeThread(int channels, int samplerate) {
  AudioDecoder& d = g_decoder;
  std::thread output;
  try {
    output = std::thread(AudioOutputThread, d.pipe, &d.stop, channels, samplerate);
  } catch (const std::system_error&) {
    return;
  }

  while (!d.stop.load()) {
    dpipe_buffer* block = dpipe_load_free(d.pipe, nullptr);
    // A null block means the pipe was woken, as close does, or gave nothing more.
    if (block == nullptr) break;
    uint8_t* target = static_cast<uint8_t*>(block->pointer);
    int filled = 0;
    bool stored = false;
    while (filled < kAudioBlockSize && !d.stop.load()) {
      const int available = d.fill - d.read;
      const int rest = kAudioBlockSize - filled;
      // For example, with filled 4000 and available 8000, rest is 6240: that much is copied, and
      // the remaining 1760 bytes stay for the next block.
      if (available >= rest) {
        memcpy(target + filled, d.decoded + d.read, rest);
        d.read += rest;
        if (d.read == d.fill) d.fill = d.read = 0;
        dpipe_store_data(d.pipe, block);
        stored = true;
        break;
      }
      if (available > 0) {
        memcpy(target + filled, d.decoded + d.read, available);
        filled += available;
      }
      // Everything decoded is in the block now: decode the next packet from the start again.
      d.fill = d.read = 0;
      // A packet is read only after the leftover PCM has all been copied, so each packet decodes
      // into the start of the buffer with the full kDecodedBufferSize of room.
      const int got = packet_queue_get_by_self(d.queue, d.packet, 1, kQueueWindowMs);
      if (got == 1) {
        const int written = DecodeAudioPacket(d.packet, d.decoded + d.fill, kDecodedBufferSize - d.fill);
        if (written < 0) break;
        d.fill += written;
      } else if (got == -2) {
        continue;
      } else {
        // A queue that cannot be read now (not initialised yet or any more) is tried again
        // after a pause instead of in a busy loop.
        std::this_thread::sleep_for(kRetryPause);
        break;
      }
    }
    // A block abandoned after a decode error, an unexpected queue result or stop goes back to
    // the free list, so the pipe keeps its three blocks.
    if (!stored) dpipe_put_free(d.pipe, block);
  }

  // The output thread ends on the same stop flag or on the pipe wake, so this join returns once
  // close has run.
  output.join();
}
}  // namespace

// Sends the packet, then drains every frame the codec has ready, copying each one in device format
// after output. The packet is unreferenced on every path past the null check.
int DecodeAudioPacket(AVPacket* packet, uint8_t* output, int room) {
  AudioDecoder& d = g_decoder;
  if (packet == nullptr) return -1;
  if (d.context == nullptr || d.frame == nullptr || output == nullptr || room < 0) {
    av_packet_unref(packet);
    return -1;
  }
  int written = 0;
  int result = avcodec_send_packet(d.context, packet);
  av_packet_unref(packet);
  if (result < 0) {
    core_log("decode audio failed.\n");
    return -1;
  }
  const int frameBytes = d.channels * 2;
  for (;;) {
    result = avcodec_receive_frame(d.context, d.frame);
    // EAGAIN and EOF only mean no more frames for now, so the bytes gathered so far are returned.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      core_log("decode audio failed.\n");
      return -1;
    }
    const uint8_t* pcm = nullptr;
    int size = 0;
    if (IsDeviceFormat(d.frame)) {
      pcm = d.frame->data[0];
      size = av_samples_get_buffer_size(nullptr, d.channels, d.frame->nb_samples, AV_SAMPLE_FMT_S16, 1);
    } else {
      size = ConvertFrame(d.frame);
      pcm = d.conversion;
    }
    if (size < 0) {
      av_frame_unref(d.frame);
      return -1;
    }
    int copy = size;
    if (room < size) {
      core_log("decoded audio truncated.\n");
      // For example, room 1002 with stereo (frameBytes 4) copies 1000 bytes. Once room is used up,
      // later frames copy 0 bytes but are still consumed.
      copy = room - room % frameBytes;  // whole sample frames only, the stream stays aligned
    }
    if (copy > 0) memcpy(output + written, pcm, copy);
    written += copy;
    room -= copy;
    av_frame_unref(d.frame);
  }
  return written;
}

int AudioDecoderOpen(const ZvAudioOpenEvent& event) {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  AudioDecoder& d = g_decoder;
  if (d.open) {
    core_log("audio decoder: already opened\n");
    return -1;
  }
  if (event.channels < 1 || event.channels > kMaxChannels || event.samplerate < 1 ||
      event.samplerate > kMaxSampleRate || event.queue == nullptr) {
    core_log("audio decoder: unsupported audio format (%d channels, %d Hz)\n", event.channels, event.samplerate);
    return -1;
  }

  // Stop is cleared before any thread starts; otherwise a stop left over from the last close would
  // end the new threads at once.
  d.stop.store(0);
  d.queue = event.queue;
  d.channels = event.channels;
  d.samplerate = event.samplerate;
  d.fill = d.read = 0;
  d.conversionAnnounced = false;
  d.decoded = static_cast<uint8_t*>(av_malloc(kDecodedBufferSize));
  if (d.decoded == nullptr) {
    core_log("audio decoder: cannot allocate audio buffer\n");
    return -1;
  }

  d.pipe = dpipe_create(0, kPipeName, kBlockCount, kAudioBlockSize);
  if (d.pipe == nullptr) {
    core_log("audio: cannot create pipeline.\n");
    FreeResources();
    return -1;
  }
  {
    // The free blocks are cleared under the pipe's own lock.
    std::lock_guard<std::mutex> pipeLock(d.pipe->lock);
    for (dpipe_buffer* buffer = d.pipe->free_list; buffer != nullptr; buffer = buffer->next) {
      memset(buffer->pointer, 0, kAudioBlockSize);
    }
  }

  // Any codec name other than AAC refuses the audio.
  if (ga_lookup_codec_id(event.codec_name) != AV_CODEC_ID_AAC) {
    FreeResources();
    return -1;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) {
    core_log("Could not find decoder\n");
    FreeResources();
    return -1;
  }
  d.context = avcodec_alloc_context3(codec);
  if (d.context == nullptr) {
    core_log("Could not allocate video codec context\n");
    FreeResources();
    return -1;
  }
  if (avcodec_open2(d.context, codec, nullptr) < 0) {
    core_log("Could not open codec\n");
    FreeResources();
    return -1;
  }
  d.frame = av_frame_alloc();
  if (d.frame == nullptr) {
    core_log("video decoder: allocate frame failed\n");
    FreeResources();
    return -1;
  }
  d.packet = av_packet_alloc();
  if (d.packet == nullptr) {
    FreeResources();
    return -1;
  }

  // The thread is started last, after everything it reads exists.
  try {
    d.decodeThread = std::thread(DecodeThread, d.channels, d.samplerate);
  } catch (const std::system_error&) {
    FreeResources();
    return -1;
  }
  // Open is set only on success, so after a failed open the next open is not refused as already
  // opened.
  d.open = true;
  return 0;
}

// The order matters: stop and wake first, so that threads blocked in the pipe return, then join,
// and only then free what they use. Close also runs when nothing is open and returns 0.
int AudioDecoderClose() {
  std::lock_guard<std::mutex> lock(g_lifecycle);
  AudioDecoder& d = g_decoder;
  d.stop.store(1);
  if (d.pipe != nullptr) dpipe_wake(d.pipe);
  if (d.decodeThread.joinable()) d.decodeThread.join();
  FreeResources();
  d.queue = nullptr;
  d.open = false;
  core_log("audio decoder: deinit\n");
  return 0;
}
