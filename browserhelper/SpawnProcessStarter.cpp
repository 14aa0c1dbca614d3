/*
 * ConverterProgram chooses the converter's path once. SpawnProcessStarter keeps that path, and
 * Start spawns it detached with the given arguments.
 */
#include "browserhelper/SpawnProcessStarter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "browserhelper/HostNames.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProgramLocation.h"

namespace quon::browserhelper {

std::string ConverterProgram() {
  std::string program = kConverterProgram;
  // An empty variable counts as unset.
  if (const char* chosen = std::getenv(kConverterProgramVariable); chosen != nullptr && *chosen) program = chosen;
  // Any name containing '/', relative such as "./conv" or absolute, is used as given, with no
  // lookup.
  if (program.find('/') != std::string::npos) return program;
  const std::filesystem::path found = process::FindHelperProgram(program);
  // When the lookup finds nothing, the bare name is kept, and Start then refuses it with ENOENT.
  return found.empty() ? program : found.string();
}

SpawnProcessStarter::SpawnProcessStarter(std::string program) : program_(std::move(program)) {}

bool SpawnProcessStarter::Start(const std::vector<std::string>& arguments, std::string& error) {
  // A bare name was found neither beside us nor on PATH; the current
  // folder is never searched.
  if (program_.find('/') == std::string::npos) {
    error = program_ + ": " + std::strerror(ENOENT);
    return false;
  }
  process::SpawnOptions options;
  options.detached = true;
  if (!process::ChildProcess::Spawn(program_, arguments, options)) {
    // The message uses errno as the failed Spawn left it.
    error = program_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quon::browserhelper
