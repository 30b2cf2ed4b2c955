# Sourced by scripts that need a virtual X server of their own:
#   start_xvfb WIDTHxHEIGHT   starts Xvfb on a free display (it picks one and
#                             says which), exports DISPLAY and sets xvfb_pid;
#   stop_xvfb                 stops it again (safe when none runs).
xvfb_pid=
start_xvfb() {
    local line display=
    exec {xvfb_fd}< <(Xvfb -displayfd 1 -screen 0 "$1x24" -nolisten tcp 2>/dev/null & echo "pid $!")
    for _ in 1 2; do
        read -r line <&"$xvfb_fd" || return 1
        if [[ $line == pid* ]]; then xvfb_pid=${line#pid }; else display=$line; fi
    done
    [[ -n $display ]] || return 1
    export DISPLAY=:$display
}
stop_xvfb() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    return 0
}
