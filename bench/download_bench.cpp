// The download queue against wget on the same pages. A site of real manuals
// (the pinned set of bench/workloads/ManualFolders.h; a root page links to
// each manual's index) is served by lighttpd on 127.0.0.1; the queue fetches
// it at link depth 3 through the built-in server into a web archive, `wget
// -r -l 3` fetches the same site straight from the origin, and `wget2
// --max-threads=10` fetches the queue's page list (its entries' pages) from
// it. The origin's access log gives the pages each client asked for; both
// sets are printed with their sizes and differences.
//
// The built-in server listens on a port the system chooses, so the benchmark
// runs beside a converter that holds 23876. The origin wants port 18080 (it
// is part of every address, and so of the fingerprints): run it where that
// is free, e.g. inside `unshare -n`. The figures go to stderr; the server's
// own diagnostics go to stdout.
//
//   download_bench [--python-origin] [--delay MS] [--rounds N] [FOLDER]
//
// --python-origin serves the site with Python's http.server instead, as the
// transfer's end-to-end tests do: its threads answer concurrent requests
// about one a millisecond, so it measures the origin more than the clients.
// --delay puts a forwarder between every client and the origin that holds
// each direction back by MS milliseconds (20 with no number), as a network
// would. --rounds runs N "Save to Card" transfers in one process instead,
// printing the resident memory after each (no wget). With FOLDER, what the
// queue wrote is kept there for comparing two builds with `cmp`: the
// archive, each document in collection order and the URL list, their dates
// set to 0.
#include <malloc.h>

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/DelayForwarder.h"
#include "bench/LighttpdOrigin.h"
#include "bench/workloads/ManualFolders.h"
#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentWriter.h"
#include "converter/channels/DownloadQueue.h"
#include "converter/channels/WebArchive.h"
#include "converter/convert/ImageEngine.h"
#include "converter/pdb/PDB.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDepth = 3;
// The origin's port is part of every address, and so of the fingerprints.
constexpr int kOriginPort = 18080;
constexpr std::size_t kMinPages = 250;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<fs::path> Manuals() {
  std::vector<fs::path> folders;
  for (const auto& m : quon::workload::kManualFolders) folders.push_back(quon::workload::ManualPath(m));
  return folders;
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

void KeepDocuments(const fs::path& folder, const quon::DocCollection& collection) {
  fs::create_directories(folder / "documents");
  int n = 0;
  for (const auto& node : collection.nodes) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.pdb", n++);
    quon::PDB document = quon::DocNode_document(node);
    Keep(document, folder / "documents" / name);
  }
}

void KeepArchiveAndList(const fs::path& folder, quon::PDB& archive, const quon::URLList& list) {
  Keep(archive, folder / "manuals.pdb");
  const std::string entries = ListEntries(list);
  quon::testing::WriteFileBytes(folder / "list.txt", {entries.begin(), entries.end()});
}

// One "Save to Card": the queue into a collection, then the archive as the
// "Convert URL" page writes it, taking the documents' records.
struct SaveToCard {
  std::unique_ptr<quon::URLList> list;
  std::unique_ptr<quon::DocCollection> collection;
  quon::DownloadSummary summary;
  std::unique_ptr<quon::PDB> archive;
  std::size_t archiveBytes = 0;
  quon::WebArchiveReport report;
  std::size_t documents = 0;  // written by the queue, one per entry fetched
  std::set<std::string> documentPages;
  double transferSeconds = 0;
  double seconds = 0;
};

// Null when the server could not start. `keepFolder` keeps the documents
// before the archive takes their records (not timed).
std::unique_ptr<SaveToCard> RunSaveToCard(const std::string& rootUrl, const std::string& prefix,
                                          const std::optional<fs::path>& keepFolder) {
  using namespace quon;
  auto run = std::make_unique<SaveToCard>();
  run->list = URLList_New();
  URLEntry* entry = URLList_AddUnique(*run->list, nullptr, rootUrl);
  entry->flags = kUrlFlagExpand;
  entry->linkdepth = kDepth;
  entry->maxsize = 0;
  entry->constraindomain = 1;
  run->collection = DocCollection_new();
  DownloadQueueOptions options;
  options.list = run->list.get();
  options.depthMask = 138;
  options.writer = MakeCollectionWriter(*run->collection);
  options.prepare = MakeCollectionPrepare();
  options.writerContext = run->collection.get();
  options.quiet = true;
  const auto start = Clock::now();
  auto queue = DownloadQueue_Create(options);
  if (!queue) return nullptr;
  DownloadQueue_AddItem(*queue, entry);
  run->summary = DownloadQueue_Destroy(std::move(queue), kDownloadFinish);
  run->transferSeconds = Seconds(Clock::now() - start);
  if (keepFolder) KeepDocuments(*keepFolder, *run->collection);
  const auto archiveStart = Clock::now();
  run->archive = WebArchive_build(*run->collection, "manuals.pdb", &run->report);
  const auto image = PDB_serialize(*run->archive);
  run->seconds = run->transferSeconds + Seconds(Clock::now() - archiveStart);
  run->archiveBytes = image ? image->size() : 0;
  for (const auto& node : run->collection->nodes) {
    if (!node.pdb->appInfo) continue;
    if (const auto url = DocumentHeader_getUrl(*node.pdb->appInfo)) run->documentPages.insert(PagePath(*url, prefix));
    ++run->documents;
  }
  return run;
}

