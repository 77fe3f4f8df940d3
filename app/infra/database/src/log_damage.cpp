// A database's write-ahead log read as SQLite reads it when no connection has
// it open: frame after frame, each whole only when its salts are the header's
// and its checksum follows on from the frame before. SQLite keeps what comes
// before the first frame that is not, and the next write starts the log
// again, so a damaged frame in front of committed ones throws those changes
// away without a word. Found here first, the database is left as it is.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/damage.h"

namespace orvane::infra::database {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;
constexpr std::uint32_t kMagicLittle = 0x377f0682;  // checksums of little-endian words
constexpr std::uint32_t kMagicBig = 0x377f0683;     // of big-endian words

std::uint32_t big32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

std::uint32_t little32(const unsigned char* at) {
  return std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0];
}

struct Sum {
  std::uint32_t a = 0, b = 0;
  bool operator==(const Sum&) const = default;
};

// SQLite's log checksum of `bytes` (a multiple of 8), going on from `from`.
Sum checksum(Sum from, const unsigned char* bytes, std::size_t size, bool big) {
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    from.a += (big ? big32(bytes + i) : little32(bytes + i)) + from.b;
    from.b += (big ? big32(bytes + i + 4) : little32(bytes + i + 4)) + from.a;
  }
  return from;
}

Sum stored_sum(const unsigned char* at) { return {big32(at), big32(at + 4)}; }

bool read_at(int fd, unsigned char* into, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The frames the log's index (the "-shm" file) says are already copied into
// the database, when it belongs to this log; 0 when that cannot be told.
std::uint32_t frames_copied_in(const fs::path& index, const unsigned char* log_salts) {
  const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  std::array<unsigned char, 100> head{};
  const bool read = read_at(fd, head.data(), head.size(), 0);
  ::close(fd);
  // Two copies of its header, the same when it was written whole; its
  // numbers are in this machine's order.
  if (!read || std::memcmp(head.data(), head.data() + 48, 48) != 0 || head[12] == 0) return 0;
  if (std::memcmp(head.data() + 32, log_salts, 8) != 0) return 0;
  std::uint32_t copied = 0;
  std::memcpy(&copied, head.data() + 96, 4);
  return copied;
}

}  // namespace

std::optional<Damage> log_damage(const fs::path& database) {
  const fs::path log = database.string() + "-wal";
  const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end <= static_cast<off_t>(kLogHeader)) return std::nullopt;  // empty: it holds nothing
  std::array<unsigned char, kLogHeader> header{};
  if (!read_at(fd, header.data(), header.size(), 0)) return std::nullopt;
  const std::uint32_t magic = big32(header.data());
  const std::uint32_t page = big32(header.data() + 8);
  const bool big = magic == kMagicBig;
  const bool page_fits = page >= 512 && page <= 65536 && (page & (page - 1)) == 0;
  if ((magic != kMagicLittle && magic != kMagicBig) || !page_fits ||
      checksum({}, header.data(), 24, big) != stored_sum(header.data() + 24))
    return Damage{DamageKind::LogUnreadable, {}};

  const std::uint64_t frame_size = kFrameHeader + page;
  const std::uint64_t frames = (static_cast<std::uint64_t>(end) - kLogHeader) / frame_size;
  std::vector<unsigned char> frame(frame_size);
  auto frame_at = [&](std::uint64_t i) { return read_at(fd, frame.data(), frame.size(), kLogHeader + i * frame_size); };
  auto whole_after = [&](Sum before) {
    return big32(frame.data()) != 0 && std::memcmp(frame.data() + 8, header.data() + 16, 8) == 0 &&
           checksum(checksum(before, frame.data(), 8, big), frame.data() + kFrameHeader, page, big) ==
               stored_sum(frame.data() + 16);
  };
  // The frames SQLite keeps, as it reads them.
  Sum running = stored_sum(header.data() + 24);
  std::uint64_t first_bad = frames;
  for (std::uint64_t i = 0; i < frames; ++i) {
    if (!frame_at(i)) return std::nullopt;
    if (!whole_after(running)) {
      first_bad = i;
      break;
    }
    running = stored_sum(frame.data() + 16);
  }
  if (first_bad == frames) return std::nullopt;
  // Past it, a frame is told whole from the sum the frame before it stored:
  // a commit among them is a change SQLite would throw away. A frame torn by
  // a kill while it was written has nothing committed after it.
  const std::uint32_t copied = frames_copied_in(database.string() + "-shm", header.data() + 16);
  std::uint64_t lost = 0;
  Sum before = {};
  if (!frame_at(first_bad)) return std::nullopt;
  before = stored_sum(frame.data() + 16);
  for (std::uint64_t i = first_bad + 1; i < frames; ++i) {
    if (!frame_at(i)) break;
    const bool commit = big32(frame.data() + 4) != 0;
    if (whole_after(before) && commit && i + 1 > copied) ++lost;
    before = stored_sum(frame.data() + 16);
  }
  if (lost == 0) return std::nullopt;
  // Another writer that began the log again meanwhile read as damage: not judged.
  std::array<unsigned char, kLogHeader> again{};
  if (!read_at(fd, again.data(), again.size(), 0) || again != header) return std::nullopt;
  return Damage{DamageKind::LogDamaged, {std::to_string(first_bad + 1), std::to_string(lost)}};
}

}  // namespace orvane::infra::database
