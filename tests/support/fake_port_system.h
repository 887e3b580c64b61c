// A system of device nodes made up for a test: the nodes' owners, groups and
// modes, the user who looks at them, the programs that run, and lock tables
// in the test's own folder. Nothing real is asked and no port is opened.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "link/device_node.h"

namespace tavrel {

class FakePortSystem {
 public:
  static constexpr uint32_t kUser = 1000;
  static constexpr uint32_t kDialout = 20;

  // `folder`: where the lock folder and the kernel's lock table are kept.
  explicit FakePortSystem(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(LockFolder());
    Set(*this);
  }

  // A character device at `path` with this mode, owner and group; a node the
  // system shows nothing of does not exist.
  void AddNode(const std::string& path, uint32_t mode, uint32_t gid = 0, const std::string& group = "root",
               uint32_t uid = 0, const std::string& owner = "root") {
    DeviceNodeFacts node{path.substr(path.rfind('/') + 1), S_IFCHR | mode, uid, gid, owner, group};
    node.Filesystem = 5;  // devtmpfs, "00:05"
    node.Inode = 1000 + state_->nodes.size();
    state_->nodes[path] = node;
  }
  // The user is root, or a plain user of these groups.
  void SetUser(uint32_t uid, std::vector<uint32_t> groups) { state_->user = {uid, std::move(groups)}; }
  void AddRunningProcess(int pid) { state_->running.insert(pid); }
  // A lock file in the lock folder, "LCK..NAME", with this text.
  void AddLockFile(const std::string& name, const std::string& text) {
    std::ofstream(LockFolder() + "/LCK.." + name, std::ios::binary) << text;
  }
  void SetKernelLocks(const std::string& table) { std::ofstream(folder_ + "/locks") << table; }
  const DeviceNodeFacts& Node(const std::string& path) const { return state_->nodes.at(path); }

  // The system as the code under test sees it; this object outlives it.
  const PortSystem& System() const { return system_; }

 private:
  struct State {
    std::map<std::string, DeviceNodeFacts> nodes;
    UserFacts user{kUser, {kUser}};
    std::set<int> running;
  };

  std::string LockFolder() const { return folder_ + "/lock"; }

  static void Set(FakePortSystem& fake) {
    std::shared_ptr<State> state = fake.state_;
    PortSystem& system = fake.system_;
    system.LockFolders = {fake.LockFolder()};
    system.KernelLocks = fake.folder_ + "/locks";
    system.Stat = [state](const std::string& path, int& error) -> std::optional<DeviceNodeFacts> {
      const auto found = state->nodes.find(path);
      if (found == state->nodes.end()) {
        error = ENOENT;
        return std::nullopt;
      }
      return found->second;
    };
    system.User = [state] { return state->user; };
    system.SystemAccess = nullptr;  // the mode decides
    system.Runs = [state](int pid) { return state->running.contains(pid); };
  }

  std::string folder_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  PortSystem system_;
};

}  // namespace tavrel
