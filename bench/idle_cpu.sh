#!/usr/bin/env bash
# What the register tool costs while it sits there: start-up to the first full refresh on
# screen, the CPU share of the tool and of the simulated chip over an idle interval, the tool's
# peak resident memory, and, for comparison, the CPU share of the shell loop a Linux user
# would otherwise write (one small process per register read, four times a second).
#
# Runs the real programs of a build under its own Xvfb; needs Xvfb and xdotool.
#
# Usage: bench/idle_cpu.sh [--seconds N] [--starts N] [BUILD_DIR]
#   BUILD_DIR   a configured and built tree (default: build/release)
#   --seconds   length of each measured interval (default: 30)
#   --starts    number of start-ups timed; the median is reported (default: 5)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
seconds=30
starts=5
build_dir=""

usage() {
    sed -n '9,13s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

while (($#)); do
    case $1 in
    --seconds) seconds=${2:?}; shift 2 ;;
    --starts) starts=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "idle_cpu.sh: unknown option $1" >&2; usage ;;
    *) build_dir=$1; shift ;;
    esac
done
[[ $seconds =~ ^[1-9][0-9]*$ && $starts =~ ^[1-9][0-9]*$ ]] || usage
build_dir=${build_dir:-$source_dir/build/release}

tool=$build_dir/bin/vardex-regtool
chipsim=$build_dir/bin/vardex-chipsim
for program in "$tool" "$chipsim"; do
    if [[ ! -x $program ]]; then
        echo "idle_cpu.sh: $program is missing; build the tree first" >&2
        exit 1
    fi
done
for command in Xvfb xdotool od; do
    command -v "$command" >/dev/null || { echo "idle_cpu.sh: $command is not installed" >&2; exit 1; }
done

title='^Vardex/Vorlan Registers$'
clock_ticks=$(getconf CLK_TCK)
work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-idle.XXXXXX")
started=()

# Only the processes this script started are stopped, each by its own id.
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

now_us() {
    echo "${EPOCHREALTIME/./}"
}

# utime + stime of a process, all its threads, in clock ticks. With "children", also the
# time of the children it has waited for.
cpu_ticks() {
    local stat fields
    stat=$(<"/proc/$1/stat")
    # The command name may hold blanks and parentheses; the fields after it do not.
    read -ra fields <<<"${stat##*) }"
    # fields[0] is field 3 of proc(5): utime is field 14, stime 15, cutime 16, cstime 17.
    if [[ ${2:-} == children ]]; then
        echo $((fields[11] + fields[12] + fields[13] + fields[14]))
    else
        echo $((fields[11] + fields[12]))
    fi
}

