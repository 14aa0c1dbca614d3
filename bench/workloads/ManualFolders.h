#pragma once
// The HTML manuals the benchmarks read: a pinned set of folders under
// /usr/share/doc, each from a package that scripts/install-deps.sh installs,
// so that every machine measures the same pages whatever else is installed.
// Change both together.

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quon::workload {

struct ManualFolder {
  const char* folder;   // under /usr/share/doc, holding index.html
  const char* package;  // the Debian package that provides it
};

inline constexpr ManualFolder kManualFolders[] = {
    {"libexpat1-dev/expat.html", "libexpat1-dev"},
    {"libffi8/html", "libffi-dev"},
    {"libjs-underscore", "libjs-underscore"},
    {"liblqr-1-0-dev/html", "liblqr-1-0-dev"},
    {"libtasn1-doc/reference", "libtasn1-doc"},
    {"libxslt1-dev/html", "libxslt1-dev"},
    {"python3", "python3-dev"},
    {"shared-mime-info/shared-mime-info-spec.html", "shared-mime-info"},
    {"socat", "socat"},
    {"valgrind/html", "valgrind"},
};

inline std::filesystem::path ManualPath(const ManualFolder& m) {
  return std::filesystem::path("/usr/share/doc") / m.folder;
}

// The packages of the folders that have no index page here.
inline std::vector<std::string> MissingManualPackages() {
  std::vector<std::string> missing;
  std::error_code ec;
  for (const auto& m : kManualFolders) {
    if (!std::filesystem::exists(ManualPath(m) / "index.html", ec)) missing.emplace_back(m.package);
  }
  return missing;
}

// Says which packages to install when a folder is missing; false then.
inline bool ManualsInstalled() {
  const auto missing = MissingManualPackages();
  if (missing.empty()) return true;
  std::string names;
  for (const auto& p : missing) names += " " + p;
  std::printf("manuals missing; run scripts/install-deps.sh --tests (packages:%s)\n", names.c_str());
  return false;
}

// The distinct HTML pages of the folders (a manual may reach another's pages
// through a link), in the order of their real paths.
inline std::vector<std::filesystem::path> ManualPages() {
  std::set<std::filesystem::path> pages;
  std::error_code ec;
  for (const auto& m : kManualFolders) {
    for (auto it = std::filesystem::recursive_directory_iterator(ManualPath(m), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code unreadable;
      if (it->path().extension() != ".html" || !it->is_regular_file(unreadable)) continue;
      auto page = std::filesystem::canonical(it->path(), unreadable);
      if (!unreadable) pages.insert(std::move(page));
    }
  }
  return {pages.begin(), pages.end()};
}

}  // namespace quon::workload
