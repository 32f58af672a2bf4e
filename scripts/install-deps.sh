#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, skipping those already present.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev qt6-base-dev qt6-qpa-plugins libquazip1-qt6-dev libcurl4-openssl-dev libssl-dev ffmpeg
          xvfb xauth fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji fonts-liberation2 fonts-roboto
          openssl dbus-daemon g++-mingw-w64-x86-64-posix)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
