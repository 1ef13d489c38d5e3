# Shared harness of the end-to-end tests, sourced by every scenario script.
#
# Each scenario gets its own temporary folder, its own Xvfb display (a free number chosen by
# the server), an openbox window manager (the close box, Alt+F4 and the focus of new windows
# are its work), and the real vardex-regtool on a register page file. Input goes through
# xdotool as keyboard and mouse events; results are read back from the page file, the
# window captions and the clipboard. Everything it started is stopped when the script exits,
# and every wait has a deadline.
#
# Scenario scripts are called as: SCRIPT REGTOOL CHIPSIM WATCH [ARGS...]
# Variables set here are used by the scenarios that source this file.
# shellcheck disable=SC2034

set -euo pipefail

E2E_REGTOOL=$(realpath "$1")
E2E_CHIPSIM=$(realpath "$2")
E2E_WATCH=$(realpath "$3")
shift 3
E2E_ARGS=("$@")

E2E_NAME=$(basename "$0" .sh)
# The whole scenario gives up after this many seconds, whatever it is waiting for.
E2E_DEADLINE=${E2E_DEADLINE:-90}
# A single wait for a window, a register value or a process gives up after this many seconds.
E2E_WAIT=${E2E_WAIT:-20}
# Milliseconds between two synthetic key strokes, so that every stroke is its own event.
E2E_KEY_DELAY=40

