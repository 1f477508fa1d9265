// File names and file-system operations on POSIX calls.
#include "zvk_io/system_w.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

#include "zvk_io/file_replace.h"
#include "platform/counter.h"
#include "platform/utf16.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace {

// One mebibyte (1048576 bytes) is both the buffer size and the most data copied between two looks
// at the cancel flag.
constexpr size_t kCopyBlock = 1 << 20;

// Only A to Z change, independent of the locale; the bytes of multi-byte UTF-8 characters pass
// through as they are.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A null flag means the copy cannot be cancelled; CopyFile and CopyDirectory rely on that.
bool IsCancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load();
}

// Copies one regular file. The copy is written beside the target and put in
// its place only when complete, so a failed, cancelled or killed copy leaves
// the old target (or none) as it was; a device or pipe target is written in
// place and never removed.
bool CopyRegularFile(const std::string& from, const std::string& to,
                     const std::atomic<bool>* cancel) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat in_stat;
  // open() with O_RDONLY succeeds on a directory, so directories have to be refused here. The same
  // stat later supplies the mode and times for the copy.
  if (::fstat(in, &in_stat) != 0 || S_ISDIR(in_stat.st_mode)) {
    ::close(in);
    return false;
  }
  // Copying a file onto itself would truncate it first.
  struct stat to_stat;
  // Device and inode together identify a file, so this also catches a hard link or a symbolic link
  // to the source under another name. A missing target fails the stat and the copy goes on.
  if (::stat(to.c_str(), &to_stat) == 0 && to_stat.st_dev == in_stat.st_dev &&
      to_stat.st_ino == in_stat.st_ino) {
    ::close(in);
    return false;
  }
  IO::eFileReplacement out;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
  // st_mode.
  if (out.Open(to, in_stat.st_mode & 07777) < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> block(kCopyBlock);
  bool ok = true;
  // The loop ends with `ok` still true only at end of file; cancellation, a read error or a failed
  // write all leave it false.
  while (ok) {
    if (IsCancelled(cancel)) {
      ok = false;
      break;
    }
    ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0) {
      // A signal interrupted the read before any data arrived; the retry passes the cancel check
      // again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (got == 0) break;
    // read() may return less than a full block, so only the `got` bytes are written.
    ok = out.WriteAll(block.data(), static_cast<size_t>(got));
  }
  ::close(in);
  if (!ok) {
    out.Abandon();
    return false;
  }
  // fchmod is not subject to the umask, so the copy gets the exact bits of the source. The times
  // are set after the last write, since a later write would move the modification time again.
  if (!out.IsInPlace()) {
    ::fchmod(out.fd(), in_stat.st_mode & 07777);
    struct timespec times[2] = {in_stat.st_atim, in_stat.st_mtim};
    ::futimens(out.fd(), times);
  }
  return out.Commit();
}

// Recreates a symbolic link `from` at `to` (replacing what is there).
bool CopySymlink(const std::string& from, const std::string& to) {
  // readlink does not terminate its result, so one byte is held back for the '\0' added below.
  std::vector<char> target(PATH_MAX + 1);
  ssize_t len = ::readlink(from.c_str(), target.data(), target.size() - 1);
  if (len < 0) return false;
  target[static_cast<size_t>(len)] = '\0';
  ::unlink(to.c_str());
  // symlink() fails on an existing name, hence the unlink before it. The link text is copied
  // verbatim, so a relative link is resolved from its new place.
  return ::symlink(target.data(), to.c_str()) == 0;
}

