// The docs and the man page against the history's length: every place that
// states how many changes the history keeps says what kHistoryLength and
// kHistoryPruneBatch say.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "wsfile/history.h"

namespace ws::file {
namespace {

// A file's text as one line: its runs of white space as one space.
std::string Flowing(const std::string& name) {
  std::ifstream in(std::string(DRIVEMAP_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::regex_replace(text.str(), std::regex(R"(\s+)"), " ");
}

TEST(HistoryLengthTest, TheDocsAndTheManPageStateTheLengthTheHistoryKeeps) {
  struct Case {
    const char* file;
    std::string phrase;  // N stands for the length, T for the most files kept
  };
  const Case cases[] = {
      {"docs/guide.md", "keeps the state it replaced, the last N of them."},
      {"docs/guide.md", "its history (N changes;"},
      {"docs/workstation-file.md", "entries past the last N are removed"},
      {"docs/workstation-file.md", "At most N count, the newest;"},
      {"docs/workstation-file.md", "the old ones are removed as they pass the last N,"},
      {"docs/reliability.md", "the history fills past its N entries"},
      {"docs/reliability.md", "the oldest past N no longer counted"},
      {"docs/reliability.md", "at most T (N that count"},
      {"docs/performance.md", "Entries past the last N are now removed"},
      {"man/wsctl.1", "history, the last N of them:"},
      {"man/wsctl.1", "the last N changes are kept."},
  };
  for (const Case& c : cases) {
    std::string phrase =
        std::regex_replace(c.phrase, std::regex(R"(\bN\b)"), std::to_string(kHistoryLength));
    phrase = std::regex_replace(phrase, std::regex(R"(\bT\b)"),
                                std::to_string(kHistoryLength + kHistoryPruneBatch));
    EXPECT_NE(Flowing(c.file).find(phrase), std::string::npos)
        << c.file << " does not say \"" << phrase << "\"";
  }
}

}  // namespace
}  // namespace ws::file
