// wsctl: creates and inspects emulated workstations.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ws/dosbox.h"
#include "ws/wsctl.h"

int main(int argc, char** argv) {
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

  bool strict = false;
  CLI::App* exporter = app.add_subcommand("export", "Write a workstation for another program");
  exporter->require_subcommand(1);
  CLI::App* exportDosbox =
      exporter->add_subcommand("dosbox", "Write a DOSBox configuration of the workstation");
  exportDosbox->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");
  exportDosbox->add_flag("--strict", strict, "Fail when DOSBox would not see all of it");

  CLI::App* dosbox = app.add_subcommand(
      "dosbox", "Run DOSBox on the workstation's drives; arguments after -- go to DOSBox");
  dosbox->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");
  dosbox->add_flag("--strict", strict, "Fail when DOSBox would not see all of it");
  dosbox->footer(
      "Arguments after -- go to DOSBox as they stand, e.g.\n"
      "  wsctl dosbox -- -c \"PROG > C:\\OUT.TXT\" -c EXIT\n"
      "DOSBox is $DOSBOX, else dosbox on PATH (Debian package dosbox).");

  // What follows "--" after the dosbox command is DOSBox's own, passed on
  // as it stands.
  int ours = argc;
  std::vector<std::string> dosboxArgs;
  if (argc > 1 && std::string(argv[1]) == "dosbox") {
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == "--") {
        ours = i;
        dosboxArgs.assign(argv + i + 1, argv + argc);
        break;
      }
    }
  }
  try {
    app.parse(ours, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (exportDosbox->parsed()) {
    return ws::ExportDosboxCommand(file, strict, std::cout, std::cerr);
  }
  if (dosbox->parsed()) {
    return ws::DosboxCommand(file, strict, dosboxArgs, std::cerr);
  }
  if (init->parsed()) {
    return ws::InitCommand(file, force, std::cout, std::cerr);
  }
  if (show->parsed()) {
    return ws::ShowCommand(file, json, std::cout, std::cerr);
  }
  return ws::WhichCommand(name, file, std::cout, std::cerr);
}
