#!/usr/bin/env zsh
# Runs the zsh completions of wsctl and drivemap for a table of command
# lines, with the completion system's builtins stood in for by functions
# that record what would be offered, and checks it: whole words, those that
# end in = / \ : or @ with no space after them, or files and folders for
# zsh to find. Usage: zsh -f zsh_completion_test.zsh COMPLETION-FOLDER WSCTL
emulate zsh
setopt err_return no_unset pipe_fail
folder=${1:A} wsctl=${2:A} here=${0:A:h}
scratch=$(mktemp -d)
trap 'rm -rf $scratch' EXIT
cd $scratch
emulate sh -c '. "$here/completion_fixture.sh"'
path=(${wsctl:h} $path)
fpath=($folder $fpath)
autoload -Uz _wsctl _drivemap _wsctl_reply

typeset -a offered
typeset -i failures=0
after=""
# The completion system's builtins, as far as the completions use them.
compadd() {
  local spaced=1
  while (( $# )); do
    case $1 in
      -S) [[ -z $2 ]] && spaced=0; shift 2 ;;
      --) shift; break ;;
      *) shift ;;
    esac
  done
  local word
  for word in "$@"; do
    offered+=($word)
    local begun=0
    [[ $word == *[=/\\:@] ]] && begun=1
    if (( begun == spaced )); then
      print -r -- "FAIL: '$line' offers $word with the wrong space after it"
      (( failures++ ))
    fi
  done
}
compset() { [[ $1 == -P ]] && after=$2 }
_files() { offered+=("(${${1:+folders}:-files}${after:+ after $after})") }

# check LINE WANTED UNWANTED: every word of WANTED offered, none of UNWANTED
# ("(files)", "(folders after *=)" and the like for what zsh finds).
check() {
  line=$1
  local -a wanted=(${(s:,:)2}) unwanted=(${(s:,:)3})
  local -a words=(${(z)line})
  [[ $line == *' ' ]] && words+=('')
  local CURRENT=$#words PREFIX=$words[-1]
  offered=() after=""
  _${words[1]:t} || true
  local w
  for w in $wanted; do
    (( ${offered[(Ie)$w]} )) || { print -r -- "FAIL: '$line' offers [${offered}], not $w"; (( failures++ )) }
  done
  for w in $unwanted; do
    (( ! ${offered[(Ie)$w]} )) || { print -r -- "FAIL: '$line' offers $w: [${offered}]"; (( failures++ )) }
  done
}

# wsctl: commands, options, files and folders, the workstation's names.
check 'wsctl ' 'init,show,server,dosbox,try' 'complete,ws.json'
check 'wsctl sh' 'show' 'init'
check 'wsctl show --' '--json,--help' '--force'
check 'wsctl init ' '(files)' 'init'
check 'wsctl which --file=w' '(files after *=)' 'ws.json'
check 'wsctl local-drive D ' '(folders)' '(files)'
check 'wsctl server add X --volume D=' '(folders after *=)' ''
check 'wsctl unmap ' 'F' 'A,G'
check 'wsctl attach ' 'HOST' 'SRV'
check 'wsctl volume remove SRV ' 'SYS,VOL1' 'DATA'
check 'wsctl env unset P' 'PATH,PROMPT' 'COMSPEC'
check "$wsctl sh" 'show' ''
# drivemap and wsctl try: the options, a drive once, then the path.
check 'drivemap ' 'ROOT,NODOT,INS,SEARCH1,SEARCH16,A:=,Z:=,@' 'SEARCH17'
check 'drivemap se' 'search1,search16' 'SEARCH1'
check 'drivemap g' 'g:=' 'G:='
check 'drivemap ROOT search2 ' 'NODOT,INS,A:=' 'ROOT,SEARCH3,@'
check 'drivemap @n' '(files after @)' 'ROOT'
check 'drivemap @notes.txt ' '' 'ROOT,A:='
check 'drivemap G:=' 'G:=SRV/,G:=SRV2/,G:=HOST/' 'ROOT'
check 'drivemap g:=h' 'g:=HOST/' 'g:=SRV/'
check 'drivemap G:=HOST/' 'G:=HOST/DATA:' 'G:=HOST/SYS:'
check 'drivemap G:=srv/v' 'G:=srv/VOL1:' 'G:=srv/SYS:'
check 'drivemap G:=HOST/DATA:' 'G:=HOST/DATA:APPS/,G:=HOST/DATA:HOME/,G:=HOST/DATA:C/' 'G:=HOST/DATA:apps/,G:=HOST/DATA:NOTES.TXT/'
check 'drivemap G:=HOST/DATA:APPS/' 'G:=HOST/DATA:APPS/UTIL/' 'G:=HOST/DATA:APPS/'
check 'drivemap G:=HOST\\DATA:a' 'G:=HOST\DATA:APPS\' 'G:=HOST\DATA:APPS/'
check 'drivemap G:=SRV/VOL1:APPS ROOT G:=' '' 'G:=SRV/'
check 'wsctl try ' 'ROOT,SEARCH1,A:=,@' '--file'
check 'wsctl try --file other.json G:=' 'G:=SRV/' 'G:=HOST/'
check 'wsctl try -- G:=HOST/DATA:A' 'G:=HOST/DATA:APPS/' ''
# wsctl dosbox --exec: the programs which would find.
check 'wsctl dosbox --exec ' 'EDIT,XCOPY,LEDGER,COMMAND,AUTOEXEC' 'README,DOS,EDIT.COM'
check 'wsctl dosbox --exec=l' '--exec=LEDGER' 'LEDGER'
# The wsctl beside the drivemap completed, when there is none on PATH.
path=(/usr/bin /bin)
check "${wsctl:h}/drivemap G:=" 'G:=SRV/' ''
check 'drivemap G:=' '' 'G:=SRV/'

if (( failures )); then
  print -r -- "$failures zsh completion checks failed"
  exit 1
fi
print "zsh completion checks passed"
