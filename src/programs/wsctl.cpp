// wsctl: creates and inspects emulated workstations.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "programs/process.h"
#include "ws/store.h"
#include "ws/wsctl.h"

namespace {

int Dispatch(int argc, char** argv) {
  CLI::App app{"Creates and inspects the emulated workstations that drivemap runs on."};
  app.require_subcommand(1);
  std::optional<std::filesystem::path> file;
  bool force = false;
  bool json = false;
  std::string name;

  CLI::App* init = app.add_subcommand("init", "Write the default workstation and its folders");
  init->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");
  init->add_flag("--force", force, "Replace an existing file");

  CLI::App* show = app.add_subcommand("show", "Show a workstation's drives, PATH and connections");
  show->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");
  show->add_flag("--json", json, "Print JSON for scripts");

  CLI::App* which = app.add_subcommand("which", "Tell where DOS would find a program");
  which->add_option("NAME", name, "Program name, with or without extension")->required();
  which->add_option("--file", file, "Workstation file (default: the one drivemap uses)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (init->parsed()) {
    return ws::InitCommand(file, force, std::cout, std::cerr);
  }
  if (show->parsed()) {
    return ws::ShowCommand(file, json, std::cout, std::cerr);
  }
  return ws::WhichCommand(name, file, std::cout, std::cerr);
}

}  // namespace

// Every command's report goes to std::cout; whatever the command, a report
// that could not be written whole is a failure.
int main(int argc, char** argv) {
  programs::StartProcess();
  ws::SetNoticeHandler([](const std::string& notice) {
    std::cout.flush();
    std::cerr << "wsctl: " << notice << "\n";
  });
  int status = Dispatch(argc, argv);
  if (!programs::FinishOutput("wsctl")) {
    return status == 0 ? 1 : status;
  }
  return status;
}
