// The man page's synopsis against the command table: every command and
// option that wsctl takes is shown there, and nothing it does not take.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A font macro's words, as quoted.
std::vector<std::string> MacroWords(const std::string& rest) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) {
        words.push_back(word);
      }
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) {
    words.push_back(word);
  }
  return words;
}

// Text without its font changes and the escapes that print nothing.
std::string Plain(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\\(aq)"), "'");
  text = std::regex_replace(text, std::regex(R"(\\[|&c])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Each synopsis form (.SY wsctl to .YS) as the reader sees it.
std::vector<std::string> SynopsisForms(const std::string& page) {
  std::vector<std::string> forms;
  std::istringstream in(page);
  std::string line;
  bool inSynopsis = false;
  bool inForm = false;
  bool joined = false;  // the line before ended in \c
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) {
      inSynopsis = line == ".SH SYNOPSIS";
      continue;
    }
    if (!inSynopsis) {
      continue;
    }
    if (line == ".SY wsctl") {
      forms.emplace_back();
      inForm = true;
      joined = false;
      continue;
    }
    if (line == ".YS") {
      inForm = false;
      continue;
    }
    if (!inForm || line.empty() || line[0] != '.') {
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(1, space == std::string::npos ? 0 : space - 1);
    const std::vector<std::string> words =
        MacroWords(space == std::string::npos ? "" : line.substr(space + 1));
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // .B and .I set their words apart; .BI, .RB and the like run them on.
      text += (i > 0 && macro.size() == 1 ? " " : "") + words[i];
    }
    forms.back() += (forms.back().empty() || joined ? "" : " ") + Plain(text);
    joined = line.ends_with("\\c");
  }
  return forms;
}

// The leaf command a form begins with; "" for wsctl's own options.
std::string CommandOf(const std::string& form) {
  std::istringstream in(form);
  std::string first;
  std::string second;
  in >> first >> second;
  const ws::cmd::CommandSpec* one = ws::cmd::FindCommand(first);
  if (one != nullptr && one->handler == nullptr) {
    return first + " " + second;
  }
  // wsctl's own options stand in brackets; any other word names a command.
  return first.starts_with('[') ? "" : first;
}

TEST(CommandTableTest, TheManPageSynopsisShowsEveryCommandAndOptionOfTheTableAndNoOther) {
  std::ifstream file(DRIVEMAP_SOURCE_DIR "/man/wsctl.1");
  ASSERT_TRUE(file) << "no man/wsctl.1";
  std::stringstream page;
  page << file.rdbuf();
  const std::vector<std::string> forms = SynopsisForms(page.str());
  ASSERT_FALSE(forms.empty());

  const std::regex option(R"((^|[\s\[|])(--?[a-z][a-z-]*))");
  std::map<std::string, std::set<std::string>> shown;  // command: its options
  std::map<std::string, std::string> text;             // command: its forms
  for (const std::string& form : forms) {
    const std::string command = CommandOf(form);
    SCOPED_TRACE(form);
    if (!command.empty()) {
      const ws::cmd::CommandSpec* spec = ws::cmd::FindCommand(command);
      ASSERT_NE(spec, nullptr) << "no command " << command;
      EXPECT_FALSE(spec->hidden) << command;
      EXPECT_NE(spec->handler, nullptr) << command;
    }
    std::set<std::string>& options = shown[command];
    for (auto match = std::sregex_iterator(form.begin(), form.end(), option);
         match != std::sregex_iterator(); ++match) {
      options.insert((*match)[2].str());
    }
    text[command] += " " + form + " ";
  }

  std::set<std::string> own{"-h", "--help"};
  for (const ws::cmd::Option& o : ws::cmd::ProgramOptions()) {
    own.insert(std::string(o.name));
  }
  EXPECT_EQ(shown[""], own);
  for (const ws::cmd::CommandSpec& command : ws::cmd::Commands()) {
    const std::string name(command.name);
    if (command.hidden || command.handler == nullptr) {
      EXPECT_EQ(shown.count(name), 0u) << name << " is shown in the synopsis";
      continue;
    }
    SCOPED_TRACE(name);
    ASSERT_EQ(shown.count(name), 1u) << "no synopsis of " << name;
    std::set<std::string> options;
    for (const ws::cmd::Option& o : ws::cmd::OptionsOf(command)) {
      options.insert(std::string(o.name));
    }
    EXPECT_EQ(shown[name], options);
    // Each word of each argument's name (SLOT|SERVER, NAME=VALUE).
    for (const ws::cmd::Positional& positional : command.positionals) {
      const std::string words(positional.name);
      const std::regex word("[A-Z][A-Z0-9-]*");
      for (auto match = std::sregex_iterator(words.begin(), words.end(), word);
           match != std::sregex_iterator(); ++match) {
        EXPECT_TRUE(
            std::regex_search(text[name], std::regex("[^A-Za-z-]" + match->str() + "[^A-Za-z-]")))
            << match->str() << " is not in: " << text[name];
      }
    }
    EXPECT_EQ(command.passesRest, text[name].find("[-- ") != std::string::npos);
  }
}

}  // namespace
