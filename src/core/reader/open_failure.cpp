#include "reader/open_failure.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "diag/text_escape.h"

namespace {

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

}  // namespace

std::string GroupOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

bool LacksAccessRights(const std::string& path) { return access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES; }

std::string ExplainSerialOpenFailure(const std::string& path, int error, const std::string& group) {
  const std::string device = EscapeBytes(path);
  if (IsPermissionError(error)) {
    const std::string grantor = group.empty() || group == "root" ? "dialout" : group;
    return "no permission to open " + device + ": add your user to the " + grantor + " group (sudo usermod -aG " +
           grantor + " $USER), then log in again";
  }
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return device + " does not exist (is the reader plugged in?)";
    case EBUSY:
    case EWOULDBLOCK:
    case 0:
      return device + " is in use by another program, or cannot be set up as a serial port";
    case ENOTTY:
      return device + " is not a serial port";
    default:
      return "cannot open " + device + ": " + std::strerror(error);
  }
}

std::string ExplainHidPermission(const std::string& path) {
  return "no permission to open the Q350 reader at " + EscapeBytes(path) +
         ": install a udev rule that grants access to it, e.g. in /etc/udev/rules.d/70-tavrel.rules: "
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1136\", ATTRS{idProduct}==\"3002\", MODE=\"0660\", "
         "GROUP=\"plugdev\", TAG+=\"uaccess\"; then run sudo udevadm control --reload, replug the reader, "
         "and make sure your user is in that group";
}
