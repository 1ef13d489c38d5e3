# The Windows build of the dialog under Wine: the platform layer that tests/e2e/e2e_lib.sh
# sources when E2E_PLATFORM names this file. The scenarios stay the same; what changes is
# how the tool starts and what stands for the system menu and the message boxes.
#
# Each scenario gets its own copy of the build tree's prepared prefix (E2E_WINE_STATE/prefix:
# hard links, with real copies of the registry files, which Wine rewrites), so parallel
# scenarios share no wineserver. The prepared prefix holds the dialog fonts in
# C:\windows\Fonts; without them the dialog falls back to another face and other dialog units.
#
# Needs: E2E_WINE_STATE (the state folder with the prepared prefix) and E2E_PROBE
# (dialog_probe.exe, which reads control texts and the focus from outside).
# shellcheck shell=bash disable=SC2034

: "${E2E_WINE_STATE:?the Wine state folder of the build tree}"
: "${E2E_PROBE:?dialog_probe.exe}"

export WINEARCH=win32 WINEDEBUG=-all
# Wine turns host names, titles and arguments into its own text in the host's locale; the
# scenarios write them in UTF-8, whatever the machine that runs them is set to.
export LC_ALL=C.UTF-8
# No Mono or Gecko installer dialogs, no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

E2E_LAUNCHER=(wine)
E2E_WINE_READY=$E2E_WINE_STATE/prefix/.vardex-ready

# Stock openbox takes Alt+Space for its own window menu; without that binding the key reaches
# the window, and Wine opens the window's own system menu.
e2e_wine_openbox_config() {
    local config=$E2E_WINE_STATE/openbox-rc.xml
    if [[ ! -s $config ]]; then
        local draft
        draft=$(mktemp "$E2E_WINE_STATE/openbox-rc.XXXXXX")
        sed '/<keybind key="A-space">/,/<\/keybind>/d' /etc/xdg/openbox/rc.xml >"$draft"
        mv -f "$draft" "$config"
    fi
    printf '%s\n' "$config"
}

eval "e2e_begin_native() $(declare -f e2e_begin | tail -n +2)"
e2e_begin() {
    e2e_need wine wineserver
    [[ -e $E2E_WINE_READY ]] || {
        e2e_log "FAIL: no prepared Wine prefix in $E2E_WINE_STATE (the wine_prefix test makes it)"
        exit 1
    }
    E2E_OPENBOX_ARGS=(--config-file "$(e2e_wine_openbox_config)")
    e2e_begin_native
    cp -al "$E2E_WINE_STATE/prefix" "$E2E_DIR/prefix"
    local reg
    for reg in system.reg user.reg userdef.reg; do
        rm -f "$E2E_DIR/prefix/$reg"
        cp "$E2E_WINE_STATE/prefix/$reg" "$E2E_DIR/prefix/$reg"
    done
    export WINEPREFIX=$E2E_DIR/prefix
}

eval "e2e_cleanup_native() $(declare -f e2e_cleanup | tail -n +2)"
e2e_cleanup() {
    local status=$?
    if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    # The native clean-up reads the status from $?; errexit must not end this trap first,
    # or a failed scenario leaves its display, window manager and chip running.
    set +e
    (exit "$status")
    e2e_cleanup_native
}

# The Windows C library ends the tool's lines with CR LF; once it has ended, the scenarios
# read its standard error as Linux text.
eval "e2e_wait_exit_native() $(declare -f e2e_wait_exit | tail -n +2)"
e2e_wait_exit() {
    e2e_wait_exit_native "$@"
    if [[ $1 == "$E2E_TOOL_PID" && -f $E2E_DIR/tool.log ]]; then
        sed -i 's/\r$//' "$E2E_DIR/tool.log"
    fi
}

