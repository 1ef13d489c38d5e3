#!/usr/bin/env bash
# Puts the kernel of the QEMU guest test into a cache folder: the vmlinuz of the Debian
# kernel package that linux-image-amd64 currently depends on, downloaded with apt-get and
# unpacked there, never installed on this machine. A second run with the same package finds
# it cached. Only Debian's package registry is needed, which CI can reach.
#
# Usage: fetch_kernel.sh CACHE_DIR
# Leaves CACHE_DIR/vmlinuz and CACHE_DIR/vmlinuz.package (the package it came from).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 CACHE_DIR" >&2
    exit 2
fi
cache=$1
mkdir -p "$cache"
cd "$cache"

# Two build runs sharing the cache take turns.
exec 9>"$cache/.lock"
flock 9

is_root() { [[ $(id -u) -eq 0 ]]; }

resolve() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

cached_package() { cat vmlinuz.package 2>/dev/null || true; }

pkg=$(resolve || true)
if [[ -z $pkg ]] && is_root; then
    # A machine whose package lists were never fetched (or were cleaned) knows no kernel.
    apt-get update -qq
    pkg=$(resolve || true)
fi
if [[ -z $pkg ]]; then
    if [[ -s vmlinuz ]]; then
        echo "fetch_kernel: cannot resolve linux-image-amd64; using the cached $(cached_package)"
        exit 0
    fi
    echo "fetch_kernel: apt-cache knows no package that linux-image-amd64 depends on" >&2
    exit 1
fi

if [[ -s vmlinuz && $(cached_package) == "$pkg" ]]; then
    echo "fetch_kernel: $pkg is cached"
    exit 0
fi

# apt's download sandbox user cannot write into a folder that root owns.
apt_options=()
if is_root; then
    apt_options=(-o APT::Sandbox::User=root)
fi
rm -f ./*.deb
if ! apt-get download "${apt_options[@]}" "$pkg"; then
    # Package lists older than the registry name files it no longer has.
    if ! is_root; then
        exit 1
    fi
    apt-get update -qq
    pkg=$(resolve)
    apt-get download "${apt_options[@]}" "$pkg"
fi
debs=("${pkg}"_*.deb)
deb=${debs[0]}

# Only the kernel image is unpacked: the modules would be some hundred megabytes, and the
# guest needs none of them.
rm -rf unpacked
mkdir unpacked
dpkg-deb --fsys-tarfile "$deb" | tar -x -C unpacked --wildcards './boot/vmlinuz-*'
images=(unpacked/boot/vmlinuz-*)
mv "${images[0]}" vmlinuz.new
mv vmlinuz.new vmlinuz
echo "$pkg" >vmlinuz.package
rm -rf unpacked "$deb"
echo "fetch_kernel: unpacked the kernel of $pkg"