// lstat looks at the link itself, but only if the path has no trailing "/": "link/" would be
// resolved to the folder behind it. RemoveTree strips the slashes for this reason.
bool IsSymlinkPath(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Returns strictly increasing values even when the counter stands still: with last = 500, a
// reading of 500 gives 501 and a reading of 700 gives 700.
int64_t NextUniqueCounter() {
  // Shared by the narrow and the wide MakeUnique, so their names do not collide with each other
  // within the process.
  static std::atomic<int64_t> last{0};
  int64_t now = platform::PerformanceCounter();
  int64_t prev = last.load();
  for (;;) {
    int64_t next = now > prev ? now : prev + 1;
    // A failed exchange loads the current value into `prev`, so the next round computes `next`
    // from what another thread stored.
    if (last.compare_exchange_weak(prev, next)) return next;
  }
}

// Example: "abcb" against "*b". The star first takes nothing, then "a"; "b" matches, but "c" is
// left over, so the matcher returns to the star, lets it take "ab" and then "abc", and the last
// "b" completes the match.
bool MatchFrom(const char* name, const char* pattern) {
  // Iterative matcher with one backtrack point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      // The star starts out matching an empty run; each backtrack lengthens it by one.
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && AsciiLower(*pattern) == AsciiLower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // Only the latest star is retried: lengthening an earlier one could not make a match
      // possible that this one cannot reach.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so whatever remains of the pattern after trailing stars would need more
  // characters.
  return *pattern == '\0';
}

}  // namespace

namespace {

// Removes a directory (with its content when `recursive`). A symbolic link is
// never entered: inside the tree it is unlinked, and a link given as `path`
// is not a directory to remove. `rmdir_errno` receives the error of the final
// rmdir, 0 when it succeeded.
bool RemoveTree(const eFileName& path, bool recursive, int* rmdir_errno) {
  // The form with the slash is needed to join entry names and for the finder; the form without it
  // is needed for the link test. "/" itself keeps its single character.
  const eFileName dir = path.AsDirectory();
  std::string bare = dir.GetText();
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  bool result = true;
  *rmdir_errno = 0;
  if (IsSymlinkPath(bare)) {
    *rmdir_errno = ENOTDIR;
    return false;
  }
  if (recursive) {
    eFileFinder finder;
    // A failed entry does not stop the walk; the rest is still removed and the result becomes
    // false. "." and ".." are neither file nor subdirectory to the finder, so they fall through
    // both branches.
    for (bool more = finder.Open(dir, "*.*"); more; more = finder.Next()) {
      if (finder.IsFile()) {
        // Joined as plain text: going through eFileName would turn a backslash inside a file name
        // into a separator.
        if (::unlink((dir.GetText() + finder.GetName()).c_str()) != 0) result = false;
      } else if (finder.IsSubdirectory()) {
        // Errors of nested directories are dropped here; they surface in the caller's code as the
        // failed rmdir of the parent, which is then not empty.
        int ignored = 0;
        if (!RemoveTree(dir + finder.GetName(), true, &ignored)) result = false;
      }
    }
    finder.Close();
  }
  // Without `recursive` this is the whole operation, and a directory that still has content makes
  // it fail.
  if (::rmdir(dir.c_str()) != 0) {
    *rmdir_errno = errno;
    result = false;
  }
  return result;
}

}  // namespace

// ---- eFileNameBase -----------------------------------------------------

template <class C>
bool eFileNameBase<C>::IsValid() const {
  if (text_.empty()) return false;
  // The virtual call supplies the dot in the width of C, so one body serves both path types.
  const C dot = GetExtensionDot()[0];
  // Only exactly "." and ".." are refused; "..." goes on to the character test.
  if (text_.size() == 1 && text_[0] == dot) return false;
  if (text_.size() == 2 && text_[0] == dot && text_[1] == dot) return false;
  for (C c : text_) {
    if (!IsValidNameChar(c)) return false;
  }
  return true;
}

// Replacing single units is correct for UTF-8 too, because the backslash byte never occurs inside
// a multi-byte sequence. The length stays the same.
template <class C>
void eFileNameBase<C>::NormalizeText() {
  for (C& c : text_) {
    if (c == static_cast<C>('\\')) c = static_cast<C>('/');
  }
}

template <class C>
void eFileNameBase<C>::AddSeparatorText() {
  if (text_.empty() || text_.back() != static_cast<C>('/')) text_.push_back(static_cast<C>('/'));
}

