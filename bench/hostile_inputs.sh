#!/usr/bin/env bash
# Peak memory and wall time of `varnex analyse` on inputs made to exhaust it, each written to a
# temporary folder here and removed afterwards:
#   long-line.csv  a CSV whose second line is 200 MB ("time,a", then "0,1,1,...")
#   one-sample.edf an EDF file (104 MB) of 52 million data records of one sample each
#   gap.hea        a multi-segment layout of 34 bytes: a 20 s segment (testdata's seg1), then a
#                  gap of 100 million samples
#   repeat.hea     a layout that names that segment 20,000 times (analysed offline and --online)
#   many.hea       a header of 4,096 signals with 150-character titles and wrong checksums over
#                  an 80 KB file: 4,096 warnings, kept once
#   flac.hea       a 25 KB FLAC signal file (format 516) of constant frames of 65,535 samples
#                  (98 million samples a signal) under a header that gives 8192 samples
#   flac-open.hea  a 174 KB one (655 million samples a signal) under a header without a length
#   flac-long.hea  an 86 KB one (327 million samples a signal) under a header that gives that
#                  length: an honest record of 252 hours, read a block at a time
#   title.hea      a 4.2 MB header (under the 4 MiB header limit) whose first signal's title is
#                  4.19 MB, with a wrong checksum, over record 100's signal file
#   title.csv      a CSV of two minutes of record 100 whose channel's title is 1 MB
#   atr20/100.hea  record 100 beside a 20 MB annotation file of 10 million annotations
#   atr4/100.hea   the same with a 4 MB one (2 million)
#   atr60/100.hea  the same with a 60 MB one (30 million), run under a 2 GB address-space limit
#   atr650k/100.hea  record 100 with a beat annotation at every one of its 650,000 samples: the
#                  most annotations its record takes
#   notes8/100.hea record 100 with 649,990 NOTE annotations one sample apart, each with an 8-byte
#                  AUX text (a 7.8 MB file): comments that take more than an annotation file may
#   notesfull/100.hea the same with 619,000 4-byte AUX texts and 30,990 3-byte ones (5.3 MB): just
#                  within what an annotation file may take, the most memory such comments are kept in
# The gap, the many signals, the FLAC bombs, the long titles and the annotation files must each
# peak under 100 MB, the repeats at most 95 MB offline and 100 MB online: their lines say whether
# they do ("within" or "OVER").
# Usage: bench/hostile_inputs.sh [VARNEX]   (default build/release/bin/varnex)
set -euo pipefail
varnex=${1:-build/release/bin/varnex}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

bench=$(dirname "$0")
cp "$bench/../testdata/wfdb-layouts/seg1.hea" "$bench/../testdata/wfdb-layouts/seg1.dat" "$dir/"
python3 - "$dir/long-line.csv" "$dir/one-sample.edf" "$dir" <<'EOF'
import os, sys
folder = sys.argv[3]
with open(os.path.join(folder, "gap.hea"), "w") as f:
    f.write("gap/2 2 360\nseg1 7200\n~ 100000000\n")
with open(os.path.join(folder, "repeat.hea"), "w") as f:
    f.write("repeat/20000 2 360\n" + "seg1 7200\n" * 20000)
with open(os.path.join(folder, "many.dat"), "wb") as f:
    f.write(bytes(4096 * 2 * 10))
with open(os.path.join(folder, "many.hea"), "w") as f:
    f.write("many 4096 360 10\n")
    for i in range(4096):
        f.write("many.dat 16 200 16 0 0 %d 0 %s%04d\n" % (i + 1, "T" * 150, i))
with open(sys.argv[1], "wb") as f:
    f.write(b"time,a\n0")
    for _ in range(100):
        f.write(b",1" * 1_000_000)
    f.write(b"\n")
records = 52_000_000
head = (b"0".ljust(8) + b"X".ljust(80) + b"X".ljust(80) + b"01.01.2000.00.00" + b"512".ljust(8)
        + b"".ljust(44) + str(records).encode().ljust(8) + b"0.001".ljust(8) + b"1".ljust(4))
signal = (b"ECG".ljust(16) + b"".ljust(80) + b"mV".ljust(8) + b"-10".ljust(8) + b"10".ljust(8)
          + b"-2048".ljust(8) + b"2047".ljust(8) + b"".ljust(80) + b"1".ljust(8) + b"".ljust(32))
