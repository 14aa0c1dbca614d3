/*
 * Checks how command-line arguments become a page and at most one opened file, and how
 * FileDispatcher offers a file to the image, video and URL pages in turn: each is asked with
 * testOnly first, and the first to accept gets the page switch and then the real call. The fakes
 * log every step so the order can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/shell/CommandLine.h"
#include "converter/shell/FileDispatch.h"
#include "platform/process/CommandLineTokenizer.h"

using namespace quon::shell;
using namespace quon::sheet;
using quon::process::CCommandLineTokenizer;

namespace {

// Records what the dispatcher asked; accepts by extension.
struct FakeTarget : IFileTarget {
  FakeTarget(std::vector<std::string> a, std::vector<std::string>* l, std::string n)
      : accepted(std::move(a)), log(l), name(std::move(n)) {}
  std::vector<std::string> accepted;
  std::vector<std::string>* log = nullptr;
  std::string name;
  int refusal = kFileRefused;
  // Accepts when the extension is listed exactly as written; refusal can be changed to see which
  // code comes back.
  int TestFile(bool testOnly, const FileParts& file) override {
    bool ok = false;
    for (const auto& e : accepted) ok = ok || e == file.extension;
    if (log) log->push_back(name + (testOnly ? " test " : " act ") + file.path);
    return ok ? 0 : refusal;
  }
};

struct Fixture {
  std::vector<std::string> log;
  // The empty extension lets the image page take files without one.
  FakeTarget image{{".bmp", ".png", ".jpg", ""}, &log, "image"};
  FakeTarget video{{".avi"}, &log, "video"};
  FakeTarget url{{".htm", ".html"}, &log, "url"};
  std::vector<int> pages;
  int boxes = 0;
  FileDispatcher dispatcher{&image, &video, &url, [this](int p) {
                              pages.push_back(p);
                              log.push_back("page " + std::to_string(p));
                            }};
  // Returns the last page chosen, by the dispatcher or the command line, or 0 when none was.
  int Run(std::vector<std::string> args) {
    CCommandLineTokenizer tokenizer(std::move(args));
    ProcessCommandLine(tokenizer, dispatcher, [this] { ++boxes; },
                       [this](int p) { pages.push_back(p); });
    return pages.empty() ? 0 : pages.back();
  }
};

TEST(CommandLine, PlansFromTheArguments) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expectedLog;
    int page;
    int boxes;
  };
  // Only a first argument is opened as a file: a switch after it still picks the page, but a file
  // after a switch is ignored. -C acts as -c while -ci picks nothing, the last switch wins, and a
  // file no page accepts gives one box.
  const std::vector<Case> cases = {
      {{"/home/u/My Pictures/a.bmp"},
       {"image test /home/u/My Pictures/a.bmp", "page 0", "image act /home/u/My Pictures/a.bmp"}, 0, 0},
      {{"-c", "-a", "http://x/y z"}, {}, 2, 0},
      {{"/p/pic.bmp", "-v"}, {"image test /p/pic.bmp", "page 0", "image act /p/pic.bmp"}, 1, 0},
      {{"-v", "/p/pic.bmp"}, {}, 1, 0},
      {{"/p/notes.txt"}, {"image test /p/notes.txt", "video test /p/notes.txt", "url test /p/notes.txt"}, 0, 1},
      {{"-ci"}, {}, 0, 0},
      {{"-C"}, {}, 2, 0},
      {{""}, {}, 0, 0},
      {{"-i", "-c", "-v"}, {}, 1, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Run(c.args), c.page) << c.args.front();
    EXPECT_EQ(f.log, c.expectedLog) << c.args.front();
    EXPECT_EQ(f.boxes, c.boxes) << c.args.front();
  }
}

TEST(CommandLine, RelativePathsBecomeAbsolute) {
  // A relative path is made absolute with no drive; a leading dot makes the whole name the
  // extension, and only the last extension is split off.
  const FileParts p = SplitPath("pic.bmp");
  EXPECT_EQ(p.path.front(), '/');
  EXPECT_EQ(p.name, "pic");
  EXPECT_EQ(p.extension, ".bmp");
  EXPECT_EQ(p.drive, "");
  const FileParts dotted = SplitPath("/a.b/.x");
  EXPECT_EQ(dotted.folder, "/a.b/");
  EXPECT_EQ(dotted.name, "");
  EXPECT_EQ(dotted.extension, ".x");
  EXPECT_EQ(SplitPath("/d/noext").extension, "");
  EXPECT_EQ(SplitPath("/d/a.tar.gz").name, "a.tar");
}

TEST(FileDispatch, TestsFirstThenSwitchesThenActs) {
  Fixture f;
  // The image page refuses .avi and the video page accepts it, so page 1 is switched to before its
  // real call.
  EXPECT_EQ(f.dispatcher.DispatchFile(SplitPath("/v/clip.avi"), false), 0);
  EXPECT_EQ(f.log, (std::vector<std::string>{"image test /v/clip.avi", "video test /v/clip.avi",
                                             "page 1", "video act /v/clip.avi"}));
  f.log.clear();
  EXPECT_EQ(f.dispatcher.DispatchFile(SplitPath("/w/page.html"), true), 0);
  EXPECT_EQ(f.log.back(), "url test /w/page.html");  // testOnly never switches or acts
  f.log.clear();
  EXPECT_EQ(f.dispatcher.DispatchFile(SplitPath("/w/page.htm"), false), 0);
  EXPECT_EQ(f.log.back(), "url act /w/page.htm");
  f.log.clear();
  f.url.refusal = 7;
  // All three refuse, so the URL page's code comes back, and the page list holds only the switches
  // to 1 and 2.
  EXPECT_EQ(f.dispatcher.DispatchFile(SplitPath("/w/notes.txt"), false), 7);
  EXPECT_TRUE(f.pages.size() == 2);  // no switch for the refused file
}

TEST(FileDispatch, MissingPagesRefuse) {
  FakeTarget image{{".png"}, nullptr, "image"};
  std::vector<int> pages;
  // Null pages are skipped, so a file only they could take gets kFileRefused.
  FileDispatcher d(&image, nullptr, nullptr, [&](int p) { pages.push_back(p); });
  EXPECT_EQ(d.DispatchFile(SplitPath("/x/a.avi"), false), kFileRefused);
  EXPECT_EQ(d.DispatchFile(SplitPath("/x/a.png"), false), 0);
  EXPECT_EQ(pages, std::vector<int>{0});
}

}  // namespace
