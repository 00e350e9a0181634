# fish completion for drivemap, which maps DOS drive letters to directories
# on the file servers of an emulated workstation: wsctl says what completes
# its words, as for wsctl try (see wsctl.fish, beside this file).

functions -q __wsctl_reply; or source (status dirname)/wsctl.fish

function __drivemap_complete
    set -l tokens (commandline -opc)
    # The wsctl beside the drivemap being completed, else the one on PATH.
    set -l wsctl wsctl
    set -l folder (string replace -r -- '/[^/]*$' '' $tokens[1])
    if test "$folder" != "$tokens[1]"; and test -x $folder/wsctl
        set wsctl $folder/wsctl
    end
    __wsctl_reply $wsctl try -- $tokens[2..-1] (commandline -ct)
end

complete -c drivemap -f -a '(__drivemap_complete)'
