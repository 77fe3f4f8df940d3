/*
 * Writes ZIP archives from files and in-memory bytes, and reads them back under size limits, both
 * through libzip. Writing first registers a source per entry; libzip pulls the data during
 * zip_close() by calling EntrySource::handle(), so progress, cancellation and read errors surface
 * there. For reading, ZipReader owns the archive handle and opens a ZipEntryStream on one entry,
 * which counts the inflated bytes and refuses an entry that runs past its limit. read_entry()
 * loops over such a stream and passes the chunks to a sink. A stream reads through the reader's
 * handle, so the reader has to outlive that use.
 */
#include "domain_transfer/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace orvane::domain::transfer {
namespace {

// What stopped the writer inside zip_close, so the caller's error names the
// real cause rather than libzip's summary.
struct WriteFailure {
  // Shared by all entries of one write, and empty as long as no source has failed.
  std::optional<LibraryIoError> error;
};

// One entry's data as a libzip source. It does not report a size when ZIP64
// is forced: libzip then puts the ZIP64 extra into the local header.
struct EntrySource {
  // The pointers are borrowed from write_zip_archive() and its caller, and must stay valid until
  // zip_close() or zip_discard() is done with the source.
  const ZipEntryInput* input = nullptr;
  bool report_size = false;
  std::uint64_t* processed = nullptr;
  const ChunkProgress* progress = nullptr;
  const CancelCheck* cancel = nullptr;
  WriteFailure* failure = nullptr;
  zip_error_t error{};
  int fd = -1;
  std::vector<char> buffer;
  // The bytes from offset up to buffered are still to be handed out; when the two are equal, a
  // refill is due.
  std::size_t buffered = 0;
  std::size_t offset = 0;
  std::size_t memory_pos = 0;
  bool eof = false;
  bool first = true;

  zip_int64_t fail(LibraryIoError e) {
    // The first cause wins over later ones. libzip itself gets a generic read error, which
    // write_zip_archive() drops in favour of this one.
    if (!failure->error) failure->error = std::move(e);
    zip_error_set(&error, ZIP_ER_READ, 0);
    return -1;
  }

