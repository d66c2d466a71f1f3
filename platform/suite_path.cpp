/*
 * Maps suite paths to host paths: HostPath converts code page 850 to UTF-8, turns backslashes into
 * slashes and drops a drive letter, then walks the path component by component, keeping each one
 * that exists as written and otherwise taking the first entry of its folder that
 * SameNameIgnoringCase matches. FolderFromStart only joins strings and never reads the file
 * system.
 */
#include "platform/suite_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/cp850.h"

namespace vur {
namespace {

// ASCII capitals, and the code points 0xC0 to 0xDE other than 0xD7, fold to the code point 32
// above; everything else stays as it is.
char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

// lstat is used, so a symbolic link counts as present even when it is dangling, and it is then
// kept as written.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` but for case, or empty.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    if (SameNameIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ca = DecodeUtf8(a, i);
    auto cb = DecodeUtf8(b, j);
    // Where a side is not valid UTF-8, the last byte each decode consumed must match exactly
    // instead.
    if (!ca || !cb) {
      if (a[i - 1] != b[j - 1]) return false;
      continue;
    }
    if (FoldCase(*ca) != FoldCase(*cb)) return false;
  }
  // Both names must be used up, so a name that is a prefix of the other is not equal to it.
  return i == a.size() && j == b.size();
}

std::string HostPath(const std::string& suitePath) {
  std::string path = Cp850ToUtf8(suitePath);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.erase(0, 2);

  std::string result;
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    pos = 1;
  }
  bool missing = false;  // once a folder is missing, nothing below it can match
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(pos, slash - pos);
    if (!part.empty()) {
      std::string candidate = result + part;
      // "." and ".." are never looked up. For example, "dades\x" started in a folder that holds
      // "DADES" gives "DADES/x" when DADES has no x in any case.
      if (!missing && part != "." && part != ".." && !Exists(candidate)) {
        std::string match = FindIgnoringCase(result, part);
        if (!match.empty())
          candidate = result + match;
        else
          missing = true;
      }
      result = candidate;
    }
    if (slash < path.size()) result += '/';
    pos = slash + 1;
  }
  return result;
}

std::string ShownSuitePath(const std::string& suitePath) {
  return Utf8ToCp850Lossy(HostPath(suitePath));
}

std::string FolderFromStart(const std::string& folder, const std::string& startFolder) {
  if (folder.empty() || folder[0] == '/' || folder[0] == '\\' ||
      (folder.size() >= 2 && folder[1] == ':') || startFolder.empty())
    return folder;
  std::string start = startFolder;
  if (start.back() != '/' && start.back() != '\\') start.push_back('/');
  return start + folder;
}

}  // namespace vur