// The template bodies live in this .cpp, so other sources can link only against the instantiations
// named here; another character type needs its own line.
template class eFileNameBase<char>;
template class eFileNameBase<wchar_t>;

// ---- eFileName ---------------------------------------------------------

eFileName::eFileName(const char* text) : eFileNameBase<char>(text ? std::string(text) : std::string()) {
  // A null pointer has already become an empty path, since std::string must not be built from
  // null.
  Normalize();
}

eFileName::eFileName(const std::string& text) : eFileNameBase<char>(text) { Normalize(); }

eFileName::eFileName(const eFileName& other) : eFileNameBase<char>(other) { Normalize(); }

eFileName& eFileName::operator=(const eFileName& other) {
  text_ = other.text_;
  Normalize();
  return *this;
}

// An allow-list: bytes of non-ASCII UTF-8 characters are refused, so a name with an accented
// letter is not valid here although the wide rule accepts it.
bool eFileName::IsValidNameChar(char c) const {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating '\0' of the list, so that character is ruled out first.
  return c != '\0' && std::strchr("[](){}@$%^-+._ !", c) != nullptr;
}

int eFileName::Compare(const char* a, const char* b, size_t count) const {
  return std::strncmp(a, b, count);
}

// The name is digits only, with no directory or extension, and the disk is not consulted.
eFileName eFileName::MakeUnique() { return eFileName(std::to_string(NextUniqueCounter())); }

eFileName eFileName::operator+(const eFileName& other) const {
  eFileName result(*this);
  result.text_ += other.text_;
  return result;
}

eFileName eFileName::AsDirectory() const {
  eFileName result(*this);
  result.AddSeparator();
  return result;
}

// For "a.b/c.tar.gz" the kinds give: 0 "a.b/", 1 "c", 2 ".gz", 3 "a.b/c.tar", 4 "c.tar.gz".
void eFileName::GetPart(int kind, std::string& out) const {
  const size_t slash = text_.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  switch (kind) {
    case 0:
      out = slash == std::string::npos ? std::string() : text_.substr(0, slash + 1);
      break;
    case 1: {
      // The search starts at the name, so dots in directories do not count. A name such as
      // ".profile" has an empty base name.
      size_t dot = text_.find('.', name_start);
      out = text_.substr(name_start, dot == std::string::npos ? std::string::npos : dot - name_start);
      break;
    }
    case 2: {
      size_t dot = text_.rfind('.');
      // A last dot before the name belongs to a directory: in "a.b/c" it is at 1 and the name
      // starts at 4, so there is no extension.
      out = (dot == std::string::npos || dot < name_start) ? std::string() : text_.substr(dot);
      break;
    }
    case 3: {
      // The path without the extension of its last part.
      size_t dot = text_.rfind('.');
      out = (dot == std::string::npos || dot < name_start) ? text_ : text_.substr(0, dot);
      break;
    }
    case 4:
      out = text_.substr(name_start);
      break;
    default:
      break;
  }
}

std::string eFileName::GetPart(int kind) const {
  std::string out;
  GetPart(kind, out);
  return out;
}

// access() follows symbolic links, so a link whose target is missing does not exist for this test.
bool eFileName::Exists(const eFileName& path, int mode) {
  if (path.text_.empty()) return false;
  int amode = F_OK;
  // The bits are tested separately, so mode 6 demands both write and read access.
  if (mode & 2) amode |= W_OK;
  if (mode & 4) amode |= R_OK;
  return ::access(path.c_str(), amode) == 0;
}

