#!/usr/bin/env bash
# Builds the Debian package of a release tree with CPack, into a folder of its own, and
# checks it: the control fields, the files it holds, lintian with no error and no warning
# (what the package does on purpose is in its lintian overrides, with the reason), and the
# three programs run from a folder the package was extracted into, which shows that they
# need nothing of the build tree.
#
# Usage: package_test.sh --build-dir DIR --deb FILE_NAME --version VERSION
set -euo pipefail
trap 'echo "ERROR: line $LINENO of $0 failed" >&2' ERR

build=
deb_name=
version=
while [[ $# -gt 0 ]]; do
    case $1 in
        --build-dir) build=$2; shift 2 ;;
        --deb) deb_name=$2; shift 2 ;;
        --version) version=$2; shift 2 ;;
        *) echo "usage: $0 --build-dir DIR --deb FILE_NAME --version VERSION" >&2; exit 2 ;;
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

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/bootstrap installs it)"
done
for program in vardex-regtool vardex-chipsim vardex-regs; do
    [[ -x $build/bin/$program ]] ||
        die "$build/bin/$program is not built: cmake --build --preset release --target $program"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    die "cpack failed"
}
deb=$work/out/$deb_name
[[ -f $deb ]] || die "cpack made no $deb_name: $(ls "$work/out")"

# The control fields a user and apt see.
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == vardex-regtool ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Maintainer) == *"<"*@*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
[[ $(field Description | wc -l) -gt 2 ]] || fail "the description has no extended text"
# The dependencies come from the programs' shared libraries.
depends=$(field Depends)
for library in libc6 libqt6widgets6 libqt6core6; do
    [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
        fail "Depends lacks $library: $depends"
done

# The files the install rules promise.
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents.txt"
for path in /usr/bin/vardex-regtool /usr/bin/vardex-chipsim /usr/bin/vardex-regs \
    /usr/share/applications/vardex-regtool.desktop \
    /usr/share/icons/hicolor/32x32/apps/vardex-regtool.png \
    /usr/share/icons/hicolor/16x16/apps/vardex-regtool.png \
    /usr/share/doc/vardex-regtool/help.html /usr/share/doc/vardex-regtool/copyright \
    /usr/share/man/man1/vardex-regs.1.gz \
    /usr/share/vardex-regtool/integrations/labgrid/vardex_labgrid.py \
    /usr/share/vardex-regtool/integrations/ansible/ansible_collections/vardex/regtool/galaxy.yml \
    /usr/share/vardex-regtool/integrations/ansible/ansible_collections/vardex/regtool/plugins/modules/registers.py; do
    grep -qxF "$path" "$work/contents.txt" || fail "the package lacks $path"
done

# lintian: errors and warnings fail. What the package does on purpose is overridden in
# res/debian/lintian-overrides, with the reason.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1; then
    cat "$work/lintian.txt" >&2
    fail "lintian reports errors or warnings"
fi

# The programs, run from the extracted package.
root=$work/root
dpkg-deb -x "$deb" "$root"
expect_output() {
    local expected=$1
    shift
    local output status=0
    output=$("$@" 2>&1) || status=$?
    [[ $status -eq 0 ]] || fail "$* ended with status $status: $output"
    [[ $output == *"$expected"* ]] || fail "$* printed '$output', not '$expected'"
}
expect_output "vardex-regs $version" "$root/usr/bin/vardex-regs" --version
expect_output "Usage: vardex-chipsim" "$root/usr/bin/vardex-chipsim" --help
# The dialog answers --version before it needs a display.
expect_output "vardex-regtool $version" env -u DISPLAY -u WAYLAND_DISPLAY \
    "$root/usr/bin/vardex-regtool" --version

# The collection as installed is one Ansible can read: its modules' documentation parses.
if command -v ansible-doc >/dev/null; then
    for module in registers registers_info; do
        ANSIBLE_COLLECTIONS_PATH=$root/usr/share/vardex-regtool/integrations/ansible \
            ANSIBLE_LOCAL_TEMP=$work/ansible-tmp \
            ansible-doc "vardex.regtool.$module" >"$work/ansible-doc.txt" 2>&1 ||
            fail "ansible-doc vardex.regtool.$module: $(cat "$work/ansible-doc.txt")"
    done
fi
# labgrid's module imports, so an environment file's imports: entry can load it.
if /usr/bin/python3 -c 'import labgrid' 2>/dev/null; then
    /usr/bin/python3 -c 'import runpy, sys; runpy.run_path(sys.argv[1])' \
        "$root/usr/share/vardex-regtool/integrations/labgrid/vardex_labgrid.py" \
        >"$work/labgrid.txt" 2>&1 || fail "vardex_labgrid.py does not load: $(cat "$work/labgrid.txt")"
fi

if [[ $failures -ne 0 ]]; then
    die "$failures check(s) failed"
fi
echo "PASS: $deb_name builds, passes lintian, and its programs run"
