#!/usr/bin/env bash
# Builds one voice set with espeak-ng and sox: every character and phonetic
# word spoken, trimmed, 48000 Hz 16-bit stereo, concatenated into two
# recordings, and the ini with each word's "start;end" frames.
# Usage: genvoices.sh OUTDIR NAME ESPEAK_VOICE ESPEAK_SPEED
# The same inputs give the same bytes (sox -D: no dither noise).
set -euo pipefail
out=$1 name=$2 voice=$3 speed=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# key|spoken text; espeak-ng says nothing for a lone punctuation mark.
chars=(
  "char_Exclam|exclamation mark" "char_Appost|apostrophe" "char_Quote|quote" "char_LParen|open bracket"
  "char_RParen|close bracket" "char_Aster|asterisk" "char_Plus|plus" "char_Comma|comma" "char_Minus|minus"
  "char_Period|period" "char_Slash|slash" "char_Colon|colon" "char_SemiC|semicolon" "char_LessT|less than"
  "char_Equal|equals" "char_Quest|question mark"
)
for d in 0 1 2 3 4 5 6 7 8 9; do chars+=("char_$d|$d"); done
chars+=("char_@|at")
for l in a b c d e f g h i j k l m n o p q r s t u v w x y z; do chars+=("char_$l|$l"); done
intl=(
  "Alpha|alpha" "Bravo|bravo" "Charlie|charlie" "Delta|delta" "Echo|echo" "FoxTrot|foxtrot" "Golf|golf"
  "Hotel|hotel" "India|india" "Juliet|juliet" "Kilo|kilo" "Lima|lima" "Mike|mike" "November|november"
  "Oscar|oscar" "Papa|papa" "Quebec|quebec" "Romeo|romeo" "Sierra|sierra" "Tango|tango"
  "Uniform|uniform" "Victor|victor" "Whisky|whisky" "XRay|x-ray" "Yankee|yankee" "Zoulou|zulu"
)

# One word: spoken, then trimmed of the silence at both ends with 50 ms kept
# after it. Runs in parallel with the others; each writes its own files.
word() {
  espeak-ng -v "$voice" -s "$speed" -w "$work/raw$1.wav" -- "$2"
  sox -D "$work/raw$1.wav" -r 48000 -c 2 -b 16 "$work/w$1.wav" \
    silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse pad 0 0.05
  rm -f "$work/raw$1.wav"
}

# speak LIST WAV INDEX: the recording of the list's words and its
# key=start;end lines (end exclusive, in frames).
speak() {
  local -n list=$1
  local wav=$2 index=$3 frame=0 i=0 parts=() pids=()
  for entry in "${list[@]}"; do
    word "$i" "${entry#*|}" &
    pids+=($!)
    i=$((i + 1))
    if [ $((i % 8)) -eq 0 ]; then
      for p in "${pids[@]}"; do wait "$p"; done
      pids=()
    fi
  done
  for p in "${pids[@]}"; do wait "$p"; done
  : >"$index"
  i=0
  for entry in "${list[@]}"; do
    local n
    n=$(sox --i -s "$work/w$i.wav")
    [ "$n" -gt 0 ] || { echo "genvoices: no sound for ${entry#*|}" >&2; exit 1; }
    printf '%s=%d;%d\r\n' "${entry%%|*}" "$frame" "$((frame + n))" >>"$index"
    frame=$((frame + n))
    parts+=("$work/w$i.wav")
    i=$((i + 1))
  done
  sox -D "${parts[@]}" "$out/$wav"
  rm -f "${parts[@]}"
}

mkdir -p "$out"
speak chars "${name}Chars.wav" "$work/chars.txt"
speak intl "${name}Intl.wav" "$work/intl.txt"
{
  printf '[General]\r\nCharacterFileName=%sChars.wav\r\nIntlFileName=%sIntl.wav\r\n' "$name" "$name"
  printf '[Characters]\r\n'
  cat "$work/chars.txt"
  printf '[International]\r\n'
  cat "$work/intl.txt"
} >"$out/${name}Vocals.ini.tmp"
mv "$out/${name}Vocals.ini.tmp" "$out/${name}Vocals.ini"
