#!/usr/bin/env bash
# Drives the bash completions of wsctl and drivemap as bash would for a
# table of command lines, on a real workstation file, and checks what they
# offer; then checks that each of wsctl's commands' options are the ones its
# --help lists.
# Usage: completion_test.sh WSCTL-COMPLETION DRIVEMAP-COMPLETION WSCTL
set -uo pipefail

completion=$(realpath "$1")
drivemap_completion=$(realpath "$2")
wsctl=$(realpath "$3")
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
# shellcheck disable=SC1090
. "$drivemap_completion"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
# The completion asks the wsctl on PATH; the default workstation is the
# one made here, and nothing else is reached.
PATH=$(dirname "$wsctl"):$PATH
export HOME=$scratch DRIVEMAP_WORKSTATION=$scratch/ws.json
unset XDG_STATE_HOME
mkdir drives
touch notes.txt
# The default workstation (F: mapped, SRV and SRV2 attached) with a server
# that no connection reaches; other.json without any mapping.
"$wsctl" init ws.json >/dev/null &&
  "$wsctl" server add HOST --volume DATA=drives >/dev/null &&
  "$wsctl" init other.json >/dev/null &&
  "$wsctl" unmap --all --file other.json >/dev/null || {
  echo "cannot make the workstations"
  exit 1
}
rm -rf servers  # keep the folder listings short
# HOST's volume DATA: directories to complete after G:=HOST/DATA:, two in
# one name's two cases, a file among them; a program and a file that is
# none in C:\DOS, beside the default's.
mkdir -p drives/APPS/UTIL drives/apps drives/Home
touch drives/NOTES.TXT drives/c/DOS/LEDGER.EXE drives/c/DOS/README.TXT
fingerprint() { cat ws.json ws.json.lock other.json | cksum; ls -A; }
before=$(fingerprint)