# What the build knows of the catalogue and the dialog, from the watcher's --facts:
# E2E_OFFSETS, E2E_WIDTHS and E2E_MASKS, index 0 to 60 in catalogue order; E2E_EXCLUDED, the
# offsets the bulk writes never touch; E2E_TAB_ORDER, the dialog's control ids in tab order
# (the focus starts on the first); E2E_TITLE, its caption; E2E_PAGE_BYTES.
e2e_read_facts() {
    local facts name values
    facts=$("$E2E_WATCH" --facts) || {
        echo "e2e: $E2E_WATCH --facts failed" >&2
        exit 1
    }
    while read -r name values; do
        case $name in
            page-bytes) E2E_PAGE_BYTES=$values ;;
            title) E2E_TITLE=$values ;;
            offsets) read -ra E2E_OFFSETS <<<"$values" ;;
            widths) read -ra E2E_WIDTHS <<<"$values" ;;
            masks) read -ra E2E_MASKS <<<"$values" ;;
            excluded) read -ra E2E_EXCLUDED <<<"$values" ;;
            tab-order) read -ra E2E_TAB_ORDER <<<"$values" ;;
        esac
    done <<<"$facts"
    if [[ -z ${E2E_PAGE_BYTES:-} || -z ${E2E_TITLE:-} || ${#E2E_OFFSETS[@]} -eq 0 ||
        ${#E2E_WIDTHS[@]} -ne ${#E2E_OFFSETS[@]} || ${#E2E_MASKS[@]} -ne ${#E2E_OFFSETS[@]} ||
        ${#E2E_EXCLUDED[@]} -eq 0 || ${#E2E_TAB_ORDER[@]} -eq 0 ]]; then
        echo "e2e: incomplete facts from $E2E_WATCH --facts" >&2
        exit 1
    fi
}
E2E_OFFSETS=() E2E_WIDTHS=() E2E_MASKS=() E2E_EXCLUDED=() E2E_TAB_ORDER=()
e2e_read_facts

# What the window manager and the tool are started with; a platform layer may add to them.
E2E_OPENBOX_ARGS=()
E2E_LAUNCHER=()

E2E_PIDS=()
E2E_TOOL_PID=
E2E_FOCUS=0  # position in E2E_TAB_ORDER of the control that has the focus

e2e_log() {
    printf '%s: %s\n' "$E2E_NAME" "$*" >&2
}

e2e_cleanup() {
    local status=$?
    trap - EXIT INT TERM
    if [[ $status -ne 0 && -n ${E2E_DIR:-} && -d $E2E_DIR ]]; then
        # What the programs said is the first thing to look at when a scenario fails.
        local log
        for log in "$E2E_DIR"/*.log; do
            [[ -s $log ]] || continue
            printf -- '--- %s\n' "$(basename "$log")" >&2
            tail -n 40 "$log" >&2
        done
        if [[ -n ${E2E_KEEP:-} && -n ${DISPLAY:-} ]]; then
            xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null |
                pnmtopng >"$E2E_DIR/failure.png" 2>/dev/null || true
        fi
    fi
    # Stop in reverse order of start: the tool before its window manager and its display.
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        kill -TERM "${E2E_PIDS[i]}" 2>/dev/null || true
    done
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        local waited=0
        while kill -0 "${E2E_PIDS[i]}" 2>/dev/null && ((waited < 30)); do
            sleep 0.1
            waited=$((waited + 1))
        done
        kill -KILL "${E2E_PIDS[i]}" 2>/dev/null || true
    done
    e2e_stop_wm_probe
    if [[ -n ${E2E_WATCHDOG:-} ]]; then
        kill -TERM "$E2E_WATCHDOG" 2>/dev/null || true
    fi
    if [[ -n ${E2E_DIR:-} && -d $E2E_DIR ]]; then
        if [[ -n ${E2E_KEEP:-} ]]; then
            e2e_log "kept $E2E_DIR"
        else
            rm -rf "$E2E_DIR"
        fi
    fi
    exit "$status"
}

e2e_fail() {
    e2e_log "FAIL: $*"
    exit 1
}

# e2e_need PROGRAM...: fails clearly when a program the harness drives is missing.
e2e_need() {
    local program
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 ||
            e2e_fail "$program is not installed (scripts/bootstrap installs it)"
    done
}

# e2e_wait DESCRIPTION COMMAND...: runs COMMAND until it succeeds, for at most E2E_WAIT
# seconds.
e2e_wait() {
    local what=$1
    shift
    local deadline=$((SECONDS + E2E_WAIT))
    until "$@"; do
        ((SECONDS < deadline)) || e2e_fail "timed out waiting for $what"
        sleep 0.05
    done
}

# Starts a program in the background with its output in NAME.log and remembers it for the
# clean-up; the pid is left in E2E_LAST_PID.
e2e_spawn() {
    local name=$1
    shift
    "$@" >"$E2E_DIR/$name.log" 2>&1 </dev/null &
    E2E_LAST_PID=$!
    E2E_PIDS+=("$E2E_LAST_PID")
}

e2e_alive() {
    kill -0 "$1" 2>/dev/null
}

e2e_window_manager_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# The windows openbox manages, as listed on the root window.
e2e_managed_windows() {
    xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' || true
}

# openbox announces itself before its start-up is over, and a window mapped in between is
# never shown. So a probe window of our own must be managed before the tool's comes; a probe
# that has waited a while unmanaged had its map swallowed and is replaced by a new one.
E2E_WM_PROBE_PID=
E2E_WM_PROBE_SINCE=0
e2e_window_manager_manages() {
    if [[ -n $(e2e_managed_windows) ]]; then
        return 0
    fi
    if [[ -n $E2E_WM_PROBE_PID ]] && ((SECONDS - E2E_WM_PROBE_SINCE < 2)) &&
        e2e_alive "$E2E_WM_PROBE_PID"; then
        return 1
    fi
    e2e_stop_wm_probe
    xmessage -name vardex-e2e-probe probe >"$E2E_DIR/probe.log" 2>&1 </dev/null &
    E2E_WM_PROBE_PID=$!
    E2E_WM_PROBE_SINCE=$SECONDS
    return 1
}

e2e_stop_wm_probe() {
    [[ -n $E2E_WM_PROBE_PID ]] || return 0
    kill -TERM "$E2E_WM_PROBE_PID" 2>/dev/null || true
    wait "$E2E_WM_PROBE_PID" 2>/dev/null || true
    E2E_WM_PROBE_PID=
}

e2e_window_manager_idle() {
    [[ -z $(e2e_managed_windows) ]]
}

# Sets up the folder, the display and the window manager, and arms the clean-up.
e2e_begin() {
    e2e_need Xvfb openbox xdotool xprop xwininfo xmessage xclip od ps
    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vardex-e2e-$E2E_NAME.XXXXXX")
    trap e2e_cleanup EXIT
    trap 'e2e_log "stopped by a signal"; exit 1' INT TERM
    # The watchdog's own sleep goes with it when the clean-up stops it.
    (
        trap 'kill "$nap" 2>/dev/null; exit 0' TERM
        sleep "$E2E_DEADLINE" &
        nap=$!
        wait "$nap"
        kill -TERM $$ 2>/dev/null
    ) >/dev/null 2>&1 &
    E2E_WATCHDOG=$!

    # A private home and runtime folder: nothing of the caller's desktop reaches the tool,
    # and the tool leaves nothing behind. No desktop is named, so Qt shows its own file
    # dialog, which the scenarios drive by keyboard.
    mkdir -p "$E2E_DIR/home" "$E2E_DIR/runtime"
    chmod 700 "$E2E_DIR/runtime"
    export HOME=$E2E_DIR/home
    export XDG_RUNTIME_DIR=$E2E_DIR/runtime
    export XDG_CONFIG_HOME=$E2E_DIR/home/.config
    export XDG_CACHE_HOME=$E2E_DIR/home/.cache
    export XDG_DATA_HOME=$E2E_DIR/home/.local/share
    export XDG_STATE_HOME=$E2E_DIR/home/.local/state
    unset VARDEX_JOURNAL
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
        QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
        SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS XAUTHORITY

    # The server writes its display number to the descriptor once it accepts clients. No
    # auto-repeat (-r): a loaded machine can hold a synthetic key down past the repeat delay,
    # and the extra Tabs would move the focus beyond the control the scenario means.
    e2e_spawn xvfb Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -r \
        3>"$E2E_DIR/display"
    local xvfb=$E2E_LAST_PID
    e2e_wait "Xvfb to choose a display" e2e_display_ready "$xvfb"
    DISPLAY=:$(tr -d '[:space:]' <"$E2E_DIR/display")
    export DISPLAY

    e2e_spawn openbox openbox --sm-disable "${E2E_OPENBOX_ARGS[@]}"
    e2e_wait "openbox to manage the display" e2e_window_manager_ready
    e2e_wait "openbox to manage a first window" e2e_window_manager_manages
    e2e_stop_wm_probe
    # The scenarios count on the tool's windows being the only ones.
    e2e_wait "openbox to let go of the probe window" e2e_window_manager_idle
}

e2e_display_ready() {
    e2e_alive "$1" || e2e_fail "Xvfb did not start"
    [[ -s $E2E_DIR/display ]] && grep -q '[0-9]' "$E2E_DIR/display"
}

# e2e_start_tool ARGS...: starts vardex-regtool in the scenario's folder (the file dialogs
# open there) with output in tool.log.
e2e_start_tool() {
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    e2e_spawn tool bash -c 'cd "$1" && shift && exec "$@"' tool "$E2E_DIR" \
        "${E2E_LAUNCHER[@]}" "$E2E_REGTOOL" "$@"
    E2E_TOOL_PID=$E2E_LAST_PID
}

# e2e_find_window NAME: prints the id of a visible window whose title is exactly NAME,
# waiting for it to appear.
e2e_find_window() {
    local name=$1 pattern
    # xdotool matches a regular expression; the titles hold no metacharacters but the dot.
    pattern="^${name//./\\.}\$"
    local deadline=$((SECONDS + E2E_WAIT)) id=
    while :; do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        [[ -n $id ]] && break
        if [[ -n $E2E_TOOL_PID ]] && ! e2e_alive "$E2E_TOOL_PID"; then
            e2e_fail "vardex-regtool ended before the window \"$name\" appeared"
        fi
        ((SECONDS < deadline)) || e2e_fail "no window \"$name\" appeared"
        sleep 0.05
    done
    printf '%s\n' "$id"
}

# e2e_window_gone_id WINDOW: WINDOW is destroyed or no longer mapped.
e2e_window_gone_id() {
    ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

e2e_window_gone() {
    ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1
}

# e2e_caption_is TEXT: the register dialog's caption is TEXT.
e2e_caption_is() {
    [[ $(xdotool getwindowname "$E2E_WINDOW" 2>/dev/null || true) == "$1" ]]
}

e2e_process_gone() {
    ! kill -0 "$1" 2>/dev/null
}

e2e_is_active() {
    [[ $(xdotool getactivewindow 2>/dev/null || true) == "$1" ]]
}

# e2e_activate WINDOW: gives WINDOW the keyboard focus through the window manager.
e2e_activate() {
    local window=$1
    e2e_wait "window $window to become active" e2e_try_activate "$window"
}

e2e_try_activate() {
    e2e_is_active "$1" && return 0
    xdotool windowactivate "$1" >/dev/null 2>&1 || true
    sleep 0.1
    e2e_is_active "$1"
}

# Starts the tool with ARGS, waits for the register dialog and gives it the focus. The
# dialog's id is left in E2E_WINDOW; the focus is on field 2000.
e2e_open_dialog() {
    e2e_start_tool "$@"
    E2E_WINDOW=$(e2e_find_window "$E2E_TITLE")
    e2e_activate "$E2E_WINDOW"
    E2E_FOCUS=0
}

# The window that has the focus once it differs from WINDOW: the box or file dialog that
# the last action opened.
e2e_new_active_window() {
    local window=$1 deadline=$((SECONDS + E2E_WAIT)) active
    while :; do
        active=$(xdotool getactivewindow 2>/dev/null || true)
        if [[ -n $active && $active != "$window" ]]; then
            printf '%s\n' "$active"
            return 0
        fi
        ((SECONDS < deadline)) || e2e_fail "no new window took the focus from $window"
        sleep 0.05
    done
}

e2e_key() {
    xdotool key --clearmodifiers --delay "$E2E_KEY_DELAY" "$@"
}

e2e_type() {
    xdotool type --clearmodifiers --delay "$E2E_KEY_DELAY" -- "$1"
}

# e2e_focus_control ID: moves the focus forward with Tab to control ID (a field, button or
# the check box).
e2e_focus_control() {
    local id=$1 target=-1 i
    for i in "${!E2E_TAB_ORDER[@]}"; do
        [[ ${E2E_TAB_ORDER[i]} == "$id" ]] && target=$i
    done
    ((target >= 0)) || e2e_fail "control $id is not in the tab order"
    local count=$(((target - E2E_FOCUS + ${#E2E_TAB_ORDER[@]}) % ${#E2E_TAB_ORDER[@]}))
    local keys=()
    for ((i = 0; i < count; i++)); do
        keys+=(Tab)
    done
    ((count == 0)) || e2e_key "${keys[@]}"
    E2E_FOCUS=$target
}

# e2e_dialog_path PATH: PATH as the tool's file dialogs take it when typed.
e2e_dialog_path() {
    printf '%s\n' "$1"
}

# e2e_replace_text TEXT: replaces the whole text of the focused field with TEXT.
e2e_replace_text() {
    e2e_key ctrl+a
    e2e_type "$1"
}

# The text of the focused field, taken through the clipboard.
e2e_field_text() {
    # xclip -i returns before it owns the clipboard, so a plain clear could land after the
    # copy, or the last text could still be read back. A marker that must be read back first
    # puts the clear surely before the copy.
    local marker="vardex-e2e-clipboard-$$-$RANDOM"
    # xclip stays behind to serve the selection: with this output of ours it would keep the
    # caller's command substitution open until some other program took the clipboard.
    printf '%s' "$marker" | xclip -selection clipboard -i >/dev/null 2>&1 || true
    e2e_wait "the clipboard to be cleared" e2e_clipboard_is "$marker"
    e2e_key ctrl+a ctrl+c
    local deadline=$((SECONDS + E2E_WAIT)) text=
    while :; do
        text=$(e2e_clipboard)
        [[ -n $text && $text != "$marker" ]] && break
        ((SECONDS < deadline)) || e2e_fail "the focused field's text never reached the clipboard"
        sleep 0.05
    done
    printf '%s\n' "$text"
}

e2e_clipboard() {
    timeout 5 xclip -selection clipboard -o 2>/dev/null || true
}

e2e_clipboard_is() {
    [[ $(e2e_clipboard) == "$1" ]]
}

# The visible windows of the tool, one id a line, sorted.
e2e_tool_windows() {
    xdotool search --onlyvisible --pid "$E2E_TOOL_PID" 2>/dev/null | sort || true
}

# e2e_new_tool_window SHOWN: the tool shows a window that is not among SHOWN, a list of
# e2e_tool_windows.
e2e_new_tool_window() {
    [[ -n $(comm -13 <(printf '%s\n' "$1") <(e2e_tool_windows)) ]]
}

# e2e_context_menu: opens the system-menu stand-in with a right click on the dialog's
# background, in the left margin beside the Interrupt group (2, 200 in dialog units).
e2e_context_menu() {
    local geometry width height shown
    shown=$(e2e_tool_windows)
    geometry=$(xdotool getwindowgeometry "$E2E_WINDOW" | sed -n 's/.*Geometry: //p')
    width=${geometry%x*}
    height=${geometry#*x}
    # The dialog is 178 by 413 dialog units; its client area scales with the font.
    xdotool mousemove --window "$E2E_WINDOW" $((2 * width / 178)) $((200 * height / 413)) \
        click 3
    # The menu is a window of its own; a key sent before it is shown goes to the dialog.
    e2e_wait "the system menu to open" e2e_new_tool_window "$shown"
}

# e2e_wait_exit PID: waits for PID, a child of this shell, to end and leaves its exit status
# in E2E_STATUS.
e2e_wait_exit() {
    local pid=$1 deadline=$((SECONDS + E2E_WAIT))
    while e2e_alive "$pid"; do
        # A child that has exited but not been reaped still answers kill -0; wait reaps it.
        if [[ $(ps -o stat= -p "$pid" 2>/dev/null || true) == Z* ]]; then
            break
        fi
        ((SECONDS < deadline)) || e2e_fail "process $pid did not end"
        sleep 0.05
    done
    # shellcheck disable=SC2034 # read by the scenarios
    E2E_STATUS=0
    wait "$pid" || E2E_STATUS=$?
}

# ---- register pages -----------------------------------------------------------------------

# Register pages are held in indexed bash arrays, subscript = byte offset.

# e2e_page_values ARRAY: fills ARRAY (offset -> value) with a distinct value of
# the register's width for every catalogued register, one of them 0.
e2e_page_values() {
    local -n e2e_values_=$1
    local i offset
    for i in "${!E2E_OFFSETS[@]}"; do
        offset=$((E2E_OFFSETS[i]))
        case ${E2E_WIDTHS[i]} in
            1) e2e_values_[offset]=$(((0x11 + 7 * i) & 0xFF)) ;;
            2) e2e_values_[offset]=$((0x1200 + 0x11 * i)) ;;
            3) e2e_values_[offset]=$((0x340000 + 0x101 * i)) ;;
            *) e2e_values_[offset]=$((0x56780000 + 0x10001 * i)) ;;
        esac
    done
    e2e_values_[0x008]=0  # Decoder Temporal Decimation: a zero value among the others
}

# e2e_write_page FILE ARRAY: writes a register page holding ARRAY's values (offset -> value)
# and 0xA5A5A5A5 in every word the catalogue does not name.
e2e_write_page() {
    local file=$1
    local -n e2e_words_=$2
    local bytes='' offset value
    for ((offset = 0; offset < E2E_PAGE_BYTES; offset += 4)); do
        value=${e2e_words_[offset]:-0xA5A5A5A5}
        # Little-endian, as the machine stores a 32-bit word.
        bytes+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 0xFF)) $(((value >> 8) & 0xFF)) \
            $(((value >> 16) & 0xFF)) $(((value >> 24) & 0xFF)))
    done
    printf '%b' "$bytes" >"$file"
}

# e2e_new_page: the scenario's plain register page, $E2E_DIR/page, holding the known values
# of e2e_page_values; sets the globals page (its path) and initial (its words by offset).
e2e_new_page() {
    page=$E2E_DIR/page
    declare -ga initial=()
    e2e_page_values initial
    e2e_write_page "$page" initial
}

# e2e_expect_fatal_box: the tool shows the "Fatal Error" box and no register dialog, ends
# when the box is answered, and exits with status 1.
e2e_expect_fatal_box() {
    local box
    box=$(e2e_find_window 'Fatal Error')
    e2e_window_gone "^$E2E_TITLE\$" || e2e_fail "the register dialog is shown beside the fatal box"
    e2e_activate "$box"
    e2e_key Return
    e2e_wait_exit "$E2E_TOOL_PID"
    [[ $E2E_STATUS == 1 ]] || e2e_fail "exit status $E2E_STATUS after the fatal box, expected 1"
}

# e2e_read_page FILE ARRAY: reads every word of the page into ARRAY (offset -> value).
e2e_read_page() {
    local file=$1
    local -n e2e_read_=$2
    e2e_read_=()
    local offset=0 word
    while read -r word; do
        e2e_read_[offset]=$((0x$word))
        offset=$((offset + 4))
    done < <(od -A n -v -t x4 -w4 "$file")
    ((offset == E2E_PAGE_BYTES)) || e2e_fail "$file is not a page of $E2E_PAGE_BYTES bytes"
}

# e2e_register FILE OFFSET: prints the register's value as 0x%08x.
e2e_register() {
    local word
    word=$(od -A n -t x4 -j $(($2)) -N 4 "$1" | tr -d ' ')
    printf '0x%s\n' "$word"
}

e2e_register_is() {
    [[ $(e2e_register "$1" "$2") == $(printf '0x%08x' $(($3))) ]]
}

# e2e_expect_page FILE ARRAY [SKIP_OFFSET...]: every word of the page holds ARRAY's value
# (0xA5A5A5A5 where ARRAY has none), except the SKIP_OFFSETs.
e2e_expect_page() {
    local file=$1
    local -n e2e_expected_=$2
    shift 2
    local -a skip=() actual=()
    local offset line
    for offset in "$@"; do
        skip[offset]=1
    done
    e2e_read_page "$file" actual
    local bad=0 want
    for ((offset = 0; offset < E2E_PAGE_BYTES; offset += 4)); do
        [[ -n ${skip[offset]:-} ]] && continue
        want=$((${e2e_expected_[offset]:-0xA5A5A5A5}))
        if ((actual[offset] != want)); then
            printf -v line 'register 0x%03x holds 0x%08x, expected 0x%08x' \
                "$offset" "${actual[offset]}" "$want"
            e2e_log "$line"
            bad=1
        fi
    done
    ((bad == 0)) || e2e_fail "the register page is not as expected"
}

# e2e_expect_page_changed FILE INITIAL "OFFSET=VALUE..." [SKIP_OFFSET...]: the page holds
# what the array named INITIAL held, but for the registers the changes name.
e2e_expect_page_changed() {
    local file=$1
    local -n e2e_initial_=$2
    local changes=$3
    shift 3
    local -a e2e_changed_=()
    local offset change
    for offset in "${!e2e_initial_[@]}"; do
        e2e_changed_[offset]=${e2e_initial_[offset]}
    done
    for change in $changes; do
        e2e_changed_[${change%%=*}]=${change#*=}
    done
    e2e_expect_page "$file" e2e_changed_ "$@"
}

# e2e_start_watch PAGE OFFSET...: keeps the registers at OFFSETs moving, so that any store
# the tool makes to them shows in watch.log.
e2e_start_watch() {
    e2e_spawn watch "$E2E_WATCH" "$@"
    e2e_wait "the register watch to start" grep -qx ready "$E2E_DIR/watch.log"
}

e2e_watched_writes() {
    grep '^write ' "$E2E_DIR/watch.log" || true
}

# e2e_start_chipsim PAGE: runs the simulated chip on PAGE, frozen, with its write trace in
# chipsim.log.
e2e_start_chipsim() {
    e2e_spawn chipsim "$E2E_CHIPSIM" --rate 0 --trace "$1"
    e2e_wait "vardex-chipsim to power on" grep -qx ready "$E2E_DIR/chipsim.log"
}

# e2e_register_file_text ARRAY: prints the register file that a save of a new file writes
# for ARRAY's values (offset -> value): the section, then one key per register in catalogue
# order, with the C formatting of the "Reg%#02X" keys and "%#08lX" values.
e2e_register_file_text() {
    local -n e2e_file_values_=$1
    local offset
    printf '[VardexRegisters]\n'
    for offset in "${E2E_OFFSETS[@]}"; do
        printf 'Reg%#02X=%#08X\n' $((offset)) $((e2e_file_values_[offset]))
    done
}

# A platform layer (E2E_PLATFORM, a script) replaces what differs on its platform, such as
# how the tool is started, so the same scenarios drive another build of the dialog.
if [[ -n ${E2E_PLATFORM:-} ]]; then
    # shellcheck disable=SC1090 # chosen by the build
    source "$E2E_PLATFORM"
fi
