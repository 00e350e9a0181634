// What completes a wsctl command line, for the shell's completion: the
// commands, options and arguments of the command table, and the names that
// the chosen workstation holds (its servers, drives, connections and
// variables). The workstation is only read: nothing is created, locked or
// waited for.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace ws::cmd {

struct Completion {
  enum class Kind {
    kWords,    // the words below
    kFiles,    // file names, which the shell finds
    kFolders,  // folder names, which the shell finds
  };
  Kind kind = Kind::kWords;
  // Files and folders: what is completed is the part of the word after its
  // first = (--file=FILE, VOL=FOLDER).
  bool afterEquals = false;
  std::vector<std::string> words;  // those that begin as the word being completed does
};

// words: the words after "wsctl", the last of them the one being completed
// (empty when a new word is begun).
Completion Complete(std::span<const std::string> words);

// wsctl complete -- WORD...: the completion on out: a first line "words",
// "files" or "folders" (with "=" after it when the part after the word's
// first = is completed), then one word a line. Always 0.
int CompleteCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace ws::cmd
