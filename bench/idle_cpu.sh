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

# The idle tool: --simulate, as a user without a chip runs it; the simulator is its child.
"$tool" --simulate >"$work/tool.log" 2>&1 &
tool_pid=$!
started+=("$tool_pid")
wait_for_dialog "$tool_pid" "$(now_us)" >/dev/null || { cat "$work/tool.log" >&2; exit 1; }
chip_pid=$(pgrep -P "$tool_pid" -x vardex-chipsim | head -n1 || true)
[[ -n $chip_pid ]] || { echo "idle_cpu.sh: no simulator under the tool" >&2; exit 1; }
# Start-up work is not idle work.
sleep 2

echo "Idle for $seconds s (tool pid $tool_pid, simulator pid $chip_pid):"
t0=$(now_us)
tool_t0=$(cpu_ticks "$tool_pid"); chip_t0=$(cpu_ticks "$chip_pid"); x_t0=$(cpu_ticks "$xvfb")
tool_n0=$(cpu_ns "$tool_pid"); chip_n0=$(cpu_ns "$chip_pid"); x_n0=$(cpu_ns "$xvfb")
sleep "$seconds"
tool_t1=$(cpu_ticks "$tool_pid"); chip_t1=$(cpu_ticks "$chip_pid"); x_t1=$(cpu_ticks "$xvfb")
tool_n1=$(cpu_ns "$tool_pid"); chip_n1=$(cpu_ns "$chip_pid"); x_n1=$(cpu_ns "$xvfb")
t1=$(now_us)
interval=$((t1 - t0))
tool_hwm=$(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$tool_pid/status")
delta_ns() { [[ -n $1 && -n $2 ]] && echo $(($2 - $1)) || echo ""; }
tool_pct=$(percent_of_ticks $((tool_t1 - tool_t0)) "$interval")
tool_pct_fine=$(percent_of_ns "$(delta_ns "$tool_n0" "$tool_n1")" "$interval")
printf '  %-22s %8s %% of one core (utime+stime), %s %% (schedstat)\n' \
    "tool:" "$tool_pct" "$tool_pct_fine"
printf '  %-22s %8s %% of one core (utime+stime), %s %% (schedstat)\n' \
    "simulator:" "$(percent_of_ticks $((chip_t1 - chip_t0)) "$interval")" \
    "$(percent_of_ns "$(delta_ns "$chip_n0" "$chip_n1")" "$interval")"
printf '  %-22s %8s %% of one core (utime+stime), %s %% (schedstat)\n' \
    "X server (drawing):" "$(percent_of_ticks $((x_t1 - x_t0)) "$interval")" \
    "$(percent_of_ns "$(delta_ns "$x_n0" "$x_n1")" "$interval")"
echo "  tool peak resident memory (VmHWM): $tool_hwm"
stop "$tool_pid"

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
for _ in $(seq 100); do
    [[ -s $page ]] && break
    sleep 0.05
done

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
# The tool's share from schedstat where there is one: over 30 s a clock tick is 0.033 %.
[[ $tool_pct_fine != n/a ]] && tool_pct=$tool_pct_fine
awk -v loop="$loop_pct" -v tool="$tool_pct" 'BEGIN {
    if (tool > 0) printf "  shell loop / tool:     %8.0f x\n", loop / tool
    else print "  shell loop / tool:     the tool used no measurable CPU time"
}'
