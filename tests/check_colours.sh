#!/usr/bin/env bash
# Checks that colours are written in one place: the palette of roles in src/gui/kit/look.cpp (and
# look.h, which describes how colours are named). Everywhere else under src/gui/ a widget takes its
# colours by role (look::Role), so this finds, outside those two files: hexadecimal colours, X11 or
# Tk colour names written as strings, a colour pair made from a written name (but "transparent"),
# colour words and rgb() in style sheets (a border's "solid red" among them; the style's own
# palette(...) is no colour of ours), colours built from numbers, and Qt's named colours (Qt::white,
# Qt::darkRed, ...; not Qt::transparent). A picture that the program draws (the thumbnail's black
# canvas) is content, not a theme colour: a Qt colour there says so on its line with the marker
#     // content colour: <why>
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

# Lines of the files that match `pattern`, less those that carry `exempt` (a pattern; empty: none).
check() {
    local what="$1" pattern="$2" exempt="${3:-}" hits
    [ "${#files[@]}" -eq 0 ] && return
    hits=$(grep -nHP -- "$pattern" "${files[@]}")
    [ -n "$exempt" ] && hits=$(grep -vP -- "$exempt" <<<"$hits")
    if [ -n "$hits" ]; then
        echo "$hits"
        echo "colours: the lines above write $what outside the palette (src/gui/kit/look.cpp): give the widget a look::Role"
        status=1
    fi
}

qtColours='white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray|color0|color1'
check "a hexadecimal colour" '#(?:[0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})\b'
check "a colour name" '"(?i:gr[ae]y\d{0,3}|white|black|red|green|blue|yellow|orange|cyan|magenta)"'
check "a colour pair of a written name" 'ColorPair\s*(?:\w+\s*)?[({]\s*(?:\w+\s*\(\s*)?"(?!transparent")'
check "a colour in a style sheet" '(?:color|background|border)[a-z-]*\s*:\s*(?!transparent|none|palette\(|%\d|0|\d+px)[a-z#]'
check "a border's colour in a style sheet" '\b(?:solid|dashed|dotted)\s+(?!transparent\b|none\b|palette\()[A-Za-z#]'
check "a colour made of numbers" '\b(?:QColor\s*(?:\w+\s*)?[({]\s*\d|QColor::fromRgb\w*\s*\(\s*\d|qRgba?\s*\(\s*\d)'
check "one of Qt's named colours" "\\bQt::(?:$qtColours)\\b" '//\s*content colour:\s*\S'

[ "$status" -eq 0 ] && echo "colours: every colour under src/gui comes from the palette"
exit "$status"
