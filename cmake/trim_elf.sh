#!/bin/sh
# Cuts what no loader reads off a static 64-bit little-endian ELF program:
# the section headers and the sections behind the last loaded segment (the
# names of the sections, the compiler's note). The stub travels in front of
# every archive; this takes about 1 KB off it. The image end that the stub
# and kobpack compute then falls on the end of the last segment.
# Usage: trim_elf.sh FILE
set -eu
f=$1
num() { od -An -v -t "u$2" -j "$1" -N "$2" "$f" | tr -d ' '; }
[ "$(od -An -c -N 4 "$f" | tr -d ' ')" = '177ELF' ] || { echo "trim_elf: $f is no ELF file" >&2; exit 1; }
[ "$(num 4 1)" = 2 ] && [ "$(num 5 1)" = 1 ] || { echo "trim_elf: $f is no 64-bit little-endian ELF file" >&2; exit 1; }
ph=$(num 32 8) ph_size=$(num 54 2) ph_count=$(num 56 2)
end=$((ph + ph_size * ph_count))
i=0
while [ "$i" -lt "$ph_count" ]; do
    at=$((ph + i * ph_size))
    e=$(($(num $((at + 8)) 8) + $(num $((at + 32)) 8)))
    [ "$e" -le "$end" ] || end=$e
    i=$((i + 1))
done
# e_shoff, and e_shnum with e_shstrndx: no section table.
printf '\0\0\0\0\0\0\0\0' | dd of="$f" bs=1 seek=40 conv=notrunc status=none
printf '\0\0\0\0' | dd of="$f" bs=1 seek=60 conv=notrunc status=none
truncate -s "$end" "$f"
