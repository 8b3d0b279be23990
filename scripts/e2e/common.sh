# Helpers shared by the end-to-end scripts (sourced, not run):
# scripts/e2e/standalone_e2e.sh, scripts/soak.sh, tests/plugin/lv2_hosts.sh.

# require_tools PREFIX TOOL...: prints a failure line for each tool that is
# not installed and returns 1 if any is missing. Every tool these scripts use
# comes with scripts/install-deps.sh, so a missing one is a failure, never a
# reason to skip.
require_tools() {
    local prefix=$1 missing=0 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "${prefix}FAIL: $tool is not installed (scripts/install-deps.sh installs it)"
            missing=1
        fi
    done
    return "$missing"
}

# stop_pid PID: ends a process politely, then for good after 5 s; an empty
# PID or one already gone is fine.
stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2> /dev/null; then
        kill "$pid" 2> /dev/null
        for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2> /dev/null
    fi
    wait "$pid" 2> /dev/null
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# returns 1 if it has not within SECONDS.
wait_for() {
    local limit=$1; shift
    for _ in $(seq $((limit * 10))); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