  // Reads the next chunk of the file; progress and the cancel check follow it.
  zip_int64_t refill() {
    // Before the first read there is no finished chunk to hang the check on, so it is made here; a
    // cancel then stops the entry before any of its data is read.
    if (first && *cancel && (*cancel)()) return fail(LibraryIoError::cancelled());
    first = false;
    ssize_t n;
    do {
      n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(LibraryIoError::io(std::strerror(errno)));
    if (n == 0) {
      // Remembered so that later read requests do not touch the file again; they copy zero bytes,
      // which tells libzip that the entry has ended.
      eof = true;
      return 0;
    }
    buffered = static_cast<std::size_t>(n);
    offset = 0;
    *processed += buffered;
    // The total runs on from the caller's starting value across all file entries. Entries held in
    // memory add nothing to it and report no progress.
    if (*progress) (*progress)(*processed);
    if (*cancel && (*cancel)()) return fail(LibraryIoError::cancelled());
    return n;
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        if (input->file) {
          fd = ::open(input->file->c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return fail(LibraryIoError::io(std::strerror(errno)));
          buffer.resize(kCopyChunkBytes);
        }
        return 0;
      case ZIP_SOURCE_READ: {
        if (!input->file) {
          std::size_t n = std::min<std::size_t>(len, input->bytes.size() - memory_pos);
          std::memcpy(data, input->bytes.data() + memory_pos, n);
          memory_pos += n;
          return static_cast<zip_int64_t>(n);
        }
        // One chunk may serve several requests. With 100 bytes buffered and len 60, the first call
        // returns 60, the second the remaining 40, and the third refills.
        if (offset == buffered && !eof) {
          if (refill() < 0) return -1;
        }
        std::size_t n = std::min<std::size_t>(len, buffered - offset);
        std::memcpy(data, buffer.data() + offset, n);
        offset += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        if (fd >= 0) ::close(fd);
        fd = -1;
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (!st) return -1;
        zip_stat_init(st);
        if (report_size) {
          st->valid |= ZIP_STAT_SIZE;
          if (input->file) {
            struct stat s {};
            if (::stat(input->file->c_str(), &s) != 0) return fail(LibraryIoError::io(std::strerror(errno)));
            st->size = static_cast<zip_uint64_t>(s.st_size);
          } else {
            st->size = input->bytes.size();
          }
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        // The libzip source owns this object, so this command is where it ends. The descriptor is
        // closed here too, in case no close command came first.
        if (fd >= 0) ::close(fd);
        zip_error_fini(&error);
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<EntrySource*>(self)->handle(data, len, cmd);
  }
};

std::string zip_error_text(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// A write failure of the system (a full disk, a folder taken away) in the
// system's own words, so the caller can tell it; libzip's others stay Zip.
LibraryIoError write_error(zip_error_t* e) {
  // A system error type with code 0 has no useful system text, so it falls through to libzip's own
  // message.
  if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
    return LibraryIoError::io(std::strerror(zip_error_code_system(e)));
  return LibraryIoError::zip(zip_error_strerror(e));
}

}  // namespace

Result<void, LibraryIoError> write_zip_archive(const std::filesystem::path& archive,
                                               const std::vector<ZipEntryInput>& entries,
                                               bool force_zip64, std::uint64_t& processed,
                                               const ChunkProgress& progress,
                                               const CancelCheck& cancel) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t e;
    // Takes the system error from the current errno, so no other call that could change errno may
    // come between the failed zip_open() and this line.
    zip_error_init_with_code(&e, err);
    LibraryIoError error = write_error(&e);
    zip_error_fini(&e);
    return unexpected(std::move(error));
  }
  WriteFailure failure;
  for (const auto& entry : entries) {
    auto* state = new EntrySource();
    // Points into the caller's vector rather than copying; this holds because zip_close() reads
    // the data before this function returns.
    state->input = &entry;
    state->report_size = !force_zip64;
    state->processed = &processed;
    state->progress = &progress;
    state->cancel = &cancel;
    state->failure = &failure;
    zip_error_init(&state->error);
    zip_error_t create_error;
    zip_error_init(&create_error);
    zip_source_t* src = zip_source_function_create(&EntrySource::callback, state, &create_error);
    if (!src) {
      // No source exists yet to send ZIP_SOURCE_FREE, so state has to be deleted by hand here.
      delete state;
      std::string text = zip_error_strerror(&create_error);
      zip_error_fini(&create_error);
      zip_discard(za);
      return unexpected(LibraryIoError::zip(text));
    }
    zip_error_fini(&create_error);
    zip_int64_t index = zip_file_add(za, entry.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that was not added still belongs to this function, and freeing it deletes state
      // through ZIP_SOURCE_FREE. Sources added earlier belong to the archive and go with
      // zip_discard().
      zip_source_free(src);
      std::string text = zip_error_text(za);
      zip_discard(za);
      return unexpected(LibraryIoError::zip(text));
    }
    auto i = static_cast<zip_uint64_t>(index);
    // The time stamp is the same fixed value for all entries, whatever the source file's own time
    // is. The Unix mode sits in the upper 16 bits of the attributes, where symbolic_link() looks
    // for it.
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(za, i, 0, 0x0021, 0) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
      std::string text = zip_error_text(za);
      zip_discard(za);
      return unexpected(LibraryIoError::zip(text));
    }
  }
  if (zip_close(za) != 0) {
    // The error lives inside za, so it is turned into text before zip_discard() frees it. A failed
    // zip_close() leaves the handle open, hence the discard.
    LibraryIoError error = write_error(zip_get_error(za));
    zip_discard(za);
    // Set when a source failed or was cancelled; libzip's own error would then just speak of a
    // failed read.
    if (failure.error) return unexpected(*failure.error);
    return unexpected(std::move(error));
  }
  return {};
}

struct ZipReader::Impl {
  zip_t* za = nullptr;
  ArchiveKind kind = ArchiveKind::LibraryBundle;
  ~Impl() {
    // Releases the handle without writing anything back, as the archive is open for reading.
    if (za) zip_discard(za);
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader, LibraryIoError> ZipReader::open(const std::filesystem::path& path, ArchiveKind kind) {
  // Checked first: "cannot open" is an I/O failure, not a ZIP one, and only a
  // regular file is read (never a FIFO or a device).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
  struct stat st {};
  const bool stat_ok = ::fstat(fd, &st) == 0;
  // Saved at once, since close() may overwrite errno.
  const int stat_errno = errno;
  ::close(fd);
  if (!stat_ok) return unexpected(LibraryIoError::io(std::strerror(stat_errno)));
  if (!S_ISREG(st.st_mode)) return unexpected(LibraryIoError::io("not a regular file"));
  int err = 0;
  // The strict open also checks the archive's consistency. Its other failures are final; a
  // repeated name alone earns the second, lenient try.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za && err == ZIP_ER_EXISTS) {
    // A name given twice: opened leniently so the caller can name the entry.
    za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  }
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return unexpected(LibraryIoError::zip(text));
  }
  auto impl = std::make_unique<Impl>();
  impl->za = za;
  impl->kind = kind;
  return ZipReader(std::move(impl));
}

std::uint64_t ZipReader::entry_count() const {
  zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  // A negative result becomes 0 instead of wrapping to a huge unsigned count, which would be the
  // loop bound in find().
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string ZipReader::entry_name(std::uint64_t index) const {
  // Gives the name's bytes as stored, without libzip's character set conversion, so comparisons
  // see exactly what the archive holds. A name that cannot be read gives an empty string.
  const char* name = zip_get_name(impl_->za, index, ZIP_FL_ENC_RAW);
  return name ? std::string(name) : std::string();
}

std::uint64_t ZipReader::declared_size(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // An unknown size counts as 0, so a stream opened on such an entry refuses its first byte of
  // data.
  if (zip_stat_index(impl_->za, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return st.size;
}

bool ZipReader::plain_or_deflated(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->za, index, ZIP_FL_ENC_RAW, &st) != 0) return false;
  bool method_ok = (st.valid & ZIP_STAT_COMP_METHOD) &&
                   (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
  // The method has to be known to pass, whereas missing encryption information counts as not
  // encrypted.
  bool clear = !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE;
  return method_ok && clear;
}

bool ZipReader::symbolic_link(std::uint64_t index) const {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(impl_->za, index, ZIP_FL_UNCHANGED, &system, &attributes) != 0) {
    return false;
  }
  // The upper 16 bits hold a Unix mode only if the entry says it was made on Unix. A mode of
  // 0120777 masks to 0120000, a link; the writer's 0100644 masks to 0100000, a regular file.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::optional<std::uint64_t> ZipReader::find(const std::string& name) const {
  for (std::uint64_t i = 0; i < entry_count(); ++i) {
    // The first entry of that name decides: if it is a symbolic link the result is empty, even if
    // a later duplicate is a regular file.
    if (entry_name(i) == name) return symbolic_link(i) ? std::nullopt : std::optional(i);
  }
  return std::nullopt;
}

ZipEntryStream::ZipEntryStream(zip_file* file, std::uint64_t limit, std::uint64_t declared, std::string name,
                               ArchiveKind kind)
    : file_(file), limit_(limit), declared_(declared), name_(std::move(name)), kind_(kind) {}
// Taking the handle and leaving null behind keeps two destructors from closing the same file.
ZipEntryStream::ZipEntryStream(ZipEntryStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      limit_(other.limit_),
      declared_(other.declared_),
      total_(other.total_),
      name_(std::move(other.name_)),
      kind_(other.kind_) {}
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&& other) noexcept {
  if (this != &other) {
    // The entry held so far is closed first, or its handle would leak.
    if (file_) zip_fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    limit_ = other.limit_;
    declared_ = other.declared_;
    total_ = other.total_;
    name_ = std::move(other.name_);
    kind_ = other.kind_;
  }
  return *this;
}

LibraryIoError ZipEntryStream::damaged(std::string text) const {
  return unreadable_in_archive(name_, kind_, LibraryIoError::io(std::move(text)));
}
ZipEntryStream::~ZipEntryStream() {
  if (file_) zip_fclose(file_);
}

Result<std::size_t, LibraryIoError> ZipEntryStream::read(char* data, std::size_t size) {
  // A zero-byte request returns the same 0 as the end of the entry, so callers that loop until 0
  // must pass a real buffer.
  if (size == 0) return std::size_t{0};
  // Ask for one byte more than the limit allows, so an entry that inflates
  // past its declared size is caught at once rather than handed on.
  const std::uint64_t room = limit_ - total_ + 1;
  // With a limit of 10 and 8 bytes read, room is 3, and a third byte makes the total 11, which is
  // refused. At exactly 10, room is 1, so the read still reaches the end of the data, where libzip
  // checks the CRC.
  zip_int64_t n = zip_fread(file_, data, std::min<std::uint64_t>(size, room));
  if (n < 0) {
    zip_error_t* e = zip_file_get_error(file_);
    // The system failing to read the file is no fault of the archive; a CRC
    // mismatch, data that does not inflate or an archive that ends early is.
    if (zip_error_system_type(e) == ZIP_ET_SYS) return unexpected(LibraryIoError::io(zip_error_strerror(e)));
    return unexpected(damaged(zip_error_strerror(e)));
  }
  total_ += static_cast<std::uint64_t>(n);
  if (total_ > limit_) {
    // The limit is the smaller of declared size and the caller's cap. With 1024 declared and a cap
    // of 4096, byte 1025 gives the first text; with 5000 declared, byte 4097 gives the second.
    return unexpected(damaged(total_ > declared_ ? "entry larger than its declared size" : "entry larger than allowed"));
  }
  return static_cast<std::size_t>(n);
}

Result<ZipEntryStream, LibraryIoError> ZipReader::open_entry(std::uint64_t index,
                                                             std::uint64_t max_bytes) const {
  zip_file_t* file = zip_fopen_index(impl_->za, index, 0);
  if (!file) return unexpected(LibraryIoError::zip(zip_error_text(impl_->za)));
  const std::uint64_t declared = declared_size(index);
  return ZipEntryStream(file, std::min(declared, max_bytes), declared, entry_name(index), impl_->kind);
}

Result<void, LibraryIoError> ZipReader::read_entry(
    std::uint64_t index, std::uint64_t max_bytes,
    const std::function<Result<void, LibraryIoError>(std::span<const char>)>& sink,
    const CancelCheck& cancel) const {
  auto stream = open_entry(index, max_bytes);
  ORVANE_TRY(stream);
  std::vector<char> buffer(kCopyChunkBytes);
  for (;;) {
    // Asked before each chunk, the first one included, so a cancel also stops an entry before any
    // data reaches the sink.
    if (cancel && cancel()) return unexpected(LibraryIoError::cancelled());
    auto n = stream->read(buffer.data(), buffer.size());
    ORVANE_TRY(n);
    if (*n == 0) return {};
    // The span points into a buffer that the next round overwrites, so a sink must copy what it
    // keeps. Chunks are delivered before the CRC is known, so they count as good only once the
    // whole call succeeds.
    if (auto ok = sink(std::span<const char>(buffer.data(), *n)); !ok) return unexpected(ok.error());
  }
}

}  // namespace orvane::domain::transfer
