#!/usr/bin/env bash
# The bulk writes never store to the software reset (0x07C), interrupt mask (0x104) and RISC
# program start (0x114) registers, not even the values typed into their fields. The three
# keep moving by themselves (e2e-register-watch), so any store to them shows, also one of
# the value the tool last read; every other register gets its shadow value back, which on
# this plain page is what the page held, apart from the fields typed into.
# shellcheck disable=SC2034 # arrays are handed to the harness by name
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_start_watch "$page" "${E2E_EXCLUDED[@]}"
e2e_open_dialog --device "$page"

e2e_focus_control 2010  # BRIGHT, 0x028
e2e_replace_text 5a
e2e_focus_control 2025  # SRESET, 0x07C: reaches the shadow table only
e2e_replace_text 11
e2e_focus_control 2044  # MASK, 0x104: read-only, the typing goes nowhere
e2e_type 99
e2e_focus_control 2046  # S ADR, 0x114: reaches the shadow table only
e2e_replace_text 2222
e2e_focus_control 2050  # I2C, 0x110: the last commit, its arrival says all are done
e2e_replace_text 77
e2e_focus_control 2045

e2e_wait "BRIGHT to reach the register" e2e_register_is "$page" 0x028 0x5a
e2e_wait "the I2C register to reach the register" e2e_register_is "$page" 0x110 0x77

writes=$(e2e_watched_writes)
[[ -z $writes ]] || e2e_fail "the excluded registers were written: $(tr '\n' ';' <<<"$writes")"
e2e_expect_page_changed "$page" initial "0x028=0x5a 0x110=0x77" "${E2E_EXCLUDED[@]}"
e2e_log "ok"
