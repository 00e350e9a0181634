// A fixture for the driver's tests: console output captured, the dispatch
// replaced by a recorder of the mapping request, a scripted machine bound and
// the mapping request reset to its start values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/scripted_machine.h"
#include "system/driver/console.h"
#include "system/driver/driver.h"
#include "system/driver/request.h"

namespace drivemap::testing_driver {

// The mapping request as the dispatch received it.
struct Request {
  boolean root = 0;
  boolean nodot = 0;
  BYTE searchFlag = 0;
  std::int16_t searchOrder = 0;
  BYTE baseDrive = 0;
  std::string letter;
  std::string path;
  std::string server;
  WORD connection = 0;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rootFlag = nodotFlag = searchFlag = 0;
    searchOrder = 0;
    baseDriveNumber = 0;
    driveLetter[0] = '\0';
    std::strcpy(serverName, "STALE");
    dirPath[0] = '\0';
    connectionID = 0;
    dispatched.clear();
    results.clear();
    SetConsoleCapture(&out);
    SetDispatchProcedure(&Record);
  }
  void TearDown() override {
    SetConsoleCapture(nullptr);
    SetDispatchProcedure(nullptr);
  }

  // Records the request; answers with the next scripted result, else 0.
  static std::int16_t Record() {
    dispatched.push_back(Request{rootFlag, nodotFlag, searchFlag, searchOrder, baseDriveNumber,
                                 driveLetter, dirPath, serverName, connectionID});
    if (results.empty()) {
      return 0;
    }
    const std::int16_t result = results.front();
    results.pop_front();
    return result;
  }

  // Runs ProcessArgs on the arguments, element 0 being the program name.
  std::int16_t Process(const std::vector<std::string>& args) {
    std::vector<std::string> storage = {"drivemap"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) {
      argv.push_back(s.data());
    }
    return ProcessArgs(static_cast<std::int16_t>(argv.size()), argv.data());
  }

  // The echo lines of a command.
  static std::string Echo(const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
      text += "Argument #" + std::to_string(i + 1) + ": " + args[i] + "\n\r";
    }
    return text;
  }

  // Calls made with this AH.
  int CallsWithAh(std::uint8_t ah) const {
    int n = 0;
    for (const auto& call : m.calls()) {
      n += call.in.ah() == ah ? 1 : 0;
    }
    return n;
  }

  inline static std::vector<Request> dispatched;
  inline static std::deque<std::int16_t> results;
  std::string out;
  testing_support::ScriptedMachine m;
  testing_support::BoundScope scope{m};
};

inline constexpr char kNotCompleted[] = "Drive mapping could not be completed\n\r";

}  // namespace drivemap::testing_driver
