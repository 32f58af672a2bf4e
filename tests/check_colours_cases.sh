#!/usr/bin/env bash
# Runs the colour check (check_colours.sh) on a small source tree made here, one case a line, and
# compares the lines it refuses with the lines it must refuse: so that the check cannot go blind to a
# way of writing a colour outside the palette, nor start refusing what writes none.
# Usage: check_colours_cases.sh CHECK_SCRIPT
set -uo pipefail
# shellcheck source=check_cases_lib.sh
source "$(dirname "$0")/check_cases_lib.sh"
check="${1:?usage: check_colours_cases.sh CHECK_SCRIPT}"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/gui/kit" "$tree/src/gui/window"

# "refused" or "passed", then the code. Each case stands alone: a plain line follows it.
cases=(
    "refused|label->setStyleSheet(\"color: #FF0000;\");"
    "refused|const QColor warning(\"gray60\");"
    "refused|const look::ColorPair error(\"darkred\");"
    "refused|const look::ColorPair error(QStringLiteral(\"#8B0000\"), QStringLiteral(\"red\"));"
    "refused|const look::ColorPair framed = look::ColorPair(QStringLiteral(\"gray30\"));"
    "refused|box->setStyleSheet(\"background: red;\");"
    "refused|box->setStyleSheet(\"border: 1px solid red;\");"
    "refused|box->setStyleSheet(\"border-bottom: 2px dashed gray;\");"
    "refused|const QColor c(200, 0, 0);"
    "refused|const QColor c = QColor::fromRgbF(0.5, 0.5, 0.5);"
    "refused|const QColor c(Qt::red);"
    "refused|p.setPen(Qt::white);"
    "refused|painter.fillRect(r, Qt::darkGray);"
    "refused|p.setPen(Qt::white);  // white reads best"
    "passed|const look::ColorPair none(\"transparent\");"
    "passed|const look::ColorPair text(look::Role::Text);"
    "passed|box->setStyleSheet(\"background: transparent; border: none;\");"
    "passed|box->setStyleSheet(\"border: 1px solid palette(dark);\");"
    "passed|box->setStyleSheet(\"color: palette(window-text);\");"
    "passed|box->setStyleSheet(QStringLiteral(\"color: %1;\").arg(look::ColorPair(look::Role::Text).css()));"
    "passed|box->setStyleSheet(\"border: 2px solid %1;\");"
    "passed|p.setBrush(Qt::transparent);"
    "passed|p.setPen(Qt::NoPen);"
    "passed|canvas.fill(Qt::black);  // content colour: the bars around the picture"
    "passed|const QColor fill = look::color(pair.nameFor(look::mode()));"
)
expected=()
{
    write_cases
} >"$tree/src/gui/window/cases.cpp"
# The palette itself writes colours.
printf '%s\n' '{"#27AE60", "green"},' 'const QColor c(Qt::white);' >"$tree/src/gui/kit/look.cpp"

output=$("$check" "$tree/src")
status=$?
refused=$(sed -nE 's|^[^:]*cases\.cpp:([0-9]+):.*|\1|p' <<<"$output" | sort -n | uniq | tr '\n' ' ')
wanted="$(printf '%s ' "${expected[@]}")"
if [ "$refused" != "$wanted" ] || [ "$status" -eq 0 ] || grep -q '^[^:]*look\.cpp:' <<<"$output"; then
    echo "the colour check refused lines: $refused"
    echo "it had to refuse lines:         $wanted"
    echo "$output"
    exit 1
fi
echo "colour check: refuses the ${#expected[@]} colours written outside the palette and passes the rest"

# A tree with nothing to refuse passes.
: >"$tree/src/gui/window/cases.cpp"
if ! "$check" "$tree/src" >/dev/null; then
    echo "the colour check refused a tree with no colour"
    exit 1
fi
