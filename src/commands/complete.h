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
  // first = (--file=FILE, VOL=FOLDER) or after its leading @ (drivemap's
  // @FILE); 0 for the whole word.
  char after = 0;
  // Those that begin as the word being completed does, each a whole word.
  // One that ends in = / \ : or @ is begun, not done: the shell adds no
  // space after it.
  std::vector<std::string> words;
};

// words: the words after "wsctl", the last of them the one being completed
// (empty when a new word is begun). After "try" and its options come
// drivemap's words: the options, a drive specification once, and after
// its X:= the chosen workstation's servers (SRV/), their volumes
// (SRV/VOL1:) and the directories below (SRV/VOL1:APPS/) as DOS names them.
Completion Complete(std::span<const std::string> words);

// wsctl complete -- WORD...: the completion on out: a first line "words",
// "files" or "folders" (with the = or @ after it when only the part after
// that is completed), then one word a line. Always 0. The completion of
// drivemap asks wsctl complete -- try -- WORD....
int CompleteCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace ws::cmd
