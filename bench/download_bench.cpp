// The download queue against wget on the same pages. A site of real manuals
// from /usr/share/doc (a root page linking to each manual's index) is served
// by lighttpd on 127.0.0.1; the queue fetches it at link depth 3 through the
// built-in server into a web archive, and `wget -r -l 3` fetches the same
// site straight from the origin. The origin's access log gives the pages each
// client asked for; both sets are printed with their sizes and differences.
//
// Run it where port 23876 is free (e.g. inside `unshare -n`). The figures go
// to stderr; the server's own diagnostics go to stdout.
//
//   download_bench [--python-origin] [FOLDER]
//
// --python-origin serves the site with Python's http.server instead, as the
// transfer's end-to-end tests do: its threads answer concurrent requests
// about one a millisecond, so it measures the origin more than the clients.
// With FOLDER, what the queue wrote is kept there for comparing two builds
// with `cmp`: the archive, each document in collection order and the URL
// list, their dates set to 0.
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/LighttpdOrigin.h"
#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentWriter.h"
#include "converter/channels/DownloadQueue.h"
#include "converter/channels/WebArchive.h"
#include "converter/pdb/PDB.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDepth = 3;
// The origin's port is part of every address, and so of the fingerprints.
constexpr int kOriginPort = 18080;
constexpr std::size_t kMinPages = 300;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Manual folders of /usr/share/doc that have an index page: the package's
// own folder, its usual manual folders, and folders named like a page
// ("expat.html/") that hold a manual split into pages. The Node.js API pages
// are left out: each links hundreds of anchors of its own, and as every
// distinct link text is an entry of its own, depth 3 grows into tens of
// thousands of fetches of the same few pages.
std::vector<fs::path> Manuals() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& package : fs::directory_iterator("/usr/share/doc", ec)) {
    if (package.path().filename() == "nodejs") continue;
    std::vector<fs::path> folders;
    for (const char* sub : {"html", "api", "html/html", "reference", ""}) folders.push_back(package.path() / sub);
    for (const auto& sub : fs::directory_iterator(package.path(), ec)) {
      if (sub.is_directory(ec) && sub.path().extension() == ".html") folders.push_back(sub.path());
    }
    for (const auto& folder : folders) {
      if (fs::exists(folder / "index.html", ec)) found.push_back(folder);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The distinct HTML files under the folders (manuals may hold each other).
std::size_t CountPages(const std::vector<fs::path>& folders) {
  std::set<fs::path> pages;
  std::error_code ec;
  for (const auto& folder : folders) {
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() == ".html" && it->is_regular_file(ec)) pages.insert(fs::canonical(it->path(), ec));
    }
  }
  return pages.size();
}

// The path part of a URL on the origin, fragment dropped.
std::string PagePath(const std::string& url, const std::string& prefix) {
  std::string path = url.starts_with(prefix) ? url.substr(prefix.size()) : url;
  return path.substr(0, path.find('#'));
}

// CRC-32 of the archive's records (its header's dates left out) and of the
// list's entries: the same pages must always give the same figures.
std::uint32_t RecordsFingerprint(const quon::PDB& archive) {
  uLong crc = crc32(0, nullptr, 0);
  for (const auto& record : archive.records) crc = crc32(crc, record.data.data(), static_cast<uInt>(record.data.size()));
  return static_cast<std::uint32_t>(crc);
}

// The list's entries as the queue leaves them, a line per entry. Slots are
// left out: a link's slot depends on which earlier entries the writer has
// already released, and no document carries it.
std::string ListEntries(const quon::URLList& list) {
  std::string lines;
  for (const quon::URLEntry* e = list.head; e != nullptr; e = e->next) {
    lines += e->text + " " + std::to_string(e->flags) + " " + std::to_string(e->level) + " " +
             std::to_string(e->size) + "\n";
  }
  return lines;
}

std::uint32_t ListFingerprint(const quon::URLList& list) {
  const std::string lines = ListEntries(list);
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(lines.data()), static_cast<uInt>(lines.size())));
}

std::set<std::string> WgetPages(const fs::path& folder) {
  std::set<std::string> pages;
  for (const auto& f : fs::recursive_directory_iterator(folder)) {
    if (f.is_regular_file()) pages.insert(fs::relative(f.path(), folder).string());
  }
  return pages;
}

