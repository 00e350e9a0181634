#!/usr/bin/env bash
# Asks fish itself (complete -C) what the fish completions of wsctl and
# drivemap offer for a table of command lines, and checks it.
# Usage: fish_completion_test.sh COMPLETION-FOLDER WSCTL
# Exit 77 (skipped) when fish is missing.
set -uo pipefail
command -v fish >/dev/null || { echo "fish is not installed"; exit 77; }
folder=$(realpath "$1")
wsctl=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
# shellcheck source=completion_fixture.sh
. "$here/completion_fixture.sh"
PATH=$(dirname "$wsctl"):$PATH

failures=0
# check LINE WANTED UNWANTED: every word of WANTED offered, none of UNWANTED.
check() {
  local line=$1 wanted=$2 unwanted=${3-} w got
  got=" $(fish --no-config -c 'source $argv[1]/wsctl.fish; source $argv[1]/drivemap.fish
    complete -C $argv[2]' "$folder" "$line" | cut -f1 | tr '\n' ' ') "
  for w in $wanted; do
    [[ $got == *" $w "* ]] || { echo "FAIL: '$line' offers [${got}], not $w"; failures=$((failures + 1)); }
  done
  for w in $unwanted; do
    [[ $got != *" $w "* ]] || { echo "FAIL: '$line' offers $w: [${got}]"; failures=$((failures + 1)); }
  done
}

check "wsctl " "init show server dosbox try" "complete ws.json"
check "wsctl sh" "show" "init"
check "wsctl init " "ws.json notes.txt drives/" "init"
check "wsctl which --file=w" "--file=ws.json" "--file=notes.txt"
check "wsctl server add X --volume D=" "D=drives/" "D=notes.txt"
check "wsctl unmap " "F" "A G"
check "drivemap " "ROOT SEARCH1 A:= @" "SEARCH17"
check "drivemap @n" "@notes.txt" "ROOT"
check "drivemap G:=" "G:=SRV/ G:=SRV2/ G:=HOST/" "ROOT"
check "drivemap G:=HOST/DATA:" "G:=HOST/DATA:APPS/ G:=HOST/DATA:HOME/" "G:=HOST/DATA:apps/"
check "wsctl try --file other.json G:=" "G:=SRV/" "G:=HOST/"
check "wsctl dosbox --exec " "EDIT LEDGER COMMAND" "README"

if ((failures)); then
  echo "$failures fish completion checks failed"
  exit 1
fi
echo "fish completion checks passed"
