# Shared by the source checks' case tests (check_*_cases.sh), which source it.
#
# write_cases: writes each entry of the array `cases` ("refused|code" or "passed|code") as a line of
# code followed by a plain line, to standard output; appends the numbers of the lines that the check
# must refuse to the array `expected`, and leaves in `number` how many lines it wrote.
write_cases() {
    number=0
    for entry in "${cases[@]}"; do
        printf '%s\n' "${entry#*|}"
        number=$((number + 1))
        [ "${entry%%|*}" = refused ] && expected+=("$number")
        printf 'int plainLine;\n'
        number=$((number + 1))
    done
}
