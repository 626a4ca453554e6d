#!/usr/bin/env bash
# GCC 12 destroys a temporary made by a conditional operator inside a co_await expression
# twice, which frees what a callee still holds (a request body Qt is sending, say). The
# operand is named first instead. Lists every co_await expression in the .cpp files under
# the folders given that holds a conditional operator, and fails when there is one.
set -euo pipefail
found=0
while IFS= read -r -d '' file; do
  # Comments may speak of either; only code counts.
  if hits="$(sed -e 's://.*$::' "$file" | grep -Pzo 'co_await\b[^;{}]*?\s\?\s[^;{}]*;' |
      tr '\0' '\n')" && [ -n "$hits" ]; then
    echo "$file: a conditional operator inside a co_await expression; name its result first:"
    sed 's/^/  /' <<<"$hits"
    found=1
  fi
done < <(find "$@" -path "*/tests/fixtures" -prune -o -name '*.cpp' -print0 | sort -z)
exit "$found"
