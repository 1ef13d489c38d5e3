#!/usr/bin/env bash
# The Windows package of a release tree, made as a user gets it (cmake/windows-package.cmake:
# one staged folder, the zip and the installer both from it) into a folder of this test, and
# checked: the zip's files, CR LF in every text file, the programs optimised and stripped
# with their version block, the sizes the README names; then the installer under Wine in a
# prefix of its own: silent install, the same files as the zip's, the Start-menu entry and
# the uninstall entry; and the silent uninstall, which takes away only what it installed.
#
# Usage: windows_package_test.sh --build-dir DIR --source-dir DIR --version VERSION
set -euo pipefail
trap 'echo "ERROR: line $LINENO of $0 failed" >&2' ERR

build=
source=
version=
while [[ $# -gt 0 ]]; do
    case $1 in
        --build-dir) build=$2; shift 2 ;;
        --source-dir) source=$2; shift 2 ;;
        --version) version=$2; shift 2 ;;
        *) echo "usage: $0 --build-dir DIR --source-dir DIR --version VERSION" >&2; exit 2 ;;
    esac
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "ERROR: $*" >&2
    exit 1
}

for tool in cmake makensis wine wineserver wineboot i686-w64-mingw32-objdump /usr/bin/python3; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/bootstrap installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-windows-package.XXXXXX")
cleanup() {
    if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cmake -DBUILD_DIR="$build" -DOUT_DIR="$work/out" -P "$source/cmake/windows-package.cmake" \
    >"$work/package.log" 2>&1 || {
    cat "$work/package.log" >&2
    die "making the package failed"
}
name=vardex-regtool-$version-win32
zip=$work/out/$name.zip
setup=$work/out/$name-setup.exe
[[ -f $zip && -f $setup ]] || die "no zip or installer: $(ls "$work/out")"

# ---- the zip ----
files=(README.txt help.html vardex-regs.exe vardex-regtool.exe)
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$zip" "$work/zip" || die "the zip does not unpack"
listing=$(cd "$work/zip" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf "$name/%s\n" "${files[@]}" | sort)
[[ $listing == "$expected" ]] ||
    fail "the zip holds $(tr '\n' ' ' <<<"$listing"), not $(tr '\n' ' ' <<<"$expected")"
unpacked=$work/zip/$name

# Every line of a text file ends with CR LF, the last one too.
for text in README.txt help.html; do
    file=$unpacked/$text
    [[ -s $file ]] || { fail "$text is empty or missing"; continue; }
    lf=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file" || true)
    [[ $lf -gt 0 && $lf == "$crlf" ]] || fail "$text: $crlf of its $lf lines end with CR LF"
    [[ $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "$text does not end with CR LF"
done

# The release build: no debugging sections and no symbol table, and the version block kept.
for program in vardex-regtool.exe vardex-regs.exe; do
    exe=$unpacked/$program
    if i686-w64-mingw32-objdump -h "$exe" | grep -q '\.debug'; then
        fail "$program has debugging sections"
    fi
    i686-w64-mingw32-objdump -t "$exe" | grep -qx 'no symbols' || fail "$program is not stripped"
done
/usr/bin/python3 - "$unpacked/vardex-regtool.exe" "$version" <<'PY' || fail "vardex-regtool.exe has lost its version block"
import struct, sys
data = open(sys.argv[1], "rb").read()
version = sys.argv[2]
# The fixed part, by its signature, with FILEVERSION 1,0,0,1 as the resource script gives it.
at = data.find(struct.pack("<I", 0xFEEF04BD))
assert at > 0, "no VS_FIXEDFILEINFO"
assert struct.unpack_from("<II", data, at + 8) == (0x00010000, 0x00000001), "FILEVERSION changed"
# The strings a user sees under Properties, Details.
for key, value in (("FileVersion", version), ("ProductVersion", version),
                   ("ProductName", "Vardex Register Tool"),
                   ("OriginalFilename", "vardex-regtool.exe")):
    wide = (key + "\0").encode("utf-16-le")
    start = data.find(wide)
    assert start > 0, "no " + key
    start += len(wide)
    start += (-start) % 4  # the value is aligned to 32 bits
    assert data[start:start + 2 * len(value)] == value.encode("utf-16-le"), key
PY

# The README names each program's size in bytes, as the file has it.
for program in vardex-regtool.exe vardex-regs.exe; do
    bytes=$(stat -c %s "$unpacked/$program")
    grouped=$(/usr/bin/python3 -c 'import sys; print(f"{int(sys.argv[1]):,}")' "$bytes")
    tr -d '\r' <"$unpacked/README.txt" | grep -q "$program[^(]*KB ($grouped bytes)" ||
        fail "the README does not say that $program has $grouped bytes"
done

# ---- the installer, under Wine, in a prefix of its own ----
export WINEARCH=win32 WINEDEBUG=-all WINEPREFIX=$work/prefix HOME=$work/home
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || die "wineboot failed: $(cat "$work/wineboot.log")"
wineserver -w

wine_status() {
    local status=0
    wine "$@" </dev/null >>"$work/wine.log" 2>&1 || status=$?
    # The installer and the uninstaller hand work on to other processes; all must be done.
    wineserver -w
    return "$status"
}

status=0
wine_status "$setup" /S || status=$?
[[ $status == 0 ]] || die "the silent install ended with $status: $(tail -n 5 "$work/wine.log")"

installed="$WINEPREFIX/drive_c/Program Files/Vardex Register Tool"
[[ -d $installed ]] || die "nothing was installed in Program Files: $(ls "$WINEPREFIX/drive_c/Program Files")"
for file in "${files[@]}"; do
    cmp -s "$unpacked/$file" "$installed/$file" || fail "the installed $file is not the zip's"
done
[[ -f $installed/uninstall.exe ]] || fail "no uninstaller was installed"
extra=$(cd "$installed" && ls | grep -vxF -e uninstall.exe "${files[@]/#/-e}" || true)
[[ -z $extra ]] || fail "the installer put more into the folder: $extra"

menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vardex Register Tool"
link="$menu/Vardex Register Tool.lnk"
if [[ -f $link ]]; then
    # The shortcut names the installed program, in the code page or in UTF-16.
    /usr/bin/python3 - "$link" <<'PY' || fail "the Start-menu entry does not start vardex-regtool.exe"
import sys
data = open(sys.argv[1], "rb").read().lower()
name = "vardex-regtool.exe"
sys.exit(0 if name.encode() in data or name.encode("utf-16-le") in data else 1)
PY
else
    fail "no Start-menu entry: $(find "$WINEPREFIX/drive_c" -name '*.lnk' | head -n 5)"
fi

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VardexRegisterTool'
wine reg query "$key" /v UninstallString >"$work/reg.txt" 2>&1 ||
    fail "no uninstall entry: $(cat "$work/reg.txt")"
grep -q 'uninstall.exe' "$work/reg.txt" || fail "the uninstall entry says: $(cat "$work/reg.txt")"
wine reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
    fail "the uninstall entry does not give version $version"

# The installed command-line tool runs from its folder.
wine "$installed/vardex-regs.exe" --version </dev/null >"$work/version.txt" 2>&1 || true
tr -d '\r' <"$work/version.txt" | grep -qx "vardex-regs $version" ||
    fail "the installed vardex-regs --version says: $(cat "$work/version.txt")"
wineserver -w

# ---- the uninstaller ----
# A file of the user's in the program's folder is none of the uninstaller's business.
printf 'bench notes\r\n' >"$installed/notes.txt"
status=0
wine_status "C:\\Program Files\\Vardex Register Tool\\uninstall.exe" /S || status=$?
[[ $status == 0 ]] || fail "the silent uninstall ended with $status: $(tail -n 5 "$work/wine.log")"
for file in "${files[@]}" uninstall.exe; do
    [[ ! -e $installed/$file ]] || fail "the uninstaller left $file"
done
[[ -f $installed/notes.txt ]] || fail "the uninstaller removed a file it had not installed"
[[ ! -e $link && ! -e $menu ]] || fail "the uninstaller left the Start-menu entry"
if wine reg query "$key" >/dev/null 2>&1; then
    fail "the uninstaller left its uninstall entry"
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the Windows package is fine: $(stat -c %s "$zip") bytes of zip, $(stat -c %s "$setup") of installer"
