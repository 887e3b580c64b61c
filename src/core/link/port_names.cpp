#include "link/port_names.h"

#include <string_view>

namespace tavrel {

namespace {

constexpr std::string_view kDevicePrefix = "/dev/";
constexpr std::string_view kPortMarkers[] = {"COM", "tty", "pts/"};

std::string PortNameOf(const std::string& path) {
  return path.starts_with(kDevicePrefix) ? path.substr(kDevicePrefix.size()) : path;
}

}  // namespace

std::string FriendlyPortName(const SerialPortEntry& entry) {
  std::string port = PortNameOf(entry.Name);
  const std::string& description = entry.Description;
  if (description.empty() || description == port || description == entry.Name) return port;
  return description + " (" + port + ")";
}

FriendlyNameParts SplitFriendlyName(const std::string& friendlyName) {
  FriendlyNameParts parts;
  const size_t open = friendlyName.rfind('(');
  if (open == std::string::npos) {
    parts.Port = friendlyName;
  } else {
    parts.Port = friendlyName.substr(open + 1);
    parts.Description = friendlyName.substr(0, open);
  }
  while (!parts.Port.empty() && parts.Port.back() == ')') parts.Port.pop_back();

  size_t first = std::string::npos;
  for (const std::string_view marker : kPortMarkers) {
    const size_t at = parts.Port.find(marker);
    if (at < first) first = at;
  }
  parts.PortPos = first == std::string::npos ? -1 : static_cast<int>(first);
  return parts;
}

}  // namespace tavrel
