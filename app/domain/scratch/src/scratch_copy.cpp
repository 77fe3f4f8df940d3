// Whole-file copies and excerpts into an item folder.
#include "domain_scratch/scratch_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <vector>

#include "audio_core/probe.h"
#include "base/durable_file.h"
#include "base/logging.h"
#include "database/errors.h"
#include "database/paths.h"
#include "domain_export/clip_writer.h"
#include "domain_export/file_handle.h"
#include "scratch_decoder.h"

namespace orvane::domain::scratch {
namespace {

namespace ex = export_files;
using Kind = ScratchAddOutcome::Kind;
// Frames decoded per read. At 64 channels this makes a buffer of 262144 floats, which is 1 MiB.
constexpr std::size_t kBlockFrames = 4096;
// The list's rows, the analysis records and SQLite's journal of the add.
constexpr std::uintmax_t kRecordsRoom = 256 * 1024;

std::string shown(const fs::path& p) { return infra::database::path_to_display_string(p); }
std::string err_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Errors that would hit every following file as well.
bool stops_the_add(int err) { return err == ENOSPC || err == EDQUOT || err == ENOMEM; }
// A full data folder is named as such; the other stops are the disk's.
ScratchAbortKind abort_kind_of(int err) {
  return infra::database::is_disk_full_errno(err) ? ScratchAbortKind::DiskFull : ScratchAbortKind::Io;
}
// Errors of a file held by another process; they cost this file alone and are reported apart from
// other failures.
bool in_use(int err) { return err == EBUSY || err == ETXTBSY; }

// A rename survives a power loss only once the folder itself is flushed. Failure is ignored
// because the copy already stands complete under its final name.
void sync_folder(const fs::path& dir) {
  ex::FileHandle d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.is_open()) (void)::fsync(d.get());
}

// Carries a failed excerpt from write_excerpt to excerpt(), which turns it into an outcome. `err`
// has a meaning only with Io and is 0 otherwise, so the errno tests must look at `what` too.
struct Failure {
  enum class What { Unsupported, Io, Write, Decode } what = What::Io;
  int err = 0;  // Io
  std::string text;
};

Result<void, ScratchAddOutcome> make_item_dir(const fs::path& dir) {
  // The copies are the user's sounds: the owner's alone, as the rest of the
  // data folder is.
  std::error_code ec = create_owner_only_folders(dir);
  if (!ec) return {};
  logging::record(logging::Level::Warn, kLog, "スクラッチの保存先を用意できませんでした (残りの取り込みを中止)",
                  {{"dir", shown(dir)}, {"error", ec.message()}});
  // Aborted rather than Failed: the next item's folder would be made under the same root and would
  // most likely fail alike.
  return unexpected(ScratchAddOutcome::aborted("スクラッチの保存先を用意できませんでした: " + ec.message(),
                                               abort_kind_of(ec.value())));
}

// Copies `source` to `part`, forced to disk. The error number, or 0.
int copy_file_data(const fs::path& source, const fs::path& part) {
  // The source is opened first, so one that cannot be read leaves no empty .part file behind.
  ex::FileHandle in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.is_open()) return errno;
  // O_TRUNC clears what an interrupted copy left under this name, O_NOFOLLOW refuses a link
  // standing there, and 0600 keeps the copy private to its owner.
  ex::FileHandle out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.is_open()) return errno;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t r = ::read(in.get(), buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    // A write may take less than it was given. If 1000000 of 1048576 bytes go out, the next round
    // offers the remaining 48576.
    for (ssize_t done = 0; done < r;) {
      const ssize_t w = ::write(out.get(), buf.data() + done, static_cast<std::size_t>(r - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return ENOSPC;  // a write that writes nothing: the disk is full
      done += w;
    }
  }
  // The data must be on disk before whole_copy renames the file; otherwise a crash could leave the
  // final name on incomplete content.
  if (::fsync(out.get()) != 0) return errno;
  // Closing is part of the result, since some file systems report a failed write only then.
  return out.reset();
}

// Writes under "<name>.part" and renames at the end, so a file under the final name is never half
// written. On failure the .part file is removed and the error number decides whether this file is
// skipped or the whole add stops.
Result<void, ScratchAddOutcome> whole_copy(const fs::path& source, const fs::path& dest) {
  const fs::path part = dest.parent_path() / (dest.filename().string() + ".part");
  // The error number is kept in `err` because the later unlink may overwrite errno.
  int err = copy_file_data(source, part);
  if (err == 0 && ::rename(part.c_str(), dest.c_str()) != 0) err = errno;
  if (err == 0) {
    sync_folder(dest.parent_path());
    return {};
  }
  ::unlink(part.c_str());
  const std::string text = err_text(err);
  const logging::Fields fields{{"path", shown(source)}, {"error", text}};
  // A full disk or quota, or lack of memory, would hit the following files too, so the add ends
  // here. The cases below give up this file only.
  if (stops_the_add(err)) {
    logging::record(logging::Level::Warn, kLog, "スクラッチへのコピーに失敗 (残りの取り込みを中止)", fields);
    return unexpected(ScratchAddOutcome::aborted("ファイルをコピーできませんでした: " + text, abort_kind_of(err)));
  }
  if (in_use(err)) {
    logging::record(logging::Level::Warn, kLog, "スクラッチへのコピーに失敗: 元ファイルが他のプロセスに使用中 (スキップ)",
                    fields);
    return unexpected(ScratchAddOutcome::of(Kind::FailedInUse));
  }
  logging::record(logging::Level::Warn, kLog, "スクラッチへのコピーに失敗 (スキップ)", fields);
  return unexpected(ScratchAddOutcome::of(Kind::Failed));
}

// Picks a sample type that keeps the source's precision: a 24-bit FLAC gives I24. Float sources,
// formats outside these three and depths without a matching type, such as 20 bits, are written as
// 32-bit float.
ex::SampleType excerpt_type(const audio_core::AudioFileInfo& info) {
  if (audio_core::codec_kind_from_name(info.encoding) == audio_core::CodecKind::Float) return ex::SampleType::F32;
  const auto kind = audio_core::format_kind_from_ext(info.format_type);
  if (kind == audio_core::FormatKind::Wav || kind == audio_core::FormatKind::Aiff ||
      kind == audio_core::FormatKind::Flac) {
    switch (info.bit_depth) {
      // WAV stores 8-bit samples unsigned, unlike its wider integer types.
      case 8: return ex::SampleType::U8;
      case 16: return ex::SampleType::I16;
      case 24: return ex::SampleType::I24;
      case 32: return ex::SampleType::I32;
      default: break;
    }
  }
  return ex::SampleType::F32;
}

// Returns the largest value instead of wrapping. The test for zero must come first, as it guards
// the division.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Decodes the source from its start, drops the frames before the range and writes the rest to
// `part` as WAV. It returns early at any failure and leaves the partial file for excerpt() to
// remove.
Result<void, Failure> write_excerpt(const fs::path& source, const fs::path& part, const ClampedRange& range) {
  auto info = audio_core::parse_audio_file(source);
  if (!info) return unexpected(Failure{Failure::What::Unsupported, 0, "未対応の形式か、ヘッダを読めません"});
  auto decoder = open_scratch_decoder(source, *info);
  if (!decoder) return unexpected(Failure{Failure::What::Unsupported, 0, "未対応の形式か、ヘッダを読めません"});
  const std::uint64_t rate = info->sample_rate == 0 ? 1 : info->sample_rate;
  // Relies on end_ms not being below start_ms, or the unsigned difference would wrap to a huge
  // span.
  const std::uint64_t span_ms = range.end_ms - range.start_ms;
  // Times are rounded down to whole frames: 1500 ms at 44100 Hz is 66150 frames, and 1 ms is 44.
  std::uint64_t skip = mul_sat(range.start_ms, rate) / 1000;
  const std::uint64_t count = mul_sat(span_ms, rate) / 1000;

  ex::FileHandle file(::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.is_open()) return unexpected(Failure{Failure::What::Io, errno, err_text(errno)});
  const std::uint16_t ch = info->channels;
  // Mono and stereo pass no speaker mask; from three channels on, the header is given a default
  // one.
  const std::optional<std::uint32_t> mask =
      ch >= 3 ? std::optional<std::uint32_t>(ex::default_channel_mask(ch)) : std::nullopt;
  auto writer = ex::write_wav_header(std::move(file), info->sample_rate, ch, excerpt_type(*info), mask);
  auto write_failure = [](const ex::ClipOutputError& e) {
    // Only Io keeps the system's error number, so a full disk met while writing can still stop the
    // whole add. Other writer errors cost this file alone.
    if (e.kind == ex::ClipOutputError::Kind::Io) return Failure{Failure::What::Io, e.io.value(), e.display()};
    return Failure{Failure::What::Write, 0, e.display()};
  };
  if (!writer) return unexpected(write_failure(writer.error()));

  // The same as asking for at least one frame. A shorter range skips the decoding and ends as a
  // WAV file without samples.
  if (mul_sat(span_ms, rate) >= 1000) {
    std::vector<float> buf(std::size_t{ch} * kBlockFrames);
    std::uint64_t owed = count;
    while (owed > 0) {
      auto got = read_frames(*decoder, buf);
      if (!got) return unexpected(Failure{Failure::What::Decode, 0, "デコードに失敗: " + got.error()});
      std::uint64_t frames = *got;
      // The source ended before the range was filled. That is an error rather than a shorter
      // excerpt, because the file name states the full range.
      if (frames == 0) {
        return unexpected(Failure{Failure::What::Decode, 0,
                                  fmt::format("デコードに失敗: 要求より {} フレーム手前で読み終わりました", owed)});
      }
      std::uint64_t from = 0;
      if (skip > 0) {
        // Frames before the start are decoded and dropped. With 66150 to skip and full blocks of
        // 4096, sixteen blocks go entirely (65536), then `from` is 614 and 3482 frames of the
        // seventeenth can be used.
        from = std::min(skip, frames);
        skip -= from;
      }
      const std::uint64_t take = std::min(frames - from, owed);
      // The whole block lay before the start; `owed` is unchanged and the next read goes on.
      if (take == 0) continue;
      auto wrote = ex::write_clip_samples(
          *writer, std::span<const float>(buf.data() + from * ch, static_cast<std::size_t>(take * ch)));
      if (!wrote) return unexpected(write_failure(wrote.error()));
      owed -= take;
    }
  }
  // Finalizing must come before finishing, which takes the writer over. Both can still fail on
  // disk errors, so neither result may be dropped.
  if (auto f = ex::finalize_clip_file(*writer); !f) return unexpected(write_failure(f.error()));
  if (auto f = ex::finish_clip_writer(std::move(*writer)); !f) {
    return unexpected(Failure{Failure::What::Io, f.error().io.value(), f.error().message});
  }
  return {};
}

Result<void, ScratchAddOutcome> excerpt(const fs::path& source, const fs::path& dest, const ClampedRange& range) {
  const fs::path part = dest.parent_path() / (dest.filename().string() + ".part");
  auto written = write_excerpt(source, part, range);
  // Renames only after a complete write. A failed rename is put into `written`, so it shares the
  // cleanup and the error handling below.
  if (written && ::rename(part.c_str(), dest.c_str()) != 0) {
    written = unexpected(Failure{Failure::What::Io, errno, err_text(errno)});
  }
  if (written) {
    sync_folder(dest.parent_path());
    return {};
  }
  ::unlink(part.c_str());
  const Failure& f = written.error();
  const logging::Fields fields{{"path", shown(source)}, {"error", f.text}};
  if (f.what == Failure::What::Io && in_use(f.err)) {
    logging::record(logging::Level::Warn, kLog, "スクラッチへの切り出しに失敗: ファイルが他のプロセスに使用中 (スキップ)",
                    fields);
    return unexpected(ScratchAddOutcome::of(Kind::FailedInUse));
  }
  if (f.what == Failure::What::Io && stops_the_add(f.err)) {
    logging::record(logging::Level::Warn, kLog, "スクラッチへの切り出しに失敗 (残りの取り込みを中止)", fields);
    return unexpected(ScratchAddOutcome::aborted("ファイルを切り出せませんでした: " + f.text, abort_kind_of(f.err)));
  }
  // Decoding errors and unsupported formats end here too; the range is logged because a failure
  // may depend on the part that was asked for.
  logging::record(logging::Level::Warn, kLog, "スクラッチへの切り出しに失敗 (スキップ)",
                  {{"path", shown(source)},
                   {"error", f.text},
                   {"range", fmt::format("ClampedRange {{ start_ms: {}, end_ms: {} }}", range.start_ms, range.end_ms)}});
  return unexpected(ScratchAddOutcome::of(Kind::Failed));
}

}  // namespace

