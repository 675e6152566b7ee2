#!/usr/bin/env bash
# Brings the project's C and C++ files (*.c *.cc *.cpp *.h *.hpp that git
# tracks, or new ones it does not ignore) to the layout in .clang-format.
#   ./format.sh           formats them in place
#   ./format.sh --check   changes nothing; lists the files that differ and
#                         exits 1 when there is one
# A folder whose own .clang-format says "DisableFormat: true" keeps its
# layout, and so do the lines between "// clang-format off" and
# "// clang-format on". The layout is that of clang-format 14 (installed
# when missing); CLANG_FORMAT names another binary of that version, JOBS
# the number of formatters run at once.
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  "") check=false ;;
  --check) check=true ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

formatter=${CLANG_FORMAT:-clang-format-14}
if [ -z "${CLANG_FORMAT:-}" ] && ! command -v "$formatter" >/dev/null 2>&1; then
  # shellcheck source=deps.sh
  source ./deps.sh
  install_missing_packages "${format_packages[@]}"
fi
# Other versions break some lines differently: a check would fail on
# files that clang-format 14 leaves as they are.
if ! version=$("$formatter" --version 2>&1); then
  echo "$0: $formatter does not run: $version" >&2
  exit 2
fi
case "$version" in
  *" version 14."*) ;;
  *) echo "$0: $formatter is not clang-format 14 ($version)" >&2; exit 2 ;;
esac

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "$0: not a git checkout; the files to format are the ones git lists" >&2
  exit 2
fi
files=()
while IFS= read -r -d '' file; do
  # A tracked file deleted in the work tree is passed over.
  if [ -f "$file" ]; then files+=("$file"); fi
done < <(git ls-files -z --cached --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | sort -zu)
[ ${#files[@]} -gt 0 ] || exit 0

jobs=${JOBS:-$(nproc)}
if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" "$formatter" -i --style=file
  exit 0
fi

# One violation per differing file is enough to name it; each batch of files
# reports into a file of its own, so that parallel reports do not mix. The
# source lines and carets that clang-format prints with them are dropped.
reports=$(mktemp -d)
export REPORTS=$reports
trap 'rm -rf "$reports"' EXIT
# shellcheck disable=SC2016 # the inner shell expands $0, $@ and $REPORTS
if ! printf '%s\0' "${files[@]}" |
    xargs -0 -n 50 -P "$jobs" sh -c '"$0" --dry-run --ferror-limit=1 --style=file "$@" 2>"$(mktemp -p "$REPORTS")"' \
      "$formatter"; then
  cat "$reports"/* >&2
  echo "$0: $formatter failed" >&2
  exit 2
fi
differing=$(cat "$reports"/* |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted \[-Wclang-format-violations\]$/\1/p' |
  sort -u)
[ -z "$differing" ] && exit 0
echo "$differing"
echo "$(echo "$differing" | wc -l) file(s) differ from .clang-format; ./format.sh formats them" >&2
exit 1
