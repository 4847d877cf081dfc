/*
 * Splits paths into folder and file name, and words the reason why Windows would not write a plain
 * file under a given path. The check first turns away device paths, then skips the drive, share or
 * long-form prefix, and tests the remaining names one by one from left to right. The first problem
 * found is the answer, and an empty string means none was found. Everything is decided from the
 * path's bytes, without asking the system.
 */
#include "common/file_names.h"

#include <string_view>
#include <vector>

namespace varnel_sim {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where the names of `path` begin: after a drive ("C:"), a share ("\\server\share") or the
// long form's "\\?\".
size_t names_start(const std::string& path) {
  // Past the end the letter falls back to a space, which fails the range test, so short paths need
  // no check of their own.
  const auto drive = [&](size_t at) {
    const char letter = upper(at < path.size() ? path[at] : ' ');
    return path.size() >= at + 2 && path[at + 1] == ':' && letter >= 'A' && letter <= 'Z';
  };
  size_t at = 0;
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    // "\\?\C:\a" gives 6 and other long forms 4. Skipping the prefix keeps its "?" and the drive's
    // ":" from being reported as forbidden characters.
    if (path.compare(4, 4, "UNC\\") != 0) return drive(4) ? 6 : 4;
    at = 8;  // then a server and a share
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    at = 2;
  } else {
    return drive(0) ? 2 : 0;
  }
  // For "\\srv\pub\a.txt" the position goes from 2 to 6 to 10, the "a". A path that ends within
  // the share gives its own length, which leaves no names to check.
  for (int part = 0; part < 2 && at < path.size(); ++part) {  // the server and the share
    while (at < path.size() && !is_separator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
}

// The names a device keeps in every folder, with any extension ("nul.html"), trailing
// spaces before it included ("con .txt"); the digits may be superscripts.
bool is_device_name(const std::string& name) {
  std::string base;
  // The cut is at the first dot, so "nul.tar.gz" is tested as "NUL"; without a dot the whole name
  // is taken.
  for (char c : name.substr(0, name.find('.'))) {
    if (c != '\0') base += upper(c);  // the marks go: a superscript digit stays in UTF-8
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* fixed : kFixed) {
    if (base == fixed) return true;
  }
  // These two are compared with their extension still on, unlike the names above.
  std::string whole;
  for (char c : name) whole += upper(c);
  if (whole == "CONIN$" || whole == "CONOUT$") return true;
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  // "COM1" leaves "1" and matches, while "COM10" leaves "10" and does not. A superscript digit is
  // two bytes in UTF-8, hence the comparisons with whole strings.
  const std::string digit = base.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

// The problem of one name of a path, or "".
std::string name_problem(const std::string& name) {
  // Without this exit both would fail the trailing dot test below.
  if (name == "." || name == "..") return "";
  const std::string quoted = "\"" + name + "\"";
  // Tested before the characters and the ending, so "con." is reported as a device and not as a
  // name with a trailing dot.
  if (is_device_name(name)) {
    return quoted + " is a name that Windows keeps for a device, whatever its extension: a report written to it would " +
           "go to the device, not into a file; choose another name";
  }
  bool marked = false;
  for (char c : name) {
    // A zero byte opens a marked stretch and the next one closes it. The marks and what lies
    // between them are skipped, so a mark is not taken for a control character.
    if (c == '\0') marked = !marked;
    if (marked || c == '\0') continue;
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ':') {
      // "a:b:c" is described as stream "b:c" of file "a", with "a-b-c" suggested.
      const size_t colon = name.find(':');
      std::string instead = name;
      for (char& d : instead) d = d == ':' ? '-' : d;
      return quoted + " holds \":\", which is no character of a file name: on an NTFS drive Windows would write a " +
             "hidden stream \"" + name.substr(colon + 1) + "\" of a file \"" + name.substr(0, colon) +
             "\" instead; choose another name, such as \"" + instead + "\"";
    }
    if (u < 0x20 || std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
      static const char hex[] = "0123456789ABCDEF";
      const std::string shown = u < 0x20 ? std::string("the control character \\x") + hex[u >> 4] + hex[u & 0xF]
                                         : "\"" + std::string(1, c) + "\"";
      return quoted + " holds " + shown + ", which Windows allows in no file name; choose another name";
    }
  }
  // Needs a name that is not empty, which the caller ensures. The message names only the last
  // character, but the whole run of dots and spaces is dropped: "a. ." becomes "a".
  if (name.back() == '.' || name.back() == ' ') {
    std::string kept = name;
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.pop_back();
    return quoted + " ends in a " + (name.back() == '.' ? "dot" : "space") + ", which Windows drops, so the report " +
           "would be written as \"" + kept + "\"; choose the name without it";
  }
  return "";
}

}  // namespace

// A root keeps its separator, since "C:" alone would mean the drive's current folder: "C:\a" gives
// "C:\", "C:\d\a" gives "C:\d", "C:a" gives "C:" and "a" gives ".".
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1) : path.substr(0, slash);
}

// "C:a" gives "a", and a path that ends in a separator gives "".
std::string file_name_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  return path.substr(slash + 1);
}

std::string windows_name_problem(const std::string& path) {
  // This has to come before names_start, which would take the "." for a server and the device for
  // its share, and so skip both.
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && path[2] == '.' && is_separator(path[3])) {
    return "\"" + path + "\" names a device, not a file; choose a file name";
  }
  const size_t start = names_start(path);
  for (size_t at = start; at < path.size();) {
    size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    // Doubled or trailing separators leave empty parts, which are passed over.
    if (end > at) {
      if (std::string problem = name_problem(path.substr(at, end - at)); !problem.empty()) return problem;
    }
    at = end + 1;
  }
  return "";
}

}  // namespace varnel_sim
