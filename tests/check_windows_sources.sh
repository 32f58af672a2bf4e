#!/usr/bin/env bash
# Compiles, for syntax only, every source file that a Windows build uses (the Windows platform file
# in place of the Linux one) with the MinGW-w64 cross compiler against the installed Qt headers, so
# Windows-only code cannot rot unseen on a Linux machine. Nothing is linked or run: Windows API
# calls are checked against MinGW's headers, Qt calls against the Linux build's Qt headers.
# Usage: check_windows_sources.sh SRC_DIR GENERATED_DIR INCLUDE_DIR_OR_HEADER...
# A header file given in place of a folder (zlib.h, which QuaZip includes, lives among the Linux
# system headers) is offered on its own, so the rest of that folder cannot hide MinGW's headers; so is
# a folder named `curl` (libcurl's headers, which live there too).
# Exits 77 (skipped) when the cross compiler is not installed.
set -uo pipefail
src="${1:?usage: check_windows_sources.sh SRC_DIR GENERATED_DIR INCLUDE_DIR...}"
generated="${2:?usage: check_windows_sources.sh SRC_DIR GENERATED_DIR INCLUDE_DIR...}"
shift 2

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "$compiler is not installed (Debian package g++-mingw-w64-x86-64-posix): Windows sources not checked"
    exit 77
fi

headers=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$headers" "$log"' EXIT

flags=(-fsyntax-only -std=c++20 -Wall -Wextra -Wno-missing-field-initializers
       -D_WIN32 -DWIN32 -DUNICODE -D_UNICODE -DMINGW_HAS_SECURE_API=1
       -I "$src" -I "$generated")
for dir in "$@"; do
    case "$dir" in
        */mkspecs/*) ;;  # the Linux build's platform definitions; not for a Windows target
        *.h|*/curl) ln -s "$dir" "$headers/" ;;
        *) flags+=(-isystem "$dir") ;;
    esac
done
flags+=(-isystem "$headers")

# What a Windows build compiles: the program, every layer, the Windows platform file.
mapfile -t sources < <(
    {
        echo "$src/main.cpp"
        find "$src/core" "$src/engine" "$src/queue" "$src/gui" -name '*.cpp'
        find "$src/platform" -name '*.cpp' ! -name '*_linux.cpp'
    } | sort
)
if ! printf '%s\n' "${sources[@]}" | grep -q '_win\.cpp$'; then
    echo "no Windows platform file under $src/platform"
    exit 1
fi

jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
export compiler
printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P "$jobs" bash -c 'file="${@: -1}"
        out=$("$compiler" "$@" 2>&1) || { printf "FAILED %s\n%s\n" "$file" "$out"; exit 1; }
        [ -z "$out" ] || printf "WARNINGS %s\n%s\n" "$file" "$out"' _ "${flags[@]}" >"$log" 2>&1
status=$?
cat "$log"
if [ $status -ne 0 ] || grep -q '^WARNINGS ' "$log"; then
    echo "Windows sources: errors or warnings above"
    exit 1
fi
echo "Windows sources: ${#sources[@]} files compile with $compiler"