// The pages of the queue's entries, each once, for a client that fetches a
// list.
std::vector<std::string> EntryPages(const quon::URLList& list) {
  std::set<std::string> seen;
  std::vector<std::string> pages;
  for (const quon::URLEntry* e = list.head; e != nullptr; e = e->next) {
    const std::string page = e->text.substr(0, e->text.find('#'));
    if (seen.insert(page).second) pages.push_back(page);
  }
  return pages;
}

struct Memory {
  double residentMB = 0;
  double heapMB = 0;  // in use, as malloc counts it
  int threads = 0;
};

Memory ProcessMemory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) m.residentMB = std::stod(line.substr(6)) / 1024.0;
    if (line.starts_with("Threads:")) m.threads = std::stoi(line.substr(8));
  }
  const auto info = mallinfo2();
  m.heapMB = static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
  return m;
}

// N transfers in one process: memory must stay flat over a long session.
int RunRounds(int rounds, const std::string& rootUrl, const std::string& prefix) {
  double first = 0;
  double last = 0;
  for (int round = 1; round <= rounds; ++round) {
    auto run = RunSaveToCard(rootUrl, prefix, std::nullopt);
    if (!run) {
      std::printf("the server could not start\n");
      return 1;
    }
    run.reset();
    const Memory m = ProcessMemory();
    if (round == 1) first = m.residentMB;
    last = m.residentMB;
    std::fprintf(stderr, "round %3d: resident %7.1f MB, heap in use %6.1f MB, threads %d\n", round, m.residentMB,
                 m.heapMB, m.threads);
  }
  std::fprintf(stderr, "resident memory: last round %.2fx the first (goal <= 1.50)\n", last / first);
  return 0;
}

