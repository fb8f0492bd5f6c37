/*
 * Builds a logger that appends each call whose kind is not "status" to a day file of the profile,
 * then passes every call on to the next logger, if there is one.
 */
#include "app/pending/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"

namespace quorvel::ui {

engine::Logger FileLogger(const config::Profile& profile, engine::Logger next) {
  // The path is fixed when the logger is made, so logging past midnight stays in the first day's
  // file.
  std::string path = JoinPath(profile.LogsDir(), DateText(Now()) + ".log");
  return [path, next](std::string_view kind, std::string_view text) {
    if (kind != "status") {
      std::string k(kind);
      // Short kinds are padded to five characters so the texts line up: "done" gets one blank.
      if (k.size() < 5) k.append(5 - k.size(), ' ');
      std::string line = ClockText(Now()) + " " + k + " " + std::string(text) + "\n";
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ssize_t w = ::write(fd, line.data(), line.size());
        (void)w;
        ::close(fd);
      }
    }
    if (next) next(kind, text);
  };
}

}  // namespace quorvel::ui
