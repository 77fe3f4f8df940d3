#pragma once
// A disk that fails SQLite's reads of some files, for tests of what a failing
// or full disk makes the program say, without such a disk: while it lives it is
// SQLite's default file layer, for the files whose name ends in `suffix`.
// `Reads`: their reads past the first page answer `code` (SQLITE_IOERR_READ
// is what a disk answering EIO gives), the first page reads, as a disk's cached
// first block would. `Locks`: the lock every read of them begins with answers
// `code`, so the statement that reads fails as a whole (SQLITE_FULL: a full
// disk or temporary folder).
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvane::testing {

class FailingSqliteFile {
 public:
  enum class What { Reads, Locks };
  FailingSqliteFile(std::string suffix, int code, What what = What::Reads) {
    auto& s = state();
    s.what = what;
    s.suffix = std::move(suffix);
    s.code = code;
    s.real = sqlite3_vfs_find(nullptr);
    vfs_ = *s.real;
    vfs_.zName = "orvane-failing-reads";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + s.real->szOsFile;
    vfs_.xOpen = open;
    vfs_.pNext = nullptr;
    registered_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
  }
  ~FailingSqliteFile() {
    if (!registered_) return;
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(state().real, 1);
  }
  FailingSqliteFile(const FailingSqliteFile&) = delete;
  FailingSqliteFile& operator=(const FailingSqliteFile&) = delete;

  bool registered() const { return registered_; }

 private:
  struct State {
    sqlite3_vfs* real = nullptr;
    std::string suffix;
    int code = SQLITE_IOERR_READ;
    What what = What::Reads;
  };
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool fails;
  };
  static State& state() {
    static State s;
    return s;
  }
  static sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* out, int flags, int* out_flags) {
    auto& s = state();
    auto* f = reinterpret_cast<File*>(out);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const std::size_t n = name ? std::strlen(name) : 0;
    f->fails = n >= s.suffix.size() && std::strcmp(name + n - s.suffix.size(), s.suffix.c_str()) == 0;
    const int rc = s.real->xOpen(s.real, name, f->real, flags, out_flags);
    f->base.pMethods = f->real->pMethods ? &methods() : nullptr;
    return rc;
  }

  static const sqlite3_io_methods& methods() {
    // Version 2: shared memory (for WAL), but no memory-mapped reads past xRead.
    static const sqlite3_io_methods m = {
        2,
        [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); },
        [](sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
          if (reinterpret_cast<File*>(f)->fails && state().what == What::Reads && offset > 0) {
            errno = EIO;  // what the system says after such a read
            return state().code;
          }
          return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
        },
        [](sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
          return real_of(f)->pMethods->xWrite(real_of(f), buf, amount, offset);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); },
        [](sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); },
        [](sqlite3_file* f, int lock) {
          if (reinterpret_cast<File*>(f)->fails && state().what == What::Locks) return state().code;
          return real_of(f)->pMethods->xLock(real_of(f), lock);
        },
        [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); },
        [](sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); },
        [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
        [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
          return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
          return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
        },
        [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
        [](sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); },
        nullptr,
        nullptr,
    };
    return m;
  }

  sqlite3_vfs vfs_{};
  bool registered_ = false;
};

}  // namespace orvane::testing