// A client's wall time for a shell command.
double TimeCommand(const std::string& command, int* status) {
  const auto start = Clock::now();
  *status = std::system(command.c_str());
  return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quon;
  bool pythonOrigin = false;
  int delayMs = 0;
  int rounds = 0;
  std::optional<fs::path> keepFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool number = i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]));
    if (arg == "--python-origin") pythonOrigin = true;
    else if (arg == "--delay") delayMs = number ? std::atoi(argv[++i]) : 20;
    else if (arg == "--rounds") rounds = number ? std::atoi(argv[++i]) : 60;
    else keepFolder = arg;
  }
  if (!workload::ManualsInstalled()) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QHTTPClient_SetBuiltInServerPort(0);
  // The program starts the image library when it starts, so a transfer
  // never pays for it.
  ImageEngine_initialize(argv[0]);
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
  std::fprintf(stderr, "site: %d manuals, %zu HTML pages\n", n, 1 + workload::ManualPages().size());

  // With a delay the clients reach the origin through the forwarder, which
  // takes the origin's usual port: the addresses stay the same.
  const int originPort = delayMs > 0 ? testing::FreePort() : kOriginPort;
  std::unique_ptr<testing::ChildProcess> python;
  std::unique_ptr<bench::LighttpdOrigin> lighttpd;
  int port = 0;
  if (pythonOrigin) {
    python = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", QUON_SOURCE_DIR "/tests/converter/channels/tools/doc_origin.py", site.string(),
        std::to_string(originPort)});
    const std::string line = python->readLine();
    if (line.starts_with("PORT ")) port = std::stoi(line.substr(5));
  } else {
    lighttpd = std::make_unique<bench::LighttpdOrigin>(site, work / "origin", originPort);
    if (lighttpd->listening()) port = lighttpd->port();
  }
  if (port == 0) {
    std::printf("the origin did not start\n");
    return 1;
  }
  std::unique_ptr<bench::DelayForwarder> forwarder;
  if (delayMs > 0) {
    const int publicPort = testing::Accepts(kOriginPort) ? testing::FreePort() : kOriginPort;
    forwarder = std::make_unique<bench::DelayForwarder>(publicPort, port, std::chrono::milliseconds(delayMs));
    if (!forwarder->listening()) {
      std::printf("the forwarder did not start\n");
      return 1;
    }
    port = publicPort;
  }
  if (port != kOriginPort) {
    std::fprintf(stderr, "warning: port %d is taken; the fingerprints below will not compare\n", kOriginPort);
  }
  const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string rootUrl = prefix + "index.html";
  if (rounds > 0) return RunRounds(rounds, rootUrl, prefix);

  auto run = RunSaveToCard(rootUrl, prefix, keepFolder);
  if (!run) {
    std::printf("the server could not start\n");
    return 1;
  }

  // wget on the same site, following the same kind of links; wget2 on the
  // queue's page list, ten at a time as the queue.
  const fs::path wgetFolder = work / "wget";
  int wgetStatus = 0;
  const double wgetSeconds =
      TimeCommand("wget -r -l " + std::to_string(kDepth) + " --follow-tags=a,area,img -q -nH -P '" +
                      wgetFolder.string() + "' '" + rootUrl + "'",
                  &wgetStatus);
  const fs::path pageList = work / "pages.txt";
  {
    std::ofstream out(pageList);
    for (const auto& page : EntryPages(*run->list)) out << page << "\n";
  }
  int wget2Status = 0;
  const double wget2Seconds = TimeCommand("wget2 --max-threads=10 -q -x -nH -P '" + (work / "wget2").string() +
                                              "' -i '" + pageList.string() + "'",
                                          &wget2Status);

  // What each client was answered with: from the origin's log, or with
  // Python's origin from what each client wrote.
  std::set<std::string> queuePages, wgetPages, wget2Pages;
  std::size_t queueRequests = 0, wgetRequests = 0, wget2Requests = 0;
  if (lighttpd) {
    for (const auto& request : lighttpd->StopAndReadLog()) {
      const bool byWget2 = request.userAgent.starts_with("wget2/") || request.userAgent.starts_with("Wget2/");
      const bool byWget = request.userAgent.starts_with("Wget/");
      ++(byWget2 ? wget2Requests : byWget ? wgetRequests : queueRequests);
      if (request.status == 200) (byWget2 ? wget2Pages : byWget ? wgetPages : queuePages).insert(request.path.substr(1));
    }
  } else {
    queuePages = run->documentPages;
    wgetPages = WgetPages(wgetFolder);
    wget2Pages = WgetPages(work / "wget2");
  }
  std::uintmax_t pageBytes = 0;
  for (const auto& page : queuePages) {
    std::error_code ec;
    const auto size = fs::file_size(site / page, ec);
    if (!ec) pageBytes += size;
  }

  std::fprintf(stderr, "\norigin: %s", lighttpd ? "lighttpd" : "Python http.server");
  if (delayMs > 0) std::fprintf(stderr, ", %d ms delay each way", delayMs);
  std::fprintf(stderr, "\n%-38s %10s %10s %10s\n", "", "queue", "wget -r", "wget2");
  std::fprintf(stderr, "%-38s %10.2f %10.2f %10.2f\n", "time (s)", run->seconds, wgetSeconds, wget2Seconds);
  std::fprintf(stderr, "%-38s %10.2f\n", "  of which the transfer", run->transferSeconds);
  std::fprintf(stderr, "%-38s %10.2f\n", "  of which archive and its bytes", run->seconds - run->transferSeconds);
  if (lighttpd) {
    std::fprintf(stderr, "%-38s %10zu %10zu %10zu\n", "requests to the origin", queueRequests, wgetRequests,
                 wget2Requests);
    std::fprintf(stderr, "%-38s %10zu %10zu %10zu\n", "distinct pages the origin sent", queuePages.size(),
                 wgetPages.size(), wget2Pages.size());
  } else {
    std::fprintf(stderr, "%-38s %10zu %10zu %10zu\n", "distinct pages", queuePages.size(), wgetPages.size(),
                 wget2Pages.size());
  }
  std::fprintf(stderr, "%-38s %10ju\n", "  their bytes", pageBytes);
  std::fprintf(stderr, "%-38s %10zu\n", "URL list entries", static_cast<std::size_t>(run->list->count));
  std::fprintf(stderr, "%-38s %10zu\n", "documents (an entry per link text)", run->documents);
  std::fprintf(stderr, "%-38s %10zu\n", "distinct pages in documents", run->documentPages.size());
  std::fprintf(stderr, "%-38s %10zu\n", "archive documents", run->report.includedDocuments);
  std::fprintf(stderr, "%-38s %10zu\n", "archive records", run->archive->records.size());
  std::fprintf(stderr, "%-38s %10zu\n", "archive bytes", run->archiveBytes);
  std::fprintf(stderr, "%-38s   %08X\n", "fingerprint of the archive's records", RecordsFingerprint(*run->archive));
  std::fprintf(stderr, "%-38s   %08X\n", "fingerprint of the URL list", ListFingerprint(*run->list));
  std::fprintf(stderr, "time ratio queue / wget -r: %.2f (goal <= 1.00 on loopback)\n", run->seconds / wgetSeconds);
  std::fprintf(stderr, "time ratio queue / wget2:   %.2f (goal <= 1.00 with delay)\n", run->seconds / wget2Seconds);
  std::fprintf(stderr, "wget exit status %d, wget2 %d; pages fetched %zu, failed %zu\n", wgetStatus, wget2Status,
               run->summary.fetched, run->summary.failedPages.size());
  if (queuePages.size() < kMinPages) std::fprintf(stderr, "warning: fewer than %zu pages fetched\n", kMinPages);
  std::fprintf(stderr, "differences of the page sets:\n");
  PrintDifference("fetched by the queue only:", queuePages, wgetPages);
  PrintDifference("fetched by wget -r only:", wgetPages, queuePages);
  PrintDifference("fetched by the queue, not wget2:", queuePages, wget2Pages);
  if (keepFolder) KeepArchiveAndList(*keepFolder, *run->archive, *run->list);
  curl_global_cleanup();
  return 0;
}
