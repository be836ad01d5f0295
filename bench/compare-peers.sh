#!/usr/bin/env bash
# Runs the library beside its peers as whole processes, in turn (A B A B ...),
# and prints the ratio of each pair and the median of the ratios:
#   - the tokenizer keeping every token, Parse(CFile&), against a hand-written
#     loop that reads the whole file and keeps a view of every token;
#   - CCodeParser::ParseFile against a PEGTL recogniser of the same language
#     (only when the benchmarks were built with PEGTL).
# Ratios of pairs run side by side hold on a busy machine where single times
# do not.
#   bench/compare-peers.sh [BUILD_DIR [BYTES [PAIRS]]]
# BUILD_DIR is the Release build tree (default build), BYTES the size of the
# generated inputs (default 64 MiB), PAIRS the number of pairs (default 7).
set -euo pipefail

build_dir="${1:-build}"
bytes="${2:-67108864}"
pairs="${3:-7}"
tokenizer="$build_dir/bench/tokenizer_bench"
codeparser="$build_dir/bench/codeparser_bench"
for program in "$tokenizer" "$codeparser"; do
    if [[ ! -x "$program" ]]; then
        echo "compare-peers.sh: $program is missing: build the benchmarks first (./run-tests.sh)" >&2
        exit 2
    fi
done
if ! [[ "$bytes" =~ ^[1-9][0-9]*$ && "$pairs" =~ ^[1-9][0-9]*$ ]]; then
    echo "compare-peers.sh: BYTES and PAIRS must be whole numbers of 1 or more" >&2
    exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
    echo "compare-peers.sh: needs /usr/bin/time (Debian package time)" >&2
    exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$tokenizer" --write-program "$work/program.kv" "$bytes" >/dev/null
"$codeparser" --write-corpus "$bytes" "$work/corpus.kv" >/dev/null

# Prints "user wall peak-KiB" of one run of the command.
measure() {
    /usr/bin/time -f '%U %e %M' -o "$work/time" "$@" >/dev/null 2>&1 || {
        echo "compare-peers.sh: failed: $*" >&2
        exit 1
    }
    cat "$work/time"
}

# compare NAME FIELD A... -- B...: FIELD 1 compares user time, 2 wall time.
compare() {
    local name="$1" field="$2"
    shift 2
    local a=() b=()
    while [[ "$1" != "--" ]]; do a+=("$1"); shift; done
    shift
    b=("$@")
    measure "${a[@]}" >/dev/null # warm the page cache
    local ratios=() i ta tb
    for ((i = 0; i < pairs; i++)); do
        ta="$(measure "${a[@]}")"
        tb="$(measure "${b[@]}")"
        ratios+=("$(awk -v x="$ta" -v y="$tb" -v f="$field" \
            'BEGIN { split(x, p, " "); split(y, q, " "); printf "%.3f", (q[f] > 0 ? p[f] / q[f] : 0) }')")
        echo "  pair $((i + 1)): $ta | $tb"
    done
    local median
    median="$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')"
    echo "$name: median ratio $median (${ratios[*]})"
}

echo "Inputs of $bytes bytes; each pair: user s, wall s, peak KiB of A | of B"
compare "tokenizer, Parse(CFile&) / view loop, user time" 1 \
    "$tokenizer" --cut-file "$work/program.kv" -- "$tokenizer" --cut-file-views "$work/program.kv"
if "$codeparser" --whole pegtl "$work/corpus.kv" >/dev/null 2>&1; then
    compare "code parser, ParseFile / PEGTL, wall time" 2 \
        "$codeparser" --whole parsefile "$work/corpus.kv" -- "$codeparser" --whole pegtl "$work/corpus.kv"
else
    echo "code parser: the benchmarks were built without PEGTL (tao-pegtl-dev); no peer to compare with"
fi
