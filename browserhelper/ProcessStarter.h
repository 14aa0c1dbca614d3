#pragma once
// How the helper starts the converter when none runs.

#include <string>
#include <vector>

namespace quon::browserhelper {

class IProcessStarter {
 public:
  virtual ~IProcessStarter() = default;
  // Starts the converter with these arguments (program name not included).
  // False when it could not be started; `error` then says why.
  virtual bool Start(const std::vector<std::string>& arguments, std::string& error) = 0;
};

}  // namespace quon::browserhelper
