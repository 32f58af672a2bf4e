#!/usr/bin/env bash
# Checks that colours are written in one place: the palette of roles in src/gui/kit/look.cpp (and
# look.h, which describes how colours are named). Everywhere else under src/gui/ a widget takes its
# colours by role (look::Role), so this finds, outside those two files: hexadecimal colours, X11 or
# Tk colour names written as strings, colour words and rgb() in style sheets, and colours built from
# numbers. Pictures that the program draws (the thumbnail's black canvas) are content, not theme
# colours, and use Qt's own constants, which this does not look for.
set -uo pipefail
src="${1:?usage: check_colours.sh SRC_DIR}"
status=0

palette=("$src/gui/kit/look.cpp" "$src/gui/kit/look.h")
files=()
while IFS= read -r file; do
    skip=
    for p in "${palette[@]}"; do [ "$file" = "$p" ] && skip=1; done
    [ -z "$skip" ] && files+=("$file")
done < <(find "$src/gui" -name '*.h' -o -name '*.cpp' | sort)

check() {
    local what="$1" pattern="$2"
    if grep -nHP -- "$pattern" "${files[@]}"; then
        echo "colours: the lines above write $what outside the palette (src/gui/kit/look.cpp): give the widget a look::Role"
        status=1
    fi
}

check "a hexadecimal colour" '#(?:[0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})\b'
check "a colour name" '"(?i:gr[ae]y\d{0,3}|white|black|red|green|blue|yellow|orange|cyan|magenta)"'
check "a colour in a style sheet" '(?:color|background|border)[a-z-]*\s*:\s*(?!transparent|none|%\d|0|\d+px)[a-z#]'
check "a colour made of numbers" '\b(?:QColor\s*\(\s*\d|QColor::fromRgb\w*\s*\(\s*\d|qRgba?\s*\(\s*\d)'

[ "$status" -eq 0 ] && echo "colours: every colour under src/gui comes from the palette"
exit "$status"
