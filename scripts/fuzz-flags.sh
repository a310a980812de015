# Sourced by the fuzz runners.

# Sets the array `flags` to the extra libFuzzer flags of fuzz target NAME (without "fuzz_") of
# the tree at ROOT: tests/fuzz/fuzz_NAME.options without its comment lines.
# Usage: read_target_flags ROOT NAME
read_target_flags() {
  local options="$1/tests/fuzz/fuzz_$2.options"
  flags=()
  [ -f "$options" ] || return 0
  # Every flag of every line: a plain read would take the first line only.
  read -r -d '' -a flags <<<"$(grep -v '^#' "$options")" || true
}
