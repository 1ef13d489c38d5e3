#!/usr/bin/env bash
# The dialog at 120 or 144 DPI (the prefix's LogPixels), with the fonts of a system at that
# DPI: the platform lays the template out with its font at that DPI, so every control's
# rectangle is its 96-DPI rectangle scaled by the growth of the font's base units, and no
# control's text is cut (the check box read "Write on Entr" when the font stayed at its
# 96-DPI size while the box grew). Wine runs every program so, declared DPI-aware or not; the
# declaration itself is checked in unit_win32. Ways: "120", "144".
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

dpi=${E2E_ARGS[0]:-144}
# The register dialog's font, as its template asks for it.
face='Small Fonts' points=7

e2e_new_page
layout_at() {
    e2e_open_dialog --device "$page"
    e2e_probe layout "$E2E_TITLE" "$face" "$points" >"$E2E_DIR/layout-$1.txt" ||
        e2e_fail "the probe could not read the dialog's layout at $1 DPI"
    e2e_key alt+F4
    e2e_wait_exit "$E2E_TOOL_PID"
}
layout_at 96
e2e_wine_dpi "$dpi"
layout_at "$dpi"

# Controls in the same order in both runs (many statics share the id -1).
problems=$(awk -F '\t' -v dpi="$dpi" '
    function off(a, b) { return a - b > 2 || b - a > 2 }
    FNR == NR {
        if ($1 == "units") { bx0 = $2; by0 = $3; next }
        n0++; x0[n0] = $3; y0[n0] = $4; w0[n0] = $5; h0[n0] = $6; next
    }
    $1 == "units" {
        if ($4 != dpi) { print "the screen is at " $4 " DPI, not " dpi; exit }
        if ($2 <= bx0 || $3 <= by0) {
            print "the font did not grow: base units " bx0 "x" by0 " at 96 DPI, " $2 "x" $3 " at " dpi
            exit
        }
        sx = $2 / bx0; sy = $3 / by0; next
    }
    {
        n++
        if (off($3, x0[n] * sx) || off($4, y0[n] * sy) || off($5, w0[n] * sx) || off($6, h0[n] * sy))
            printf "control %s (%s) at %s,%s %sx%s, not its 96-DPI %s,%s %sx%s scaled by %.2f x %.2f\n",
                $1, $2, $3, $4, $5, $6, x0[n], y0[n], w0[n], h0[n], sx, sy
        if ($7 != "-" && ($9 > $7 || $10 > $8))
            printf "control %s (%s) cuts its text: it needs %sx%s and has %sx%s\n", $1, $2, $9, $10, $7, $8
    }
    END { if (n != n0) print "the dialog has " n " controls at " dpi " DPI and " n0 " at 96" }
' "$E2E_DIR/layout-96.txt" "$E2E_DIR/layout-$dpi.txt")
[[ -z $problems ]] || e2e_fail "at $dpi DPI: $(head -n 5 <<<"$problems" | tr '\n' '|')"
e2e_log "ok"
