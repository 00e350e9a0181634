# fish completion for wsctl, the tool that creates and inspects drivemap's
# emulated workstations: wsctl complete says what completes the line, as
# for bash and zsh. drivemap's completion uses __wsctl_reply too.

# __wsctl_reply WSCTL WORD...: what WSCTL complete -- WORD... offers, the
# last WORD the one being completed; files and folders found here.
function __wsctl_reply
    set -l wsctl $argv[1]
    set -l current $argv[-1]
    set -l reply ($wsctl complete -- $argv[2..-1] 2>/dev/null)
    switch "$reply[1]"
        case words
            printf '%s\n' $reply[2..-1]
        case files
            __fish_complete_path $current
        case folders
            __fish_complete_directories $current ''
        case 'files=' 'folders=' 'files@'
            # The part after the first = or the leading @.
            set -l head (string match -r -- '^[^=]*=' $current)
            if test "$reply[1]" = files@
                set head @
            end
            set -l rest (string sub -s (math (string length -- "$head") + 1) -- $current)
            if test "$reply[1]" = folders=
                __fish_complete_directories "$rest" '' | string replace -r -- '^' "$head"
            else
                __fish_complete_path "$rest" | string replace -r -- '^' "$head"
            end
    end
end

function __wsctl_complete
    set -l tokens (commandline -opc)
    # The wsctl being completed, when it is a program; else the one on PATH.
    set -l wsctl $tokens[1]
    string match -q -- '*/*' $wsctl; and test -x $wsctl; or set wsctl wsctl
    __wsctl_reply $wsctl $tokens[2..-1] (commandline -ct)
end

complete -c wsctl -f -a '(__wsctl_complete)'