# Time on the CPU of all threads of a process in nanoseconds, from schedstat: the same
# quantity as cpu_ticks without the clock tick's 10 ms steps. Empty when not available.
cpu_ns() {
    local total=0 task run rest
    for task in /proc/"$1"/task/*/schedstat; do
        read -r run rest <"$task" 2>/dev/null || return 0
        total=$((total + run))
    done
    echo "$total"
}

# Percent of one core for a tick difference over a number of microseconds.
percent_of_ticks() {
    awk -v t="$1" -v hz="$clock_ticks" -v us="$2" 'BEGIN { printf "%.3f", 100 * t / hz / (us / 1e6) }'
}
percent_of_ns() {
    [[ -n $1 ]] || { echo "n/a"; return; }
    awk -v ns="$1" -v us="$2" 'BEGIN { printf "%.3f", 100 * ns / 1e3 / us }'
}

# A private X server on a free display number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb=$!
started+=("$xvfb")
for _ in $(seq 200); do
    [[ -s $work/display ]] && break
    sleep 0.05
done
[[ -s $work/display ]] || { echo "idle_cpu.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

# Waits until pid shows the register dialog; prints the microseconds since start_us, or
# fails when the program exits first or 10 s pass.
wait_for_dialog() {
    local pid=$1 start_us=$2 deadline
    deadline=$(($(now_us) + 10000000))
    while (($(now_us) < deadline)); do
        if [[ -n $(xdotool search --onlyvisible --name "$title" 2>/dev/null) ]]; then
            echo $(($(now_us) - start_us))
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.002
    done
    return 1
}

stop() {
    local pid rest=()
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    for pid in "${started[@]}"; do
        [[ $pid == "$1" ]] || rest+=("$pid")
    done
    started=("${rest[@]}")
}

# Start-up: from the exec of the tool to its dialog mapped on the screen. The dialog is shown
# only after its first full refresh, so the window's appearance marks that refresh done.
echo "Start-up to the first full refresh shown (--simulate, $starts starts):"
startup_ms=()
for i in $(seq "$starts"); do
    t0=$(now_us)
    "$tool" --simulate >"$work/tool-start.log" 2>&1 &
    pid=$!
    started+=("$pid")
    if ! elapsed=$(wait_for_dialog "$pid" "$t0"); then
        echo "idle_cpu.sh: the dialog did not appear; the tool said:" >&2
        cat "$work/tool-start.log" >&2
        exit 1
    fi
    startup_ms+=("$(awk -v us="$elapsed" 'BEGIN { printf "%.1f", us / 1000 }')")
    stop "$pid"
    # Let the simulator the tool started see its parent gone before the next start.
    sleep 0.2
done
startup_median=$(printf '%s\n' "${startup_ms[@]}" | sort -n | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "  each (ms): ${startup_ms[*]}"
echo "  median: $startup_median ms"

# Waits until a simulator has put its page file in place.
wait_for_page() {
    for _ in $(seq 100); do
        [[ -s $1 ]] && return 0
        sleep 0.05
    done
    echo "idle_cpu.sh: the simulator did not make $1" >&2
    exit 1
}

delta_ns() {
    if [[ -n $1 && -n $2 ]]; then echo $(($2 - $1)); fi
}

# Runs the tool with the given arguments for the interval and prints the CPU shares of the
# tool, of the simulator (its child when chip_pid is empty) and of the X server, and the
# tool's peak resident memory. When the variable before_measure names a command, it runs once
# the dialog is up, with the dialog's window id as its argument. Sets tool_pct to the tool's share, the finer figure where
# there is one: over 30 s one clock tick is 0.033 % of a core.
measure_tool() {
    local label=$1 chip_pid=$2 tool_pid t0 t1 interval
    local tool_t0 chip_t0 x_t0 tool_n0 chip_n0 x_n0 tool_t1 chip_t1 x_t1 tool_n1 chip_n1 x_n1
    local ticks fine hwm
    shift 2
    "$tool" "$@" >"$work/tool.log" 2>&1 &
    tool_pid=$!
    started+=("$tool_pid")
    wait_for_dialog "$tool_pid" "$(now_us)" >/dev/null || { cat "$work/tool.log" >&2; exit 1; }
    if [[ -z $chip_pid ]]; then
        chip_pid=$(pgrep -P "$tool_pid" -x vardex-chipsim | head -n1 || true)
        [[ -n $chip_pid ]] || { echo "idle_cpu.sh: no simulator under the tool" >&2; exit 1; }
    fi
    if [[ -n ${before_measure:-} ]]; then
        "$before_measure" "$(xdotool search --onlyvisible --name "$title" | head -n1)"
    fi
    # Start-up work is not idle work.
    sleep 2

    echo "$label, $seconds s (tool pid $tool_pid, simulator pid $chip_pid):"
    t0=$(now_us)
    tool_t0=$(cpu_ticks "$tool_pid"); chip_t0=$(cpu_ticks "$chip_pid"); x_t0=$(cpu_ticks "$xvfb")
    tool_n0=$(cpu_ns "$tool_pid"); chip_n0=$(cpu_ns "$chip_pid"); x_n0=$(cpu_ns "$xvfb")
    sleep "$seconds"
    tool_t1=$(cpu_ticks "$tool_pid"); chip_t1=$(cpu_ticks "$chip_pid"); x_t1=$(cpu_ticks "$xvfb")
    tool_n1=$(cpu_ns "$tool_pid"); chip_n1=$(cpu_ns "$chip_pid"); x_n1=$(cpu_ns "$xvfb")
    t1=$(now_us)
    interval=$((t1 - t0))
    hwm=$(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$tool_pid/status")
    stop "$tool_pid"

    ticks=$(percent_of_ticks $((tool_t1 - tool_t0)) "$interval")
    fine=$(percent_of_ns "$(delta_ns "$tool_n0" "$tool_n1")" "$interval")
    printf '  %-22s %8s %% of one core (utime+stime), %s %% (schedstat)\n' "tool:" "$ticks" "$fine"
    printf '  %-22s %8s %% of one core (utime+stime), %s %% (schedstat)\n' \
        "simulator:" "$(percent_of_ticks $((chip_t1 - chip_t0)) "$interval")" \
        "$(percent_of_ns "$(delta_ns "$chip_n0" "$chip_n1")" "$interval")"
    printf '  %-22s %8s %% of one core (utime+stime), %s %% (schedstat)\n' \
        "X server (drawing):" "$(percent_of_ticks $((x_t1 - x_t0)) "$interval")" \
        "$(percent_of_ns "$(delta_ns "$x_n0" "$x_n1")" "$interval")"
    echo "  tool peak resident memory (VmHWM): $hwm"
    tool_pct=$ticks
    if [[ $fine != n/a ]]; then
        tool_pct=$fine
    fi
}

# The idle tool as a user without a chip runs it: --simulate, the simulator its child and
# animated at field rate, so a few status fields change on every tick.
measure_tool "Idle, --simulate" "" --simulate
simulate_pct=$tool_pct

# The same tool on a chip that does not change: a simulator frozen with --rate 0, mapped with
# --device. What is left is the cost of the timer and of reading the registers.
frozen_page=$work/frozen.page
"$chipsim" --rate 0 "$frozen_page" >/dev/null 2>&1 &
frozen_pid=$!
started+=("$frozen_pid")
wait_for_page "$frozen_page"
measure_tool "Idle, --device on a frozen simulator page" "$frozen_pid" --device "$frozen_page"

# The same once the keyboard focus has left the register fields for a push button: the field
# with the focus repaints its blinking text cursor twice a second, the only drawing left on a
# frozen chip. Tab goes through the 61 fields in order and then on to the buttons.
focus_button() {
    xdotool key --window "$1" --repeat 62 --delay 5 Tab
}
before_measure=focus_button
measure_tool "Idle, --device on a frozen simulator page, focus on a button" "$frozen_pid" \
    --device "$frozen_page"
before_measure=
stop "$frozen_pid"

# The alternative: a shell loop that reads the 61 registers of a simulated chip's page file
# with one od process each, four times a second, and prints them. The offsets come from the
# catalogue, where a user would have copied them from.
mapfile -t offsets < <(grep -oE '^ *\{0x[0-9A-Fa-f]+,' "$source_dir/registers/register_catalogue.cpp" |
    grep -oE '0x[0-9A-Fa-f]+')
if ((${#offsets[@]} != 61)); then
    echo "idle_cpu.sh: found ${#offsets[@]} register offsets in the catalogue, not 61" >&2
    exit 1
fi
page=$work/chip.page
"$chipsim" "$page" >/dev/null 2>&1 &
sim_pid=$!
started+=("$sim_pid")
wait_for_page "$page"

cat >"$work/loop.sh" <<'EOF'
page=$1
shift
next=${EPOCHREALTIME/./}
while :; do
    line=
    for offset in "$@"; do
        value=$(od -An -tx4 -j "$((offset))" -N4 "$page")
        line+="${value// /} "
    done
    printf '%s\n' "$line"
    next=$((next + 250000))
    now=${EPOCHREALTIME/./}
    if ((next > now)); then
        sleep "$(printf '%d.%06d' $(((next - now) / 1000000)) $(((next - now) % 1000000)))"
    fi
done
EOF
bash "$work/loop.sh" "$page" "${offsets[@]}" >"$work/loop.out" &
loop_pid=$!
started+=("$loop_pid")
t0=$(now_us)
loop_t0=$(cpu_ticks "$loop_pid" children)
sleep "$seconds"
loop_t1=$(cpu_ticks "$loop_pid" children)
t1=$(now_us)
stop "$loop_pid"
stop "$sim_pid"
loop_pct=$(percent_of_ticks $((loop_t1 - loop_t0)) $((t1 - t0)))
lines=$(wc -l <"$work/loop.out")
echo "Shell loop, one od per register, 4 Hz, for $seconds s ($lines lines printed):"
printf '  %-22s %8s %% of one core (utime+stime of the loop and its children)\n' "shell loop:" \
    "$loop_pct"
awk -v loop="$loop_pct" -v tool="$simulate_pct" 'BEGIN {
    if (tool > 0) printf "  shell loop / tool (--simulate): %6.0f x\n", loop / tool
    else print "  shell loop / tool:     the tool used no measurable CPU time"
}'
