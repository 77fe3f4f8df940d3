#pragma once
// FFmpeg's libraries, loaded when the first compressed file is decoded rather
// than when the program starts: together with what they load in turn they are
// over a hundred shared libraries and about 20 MB of resident memory, which
// reading headers, scanning and the command line never need.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <string>

namespace orvane::audio_core::decode {

// The functions the decoder calls, each from its library.
#define ORVANE_FFMPEG_FUNCTIONS(X)                                                               \
  X(avutil, av_dict_free)                                                                        \
  X(avutil, av_dict_set)                                                                         \
  X(avutil, av_frame_alloc)                                                                      \
  X(avutil, av_frame_free)                                                                       \
  X(avutil, av_frame_get_side_data)                                                              \
  X(avutil, av_frame_unref)                                                                      \
  X(avutil, av_free)                                                                             \
  X(avutil, av_freep)                                                                            \
  X(avutil, av_get_packed_sample_fmt)                                                            \
  X(avutil, av_log_set_level)                                                                    \
  X(avutil, av_malloc)                                                                           \
  X(avutil, av_rescale_q)                                                                        \
  X(avutil, av_sample_fmt_is_planar)                                                             \
  X(avutil, av_strerror)                                                                         \
  X(avcodec, av_packet_alloc)                                                                    \
  X(avcodec, av_packet_free)                                                                     \
  X(avcodec, av_packet_unref)                                                                    \
  X(avcodec, avcodec_alloc_context3)                                                             \
  X(avcodec, avcodec_find_decoder)                                                               \
  X(avcodec, avcodec_free_context)                                                               \
  X(avcodec, avcodec_open2)                                                                      \
  X(avcodec, avcodec_parameters_to_context)                                                      \
  X(avcodec, avcodec_receive_frame)                                                              \
  X(avcodec, avcodec_send_packet)                                                                \
  X(avformat, av_find_input_format)                                                              \
  X(avformat, av_read_frame)                                                                     \
  X(avformat, av_seek_frame)                                                                     \
  X(avformat, avformat_alloc_context)                                                            \
  X(avformat, avformat_close_input)                                                              \
  X(avformat, avformat_find_stream_info)                                                         \
  X(avformat, avformat_open_input)                                                               \
  X(avformat, avio_alloc_context)                                                                \
  X(avformat, avio_context_free)                                                                 \
  X(avformat, avio_feof)

struct FfmpegLibrary {
#define ORVANE_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_POINTER)
#undef ORVANE_FFMPEG_POINTER
};

// The libraries of the major versions the program was built against, loaded
// once (any thread; later calls return at once). Nothing when one of them or
// one of its functions is missing, with `error` set to why; every later call
// then fails the same way.
const FfmpegLibrary* load_ffmpeg(std::string* error);

}  // namespace orvane::audio_core::decode