with open(sys.argv[2], "wb") as f:
    f.write(head + signal)
    chunk = bytes(2 * 1_000_000)
    for _ in range(records // 1_000_000):
        f.write(chunk)
EOF
python3 - "$bench/../testdata/mitdb" "$dir" <<'EOF'
import os, shutil, sys
mitdb, folder = sys.argv[1], sys.argv[2]
data = open(os.path.join(mitdb, "100.dat"), "rb").read()
shutil.copy(os.path.join(mitdb, "100.dat"), os.path.join(folder, "title.dat"))
with open(os.path.join(folder, "title.hea"), "w") as f:
    f.write("title 2 360 650000\ntitle.dat 212 200 11 1024 995 -1 0 " + "T" * 4_190_000
            + "\ntitle.dat 212 200 11 1024 1011 20052 0 V5\n")
with open(os.path.join(folder, "title.csv"), "w") as f:
    f.write("time," + "C" * 1_000_000 + "\n")
    rows = []
    for i in range(360 * 120):
        value = data[3 * i] | ((data[3 * i + 1] & 0x0F) << 8)
        value -= 4096 if value >= 2048 else 0
        rows.append("%.6f,%.3f\n" % (i / 360, (value - 995) / 200))
    f.write("".join(rows))
# Beat annotations ("N"), `step` to a sample.
normal = 1 << 10
for name, count, step in (("atr20", 10_000_000, 16), ("atr4", 2_000_000, 16), ("atr60", 30_000_000, 64),
                          ("atr650k", 650_000, 1)):
    os.mkdir(os.path.join(folder, name))
    for f in ("100.hea", "100.dat"):
        shutil.copy(os.path.join(mitdb, f), os.path.join(folder, name, f))
    sample = (normal | 1).to_bytes(2, "little") + normal.to_bytes(2, "little") * (step - 1)
    with open(os.path.join(folder, name, "100.atr"), "wb") as f:
        f.write(normal.to_bytes(2, "little") * step)  # the first sample's
        f.write(sample * (count // step - 1) + bytes(2))
# NOTE annotations (code 22), one sample apart, each followed by its AUX text (code 63, its length).
def note(aux):
    head = ((22 << 10) | 1).to_bytes(2, "little") + ((63 << 10) | len(aux)).to_bytes(2, "little")
    return head + aux + bytes(len(aux) % 2)
for name, notes in (("notes8", note(b"abcdefgh") * 649_990),
                    ("notesfull", note(b"abcd") * 619_000 + note(b"abc") * 30_990)):
    os.mkdir(os.path.join(folder, name))
    for f in ("100.hea", "100.dat"):
        shutil.copy(os.path.join(mitdb, f), os.path.join(folder, name, f))
    with open(os.path.join(folder, name, "100.atr"), "wb") as f:
        f.write(notes + bytes(2))
EOF
python3 "$bench/flac_bomb.py" 1500 >"$dir/flac.dat"
python3 "$bench/flac_bomb.py" 10000 >"$dir/flac-open.dat"
python3 "$bench/flac_bomb.py" 5000 >"$dir/flac-long.dat"
for name in flac flac-open flac-long; do
    case $name in
    flac) length=" 8192" ;;
    flac-long) length=" $((5000 * 65535))" ;;
    *) length="" ;;
    esac
    printf '%s 2 360%s\n%s.dat 516 200 16 0 100 0 0 MLII\n%s.dat 516 200 16 0 100 0 0 V5\n' \
        "$name" "$length" "$name" "$name" >"$dir/$name.hea"
done

for run in long-line.csv one-sample.edf gap.hea repeat.hea repeat.hea:--online many.hea flac.hea flac-open.hea \
    flac-long.hea title.hea title.csv atr20/100.hea atr4/100.hea atr60/100.hea atr650k/100.hea notes8/100.hea \
    notesfull/100.hea; do
    input=${run%%:*}
    options=""
    [ "$run" = "$input" ] || options=${run#*:}
    limit=unlimited
    [ "$input" != atr60/100.hea ] || limit=$((2 << 20)) # kB: 2 GB
    # shellcheck disable=SC2016,SC2086 # the script's words are its own; the options are words
    /usr/bin/time -v bash -c 'ulimit -v "$1"; shift; exec "$@"' limit "$limit" \
        "$varnex" analyse "$dir/$input" $options >/dev/null 2>"$dir/time.txt" || true
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$dir/time.txt")
    said=$(grep '^varnex:' "$dir/time.txt" | grep -v '^varnex: warning:' | head -n 1 || true)
    warnings=$(grep -c '^varnex: warning:' "$dir/time.txt" || true)
    target=""
    case $run in
    repeat.hea) target=95000 ;;
    repeat.hea:--online | gap.hea | many.hea | flac*.hea | title.* | atr* | notes*) target=100000 ;;
    esac
    verdict=""
    if [ -n "$target" ]; then
        if [ "$peak" -le "$target" ]; then result=within; else result=OVER; fi
        verdict="(target at most $((target / 1000)) MB: $result)"
    fi
    printf '%-22s %6.1f MB %s  %s  %s warnings  %s\n' "$input $options" "$(awk "BEGIN { print $peak / 1000 }")" \
        "$verdict" "$wall" "$warnings" "$said"
done
