#!/usr/bin/env bash
# Records what a build converts, run by run, so that two builds can be compared: for each case of a list
# (MODEL<TAB>FACES, MODEL relative to BASE), one conversion with every region and every part answered
# (../shared/tools/convert_all.py), and one row: model, faces, exit code, seconds, quads, OBJ md5, OBJ
# check, components as written, open edges once vertices within 1e-4 mm are merged, last message.
# Use: digest.sh ZRVANTRO BASE LIST OUT.tsv [JOBS=8] [TIMEOUT_S=600] [WHOLE_TIMEOUT_S=900]
#      digest.sh --cases MODEL... > LIST   (MODEL as given, relative to BASE; corpus cases: 10 single faces, 8 connected selections, the whole)
#      digest.sh --diff OLD.tsv NEW.tsv     (the runs whose exit code, md5, quads or message differ)
set -u
here=$(cd "$(dirname "$0")" && pwd)
tools=${ZRV_TOOLS:-$here/../../shared/tools}
if [ "${1:-}" = "--cases" ]; then
  shift; exe=${ZRVANTRO:-$here/../build/apps/zrvantro/zrvantro}; adj=${ADJACENCY:-adjacency}
  for m in "$@"; do
    b=$m; w=$(mktemp -d -t zr-cases.XXXX)
    "$exe" faces "$m" 2>/dev/null | awk '$1=="body"{b=$2} $1=="face"{print b":"$2}' > "$w/map"
    [ -s "$w/map" ] || { printf '%s\tall\n' "$b"; rm -rf "$w"; continue; }
    python3 -c "import random,sys; f=open(sys.argv[1]).read().split(); r=random.Random(20261227); print('\n'.join(sorted(r.sample(f,min(len(f),10)))))" "$w/map" | sed "s|^|$b\t|"
    "$adj" "$m" 2>/dev/null | python3 "$tools/selections.py" 8 20261227 2>/dev/null | python3 -c "
import sys; m=open(sys.argv[1]).read().split()
for line in sys.stdin: print(','.join(m[int(i)] for i in line.strip().split(',')))" "$w/map" | sed "s|^|$b\t|"
    printf '%s\tall\n' "$b"
    rm -rf "$w"
  done
  exit 0
fi
if [ "${1:-}" = "--diff" ]; then
  join -t$'\t' <(awk -F'\t' '{print $1"|"$2"\t"$3"\t"$5"\t"$6"\t"$10}' "$2" | sort) \
               <(awk -F'\t' '{print $1"|"$2"\t"$3"\t"$5"\t"$6"\t"$10}' "$3" | sort) |
    awk -F'\t' '$2!=$6 || $3!=$7 || $4!=$8 || $5!=$9 {print "differs: " $1 "\n  old: rc=" $2 " q=" $3 " md5=" $4 " " $5 "\n  new: rc=" $6 " q=" $7 " md5=" $8 " " $9; d++}
                END {print (d+0) " of " NR " runs differ"}'
  exit 0
fi
exe=$(realpath "$1") base=$(realpath "$2") list=$3 out=$4 jobs=${5:-8} tmo=${6:-600} wtmo=${7:-900}
work=$(mktemp -d -t zr-digest.XXXX)
export exe base work tmo wtmo tools here
run_one() {
  IFS=$'\t' read -r m f <<< "$1"; key=$(printf '%s_%s' "$m" "$f" | tr ',:/' '_-_' | cut -c1-200)
  t=$(mktemp -d "$work/t.XXXX"); lim=$tmo; [ "$f" = all ] && lim=$wtmo
  case "$m" in fixture:*) mp=$m;; *) mp=$base/$m;; esac
  r=$(cd "$t" && TMPDIR=$t python3 "$tools/convert_all.py" "$exe" "$mp" "$f" "$lim" 2>/dev/null)
  IFS=$'\t' read -r rc sec obj msg <<< "$r"
  q=0 md5=- chk=- open=- comps=-
  if [ -n "$obj" ] && [ -f "$obj" ]; then
    q=$(grep -c '^f ' "$obj"); md5=$(md5sum < "$obj" | cut -c1-32)
    python3 "$tools/objcheck.py" "$obj" >/dev/null 2>&1 && chk=valid || chk=invalid
    read -r comps open < <(python3 "$here/digest_obj.py" "$obj" 0.0001 2>/dev/null)
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$m" "$f" "$rc" "$sec" "$q" "$md5" "$chk" "${comps:--}" \
    "${open:--}" "$(printf '%s' "$msg" | tr '\t' ' ')" > "$work/r.$key"
  rm -rf "$t"
}
export -f run_one
xargs -P "$jobs" -d '\n' -I{} bash -c 'run_one "$@"' _ {} < "$list"
cat "$work"/r.* | sort -t$'\t' -k1,1 -k2,2V > "$out"; rm -rf "$work"
awk -F'\t' '{n++; if($3==0 && $7=="valid") ok++; if($3==124) to++} END {printf "%d runs, %d converted to valid cages, %d timed out\n", n, ok, to}' "$out"
