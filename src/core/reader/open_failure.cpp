#include "reader/open_failure.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "diag/text_escape.h"
#include "link/port_path.h"
#include "link/q350_ids.h"

namespace tavrel {

namespace {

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

// The words for an open that failed for another reason than rights.
std::string ExplainOtherFailure(const std::string& device, int error) {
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

// The system refuses what the node's mode allows.
std::string RefusedByPolicy(const std::string& path) {
  return "no permission to open " + EscapeBytes(path) +
         ", although its mode allows it: an access control list or a security policy refuses it";
}

}  // namespace

std::string ExplainHidPermission(const std::string& path) {
  return fmt::format(
      "no permission to open the Q350 reader at {}: install a udev rule that grants access to it, e.g. in "
      "/etc/udev/rules.d/70-tavrel.rules: SUBSYSTEM==\"hidraw\", ATTRS{{idVendor}}==\"{:04x}\", "
      "ATTRS{{idProduct}}==\"{:04x}\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"; then run sudo udevadm "
      "control --reload, replug the reader, and make sure your user is in that group",
      EscapeBytes(path), kQ350VendorId, kQ350ProductId);
}

std::string ExplainHidRefusal(const std::string& path, const PortSystem& system) {
  const DeviceAccess access = path.starts_with("/dev/") ? CheckDeviceAccess(path, system) : DeviceAccess{true, 0, {}};
  return access.Granted || access.Explanation.empty() ? ExplainHidPermission(path) : access.Explanation;
}

std::string ExplainHidOpenFailure(const std::string& path, int error, const PortSystem& system) {
  if (IsPermissionError(error)) return ExplainHidRefusal(path, system);
  return "cannot open the Q350 reader at " + EscapeBytes(path) + ": " + std::strerror(error);
}

DeviceAccess JudgeDeviceAccess(const std::string& path, const DeviceNodeFacts& node, const UserFacts& user) {
  const uint32_t ownerBits = (node.Mode >> 6) & 07;
  const uint32_t groupBits = (node.Mode >> 3) & 07;
  const bool owner = user.Uid == node.Uid;
  const bool member = std::find(user.Groups.begin(), user.Groups.end(), node.Gid) != user.Groups.end();
  // The kernel asks the owner's bits of the owner, the group's of a member,
  // and the others' of everyone else.
  const uint32_t bits = owner ? ownerBits : member ? groupBits : node.Mode & 07;
  if (user.Uid == 0 || ReadWrite(bits)) return {true, 0, {}};

  const std::string ownerName = NameOr(node.OwnerName, node.Uid);
  const std::string group = NameOr(node.GroupName, node.Gid);
  const std::string refused = "no permission to open " + EscapeBytes(path) + " (" + ModeText(node.Mode) + " " +
                              ownerName + " " + group + "): ";
  if (owner) return {false, EACCES, refused + "its mode denies even its owner, you; chmod u+rw " + EscapeBytes(path)};
  if (!member && node.Gid != 0 && ReadWrite(groupBits)) return {false, EACCES, refused + JoinGroup(group)};
  if (node.Name.starts_with("hidraw")) return {false, EACCES, ExplainHidPermission(path)};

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
  return {false, EACCES, explanation};
}

DeviceAccess CheckDeviceAccess(const std::string& path, const PortSystem& system) {
  int error = 0;
  const std::optional<DeviceNodeFacts> node = system.Stat(path, error);
  if (!node) return {false, error, ExplainOtherFailure(EscapeBytes(path), error)};
  return CheckDeviceAccess(path, *node, system);
}

DeviceAccess CheckDeviceAccess(const std::string& path, const DeviceNodeFacts& node, const PortSystem& system) {
  DeviceAccess judged = JudgeDeviceAccess(path, node, system.User());
  if (!system.SystemAccess) return judged;
  const int verdict = system.SystemAccess(path);
  if (verdict == 0) return {true, 0, {}};
  if (!IsPermissionError(verdict)) return {false, verdict, ExplainOtherFailure(EscapeBytes(path), verdict)};
  // The mode allows it, yet the system refuses: an access control list or a
  // security module stands in the way.
  if (judged.Granted) judged = {false, EACCES, RefusedByPolicy(path)};
  return judged;
}

std::string ExplainSerialOpenFailure(const std::string& path, int error, const PortSystem& system) {
  if (!IsPermissionError(error)) return ExplainOtherFailure(EscapeBytes(path), error);
  const DeviceAccess access = CheckDeviceAccess(path, system);
  // Refused although the node is open to us now: what only the system knows.
  return access.Error == EACCES ? access.Explanation : RefusedByPolicy(path);
}

std::string ExplainBusySerialPort(const std::string& path, const PortSystem& system) {
  int error = 0;
  const std::optional<DeviceNodeFacts> node = system.Stat(path, error);
  // A hold of this program's own counts as well: the port was left so only
  // when nobody holds it. Lock files are named after the node itself, not
  // after a link to it. Root is never refused for the exclusive mode: its
  // EBUSY has another cause.
  PortSystem anyone = system;
  anyone.Self = 0;
  if (system.User().Uid == 0 || !node || PortHolders(anyone).Of(PortNodePath(path), *node)) {
    return ExplainOtherFailure(EscapeBytes(path), EBUSY);
  }
  return EscapeBytes(path) +
         " is in exclusive use by a program that holds no lock on it, or was left so by one that has ended: it is "
         "free again once whatever has it open closes it, or once the device is plugged in again";
}

}  // namespace tavrel
