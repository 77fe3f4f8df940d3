/*
 * Checks the lookups that turn names into format and codec kinds, and errors into the Japanese
 * texts shown for them. No audio file is involved: tables of names go through the two classifiers,
 * and error values built in place go through the two display functions.
 */
#include <gtest/gtest.h>

#include "audio_core/audio_error.h"
#include "audio_core/audio_file_info.h"

namespace orvane::audio_core {
namespace {

TEST(Classify, FormatKindFromName) {
  struct Case {
    const char* name;
    FormatKind want;
  };
  // Letter case is ignored and the whole name has to match: "aiffx" is not taken for AIFF. Names
  // that match nothing fall back to Wav.
  const Case cases[] = {
      {"AIFF", FormatKind::Aiff}, {"aif", FormatKind::Aiff},  {"aifc", FormatKind::Aiff},
      {"flac", FormatKind::Flac}, {"MP3", FormatKind::Mp3},   {"m4a", FormatKind::Aac},
      {"aac", FormatKind::Aac},   {"ogg", FormatKind::Ogg},   {"wav", FormatKind::Wav},
      {"", FormatKind::Wav},      {"aiffx", FormatKind::Wav},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_kind_from_ext(c.name), c.want);
  }
}

TEST(Classify, CodecKindFromName) {
  struct Case {
    const char* name;
    CodecKind want;
  };
  // "alac" gives Pcm, so CodecKind alone can't tell it from "pcm".
  const Case cases[] = {
      {"IEEE_FLOAT", CodecKind::Float}, {"float", CodecKind::Float},   {"pcm", CodecKind::Pcm},
      {"flac", CodecKind::Flac},        {"Vorbis", CodecKind::Vorbis}, {"opus", CodecKind::Opus},
      {"aac", CodecKind::Aac},          {"mp3", CodecKind::Mp3},       {"alac", CodecKind::Pcm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec_kind_from_name(c.name), c.want);
  }
}

TEST(Classify, ErrorTexts) {
  EXPECT_EQ(parse_error_display(AudioParseError::invalid_header("x")), "無効なヘッダー: x");
  EXPECT_EQ(parse_error_display(AudioParseError::missing_chunk("fmt ")),
            "必要なチャンクがありません: fmt ");
  EXPECT_EQ(parse_error_display(AudioParseError::unsupported("y")), "未対応フォーマット: y");
  EXPECT_EQ(parse_error_display(AudioParseError::decoder_missing("FFmpeg could not be loaded: z")),
            "デコーダーライブラリを読み込めません: FFmpeg could not be loaded: z");
  // The system's message differs between platforms, so the expected text is built from the same
  // error code.
  EXPECT_EQ(parse_error_display(AudioParseError::io(std::make_error_code(std::errc::io_error))),
            "I/Oエラー: " + std::make_error_code(std::errc::io_error).message());
  EXPECT_EQ(pcm_format_error_display({PcmFormatErrorKind::FileTooSmall, ""}),
            "ファイルが小さすぎます");
  // A missing chunk is worded differently here than by parse_error_display above.
  EXPECT_EQ(pcm_format_error_display({PcmFormatErrorKind::MissingChunk, "data"}),
            "必須チャンク欠落: data");
}

}  // namespace
}  // namespace orvane::audio_core
