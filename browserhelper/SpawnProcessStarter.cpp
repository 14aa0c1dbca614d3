#include "browserhelper/SpawnProcessStarter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "browserhelper/HostNames.h"

extern char** environ;

namespace quon::browserhelper {
namespace {

struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

struct Attributes {
  posix_spawnattr_t value;
  Attributes() { posix_spawnattr_init(&value); }
  ~Attributes() { posix_spawnattr_destroy(&value); }
};

}  // namespace

std::string ConverterProgram() {
  if (const char* chosen = std::getenv(kConverterProgramVariable); chosen != nullptr && *chosen) {
    return chosen;
  }
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / kConverterProgram;
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return kConverterProgram;
}

SpawnProcessStarter::SpawnProcessStarter(std::string program) : program_(std::move(program)) {}

bool SpawnProcessStarter::Start(const std::vector<std::string>& arguments, std::string& error) {
  FileActions actions;
  int failed = posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&actions.value, 1, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);

  Attributes attributes;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes.value, &all);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes.value, &none);
  if (failed == 0) {
    failed = posix_spawnattr_setflags(&attributes.value,
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program_);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (failed == 0) {
    failed = posix_spawnp(&pid, program_.c_str(), &actions.value, &attributes.value, argv.data(), environ);
  }
  if (failed != 0) {
    error = program_ + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace quon::browserhelper
