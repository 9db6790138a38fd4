#pragma once
// What the game's and the service's settings files share: dotted keys
// through nested objects, and the XDG folders the files and records live in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace pf::settings_file {

// The value at a dotted key ("hidden.reset_count"), or nullptr when absent.
inline const nlohmann::json* find_dotted(const nlohmann::json& root, const std::string& dotted) {
  const nlohmann::json* at = &root;
  std::size_t from = 0;
  for (;;) {
    const auto dot = dotted.find('.', from);
    const std::string part = dotted.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!at->is_object()) return nullptr;
    auto it = at->find(part);
    if (it == at->end()) return nullptr;
    at = &*it;
    if (dot == std::string::npos) return at;
    from = dot + 1;
  }
}

// The most a settings file may hold: a few hundred bytes in practice.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

enum class FileRead { ok, missing, failed };

// The text of a settings file. Only a regular file is read, and only up to
// kMaxFileBytes: a FIFO or a device named as the file (or put at the usual
// path) is refused at once instead of blocking or being read without end.
// `why` says what is wrong when it fails.
inline FileRead read_file_text(const std::string& path, std::string& text, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? FileRead::missing : FileRead::failed;
  struct stat st {};
  FileRead result = FileRead::ok;
  if (::fstat(fd, &st) != 0) {
    result = FileRead::failed;
  } else if (S_ISDIR(st.st_mode)) {
    why = ": it is a folder";
    result = FileRead::failed;
  } else if (!S_ISREG(st.st_mode)) {
    why = ": it is not a regular file";
    result = FileRead::failed;
  } else {
    text.clear();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxFileBytes)
      text.append(buf, static_cast<std::size_t>(n));
    if (n < 0) result = FileRead::failed;
    if (text.size() > kMaxFileBytes) {
      why = ": it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
      result = FileRead::failed;
    }
  }
  ::close(fd);
  return result;
}

// A value as a message shows it: short, and never walked (a value nested
// 100,000 deep is only "an array").
inline std::string brief_value(const nlohmann::json& v) {
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  std::string text = v.dump();
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// "KEY=VALUE" as --set gives it; false with the reason in `message`.
inline bool split_assignment(const std::string& assignment, std::string& name, std::string& value,
                             std::string& message) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) {
    message = "a setting is written KEY=VALUE: " + assignment;
    return false;
  }
  name = assignment.substr(0, eq);
  value = assignment.substr(eq + 1);
  return true;
}

inline std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

// $VARIABLE/pubfruit, else ~FALLBACK/pubfruit; empty when neither can be named.
inline std::string xdg_folder(const char* variable, const char* fallback) {
  std::string base = env_or_empty(variable);
  if (base.empty()) {
    const std::string home = env_or_empty("HOME");
    if (home.empty()) return {};
    base = home + fallback;
  }
  return base + "/pubfruit";
}

}  // namespace pf::settings_file