# e2e_wine_dpi DPI: the prefix's screen at DPI pixels per inch (LogPixels) from the next start
# of a program on, with the fonts a system at that DPI has. Windows puts the raster fonts made
# for 96 DPI away at larger DPIs and installs a larger set; Wine ships that set for MS Sans
# Serif (sseriff.fon) but not for Small Fonts, whose scalable face stands in for it.
e2e_wine_dpi() {
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    if (($1 > 96)); then
        rm -f "$fonts/smalle.fon" "$fonts/sserife.fon"
        cp /usr/share/wine/fonts/sseriff.fon "$fonts/"
    fi
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
        e2e_fail "could not set LogPixels to $1"
}

# The window's own system menu, opened from the keyboard.
e2e_context_menu() {
    local shown
    shown=$(e2e_visible_windows)
    e2e_key alt+space
    # The menu is a window of its own; a key sent before it is shown goes to the dialog.
    e2e_wait "the system menu to open" e2e_new_visible_window "$shown"
}

# Every visible window of the display, one id a line, sorted.
e2e_visible_windows() {
    xdotool search --onlyvisible --name '' 2>/dev/null | sort || true
}

e2e_new_visible_window() {
    [[ -n $(comm -13 <(printf '%s\n' "$1") <(e2e_visible_windows)) ]]
}

# e2e_probe COMMAND TITLE: what dialog_probe.exe reads from the window TITLE, without the
# carriage returns of the console.
e2e_probe() {
    wine "$E2E_PROBE" "$@" 2>/dev/null | tr -d '\r'
}

# The register dialog's caption as it is now (a Save or Load changes it), which is how the
# probe finds the window.
e2e_dialog_caption() {
    xdotool getwindowname "$E2E_WINDOW" 2>/dev/null || printf '%s\n' "$E2E_TITLE"
}

# e2e_focused_control: the id of the control of the register dialog that has the focus.
e2e_focused_control() {
    e2e_probe focus "$(e2e_dialog_caption)"
}

# e2e_control_text TITLE ID: the text of control ID of window TITLE, read with WM_GETTEXT.
e2e_control_text() {
    e2e_probe texts "$1" | awk -F '\t' -v id="$2" '$1 == id { print $3; exit }'
}

eval "e2e_expect_fatal_box_native() $(declare -f e2e_expect_fatal_box | tail -n +2)"
e2e_expect_fatal_box() {
    local box text
    box=$(e2e_find_window 'Fatal Error')
    e2e_activate "$box"
    text=$(e2e_probe texts 'Fatal Error')
    # The two lines of the text, the first after the static control's id and class.
    grep -q $'\tCould not connect to Vardex Driver\\.$' <<<"$text" &&
        grep -qx 'Application must terminate' <<<"$text" ||
        e2e_fail "the fatal box says: $(tr '\n' '|' <<<"$text")"
    e2e_expect_fatal_box_native
}

# e2e_dialog_path PATH: PATH as the Windows program names it (the host's root is drive Z:).
e2e_dialog_path() {
    printf 'Z:%s\n' "${1//\//\\}"
}

# The platform's edit control has no Ctrl+A: the whole line is selected from its start.
e2e_replace_text() {
    e2e_key Home shift+End
    e2e_type "$1"
}

# The text of the focused field. In the register dialog it is read with WM_GETTEXT, whatever
# is selected; in another window (a file dialog) through the clipboard, where the dialog has
# selected the name it proposes.
eval "e2e_field_text_native() $(declare -f e2e_field_text | tail -n +2)"
e2e_field_text() {
    if ! e2e_is_active "$E2E_WINDOW"; then
        e2e_field_text_native
        return
    fi
    local id deadline=$((SECONDS + E2E_WAIT))
    while :; do
        id=$(e2e_focused_control)
        [[ -n $id && $id != 0 ]] && break
        ((SECONDS < deadline)) || e2e_fail "no control of the register dialog has the focus"
        sleep 0.05
    done
    e2e_control_text "$(e2e_dialog_caption)" "$id"
}
