#!/usr/bin/env bash
# Checks the include arrows between the source folders: each layer includes only the layers
# below it, and nothing outside src/gui/ names a Qt Gui or Qt Widgets header. (The libraries'
# include paths already refuse the plain <QWidget> form; this also catches <QtWidgets/QWidget>.)
# Interface text is made in src/gui/ only: src/engine/ and src/queue/ never include the text table.
set -uo pipefail
src="${1:?usage: check_layers.sh SRC_DIR}"
status=0

# folder -> the folders its quoted includes may name
declare -A allowed=(
    [platform]="platform"
    [core]="core platform"
    [engine]="engine core platform"
    [queue]="queue engine core platform"
    [gui]="gui queue engine core platform"
)

for folder in "${!allowed[@]}"; do
    [ -d "$src/$folder" ] || continue
    while IFS= read -r line; do
        file="${line%%:*}"
        target="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")"
        case "$target" in
            */*) top="${target%%/*}" ;;
            *) continue ;;  # build_config.h, moc files
        esac
        if ! grep -qw "$top" <<<"${allowed[$folder]}"; then
            echo "layering: $file includes \"$target\" ($folder may include only: ${allowed[$folder]})"
            status=1
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '#include "' "$src/$folder")
    if [ "$folder" != gui ]; then
        if grep -rnE --include='*.h' --include='*.cpp' '#include <(QtGui|QtWidgets|QtOpenGL|QtSvg)[/>]' "$src/$folder"; then
            echo "layering: the lines above include Qt Gui or Qt Widgets outside src/gui/"
            status=1
        fi
    fi
done

for folder in engine queue; do
    [ -d "$src/$folder" ] || continue
    if grep -rn --include='*.h' --include='*.cpp' '#include "core/texts.h"' "$src/$folder"; then
        echo "layering: the lines above include the text table in src/$folder/ (only src/gui/ words things)"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "layers: no include crosses a layer upwards"
exit "$status"
