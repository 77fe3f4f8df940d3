// write_clip: a pending output through the guard (unnamed where the file
// system allows), byte copy or decode, published without replacing, and
// nothing of it left on any failure.
#include "domain_export/clip_write.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "base/logging.h"
#include "base/unicode.h"
#include "clip_stages.h"
#include "domain_export/output_naming.h"
#include "domain_export/pending_output.h"

namespace orvane::domain::export_files {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kLog = "orvane::domain::clip_export::writer";

std::string millis(std::chrono::nanoseconds d) {
  return fmt::format("{:.1f}ms", std::chrono::duration<double, std::milli>(d).count());
}

// The stages close what they are given, checking the close; the pending
// output keeps its own descriptor to the same file for its publishing.
FileHandle stage_file(const PendingOutput& out) {
  // The duplicate refers to the same open file and shares its offset, but closing it leaves the
  // original descriptor usable. The CLOEXEC form keeps it from being inherited by programs started
  // meanwhile.
  return FileHandle(::fcntl(out.fd(), F_DUPFD_CLOEXEC, 0));
}

// Creates the pending output, fills it by copy or decode, and checks the destination again before
// giving it its name. Each early return goes through TemporaryGoes, so a new failure path needs no
// cleanup of its own.
Result<ClipOutcome, ClipExportError> write_and_publish(
    const ClipPlan& plan, const ExportGuard& guard, const std::filesystem::path& temp,
    const std::atomic<bool>& cancel, const ClipProgress& progress, Clock::time_point began) {
  ClipOutcome outcome;
  auto created = PendingOutput::create(guard, plan.destination.parent_path(), temp);
  if (!created) {
    const auto& e = created.error();
    if (e.kind == DestinationErrorKind::SameNameExists) {
      // It is the temporary's name that is taken here, not the clip's, so the message shows that
      // path.
      return unexpected(
          ClipExportError::exists(fmt::format("同名のファイルが既にあります: {}", temp.string())));
    }
    if (e.kind == DestinationErrorKind::Io)
      return unexpected(ClipExportError::io_error(e.io, e.io.message()));
    return unexpected(ClipExportError::request(destination_error_message(e)));
  }
  // However the call ends, the temporary goes; one that cannot is the clip's to tell.
  struct TemporaryGoes {
    // A reference into created, which is declared earlier and so is still alive when this
    // destructor runs.
    PendingOutput& out;
    ~TemporaryGoes() {
      // Runs after a successful publish too. What cannot be removed is only logged, as a
      // destructor has no result to return.
      if (auto left = out.discard_telling()) {
        logging::warn(kLog, "切り出しの一時ファイルを消せませんでした (残ります): {}: {}",
                      left->path.string(), left->error.message());
      }
    }
  } temporary_goes{*created};

  bool copied = false;
  // Bytes can be copied only if no sample changes: linear data at normal speed, the rate being the
  // source's for uncompressed plans. The tolerance is the one output_frames_at_speed uses, so
  // plan.frames then equals the range exactly.
  if (!plan.compressed && std::abs(plan.speed - 1.0) < 1e-9 &&
      (plan.info.encoding == "pcm" || plan.info.encoding == "float")) {
    const auto check_start = Clock::now();
    auto header = detail::check_copy_header(plan);
    // Counted even when the header turns out not to allow a copy, so the time of the check is not
    // lost from the summary.
    outcome.open_seek += Clock::now() - check_start;
    ORVANE_TRY(header);
    // Three outcomes are told apart: an error has already ended the call, a header means copy, and
    // an empty optional falls through to the decoder.
    if (*header) {
      outcome.strategy = ClipStrategy::ByteCopy;
      if (auto done = detail::copy_clip_bytes(plan, **header, stage_file(*created), cancel, progress,
                                              outcome);
          !done) {
        return unexpected(done.error());
      }
      copied = true;
    }
  }
  if (!copied) {
    // Set before decoding; a WAV or AIFF that needs a speed change, or whose header does not allow
    // a copy, is an uncompressed decode.
    outcome.strategy =
        plan.compressed ? ClipStrategy::CompressedDecode : ClipStrategy::UncompressedDecode;
    if (auto done = detail::decode_clip(plan, stage_file(*created), cancel, progress, outcome);
        !done) {
      return unexpected(done.error());
    }
  }

  const std::filesystem::path folder = plan.destination.parent_path();
  const std::string name = plan.destination.filename().string();
  // The plan is a plain value that a caller could have filled or changed, so its destination is
  // checked before it is split into folder and name.
  if (folder.empty() || name.empty() || !is_valid_utf8(name)) {
    return unexpected(ClipExportError::request(
        fmt::format("切り出しの出力先の名前が不正です: {}", plan.destination.string())));
  }
  // A name from clip_file_name has been through this already. If it changes the name now, the
  // comparison with plan.destination after publishing turns that into an error.
  const std::filesystem::path final_path = folder / safe_output_name(name);
  // Asked here and not only at the start, because writing can take long and the folder may have
  // changed meanwhile.
  if (auto ok = check_output_destination(guard, final_path); !ok) {
    return unexpected(ClipExportError::request(destination_error_message(ok.error())));
  }
  const auto finalise_start = Clock::now();
  auto published = created->publish(final_path.filename().string(), false);
  outcome.finalise += Clock::now() - finalise_start;
  if (!published) {
    // Catches a file that took the name after plan_clip looked. It becomes an exists() error, so
    // already_exists() is true for the caller as it is for the early check.
    if (published.error().kind == OutputPublishErrorKind::NameTaken) {
      return unexpected(ClipExportError::exists("同名のファイルが既にあります"));
    }
    return unexpected(
        ClipExportError::io_error(published.error().io, published.error().io.message()));
  }
  // The caller knows the clip by the path in the plan, so one published under another name is
  // taken away again and reported as an error.
  if (*published != plan.destination) {
    if (::unlink(published->c_str()) != 0) {
      // errno is taken at once, before formatting or logging can overwrite it.
      const std::error_code err(errno, std::generic_category());
      logging::warn(kLog, "切り出しを消せませんでした (残ります): {}: {}", published->string(),
                    err.message());
    }
    return unexpected(
        ClipExportError::request(fmt::format("切り出しの名前が書き出し先で変わりました: {} → {}",
                                             plan.destination.string(), published->string())));
  }
  struct stat st {};
  // The clip is already published, so failing to read its size does not fail the export; the size
  // is then told as 0.
  outcome.file_size =
      ::stat(published->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Measured from the start of write_clip, so it covers more than the sum of the stages.
  outcome.total = Clock::now() - began;
  return outcome;
}

}  // namespace

std::string clip_strategy_text(ClipStrategy strategy, bool resampled) {
  std::string text = strategy == ClipStrategy::ByteCopy ? "非圧縮のバイトコピー"
                     : strategy == ClipStrategy::UncompressedDecode ? "非圧縮のデコード"
                                                                    : "圧縮のデコード";
  if (resampled) text += "+リサンプル";
  return text;
}

// One line for the log that mixes two scales: the range and its seconds are in source frames, the
// output count in frames at plan.output_rate. At speed 2 a range of 10 seconds is thus shown as 10
// although the clip plays for 5.
std::string clip_summary_text(const ClipOutcome& o, const ClipPlan& plan) {
  const std::uint64_t range = plan.end - plan.start;
  // Guards the division for a plan without a rate.
  const double seconds = plan.info.sample_rate ? static_cast<double>(range) /
                                                     static_cast<double>(plan.info.sample_rate)
                                               : 0.0;
  return fmt::format(
      "経路={} 元={} {}Hz {}ch {}bit ({}) スピード={:.0f}% 範囲={} フレーム ({:.3f} 秒) 出力={} "
      "バイト ({} "
      "フレーム, {}Hz) 所要: 開く+シーク {} / 読み捨て {} ({} フレーム) / 読み出し {} / リサンプル "
      "{} / "
      "書き込み {} / 確定 {} / 合計 {}",
      clip_strategy_text(o.strategy, o.resampled), plan.info.format_type, plan.info.sample_rate,
      plan.info.channels, plan.info.bit_depth, plan.info.encoding, plan.speed * 100.0, range,
      seconds, o.file_size, o.output_frames, plan.output_rate, millis(o.open_seek),
      millis(o.discard), o.discarded_frames, millis(o.read), millis(o.resample), millis(o.write),
      millis(o.finalise), millis(o.total));
}

Result<ClipOutcome, ClipExportError> write_clip(const ClipPlan& plan, const ExportGuard& guard,
                                                const std::atomic<bool>& cancel,
                                                const ClipProgress& progress) {
  const auto began = Clock::now();
  // Used only where the destination cannot hold an unnamed file.
  std::filesystem::path temp = plan.destination;
  // Appends to the name with no separator, "x.wav" to "x.wav.part", so the temporary lies in the
  // destination's folder.
  temp += ".part";
  return write_and_publish(plan, guard, temp, cancel, progress, began);
}

}  // namespace orvane::domain::export_files