void PrintDifference(const char* title, const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> only;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
  std::fprintf(stderr, "  %-34s %zu", title, only.size());
  for (std::size_t i = 0; i < only.size() && i < 5; ++i) std::fprintf(stderr, "%s%s", i ? ", " : "  (", only[i].c_str());
  std::fprintf(stderr, "%s\n", only.empty() ? "" : only.size() > 5 ? ", ...)" : ")");
}

// The outputs of one run, dated 0 so that two runs compare byte for byte:
// the documents (kept before the archive takes their records), then the
// archive and the list.
void Keep(quon::PDB& pdb, const fs::path& file) {
  pdb.creationDate = pdb.modificationDate = 0;
  if (const auto image = quon::PDB_serialize(pdb)) quon::testing::WriteFileBytes(file, *image);
}

void KeepDocuments(const fs::path& folder, quon::DocCollection& collection) {
  fs::create_directories(folder / "documents");
  int n = 0;
  for (auto& node : collection.nodes) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.pdb", n++);
    Keep(*node.pdb, folder / "documents" / name);
  }
}

void KeepArchiveAndList(const fs::path& folder, quon::PDB& archive, const quon::URLList& list) {
  Keep(archive, folder / "manuals.pdb");
  const std::string entries = ListEntries(list);
  quon::testing::WriteFileBytes(folder / "list.txt", {entries.begin(), entries.end()});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quon;
  bool pythonOrigin = false;
  std::optional<fs::path> keepFolder;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--python-origin") pythonOrigin = true;
    else keepFolder = argv[i];
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  testing::TempFolder work;
  testing::ScopedEnv stateHome("XDG_STATE_HOME", work.path().c_str());
  const fs::path site = work / "site";
  fs::create_directories(site);
  std::string root = "<html><head><title>Manuals</title></head><body><h1>Manuals</h1><ul>\n";
  const auto manuals = Manuals();
  int n = 0;
  for (const auto& manual : manuals) {
    const std::string name = "m" + std::to_string(n++);
    fs::create_directory_symlink(manual, site / name);
    root += "<li><a href=\"" + name + "/index.html\">" + manual.string() + "</a></li>\n";
  }
  root += "</ul></body></html>\n";
  testing::WriteFileBytes(site / "index.html", {root.begin(), root.end()});
  std::fprintf(stderr, "site: %d manuals, %zu HTML pages\n", n, 1 + CountPages(manuals));

  std::unique_ptr<testing::ChildProcess> python;
  std::unique_ptr<bench::LighttpdOrigin> lighttpd;
  int port = 0;
  if (pythonOrigin) {
    python = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", QUON_SOURCE_DIR "/tests/converter/channels/tools/doc_origin.py", site.string(),
        std::to_string(kOriginPort)});
    const std::string line = python->readLine();
    if (line.starts_with("PORT ")) port = std::stoi(line.substr(5));
  } else {
    lighttpd = std::make_unique<bench::LighttpdOrigin>(site, work / "origin", kOriginPort);
    if (lighttpd->listening()) port = lighttpd->port();
  }
  if (port == 0) {
    std::printf("the origin did not start\n");
    return 1;
  }
  if (port != kOriginPort) {
    std::fprintf(stderr, "warning: port %d is taken; the fingerprints below will not compare\n", kOriginPort);
  }
  const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string rootUrl = prefix + "index.html";

  // The download queue into a web archive.
  auto list = URLList_New();
  URLEntry* entry = URLList_AddUnique(*list, nullptr, rootUrl);
  entry->flags = kUrlFlagExpand;
  entry->linkdepth = kDepth;
  entry->maxsize = 0;
  entry->constraindomain = 1;
  auto collection = DocCollection_new();
  DownloadQueueOptions options;
  options.list = list.get();
  options.depthMask = 138;
  options.writer = MakeCollectionWriter(*collection);
  options.writerContext = collection.get();
  options.quiet = true;
  const auto queueStart = Clock::now();
  auto queue = DownloadQueue_Create(options);
  if (!queue) {
    std::printf("the server could not start (is port 23876 free?)\n");
    return 1;
  }
  DownloadQueue_AddItem(*queue, entry);
  const auto summary = DownloadQueue_Destroy(std::move(queue), kDownloadFinish);
  const double transferSeconds = Seconds(Clock::now() - queueStart);
  if (keepFolder) KeepDocuments(*keepFolder, *collection);  // not timed
  // The archive as the "Convert URL" page writes it, taking the records.
  const auto archiveStart = Clock::now();
  WebArchiveReport report;
  auto archive = WebArchive_take(*collection, "manuals.pdb", &report);
  const auto image = PDB_serialize(*archive);
  const double queueSeconds = transferSeconds + Seconds(Clock::now() - archiveStart);

  // wget on the same site, following the same kind of links.
  const fs::path wgetFolder = work / "wget";
  const auto wgetStart = Clock::now();
  const std::string command = "wget -r -l " + std::to_string(kDepth) + " --follow-tags=a,area,img -q -nH -P '" +
                              wgetFolder.string() + "' '" + rootUrl + "'";
  const int wgetStatus = std::system(command.c_str());
  const double wgetSeconds = Seconds(Clock::now() - wgetStart);

  // What each client was answered with: from the origin's log, or with
  // Python's origin from what each client wrote.
  std::set<std::string> documentPages;
  std::size_t entriesFetched = 0;
  for (const auto& node : collection->nodes) {
    if (node.pdb->appInfo) {
      if (const auto url = DocumentHeader_getUrl(*node.pdb->appInfo)) documentPages.insert(PagePath(*url, prefix));
      ++entriesFetched;
    }
  }
  std::set<std::string> queuePages, wgetPages;
  std::size_t queueRequests = 0, wgetRequests = 0;
  if (lighttpd) {
    for (const auto& request : lighttpd->StopAndReadLog()) {
      const bool byWget = request.userAgent.starts_with("Wget/");
      ++(byWget ? wgetRequests : queueRequests);
      if (request.status == 200) (byWget ? wgetPages : queuePages).insert(request.path.substr(1));
    }
  } else {
    queuePages = documentPages;
    wgetPages = WgetPages(wgetFolder);
  }

  std::fprintf(stderr, "\norigin: %s\n", lighttpd ? "lighttpd" : "Python http.server");
  std::fprintf(stderr, "%-38s %10s %10s\n", "", "queue", "wget");
  std::fprintf(stderr, "%-38s %10.2f %10.2f\n", "time (s)", queueSeconds, wgetSeconds);
  std::fprintf(stderr, "%-38s %10.2f %10s\n", "  of which the transfer", transferSeconds, "-");
  std::fprintf(stderr, "%-38s %10.2f %10s\n", "  of which archive and its bytes", queueSeconds - transferSeconds, "-");
  if (lighttpd) {
    std::fprintf(stderr, "%-38s %10zu %10zu\n", "requests to the origin", queueRequests, wgetRequests);
    std::fprintf(stderr, "%-38s %10zu %10zu\n", "distinct pages the origin sent", queuePages.size(), wgetPages.size());
    std::fprintf(stderr, "%-38s %10zu %10s\n", "distinct pages in documents", documentPages.size(), "-");
  } else {
    std::fprintf(stderr, "%-38s %10zu %10zu\n", "distinct pages", queuePages.size(), wgetPages.size());
  }
  std::fprintf(stderr, "%-38s %10zu %10s\n", "documents (an entry per link text)", entriesFetched, "-");
  std::fprintf(stderr, "%-38s %10zu %10s\n", "URL list entries", static_cast<std::size_t>(list->count), "-");
  std::fprintf(stderr, "%-38s %10zu %10s\n", "archive records", archive->records.size(), "-");
  std::fprintf(stderr, "%-38s %10zu %10s\n", "archive bytes", image ? image->size() : 0, "-");
  std::fprintf(stderr, "%-38s   %08X %10s\n", "fingerprint of the archive's records", RecordsFingerprint(*archive), "-");
  std::fprintf(stderr, "%-38s   %08X %10s\n", "fingerprint of the URL list", ListFingerprint(*list), "-");
  std::fprintf(stderr, "time ratio queue / wget: %.2f (goal <= 1.00); wget exit status %d; pages fetched %zu, failed %zu\n",
              queueSeconds / wgetSeconds, wgetStatus, summary.fetched, summary.failedPages.size());
  if (queuePages.size() < kMinPages) std::fprintf(stderr, "warning: fewer than %zu pages fetched\n", kMinPages);
  std::fprintf(stderr, "differences of the page sets:\n");
  PrintDifference("fetched by the queue only:", queuePages, wgetPages);
  PrintDifference("fetched by wget only:", wgetPages, queuePages);
  if (keepFolder) KeepArchiveAndList(*keepFolder, *archive, *list);
  curl_global_cleanup();
  return 0;
}
