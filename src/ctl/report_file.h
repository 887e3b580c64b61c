// A file that lines of a report are added to, each line whole or not at all:
// what a full disk or a size limit let through of a line is cut off again, so
// that the file stays a list of whole lines and a later run's first line is
// not joined to half of this one's.
#pragma once

#include <optional>
#include <string>

namespace tavrel {

class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens `path` for adding lines at its end, made when it is not there.
  // False when it cannot be opened.
  [[nodiscard]] bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Adds `line` and a newline. Empty when the line was added whole; otherwise
  // the errno of the write that failed (0 when the system gave none), and the
  // part of the line written is taken out of the file again.
  [[nodiscard]] std::optional<int> Append(const std::string& line);

 private:
  int fd_ = -1;
};

}  // namespace tavrel
