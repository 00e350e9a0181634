// wsctl: creates and inspects emulated workstations.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "ws/wsctl.h"

int main(int argc, char** argv) {
  CLI::App app{"Creates and inspects the emulated workstations that drivemap runs on."};
  app.require_subcommand(1);
  // Both programs come in one release; drivemap has no option of its own to tell its version.
  app.set_version_flag("--version", "wsctl " DRIVEMAP_VERSION " (drivemap " DRIVEMAP_VERSION ")");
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
