// wsctl: creates, inspects and edits emulated workstations.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/dosbox.h"
#include "commands/history.h"
#include "commands/try.h"
#include "commands/unmap.h"
#include "commands/wsctl.h"
#include "commands/wsctl_check.h"
#include "commands/wsctl_edit.h"
#include "programs/cout.h"
#include "programs/process.h"
#include "wsfile/history.h"
#include "wsfile/store.h"

namespace {

int Dispatch(int argc, char** argv) {
  CLI::App app{"Creates, inspects and edits the emulated workstations that drivemap runs on."};
  app.require_subcommand(1);
  // Both programs come in one release; drivemap has no option of its own to tell its version.
  app.set_version_flag("--version", "wsctl " DRIVEMAP_VERSION " (drivemap " DRIVEMAP_VERSION ")");
  std::optional<std::filesystem::path> file;
  bool force = false;
  bool json = false;
  bool all = false;
  std::string name;
  std::string second;
  std::string third;
  std::vector<std::string> words;
  std::optional<int> slot;
  ws::ServerSpec spec;

  CLI::App* init = app.add_subcommand("init", "Write the default workstation and its folders");
  init->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");
  init->add_flag("--force", force, "Replace an existing file");

  CLI::App* show =
      app.add_subcommand("show", "Show a workstation's drives, PATH, connections and servers");
  show->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");
  show->add_flag("--json", json, "Print JSON for scripts");

  CLI::App* which = app.add_subcommand("which", "Tell where DOS would find a program");
  which->add_option("NAME", name, "Program name, with or without extension")->required();
  which->add_option("--file", file, "Workstation file (default: the one drivemap uses)");

  CLI::App* check = app.add_subcommand("check", "List what a mapping would trip over");
  check->add_option("FILE", file, "Workstation file (default: the one drivemap uses)");

  CLI::App* unmap = app.add_subcommand("unmap", "Delete drive mappings");
  unmap->add_option("LETTER", words, "Drives to delete, such as F or F:");
  unmap->add_flag("--all", all, "Delete every network drive's mapping");
  unmap->add_option("--file", file, "Workstation file (default: the one drivemap uses)");

  auto fileOption = [&](CLI::App* command) {
    command->add_option("--file", file, "Workstation file (default: the one drivemap uses)");
  };

  CLI::App* server = app.add_subcommand("server", "Add or remove a file server");
  server->require_subcommand(1);
  CLI::App* serverAdd = server->add_subcommand("add", "Add a file server");
  serverAdd->add_option("NAME", spec.name, "Server name")->required();
  // One value per --volume, so that NAME may follow it.
  serverAdd
      ->add_option("--volume", spec.volumes,
                   "A volume and its host folder, VOL=FOLDER; give it once per volume")
      ->required()
      ->allow_extra_args(false);
  serverAdd->add_option("--address", spec.address, "Network address, 20 hexadecimal digits");
  serverAdd->add_option("--version", spec.version, "Server version, MAJOR.MINOR (default 3.11)");
  serverAdd->add_flag("--isolated", spec.isolated,
                      "Only its own bindery knows it, and it knows no other server");
  fileOption(serverAdd);
  CLI::App* serverRemove = server->add_subcommand("remove", "Remove a file server");
  serverRemove->add_option("NAME", name, "Server name")->required();
  serverRemove->add_flag("--force", force, "End its connection too, freeing its drives");
  fileOption(serverRemove);

  CLI::App* volume = app.add_subcommand("volume", "Add or remove a server's volume");
  volume->require_subcommand(1);
  CLI::App* volumeAdd = volume->add_subcommand("add", "Add a volume to a server");
  volumeAdd->add_option("SERVER", name, "Server name")->required();
  volumeAdd->add_option("VOL", second, "Volume name")->required();
  volumeAdd->add_option("FOLDER", third, "Host folder of the volume")->required();
  fileOption(volumeAdd);
  CLI::App* volumeRemove = volume->add_subcommand("remove", "Remove a volume from a server");
  volumeRemove->add_option("SERVER", name, "Server name")->required();
  volumeRemove->add_option("VOL", second, "Volume name")->required();
  volumeRemove->add_flag("--force", force, "Free the directory handles on it too");
  fileOption(volumeRemove);

  CLI::App* attach = app.add_subcommand("attach", "Attach to a server: a new connection");
  attach->add_option("SERVER", name, "Server name")->required();
  attach->add_option("--slot", slot, "Connection slot, 1 to 8 (default: the lowest free)");
  fileOption(attach);

  CLI::App* detach = app.add_subcommand("detach", "End a connection, freeing its drives");
  detach->add_option("SLOT|SERVER", name, "Connection slot or server name")->required();
  fileOption(detach);

  CLI::App* set =
      app.add_subcommand("set", "Set the preferred or primary connection or the default drive");
  set->require_subcommand(1);
  CLI::App* setPreferred = set->add_subcommand("preferred", "Set the preferred connection");
  setPreferred->add_option("N", second, "Connection slot, or none")->required();
  fileOption(setPreferred);
  CLI::App* setPrimary = set->add_subcommand("primary", "Set the primary connection");
  setPrimary->add_option("N", second, "Connection slot, or none")->required();
  fileOption(setPrimary);
  CLI::App* setDrive = set->add_subcommand("default-drive", "Set DOS's default drive");
  setDrive->add_option("X", second, "Drive letter")->required();
  fileOption(setDrive);

  CLI::App* env = app.add_subcommand("env", "Set or unset an environment variable");
  env->require_subcommand(1);
  CLI::App* envSet = env->add_subcommand("set", "Set a variable");
  envSet->add_option("NAME=VALUE", second, "Variable and value")->required();
  fileOption(envSet);
  CLI::App* envUnset = env->add_subcommand("unset", "Remove a variable");
  envUnset->add_option("NAME", second, "Variable name")->required();
  fileOption(envUnset);

  CLI::App* local = app.add_subcommand("local-drive", "Back a local drive with a host folder");
  local->add_option("X", name, "Local drive letter")->required();
  local->add_option("FOLDER", second, "Host folder")->required();
  fileOption(local);

  CLI::App* trial = app.add_subcommand(
      "try", "Show what a drivemap run would print and change, on a copy; saves nothing");
  fileOption(trial);
  trial->footer(
      "ARGS... after the options are drivemap's, as they stand: one command, or @FILE, e.g.\n"
      "  wsctl try G:=SRV/VOL1:APPS SEARCH1\n"
      "A -- before them ends try's options.");

  int count = 1;
  CLI::App* undo = app.add_subcommand("undo", "Put back the state from before the last N changes");
  undo->add_option("N", count, "How many changes to undo (default 1)");
  fileOption(undo);
  CLI::App* history = app.add_subcommand("history", "List the changes that undo can take back");
  fileOption(history);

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
  // try's own options come first; the first word that is none of them, or a
  // "--", begins drivemap's arguments, which are passed on as they stand.
  std::vector<std::string> tryArgs;
  if (argc > 1 && std::string(argv[1]) == "try") {
    int i = 2;
    while (i < argc) {
      const std::string word = argv[i];
      if (word == "--file") {
        i = std::min(i + 2, argc);  // without its value, CLI11 says what is missing
      } else if (word.rfind("--file=", 0) == 0 || word == "--help" || word == "-h") {
        ++i;
      } else {
        break;
      }
    }
    ours = i;
    tryArgs.assign(argv + (i < argc && std::string(argv[i]) == "--" ? i + 1 : i), argv + argc);
  }
  try {
    app.parse(ours, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  if (exportDosbox->parsed()) {
    return ws::ExportDosboxCommand(file, strict, std::cout, std::cerr);
  }
  if (dosbox->parsed()) {
    return ws::DosboxCommand(file, strict, dosboxArgs, std::cerr);
  }
  if (trial->parsed()) {
    return tools::TryCommand(tryArgs, file, out, err);
  }
  if (undo->parsed()) {
    return ws::UndoCommand(count, file, out, err);
  }
  if (history->parsed()) {
    return ws::HistoryCommand(file, out, err);
  }
  if (init->parsed()) {
    return ws::InitCommand(file, force, out, err);
  }
  if (show->parsed()) {
    return ws::ShowCommand(file, json, out, err);
  }
  if (which->parsed()) {
    return ws::WhichCommand(name, file, out, err);
  }
  if (check->parsed()) {
    return ws::CheckCommand(file, out, err);
  }
  if (unmap->parsed()) {
    return tools::UnmapCommand(words, all, file, out, err);
  }
  auto edit = [&](const std::string& command, const ws::Change& change) {
    return ws::EditCommand(command, file, change, out, err);
  };
  if (serverAdd->parsed()) {
    return edit("server add", [&](ws::State& s) { return ws::AddServer(s, spec); });
  }
  if (serverRemove->parsed()) {
    return edit("server remove", [&](ws::State& s) { return ws::RemoveServer(s, name, force); });
  }
  if (volumeAdd->parsed()) {
    return edit("volume add", [&](ws::State& s) { return ws::AddVolume(s, name, second, third); });
  }
  if (volumeRemove->parsed()) {
    return edit("volume remove",
                [&](ws::State& s) { return ws::RemoveVolume(s, name, second, force); });
  }
  if (attach->parsed()) {
    return edit("attach", [&](ws::State& s) { return ws::Attach(s, name, slot); });
  }
  if (detach->parsed()) {
    return edit("detach", [&](ws::State& s) { return ws::Detach(s, name); });
  }
  if (setPreferred->parsed()) {
    return edit("set preferred",
                [&](ws::State& s) { return ws::SetConnection(s, "preferred", second); });
  }
  if (setPrimary->parsed()) {
    return edit("set primary",
                [&](ws::State& s) { return ws::SetConnection(s, "primary", second); });
  }
  if (setDrive->parsed()) {
    return edit("set default-drive", [&](ws::State& s) { return ws::SetDefaultDrive(s, second); });
  }
  if (envSet->parsed()) {
    return edit("env set", [&](ws::State& s) { return ws::SetVariable(s, second); });
  }
  if (envUnset->parsed()) {
    return edit("env unset", [&](ws::State& s) { return ws::UnsetVariable(s, second); });
  }
  return edit("local-drive", [&](ws::State& s) { return ws::SetLocalDrive(s, name, second); });
}

}  // namespace

// Every command's report goes to std::cout; whatever the command, a report
// that could not be written whole is a failure.
int main(int argc, char** argv) {
  programs::StartProcess();
  programs::RouteCout();
  ws::SetNoticeHandler([](const std::string& notice) {
    std::cout.flush();
    std::cerr << "wsctl: " << notice << "\n";
  });
  ws::SetHistoryRun("wsctl", {argv + (argc > 0 ? 1 : 0), argv + argc});
  int status = Dispatch(argc, argv);
  if (!programs::FinishOutput("wsctl", programs::FlushCout())) {
    return status == 0 ? 1 : status;
  }
  return status;
}
