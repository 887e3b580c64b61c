#include "reader/open_failure.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/text_escape.h"

namespace {

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

constexpr size_t kNameBufferSize = 4096;

std::string GroupName(gid_t id) {
  std::vector<char> buffer(kNameBufferSize);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

std::string UserName(uid_t id) {
  std::vector<char> buffer(kNameBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

// Read and write, of one class's three permission bits.
bool ReadWrite(uint32_t bits) { return (bits & 06) == 06; }

// The mode as ls shows it, "crw-rw----".
std::string ModeText(uint32_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISDIR(mode) ? "d" : "-";
  for (const int shift : {6, 3, 0}) {
    const uint32_t bits = (mode >> shift) & 07;
    text += (bits & 04) ? 'r' : '-';
    text += (bits & 02) ? 'w' : '-';
    text += (bits & 01) ? 'x' : '-';
  }
  return text;
}

std::string NameOr(const std::string& name, uint32_t id) { return name.empty() ? std::to_string(id) : name; }

std::string JoinGroup(const std::string& group) {
  return "add yourself to the " + group + " group and log in again (sudo usermod -aG " + group + " $USER)";
}

}  // namespace

std::string GroupOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return GroupName(info.st_gid);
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

DeviceAccess JudgeDeviceAccess(const std::string& path, const DeviceNodeFacts& node, const UserFacts& user) {
  const uint32_t ownerBits = (node.Mode >> 6) & 07;
  const uint32_t groupBits = (node.Mode >> 3) & 07;
  const bool owner = user.Uid == node.Uid;
  const bool member = std::find(user.Groups.begin(), user.Groups.end(), node.Gid) != user.Groups.end();
  // The kernel asks the owner's bits of the owner, the group's of a member,
  // and the others' of everyone else.
  const uint32_t bits = owner ? ownerBits : member ? groupBits : node.Mode & 07;
  if (user.Uid == 0 || ReadWrite(bits)) return {true, {}};

  const std::string ownerName = NameOr(node.OwnerName, node.Uid);
  const std::string group = NameOr(node.GroupName, node.Gid);
  const std::string refused = "no permission to open " + EscapeBytes(path) + " (" + ModeText(node.Mode) + " " +
                              ownerName + " " + group + "): ";
  if (owner) return {false, refused + "its mode denies even its owner, you; chmod u+rw " + EscapeBytes(path)};
  if (!member && node.Gid != 0 && ReadWrite(groupBits)) return {false, refused + JoinGroup(group)};
  if (node.Name.starts_with("hidraw")) return {false, ExplainHidPermission(path)};

  // Nobody but root, the owner or root's group may open it: only a udev rule
  // that gives the node to a group of users, with that group's rights, helps.
  std::vector<std::string> holders;
  if (ReadWrite(ownerBits) && node.Uid != 0) holders.push_back(ownerName);
  holders.insert(holders.begin(), "root");
  if (ReadWrite(groupBits)) holders.push_back("the " + group + " group");
  std::string who = "only " + holders[0];
  for (size_t i = 1; i < holders.size(); ++i) who += " and " + holders[i];
  const std::string grantee = node.Gid != 0 ? group : "dialout";
  std::string explanation = refused + who + " may read and write it; give it to the " + grantee +
                            " group with a udev rule, e.g. in /etc/udev/rules.d/70-tavrel.rules: KERNEL==\"" +
                            EscapeBytes(node.Name) + "\", GROUP=\"" + grantee +
                            "\", MODE=\"0660\" (then sudo udevadm trigger)";
  if (!(member && node.Gid != 0)) explanation += ", and " + JoinGroup(grantee);
  return {false, explanation};
}

DeviceAccess CheckDeviceAccess(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {false, ExplainSerialOpenFailure(path, errno, {})};
  // access() asks with the real user and groups, which are the effective ones
  // of these programs (none is set-user-ID); it is the call the HID open and
  // the access test above make too.
  if (access(path.c_str(), R_OK | W_OK) == 0) return {true, {}};
  const int error = errno;
  if (!IsPermissionError(error)) return {false, ExplainSerialOpenFailure(path, error, {})};

  DeviceNodeFacts node;
  // The node's own name, that of the device a link leads to; a path that
  // cannot be resolved is named by itself.
  char real[PATH_MAX];
  std::string name = realpath(path.c_str(), real) != nullptr ? real : "";
  if (name.empty()) name = path;
  node.Name = name.substr(name.rfind('/') + 1);
  node.Mode = info.st_mode;
  node.Uid = info.st_uid;
  node.Gid = info.st_gid;
  node.OwnerName = UserName(info.st_uid);
  node.GroupName = GroupName(info.st_gid);

  UserFacts user;
  user.Uid = geteuid();
  user.Groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got > 0) user.Groups.insert(user.Groups.end(), groups.begin(), groups.begin() + got);
  }

  DeviceAccess judged = JudgeDeviceAccess(path, node, user);
  if (judged.Granted) {
    // The mode allows it, yet the system refuses: an access control list or a
    // security module stands in the way.
    judged = {false, "no permission to open " + EscapeBytes(path) +
                         ", although its mode allows it: an access control list or a security policy refuses it"};
  }
  return judged;
}