# Splits a line into COMP_WORDS as bash does: at blanks, and around every
# run of the characters of COMP_WORDBREAKS other than blanks (= and :
# here), which is a word of its own.
split_line() {
  local line=$1 word="" c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=""
    elif [[ $c == [=:] ]]; then
      [[ -n $word && $word != *[=:] ]] && { COMP_WORDS+=("$word"); word=""; }
      word+=$c
    else
      [[ $word == *[=:] ]] && { COMP_WORDS+=("$word"); word=""; }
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
  "_${COMP_WORDS[0]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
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
check "wsctl " "init show which check unmap server volume attach detach set env local-drive export dosbox try history undo help" "ws.json --help complete"
check "wsctl sh" "show" "init which"
check "wsctl c" "check" "complete"
check "wsctl -" "--version --help -h" "--json"
# Each command's options, each offered once.
check "wsctl init -" "--force --file --help" "--json --version"
check "wsctl show --" "--json --help" "--force"
check "wsctl show --json --" "--help" "--json"
check "wsctl which NAME --" "--file" "--json"
check "wsctl check -" "--file --help" "--json"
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
check "wsctl export dosbox --" "--strict --file" "--json"
check "wsctl dosbox --" "--strict -- --file" "--json"
check "wsctl show ws.json -" "--json" "--file"
check "wsctl dosbox ws.json --strict -" "--" "--strict"
check "wsctl undo --" "--file --help" "--force"
check "wsctl history -" "--file --help" "--json"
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
# Drive letters of the chosen workstation, in the case begun: the mapped
# ones to unmap (each once), those in use for the default drive, the local
# ones to back with a folder; every letter when the file cannot be read.
check "wsctl unmap " "F" "A C G ws.json"
check "wsctl unmap f" "f" "F"
check "wsctl unmap F " "" "F"
check "wsctl unmap --file ws.json " "F" "ws.json"
check "wsctl unmap --file other.json " "" "F"
check "wsctl unmap --file=other.json " "" "F"
check "wsctl unmap --file missing.json " "$letters" ""
check "wsctl set default-drive " "A B C F" "D G"
check "wsctl set default-drive --file other.json " "A B C" "F"
check "wsctl local-drive " "A B C" "D F drives"
check "wsctl local-drive c" "c" "C"
# Servers, volumes, connections and variables of the chosen workstation.
check "wsctl attach " "HOST" "SRV SRV2"
check "wsctl server remove " "SRV SRV2 HOST" ""
check "wsctl server remove s" "SRV SRV2" "HOST"
check "wsctl volume add " "SRV SRV2 HOST" ""
check "wsctl volume add SRV " "" "SRV SYS"
check "wsctl volume remove " "SRV SRV2 HOST" ""
check "wsctl volume remove SRV " "SYS VOL1" "DATA SRV"
check "wsctl volume remove host " "DATA" "SYS"
check "wsctl volume remove HOST DATA " "" "DATA"
check "wsctl detach " "1 2 SRV SRV2" "3 HOST"
check "wsctl detach 1 " "" "1 2 SRV"
check "wsctl env unset " "COMSPEC PATH PROMPT" ""
check "wsctl env unset P" "PATH PROMPT" "COMSPEC"
check "wsctl env unset --file missing.json " "" "PATH"
check "wsctl attach --file missing.json " "" "HOST"
DRIVEMAP_WORKSTATION=$scratch/nowhere/ws.json check "wsctl detach " "" "1 SRV"
# The help of a command.
check "wsctl help " "init show server dosbox help" "complete add"
check "wsctl help server " "add remove" "init"
check "wsctl help set d" "default-drive" "primary"
# Words of the two-word commands.
check "wsctl server " "add remove" "ws.json"
check "wsctl volume r" "remove" "add"
check "wsctl set " "preferred primary default-drive" ""
check "wsctl set preferred " "1 8 none" ""
check "wsctl set primary " "1 8 none" ""
check "wsctl set preferred --file ws.json " "1 8 none" "ws.json"
check "wsctl env " "set unset" ""
check "wsctl export " "dosbox" "ws.json"

# drivemap: the options, each once, a drive specification once, @ with a
# file name first and alone; in the case begun.
check "drivemap " "ROOT NODOT INS SEARCH1 SEARCH16 A:= Z:= @" "SEARCH0 SEARCH17 ws.json"
check "drivemap S" "SEARCH1 SEARCH9 SEARCH16" "ROOT"
check "drivemap se" "search1 search16" "SEARCH1"
check "drivemap g" "g:=" "G:= ROOT"
check "drivemap G" "G:=" "g:="
check "drivemap G:=SRV/VOL1:APPS " "ROOT NODOT INS SEARCH2" "G:= A:= @"
check "drivemap ROOT search2 " "NODOT INS A:=" "ROOT SEARCH3 @"
check "drivemap G:=SRV/VOL1:APPS ROOT NODOT INS SEARCH2 " "" "ROOT NODOT INS SEARCH1 A:="
check "drivemap @" "@notes.txt @ws.json @drives" "ROOT"
check "drivemap @n" "@notes.txt" "@ws.json"
check "drivemap @notes.txt " "" "ROOT A:="
# After X:= the workstation's servers, their volumes, the directories below
# as DOS names them, each ending in what lets the next part follow; the
# part after the last = or : typed, as readline replaces it.
check "drivemap G:=" "SRV/ SRV2/ HOST/" "ROOT G:="
check "drivemap g:=h" "HOST/" "SRV/"
check "drivemap *2:=S" "SRV/ SRV2/" "HOST/"
check "drivemap G:=HOST/" "HOST/DATA:" "HOST/SYS:"
check "drivemap G:=srv/" "srv/SYS: srv/VOL1:" "DATA:"
check "drivemap G:=HOST/DATA:" "APPS/ HOME/ C/" "apps/ NOTES.TXT/ NOTES.TXT"
check "drivemap G:=HOST/DATA:a" "APPS/" "HOME/"
check "drivemap G:=HOST/DATA:APPS/" "APPS/UTIL/" "APPS/"
check "drivemap G:=HOST\\DATA:APPS\\" "APPS\\UTIL\\" "APPS/UTIL/"
check "drivemap G:=HOST/DATA:NONE/" "" "APPS/UTIL/"
check "drivemap G:=NONE/" "" "DATA:"
check "drivemap G:=VOL1:" "" "APPS/"
check "drivemap G:=SRV/VOL1:APPS ROOT G:=" "" "SRV/"
DRIVEMAP_WORKSTATION=$scratch/nowhere/ws.json check "drivemap G:=" "" "SRV/"
# wsctl try: drivemap's words after try's options, on try's workstation.
check "wsctl try " "ROOT SEARCH1 A:= @" "--file ws.json"
check "wsctl try -" "--file --help" "ROOT"
check "wsctl try --file other.json G:=" "SRV/" "HOST/"
check "wsctl try G:=SRV/VOL1:APPS s" "search1 search16" "SEARCH1 ROOT"
check "wsctl try -- @n" "@notes.txt" "ROOT"
check "wsctl try -- G:=HOST/DATA:A" "APPS/" ""
# wsctl dosbox --exec: the programs which would find, by their names.
check "wsctl dosbox --exec " "EDIT XCOPY LEDGER COMMAND AUTOEXEC" "README DOS EDIT.COM"
check "wsctl dosbox --exec l" "LEDGER" "EDIT"
check "wsctl dosbox --exec=X" "XCOPY" "EDIT"
check "wsctl dosbox --file missing.json --exec " "" "EDIT"

# Each command's options, as the program lists them under "Options:" in its
# --help, against what the completion offers (--help and -h with them): the
# same set, so that neither can drift from the other. The commands and the
# second words of the two-word ones likewise, from "Subcommands:"; the
# commands are found through the help itself, so that a new one is checked
# without a word here.
section() { # COMMAND... : the first words of the lines of $heading in the help
  "$wsctl" "$@" --help | sed -n "/^$heading:/,/^\$/p" | awk 'NR > 1 && NF && $1 ~ /^[a-z-]/ { print $1 }' |
    tr ',' '\n' | sort -u | tr '\n' ' '
}
commands=("")
for ((c = 0; c < ${#commands[@]}; c++)); do
  command=${commands[c]}
  # shellcheck disable=SC2086
  heading=Subcommands subs=$(section $command)
  if [[ -n $subs ]]; then
    complete_line "wsctl ${command:+$command }"
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ')
    if [[ $subs != "$offered" ]]; then
      echo "FAIL: wsctl $command --help lists the commands [$subs], the completion offers [$offered]"
      failures=$((failures + 1))
    fi
    for sub in $subs; do
      commands+=("${command:+$command }$sub")
    done
  fi
  # shellcheck disable=SC2086
  heading=Options listed=$(section $command)
  complete_line "wsctl ${command:+$command }-"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | grep -vx -- '--' | sort -u | tr '\n' ' ')
  if [[ $listed != "$offered" ]]; then
    echo "FAIL: wsctl $command --help lists [$listed], the completion offers [$offered]"
    failures=$((failures + 1))
  fi
done
[[ " ${commands[*]} " == *" server add "* ]] || {
  echo "FAIL: the help leads to the commands [${commands[*]}] only"
  failures=$((failures + 1))
}

# Completing read the workstations and changed nothing, not even a lock.
if [[ $(fingerprint) != "$before" ]]; then
  echo "FAIL: completing changed the folder or the workstations"
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion checks passed"
