# Sourced by the bench scripts that time runs of the tool one at a time (bench/batch.sh,
# bench/season.sh); the caller sets work, a folder of its own, and needs GNU time.

# One timed run: sets seconds (wall) and kib (peak memory). Exit code 1 is a replay that was not
# read whole, still a full run; anything more ends the script.
seconds=
kib=
timed() {
    local start=$EPOCHREALTIME status=0
    /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || status=$?
    local end=$EPOCHREALTIME
    if ((status > 1)); then
        echo "$(basename "$0" .sh): $* ended with $status:" >&2
        tail -n 5 "$work/err" >&2
        exit 1
    fi
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    kib=$(tail -n 1 "$work/rss")
}

# Least and greatest of the numbers given.
least() { printf '%s\n' "$@" | sort -g | head -n 1; }
greatest() { printf '%s\n' "$@" | sort -g | tail -n 1; }
