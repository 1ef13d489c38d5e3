#!/usr/bin/env bash
# Save and Load through the real dialog and Qt's file dialog when the file system fails: the
# tool shows its message box with the system's reason, keeps running with its caption
# unchanged, and leaves no file, half-written or whole, behind. Ways:
#   readonly     save a new file into a folder on a read-only mount
#   full         save a new file onto a full tmpfs
#   notafolder   save into a "folder" that is a regular file; needs no mount
#   sizelimit    save a new file with the tool under a file-size limit (ulimit -f) below it
#   huge         load a 20 MB file, above the size limit; the chip is not written
# The mounts are made in a mount namespace of the scenario's own; where none can be had, the
# two ways that need one are skipped with status 77.
way=${4:-notafolder}
if [[ ($way == readonly || $way == full) && -z ${VARDEX_PRIVATE_MOUNTS:-} ]]; then
    if unshare --mount --propagation private true 2>/dev/null; then
        VARDEX_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private "$BASH" "$0" "$@"
    fi
    printf '%s: no mount namespace of our own; skipped\n' "$(basename "$0")" >&2
    exit 77
fi

source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page

# The mount goes before the harness removes the folder; the harness's clean-up still sees the
# scenario's exit status.
mounted=
on_exit() {
    local status=$?
    [[ -z $mounted ]] || umount -l "$mounted" 2>/dev/null || true
    (exit "$status")
    e2e_cleanup
}
trap on_exit EXIT

command=v
caption='Save Registers'
case $way in
    readonly)
        mkdir "$E2E_DIR/bench"
        printf '[VardexRegisters]\nReg0X28=0X000011\n' >"$E2E_DIR/bench/old.rgf"
        mount --bind "$E2E_DIR/bench" "$E2E_DIR/bench" && mounted=$E2E_DIR/bench
        mount -o remount,bind,ro "$E2E_DIR/bench" || e2e_fail "no read-only mount"
        target=$E2E_DIR/bench/new.rgf
        ;;
    full)
        mkdir "$E2E_DIR/bench"
        mount -t tmpfs -o size=64k vardex-test "$E2E_DIR/bench" && mounted=$E2E_DIR/bench
        printf '[VardexRegisters]\nReg0X28=0X000011\n' >"$E2E_DIR/bench/old.rgf"
        # Fill it up; dd ends with "No space left on device".
        dd if=/dev/zero of="$E2E_DIR/bench/filler" bs=4k 2>/dev/null || true
        target=$E2E_DIR/bench/new.rgf
        ;;
    notafolder)
        mkdir "$E2E_DIR/bench"
        printf 'not a folder\n' >"$E2E_DIR/bench/file"
        target=$E2E_DIR/bench/file/new.rgf
        ;;
    sizelimit)
        mkdir "$E2E_DIR/bench"
        printf '[VardexRegisters]\nReg0X28=0X000011\n' >"$E2E_DIR/bench/old.rgf"
        # Only the tool runs under the limit: 1 kB, less than the 61 registers take.
        limited=$E2E_DIR/limited-regtool
        printf '#!/bin/bash\nulimit -f 1\nexec %q "$@"\n' "$E2E_REGTOOL" >"$limited"
        chmod +x "$limited"
        E2E_REGTOOL=$limited
        target=$E2E_DIR/bench/new.rgf
        ;;
    huge)
        mkdir "$E2E_DIR/bench"
        {
            printf '[VardexRegisters]\nReg0X28=0X000011\n'
            head -c 20000000 /dev/zero | tr '\0' ';'
        } >"$E2E_DIR/bench/huge.rgf"
        target=$E2E_DIR/bench/huge.rgf
        command=l
        caption='Load Registers'
        ;;
    *)
        e2e_fail "unknown way $way"
        ;;
esac
listing() {
    find "$E2E_DIR/bench" -mindepth 1 -printf '%f %s %T@\n' | sort
}
listing_before=$(listing)
cksum_before=$(cat "$E2E_DIR"/bench/* 2>/dev/null | cksum)

# Under a 1 kB limit no journal entry fits either, and the commit of the focused field when
# the menu opens would bring the journal's box first; the journal's own faults are tested
# in its scenarios.
journal=()
[[ $way != sizelimit ]] || journal=(--no-journal)
e2e_open_dialog --device "$page" "${journal[@]}"
e2e_context_menu
e2e_key "$command"
e2e_new_active_window "$E2E_WINDOW" >/dev/null
e2e_replace_text "$target"
e2e_key Return

# The command's own box (its text and the reason in it are the unit tests' business).
box=$(e2e_find_window "$caption")
e2e_activate "$box"
e2e_key Return
e2e_wait "the box to close" e2e_window_gone_id "$box"

e2e_alive "$E2E_TOOL_PID" || e2e_fail "the tool ended after the failed command"
e2e_caption_is "$E2E_TITLE" || e2e_fail "the caption changed to $(xdotool getwindowname "$E2E_WINDOW")"
[[ $(listing) == "$listing_before" ]] || e2e_fail "the folder changed: $(listing | tr '\n' ' ')"
[[ $(cat "$E2E_DIR"/bench/* 2>/dev/null | cksum) == "$cksum_before" ]] || e2e_fail "a file changed"
# A failed load writes nothing to the chip.
e2e_expect_page "$page" initial

e2e_activate "$E2E_WINDOW"
e2e_key alt+F4
e2e_wait_exit "$E2E_TOOL_PID"
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS after closing the dialog, expected 0"
e2e_log "ok"
