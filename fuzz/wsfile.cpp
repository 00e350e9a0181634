// The workstation file loader on any text. What it accepts must validate,
// build a PC, and come back unchanged through its own formatting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "pc/workstation.h"
#include "support.h"
#include "wsfile/wsfile.h"
#include "wsfile/wsfile_written.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ws::Result<ws::State> parsed = ws::file::ParseWorkstation(text, fuzz::TreeRoot());
  // The quick way in and the strict reader agree on every text.
  const ws::Result<ws::State> strictly = ws::file::detail::ParseStrictly(text, fuzz::TreeRoot());
  FUZZ_CHECK(parsed.ok() == strictly.ok());
  FUZZ_CHECK(parsed.ok() ? parsed.value() == strictly.value()
                         : parsed.message() == strictly.message());
  // What the servers' laid-out reading takes is the writer's text for them.
  if (const std::size_t key = text.find("\"servers\": "); key != std::string_view::npos) {
    const std::string_view servers = text.substr(key + 11);
    if (ws::State laid; ws::file::detail::ReadLaidOutServers(servers, laid.servers)) {
      std::size_t at = 0;
      const std::string written = ws::file::detail::FormatWithServers(laid, 0, &at, {});
      FUZZ_CHECK(std::string_view(written).substr(at) == servers);
    }
  }
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.message().empty());
    return 0;
  }
  const ws::State& state = parsed.value();
  FUZZ_CHECK(ws::file::ValidateState(state).ok());
  const std::string formatted = ws::file::FormatWorkstation(state);
  const ws::Result<ws::State> again = ws::file::ParseWorkstation(formatted, fuzz::TreeRoot());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value() == state);
  // The writer's text reads back strictly too, and where the quick way in
  // takes it (plain ASCII), as the same state.
  const ws::Result<ws::State> strictAgain =
      ws::file::detail::ParseStrictly(formatted, fuzz::TreeRoot());
  FUZZ_CHECK(strictAgain.ok() && strictAgain.value() == state);
  if (ws::State quick; ws::file::detail::ReadWrittenText(formatted, fuzz::TreeRoot(), quick)) {
    ws::file::ToLoadedForm(quick, fuzz::TreeRoot());
    FUZZ_CHECK(quick == state);
  }
  FUZZ_CHECK(ws::file::FormatWorkstation(again.value()) == formatted);
  // A save checks the state instead of reading its text back: a state that
  // passes the checks in any order of its connections has the same text,
  // and ToLoadedForm makes it what loading that text gives.
  ws::State reordered = state;
  std::reverse(reordered.connections.begin(), reordered.connections.end());
  reordered.baseFolder = "/elsewhere";
  FUZZ_CHECK(ws::file::ValidateState(reordered).ok());
  FUZZ_CHECK(ws::file::FormatWorkstation(reordered) == formatted);
  ws::file::ToLoadedForm(reordered, fuzz::TreeRoot());
  FUZZ_CHECK(reordered == state);
  try {
    const ws::pc::Workstation pc(state);
    FUZZ_CHECK(ws::file::FormatWorkstation(pc.Snapshot()) == formatted);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a loaded state that the PC refuses: %s\n", e.what());
    FUZZ_CHECK(false);
  }
  return 0;
}