bool eFileName::Delete(const eFileName& path) {
  struct stat st;
  // lstat judges the link and not its target, so a symbolic link to a folder can be deleted here.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

// rename() does not work across file systems; such a move returns false and nothing is copied
// instead.
bool eFileName::Rename(const eFileName& from, const eFileName& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int64_t eFileName::GetSize(const eFileName& path) {
  struct stat st;
  // Links are followed. A result of 0 can mean an empty file as well as a failure or something
  // that is not a regular file.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

uint64_t eFileName::GetModificationTime(const eFileName& path) {
  struct stat st;
  // Times before 1970 are negative and would turn into huge values in the unsigned result, so they
  // count as unknown.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

bool eFileName::CopyFile(const eFileName& from, const eFileName& to) {
  return CopyFileCancelable(from, to, nullptr);
}

bool eFileName::CopyFileCancelable(const eFileName& from, const eFileName& to,
                                   const std::atomic<bool>* cancel) {
  if (!Exists(from, 0)) return false;
  return CopyRegularFile(from.text_, to.text_, cancel);
}

// For "/a/b/c" the loop skips the empty prefix, then makes "/a", "/a/b" and finally the whole
// text, where no further "/" is found.
bool eFileName::CreateDirectories(const eFileName& path, mode_t mode) {
  const std::string text = eFileName(path).text_;
  if (text.empty() || Exists(text, 0)) return true;
  // Every prefix that ends before a "/" is created in turn; the empty prefix
  // of an absolute path is skipped. (Linux paths have no drive letters.)
  size_t scan = 0;
  for (;;) {
    size_t sep = scan < text.size() ? text.find('/', scan) : std::string::npos;
    std::string part = sep == std::string::npos ? text : text.substr(0, sep);
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0) {
      // mkdir is tried without asking first, so a directory made meanwhile by another process is
      // accepted; an existing name that is not a directory ends the call.
      if (errno != EEXIST) return false;
      struct stat st;
      if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    if (sep == std::string::npos) return true;
    scan = sep + 1;
  }
}

bool eFileName::RemoveDirectory(const eFileName& path, bool recursive) {
  int code = 0;
  return RemoveTree(path, recursive, &code);
}

// `dir` must end with "/", because the finder joins it directly to the pattern.
bool eFileName::RemoveEmptySubdirectories(const eFileName& dir) {
  bool result = true;
  eFileFinder finder;
  for (bool more = finder.Open(dir, "*.*"); more; more = finder.Next()) {
    if (!finder.IsSubdirectory()) continue;
    eFileName sub = dir + (finder.GetName() + "/");
    // Children go first, so a directory that held only empty directories is itself empty by the
    // time it is tried.
    if (!RemoveEmptySubdirectories(sub)) result = false;
    // The non-recursive rmdir decides what is empty: a subdirectory that still holds a file stays
    // and makes the result false.
    if (!RemoveDirectory(sub, false)) result = false;
  }
  return result;
}

bool eFileName::CopyDirectory(const eFileName& from, const eFileName& to) {
  const eFileName source = from.AsDirectory();
  const eFileName target = to.AsDirectory();
  if (Exists(target, 0)) RemoveDirectory(target, true);
  if (!CreateDirectories(target)) return false;
  // One entry that cannot be copied does not stop the others; it only turns the final result
  // false.
  bool result = true;
  eFileFinder finder;
  for (bool more = finder.Open(source, "*.*"); more; more = finder.Next()) {
    // This refers to the finder's own buffer and holds until the next Next() or Close(); the
    // recursion below uses a finder of its own.
    const std::string& name = finder.GetName();
    // Links must be tested first, because IsFile() is true for them as well.
    if (finder.IsSymlink()) {
      // A link to a folder is copied as a link and never entered; a link to
      // a file is copied by content, as the file it stands for.
      struct stat st;
      // stat follows the link; a dangling link fails here and is therefore recreated as a link.
      bool is_file = ::stat((source.text_ + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
      bool ok = is_file ? CopyRegularFile(source.text_ + name, target.text_ + name, nullptr)
                        : CopySymlink(source.text_ + name, target.text_ + name);
      if (!ok) result = false;
    } else if (finder.IsFile()) {
      if (!Exists(source + name, 0) ||
          !CopyRegularFile(source.text_ + name, target.text_ + name, nullptr)) {
        result = false;
      }
    } else if (finder.IsSubdirectory()) {
      if (!CopyDirectory(source + (name + "/"), target + (name + "/"))) result = false;
    }
  }
  finder.Close();
  return result;
}

// "C:/data/log.old.txt" splits into "C:", "/data/", "log.old" and ".txt". The base name runs to
// the last dot, unlike GetPart(1), which stops at the first and gives "log".
std::string eFileName::SplitPath(const eFileName& path, std::string* drive, std::string* dir,
                                 std::string* name, std::string* ext) {
  const std::string& text = path.text_;
  if (text.empty()) return text;
  size_t pos = 0;
  std::string d;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    d = text.substr(0, 2);
    pos = 2;
  }
  size_t slash = text.rfind('/');
  std::string directory;
  size_t name_start = pos;
  if (slash != std::string::npos && slash >= pos) {
    directory = text.substr(pos, slash + 1 - pos);
    name_start = slash + 1;
  }
  std::string last = text.substr(name_start);
  // Searching only the last part keeps dots in directory names out of the extension.
  size_t dot = last.rfind('.');
  std::string base = dot == std::string::npos ? last : last.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : last.substr(dot);
  if (drive) *drive = d;
  if (dir) *dir = directory;
  if (name) *name = base;
  if (ext) *ext = extension;
  return text;
}

// ---- eFileNameW ----------------------------------------------------------

eFileNameW::eFileNameW(const wchar_t* text)
    : eFileNameBase<wchar_t>(text ? std::wstring(text) : std::wstring()) {
  Normalize();
}

eFileNameW::eFileNameW(const std::wstring& text) : eFileNameBase<wchar_t>(text) { Normalize(); }

eFileNameW::eFileNameW(const eFileNameW& other) : eFileNameBase<wchar_t>(other) { Normalize(); }

eFileNameW& eFileNameW::operator=(const eFileNameW& other) {
  text_ = other.text_;
  Normalize();
  return *this;
}

// A deny-list, the reverse of the narrow rule: whatever is not listed passes, letters of other
// scripts included. Zero is tested first because wcschr would find the terminator.
bool eFileNameW::IsValidNameChar(wchar_t c) const {
  return c != 0 && std::wcschr(L"\\/:*?\"<>|", c) == nullptr;
}

int eFileNameW::Compare(const wchar_t* a, const wchar_t* b, size_t count) const {
  return std::wcsncmp(a, b, count);
}

eFileNameW eFileNameW::MakeUnique() {
  std::string digits = std::to_string(NextUniqueCounter());
  // The digits are ASCII, so widening them one by one gives the right text.
  return eFileNameW(std::wstring(digits.begin(), digits.end()));
}

eFileNameW eFileNameW::operator+(const eFileNameW& other) const {
  eFileNameW result(*this);
  result.text_ += other.text_;
  return result;
}

eFileNameW eFileNameW::AsDirectory() const {
  eFileNameW result(*this);
  result.AddSeparator();
  return result;
}

// The wide file operations pass through this conversion and then follow the narrow rules.
eFileName eFileNameW::ToNarrow() const { return eFileName(platform::WideToUtf8(text_)); }

bool eFileNameW::Exists(const eFileNameW& path, int mode) {
  return eFileName::Exists(path.ToNarrow(), mode);
}
bool eFileNameW::Delete(const eFileNameW& path) { return eFileName::Delete(path.ToNarrow()); }
bool eFileNameW::Rename(const eFileNameW& from, const eFileNameW& to) {
  return eFileName::Rename(from.ToNarrow(), to.ToNarrow());
}
int64_t eFileNameW::GetSize(const eFileNameW& path) { return eFileName::GetSize(path.ToNarrow()); }
bool eFileNameW::CopyFile(const eFileNameW& from, const eFileNameW& to) {
  return eFileName::CopyFile(from.ToNarrow(), to.ToNarrow());
}
bool eFileNameW::CopyFileCancelable(const eFileNameW& from, const eFileNameW& to,
                                    const std::atomic<bool>* cancel) {
  return eFileName::CopyFileCancelable(from.ToNarrow(), to.ToNarrow(), cancel);
}
bool eFileNameW::CreateDirectories(const eFileNameW& path, mode_t mode) {
  return eFileName::CreateDirectories(path.ToNarrow(), mode);
}

bool eFileNameW::RemoveDirectory(const eFileNameW& path, bool recursive) {
  int code = 0;
  // Calls RemoveTree directly because eFileName::RemoveDirectory discards the error code that the
  // warning needs.
  bool result = RemoveTree(path.ToNarrow(), recursive, &code);
  if (code != 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("Fail to remove directory (path=%1%, errorCode=%2%)") %
                           path.GetText() % code);
  }
  return result;
}

bool eFileNameW::RemoveEmptySubdirectories(const eFileNameW& dir) {
  return eFileName::RemoveEmptySubdirectories(dir.ToNarrow());
}
bool eFileNameW::CopyDirectory(const eFileNameW& from, const eFileNameW& to) {
  return eFileName::CopyDirectory(from.ToNarrow(), to.ToNarrow());
}

std::wstring eFileNameW::SplitPath(const eFileNameW& path, std::wstring* drive, std::wstring* dir,
                                   std::wstring* name, std::wstring* ext) {
  if (path.text_.empty()) return path.text_;
  // Splitting the UTF-8 form cuts at the same places as splitting the wide text, because "/", "."
  // and ":" never occur inside a multi-byte sequence.
  std::string d, di, n, e;
  eFileName::SplitPath(path.ToNarrow(), &d, &di, &n, &e);
  if (drive) *drive = platform::Utf8ToWide(d);
  if (dir) *dir = platform::Utf8ToWide(di);
  if (name) *name = platform::Utf8ToWide(n);
  if (ext) *ext = platform::Utf8ToWide(e);
  return path.text_;
}

// ---- wildcards and enumeration -------------------------------------------

bool MatchFileNamePattern(const std::string& name, const std::string& pattern) {
  // Without this shortcut "*.*" would be matched literally first and demand a dot.
  if (pattern == "*" || pattern == "*.*") return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
    // "a.*" matches "a.txt" and also "a".
    if (MatchFrom(name.c_str(), pattern.c_str())) return true;
    // Second try with the last two characters cut off: "a.*" becomes "a".
    return MatchFrom(name.c_str(), pattern.substr(0, pattern.size() - 2).c_str());
  }
  // "." and ".." are exempt so that they can still be matched as literal names.
  if (!pattern.empty() && pattern.back() == '.' && pattern != "." && pattern != "..") {
    // "*." matches the names without an extension.
    if (name.find('.') != std::string::npos) return false;
    return MatchFrom(name.c_str(), pattern.substr(0, pattern.size() - 1).c_str());
  }
  return MatchFrom(name.c_str(), pattern.c_str());
}

// Defined here, so the header needs no <dirent.h>. The constructor and destructor stand below it
// because unique_ptr needs the complete type to delete it.
struct eFileFinder::Handle {
  DIR* dir = nullptr;
  // Owned by `dir`: closedir() closes it too, so it must not be closed separately.
  int dir_fd = -1;
  std::string pattern;
};

eFileFinder::eFileFinder() = default;

eFileFinder::~eFileFinder() { Close(); }

bool eFileFinder::Open(const eFileName& directory, const std::string& pattern) {
  // Ends any earlier search, so one finder can be opened repeatedly without leaking its directory
  // stream.
  Close();
  // The joined text is split again at its last "/": "logs/" with "*.txt" searches "logs", whereas
  // "logs" without the slash searches the current directory for "logs*.txt".
  const std::string full = (directory + eFileName(pattern)).GetText();
  const size_t slash = full.rfind('/');
  std::string dir_path = slash == std::string::npos ? std::string(".") : full.substr(0, slash);
  // The only "/" was at position 0, so the search is in the root directory.
  if (dir_path.empty()) dir_path = "/";
  handle_ = std::make_unique<Handle>();
  handle_->pattern = slash == std::string::npos ? full : full.substr(slash + 1);
  handle_->dir = ::opendir(dir_path.c_str());
  if (handle_->dir == nullptr) {
    // Without a handle, Next() returns false and does not touch a null stream.
    handle_.reset();
    return false;
  }
  handle_->dir_fd = ::dirfd(handle_->dir);
  // False here can also mean that nothing matched; the directory then stays open until Close() or
  // the destructor.
  return Advance();
}

bool eFileFinder::Next() {
  if (!handle_) {
    valid_ = false;
    return false;
  }
  return Advance();
}

bool eFileFinder::Advance() {
  // Cleared up front, so after the last entry IsFile() and IsSubdirectory() are false and the name
  // is empty.
  valid_ = false;
  name_.clear();
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(handle_->dir);
    if (entry == nullptr) return false;
    // Copied because the entry belongs to the stream and may be overwritten by the next readdir.
    std::string name = entry->d_name;
    if (!MatchFileNamePattern(name, handle_->pattern)) continue;
    struct stat st;
    // Looks the name up relative to the open directory and does not follow links, which is what
    // lets IsSymlink() work. An entry that vanished since readdir is skipped.
    if (::fstatat(handle_->dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    name_ = std::move(name);
    is_dir_ = S_ISDIR(st.st_mode);
    is_link_ = S_ISLNK(st.st_mode);
    valid_ = true;
    return true;
  }
}

void eFileFinder::Close() {
  // Handle has no destructor that closes the stream, so closedir must come before the reset. A
  // second Close() finds no handle and does nothing.
  if (handle_ && handle_->dir != nullptr) ::closedir(handle_->dir);
  handle_.reset();
  valid_ = false;
  is_dir_ = false;
  is_link_ = false;
  name_.clear();
}

// Besides links, this also covers devices, pipes and sockets.
bool eFileFinder::IsFile() const { return valid_ && !is_dir_; }

bool eFileFinder::IsSubdirectory() const {
  // Leaving out "." and ".." keeps the recursive walks from entering the same directory again or
  // climbing to the parent.
  return valid_ && is_dir_ && name_ != "." && name_ != "..";
}

bool eFileFinder::IsSymlink() const { return valid_ && is_link_; }

bool eFileFinderW::Open(const eFileNameW& directory, const std::wstring& pattern) {
  bool found = finder_.Open(directory.ToNarrow(), platform::WideToUtf8(pattern));
  // Called even after a failed search, so no old name remains.
  TakeName();
  return found;
}

bool eFileFinderW::Next() {
  bool found = finder_.Next();
  TakeName();
  return found;
}

void eFileFinderW::Close() {
  finder_.Close();
  name_.clear();
}

// The converted name is stored because GetName() returns a reference.
void eFileFinderW::TakeName() {
  name_ = finder_.IsValid() ? platform::Utf8ToWide(finder_.GetName()) : std::wstring();
}

// ---- module directory and working paths ----------------------------------

std::string GetModuleDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  // On Linux this link names the running executable. The result is not terminated, so the string
  // below is built from the length.
  ssize_t len = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (len <= 0) return std::string();
  std::string path(buffer.data(), static_cast<size_t>(len));
  eFileName name(path);
  // Part 0 keeps the final "/": "/opt/app/run" gives "/opt/app/", ready to be joined with a file
  // name.
  return name.GetPart(0);
}

std::wstring GetModuleDirectoryW() { return platform::Utf8ToWide(GetModuleDirectory()); }

namespace IO {
namespace System {

eWorkingPaths::eWorkingPaths() { Add(GetModuleDirectory()); }
eWorkingPaths::~eWorkingPaths() { Clear(); }

eWorkingPathsW::eWorkingPathsW() { Add(GetModuleDirectoryW()); }
eWorkingPathsW::~eWorkingPathsW() { Clear(); }

}  // namespace System
}  // namespace IO
