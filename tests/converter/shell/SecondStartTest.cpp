// What a second start hands to the running program: its arguments as the
// running program's command line reads them, with a relative file made
// absolute (the running program's own folder may differ).
#include "converter/shell/SecondStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quon::shell::ArgumentsForRunningProgram;

TEST(SecondStart, ArgumentsAreHandedOverAsTheCommandLineReadsThem) {
  using Args = std::vector<std::string>;
  struct Case {
    Args given;
    Args handed;
  } cases[] = {
      {{}, {}},
      {{"photo.png"}, {"/home/ann/pics/photo.png"}},
      {{"../clip.avi", "-v"}, {"/home/ann/pics/../clip.avi", "-v"}},
      {{"/tmp/page.html", "-c"}, {"/tmp/page.html", "-c"}},
      {{"-c", "-a", "http://x/", "-u", "3"}, {"-c", "-a", "http://x/", "-u", "3"}},
      // Only the first can name a file; empty arguments are skipped as at start.
      {{"-i", "photo.png"}, {"-i", "photo.png"}},
      {{"", "photo.png", "", "other.png"}, {"/home/ann/pics/photo.png", "other.png"}},
      {{"my pictures/a b.png"}, {"/home/ann/pics/my pictures/a b.png"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsForRunningProgram(c.given, "/home/ann/pics"), c.handed) << ::testing::PrintToString(c.given);
  }
}
