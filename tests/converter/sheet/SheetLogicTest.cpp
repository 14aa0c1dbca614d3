/*
 * Checks the sheet's logic without windows: button placement, what a drop of files leads to, the
 * order in which pages are asked before closing, and how CConverterController keeps a balanced
 * busy state and passes calls on to an ISheetServices, here a fake that records them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "converter/sheet/ConverterController.h"
#include "converter/sheet/SheetLogic.h"
#include "converter/sheet/SheetTexts.h"

using namespace quon::sheet;

namespace {

TEST(ButtonLayout, ThreeEqualButtonsTenApart) {
  // At 400 the three 120-wide buttons start at 10, 140 and 270, a step of 130; one more pixel does
  // not widen them.
  auto p = ButtonLayout(400);
  EXPECT_EQ(p[0].x, 10);
  EXPECT_EQ(p[1].x, 140);
  EXPECT_EQ(p[2].x, 270);
  for (auto b : p) EXPECT_EQ(b.width, 120);
  EXPECT_EQ(ButtonLayout(401)[0].width, 120);
}

// Counts each TestFile call and accepts only .png, answering kFileRefused otherwise.
struct AcceptPng : IFileTarget {
  int calls = 0;
  int TestFile(bool, const FileParts& f) override {
    ++calls;
    return f.extension == ".png" ? 0 : kFileRefused;
  }
};

TEST(DroppedFiles, DecisionsAndBoxes) {
  struct Case {
    std::vector<std::string> files;
    bool testOnly, busy, accepted;
    std::string box;
    int dispatches;
  };
  // Only a single file on an idle sheet is offered to a page; two files or a busy sheet are
  // refused without asking, and boxes appear only for real drops, never for test-only ones.
  const std::vector<Case> cases = {
      {{"/a.png"}, false, false, true, "", 1},
      {{"/a.png"}, true, false, true, "", 1},
      {{"/a.txt"}, false, false, false, text::kRefusedText, 1},
      {{"/a.txt"}, true, false, false, "", 1},
      {{"/a.png", "/b.png"}, false, false, false, text::kMultipleDropText, 0},
      {{"/a.png", "/b.png"}, true, false, false, "", 0},
      {{"/a.png"}, false, true, false, "", 0},
  };
  for (const auto& c : cases) {
    AcceptPng image;
    // Asks, then acts on what it takes, as the application's dispatcher does.
    const FileDispatchCall dispatch = [&image](const FileParts& file, bool testOnly) {
      const int refusal = image.TestFile(true, file);
      if (refusal == 0 && !testOnly) image.TestFile(false, file);
      return refusal;
    };
    std::string box, title;
    const bool accepted = HandleDroppedFile(c.files, c.testOnly, c.busy, dispatch,
                                            [&](const std::string& t, const std::string& ti, MessageIcon) {
                                              box = t;
                                              title = ti;
                                            });
    EXPECT_EQ(accepted, c.accepted) << c.files.front();
    EXPECT_EQ(box, c.box) << c.files.front();
    // An accepted real drop calls TestFile twice (ask, then act); any other offered drop calls it
    // once.
    EXPECT_EQ(image.calls, c.dispatches * (c.testOnly || !c.accepted ? 1 : 2)) << c.files.front();
    if (box == text::kMultipleDropText) {
      EXPECT_EQ(title, text::kMultipleDropTitle);
    }
    if (box == text::kRefusedText) {
      EXPECT_EQ(title, text::kRefusedTitle);
    }
  }
}

TEST(CloseChain, AsksPagesInOrderAndNeverWhileBusy) {
  std::vector<std::string> asked;
  auto page = [&](std::string name, int answer) {
    return std::function<int()>([&asked, name, answer] {
      asked.push_back(name);
      return answer;
    });
  };
  // A page answering 0 allows closing; here the third refuses, after the first two were asked in
  // order.
  EXPECT_FALSE(MayClose(false, {page("image", 0), page("video", 0), page("url", 1)}));
  EXPECT_EQ(asked, (std::vector<std::string>{"image", "video", "url"}));
  asked.clear();
  EXPECT_TRUE(MayClose(false, {page("image", 0)}));
  // No pages means nothing objects.
  EXPECT_TRUE(MayClose(false, {}));
  asked.clear();
  // While busy it refuses before asking any page.
  EXPECT_FALSE(MayClose(true, {page("image", 0)}));
  EXPECT_TRUE(asked.empty());
}

// Records each call as text; the UI thread is the one that built it, and PostToUi only queues the
// call so the test decides when it runs.
struct FakeSheet : ISheetServices {
  std::vector<std::string> calls;
  std::thread::id ui = std::this_thread::get_id();
  std::vector<std::function<void()>> posted;
  void EnableButtons(bool o, bool s, bool e) override {
    calls.push_back("enable " + std::to_string(o) + std::to_string(s) + std::to_string(e));
  }
  void SetButtonTexts(const char* o, const char*, const char*) override {
    calls.push_back(std::string("texts ") + (o ? o : "-"));
  }
  void ShowBusy(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
  bool IsUiThread() const override { return std::this_thread::get_id() == ui; }
  void PostToUi(std::function<void()> call) override { posted.push_back(std::move(call)); }
};

TEST(Controller, BusyStateStaysBalanced) {
  FakeSheet sheet;
  CConverterController controller(&sheet, nullptr);
  controller.BeginBusy();
  controller.BeginBusy();
  EXPECT_TRUE(controller.IsBusy());
  controller.EndBusy();
  controller.EndBusy();
  EXPECT_FALSE(controller.IsBusy());
  // Nested begin and end calls reach the sheet once each: busy at the first begin, idle at the
  // last end.
  EXPECT_EQ(sheet.calls, (std::vector<std::string>{"busy", "idle"}));

  // From another thread the call only travels to the window thread.
  std::thread([&] { controller.BeginBusy(); }).join();
  // The count changes only when the queued call is run here, on the thread that built the sheet.
  EXPECT_FALSE(controller.IsBusy());
  ASSERT_EQ(sheet.posted.size(), 1u);
  sheet.posted.front()();
  EXPECT_TRUE(controller.IsBusy());
}

TEST(Controller, NoHotSyncLayerAnswersMinusOne) {
  FakeSheet sheet;
  // Built with nullptr as its second argument, the controller has no install aide, so each HotSync
  // query answers -1 or false, while button calls still reach the sheet; the bools print as 1 and
  // 0, hence "enable 101".
  CConverterController controller(&sheet, nullptr);
  EXPECT_FALSE(controller.HasInstallAide());
  EXPECT_EQ(controller.GetUserCount(), -1);
  EXPECT_FALSE(controller.GetUser(0));
  EXPECT_EQ(controller.InstallFile("Ann", "/tmp/x.pdb"), -1);
  controller.SetSheetButtonTexts("Open", nullptr, nullptr);
  controller.EnableSheetButtons(true, false, true);
  EXPECT_EQ(sheet.calls, (std::vector<std::string>{"texts Open", "enable 101"}));
}

}  // namespace
