# The workstations that the zsh and fish completion tests complete on, made
# in the current folder by the wsctl in $wsctl, which becomes the default
# one: ws.json, the default workstation (F: mapped, SRV and SRV2 attached)
# with a server HOST that no connection reaches, whose volume DATA is the
# folder drives: directories there, two in one name's two cases and a file
# among them; a program and a file that is none in C:\DOS. other.json
# without HOST. Sourced by bash and zsh.
export HOME=$PWD DRIVEMAP_WORKSTATION=$PWD/ws.json
unset XDG_STATE_HOME
mkdir drives
touch notes.txt
"$wsctl" init ws.json >/dev/null &&
  "$wsctl" server add HOST --volume DATA=drives >/dev/null &&
  "$wsctl" init other.json >/dev/null || {
  echo "cannot make the workstations"
  exit 1
}
rm -rf servers
mkdir -p drives/APPS/UTIL drives/apps drives/Home
touch drives/NOTES.TXT drives/c/DOS/LEDGER.EXE drives/c/DOS/README.TXT
