#!/usr/bin/env bash
# Drives wsctl's bash completion as bash would for a table of command lines
# and checks what it offers; given the program too, checks that each
# command's options are the ones its --help lists.
# Usage: completion_test.sh COMPLETION-FILE [WSCTL]
set -uo pipefail

completion=$(realpath "$1")
wsctl=${2:+$(realpath "$2")}
# bash loads completions from their folder through bash-completion, whose
# helpers the completion uses; without it the test is skipped.
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed"
  exit 77
fi
# shellcheck disable=SC1091
. /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
. "$completion"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir drives
touch ws.json notes.txt

# Splits a line into COMP_WORDS as readline does: at blanks, and at every
# character of COMP_WORDBREAKS other than blanks, which is a word of its own.
split_line() {
  local line=$1 word="" c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=""
    elif [[ $c == [=:] ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      COMP_WORDS+=("$c")
      word=""
    else
      word+=$c
    fi
  done
  if [[ -n $word || $line == *" " ]]; then
    COMP_WORDS+=("$word")
  fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# complete LINE: what the completion offers for LINE, in COMPREPLY.
complete_line() {
  local line=$1
  split_line "$line"
  COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  _wsctl wsctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

failures=0
# check LINE WANTED UNWANTED: every word of WANTED offered, none of UNWANTED.
check() {
  local line=$1 wanted=$2 unwanted=${3-} w
  complete_line "$line"
  local got=" ${COMPREPLY[*]} "
  for w in $wanted; do
    [[ $got == *" $w "* ]] || { echo "FAIL: '$line' offers [${got}], not $w"; failures=$((failures + 1)); }
  done
  for w in $unwanted; do
    [[ $got != *" $w "* ]] || { echo "FAIL: '$line' offers $w: [${got}]"; failures=$((failures + 1)); }
  done
}

letters="A B C D E F G H I J K L M N O P Q R S T U V W X Y Z"

# The commands, and the program's own options.
check "wsctl " "init show which check unmap server volume attach detach set env local-drive export dosbox try history undo" "ws.json --help"
check "wsctl sh" "show" "init which"
check "wsctl -" "--version --help -h" "--json"
# Each command's options, each offered once.
check "wsctl init -" "--force --help" "--json --version --file"
check "wsctl show --" "--json --help" "--force"
check "wsctl show --json --" "--help" "--json"
check "wsctl which NAME --" "--file" "--json"
check "wsctl check -" "--help" "--file"
check "wsctl unmap --" "--all --file" "--force"
check "wsctl unmap --file ws.json G --" "--all" "--file"
check "wsctl server add NAME --" "--volume --address --version --isolated --file" "--slot --force"
check "wsctl server add NAME --volume SYS=drives --" "--volume --isolated --file" ""
check "wsctl server remove NAME --" "--force --file" "--volume --isolated"
check "wsctl volume add SRV DATA drives --" "--file" "--force"
check "wsctl volume remove SRV DATA --" "--force --file" ""
check "wsctl attach SRV --" "--slot --file" "--volume"
check "wsctl detach 1 --" "--file" "--force"
check "wsctl set preferred 1 --" "--file" ""
check "wsctl set primary none --" "--file" ""
check "wsctl set default-drive C --" "--file" ""
check "wsctl env set A=B --" "--file" ""
check "wsctl env unset A --" "--file" ""
check "wsctl local-drive D drives --" "--file" ""
check "wsctl export dosbox --" "--strict" "--json --file"
check "wsctl dosbox --" "--strict --" "--file"
check "wsctl dosbox ws.json --strict -" "--" "--strict"
check "wsctl try --" "--file -- --help" "--strict"
check "wsctl try G: -" "" "--file --help"
check "wsctl try -- -" "" "--file --"
check "wsctl undo --" "--file --help" "--force"
check "wsctl history -" "--file --help" "--json"
# drivemap's words after try: a parameter file after @, then a drive's options.
check "wsctl try @" "@ws.json @notes.txt" ""
check "wsctl try --file ws.json @n" "@notes.txt" "@ws.json"
check "wsctl try G: S" "SEARCH1 SEARCH16" "ROOT"
check "wsctl try -- G: r" "ROOT" "NODOT"
# Options of a command that is not complete yet: none but --help.
check "wsctl server -" "--help" "--volume --force"
# Files where a file goes, and nothing after the one file a command takes.
check "wsctl init " "ws.json notes.txt drives" "init"
check "wsctl show w" "ws.json" "notes.txt"
check "wsctl show ws.json " "" "ws.json notes.txt"
check "wsctl check " "ws.json drives" ""
check "wsctl which --file " "ws.json notes.txt" ""
check "wsctl which --file ws.json " "" "ws.json"
check "wsctl which --file=w" "ws.json" "notes.txt"
check "wsctl unmap --file " "ws.json notes.txt" "G"
check "wsctl server remove --file " "ws.json notes.txt" ""
check "wsctl set primary --file " "ws.json" "none"
check "wsctl env set --file " "ws.json" ""
check "wsctl export dosbox " "ws.json" "dosbox"
check "wsctl dosbox ws.json -- " "notes.txt" "--strict"
check "wsctl --version show " "ws.json" ""
# A volume's folder after VOL=, a volume's and a local drive's folder:
# folders only, and only where the folder goes.
check "wsctl server add NAME --volume SYS=" "drives" "ws.json notes.txt"
check "wsctl volume add SRV DATA " "drives" "ws.json notes.txt"
check "wsctl volume add SRV " "" "drives"
check "wsctl volume add --file ws.json SRV DATA " "drives" "ws.json"
check "wsctl local-drive D " "drives" "ws.json notes.txt"
check "wsctl local-drive --file ws.json D " "drives" "ws.json"
# Drive letters, in the case begun.
check "wsctl unmap " "$letters" "ws.json"
check "wsctl unmap G H" "H" "G"
check "wsctl unmap g" "g" "G"
check "wsctl unmap --file ws.json " "$letters" "ws.json"
check "wsctl set default-drive " "$letters" ""
check "wsctl local-drive " "$letters" "drives"
# Words of the two-word commands.
check "wsctl server " "add remove" "ws.json"
check "wsctl volume r" "remove" "add"
check "wsctl set " "preferred primary default-drive" ""
check "wsctl set preferred " "1 8 none" ""
check "wsctl set primary " "1 8 none" ""
check "wsctl set preferred --file ws.json " "1 8 none" "ws.json"
check "wsctl env " "set unset" ""
check "wsctl export " "dosbox" "ws.json"

# Each command's options, as the program lists them under "Options:" in its
# --help, against what the completion offers after the command's positional
# words (after the bar): the same set, so that neither can drift from the
# other. "-" is wsctl itself.
if [[ -n $wsctl ]]; then
  while IFS='|' read -r command words; do
    [[ $command == - ]] && command=""
    # shellcheck disable=SC2086
    listed=$("$wsctl" $command --help | sed -n '/^Options:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' |
      tr ',' '\n' | sort -u | tr '\n' ' ')
    complete_line "wsctl $command ${words:+$words }-"
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | grep -vx -- '--' | sort -u | tr '\n' ' ')
    if [[ $listed != "$offered" ]]; then
      echo "FAIL: wsctl $command --help lists [$listed], the completion offers [$offered]"
      failures=$((failures + 1))
    fi
  done <<'TABLE'
-|
init|
show|
which|NAME
check|
unmap|G
server add|NAME
server remove|NAME
volume add|SRV VOL drives
volume remove|SRV VOL
attach|SRV
detach|1
set preferred|1
set primary|1
set default-drive|C
env set|A=B
env unset|A
local-drive|D drives
export dosbox|
dosbox|
try|
history|
undo|
TABLE

  # The commands and the second words of the two-word ones, likewise.
  for command in "" server volume set env export; do
    # shellcheck disable=SC2086
    listed=$("$wsctl" $command --help | sed -n '/^Subcommands:/,/^$/p' |
      awk 'NR > 1 && NF { print $1 }' | sort -u | tr '\n' ' ')
    complete_line "wsctl ${command:+$command }"
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ')
    if [[ $listed != "$offered" ]]; then
      echo "FAIL: wsctl $command --help lists the commands [$listed], the completion offers [$offered]"
      failures=$((failures + 1))
    fi
  done
fi

if ((failures)); then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion checks passed"