Result<void, ScratchAddOutcome> copy_into_scratch(ScratchStore& store, std::uint32_t id, const fs::path& source,
                                                  const std::string& file_name,
                                                  const std::optional<ClampedRange>& range) {
  // The room a whole copy needs and then its records, checked as `show
  // similar` checks it before it hands a file in: an add that would fit its
  // copy but not its rows is refused before it writes anything.
  std::error_code size_ec;
  // An excerpt counts as 0 bytes, so only the room for the records is required of it. `size_ec`
  // then stays clear.
  const std::uintmax_t bytes = range ? 0 : fs::file_size(source, size_ec);
  // A size that cannot be read counts as 0 too, so a missing source is reported by the copy itself
  // and not as a full disk.
  if (!scratch_disk_has_room(store, size_ec ? 0 : bytes)) {
    logging::record(logging::Level::Warn, kLog, "スクラッチの保存先に空きが足りません (残りの取り込みを中止)",
                    {{"path", shown(source)}, {"bytes", std::to_string(bytes)}});
    return unexpected(ScratchAddOutcome::aborted("スクラッチの保存先に空きが足りません", ScratchAbortKind::DiskFull));
  }
  const fs::path dir = scratch_item_dir(store.root(), id);
  if (auto made = make_item_dir(dir); !made) return made;
  // Holds no path when `file_name` fails validation. Only this item is given up then, since the
  // next one has its own name.
  auto dest = scratch_copy_path(store.root(), id, file_name);
  if (!dest) {
    logging::record(logging::Level::Warn, kLog,
                    range ? "切り出し先のファイル名が検証を通りません" : "コピー先のファイル名が検証を通りません",
                    {{"id", std::to_string(id)}, {"file_name", file_name}});
    return unexpected(ScratchAddOutcome::of(Kind::Failed));
  }
  return range ? excerpt(source, *dest, *range) : whole_copy(source, *dest);
}

bool scratch_disk_has_room(const ScratchStore& store, std::uintmax_t bytes) {
  std::error_code ec;
  const auto space = fs::space(store.root(), ec);
  // Unknown free space counts as enough; if the disk really is full, the writes report it.
  if (ec) return true;
  // The first test keeps the unsigned subtraction from wrapping. A copy of 1000000 bytes needs
  // 1262144 available, the copy and 262144 for the records.
  return space.available >= bytes && space.available - bytes >= kRecordsRoom;
}

}  // namespace orvane::domain::scratch
