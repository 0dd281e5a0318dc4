#!/usr/bin/env bash
# Makes the WIC plug-in's test pictures and beside each its reference decode by a decoder that is
# not WIC (djpeg, JxrDecApp, ImageMagick, Little CMS), on the build machine at build time; writes
# only into OUT_DIR. NAME.ref.p[pa]m: the reference (8 bits); NAME.srgb.p[pa]m: after its profile
# is converted to sRGB; NAME.K.pam: frame K as browsers compose it; NAME.delays: in hundredths.
# Where a test needs a property the tools would choose by themselves, it is set by an option or
# checked here: a file that is not what its test says stops the build with a line that names it.
#   make_fixtures.sh OUT_DIR
set -euo pipefail
shopt -s inherit_errexit
out=$1
profiles=/usr/share/color/icc/colord
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

pam() { convert "$1" -depth 8 "pam:$2"; }
exif_orientation() { exiftool -q -q -overwrite_original -n "-Orientation=$2" "$1"; }

# FILE GOT WANT: stops with a line naming the file when what it holds is not what its tests need.
need() { [ "$2" = "$3" ] || { echo "make_fixtures: $1 holds $2; its tests need $3" >&2; exit 1; }; }
# Numbers as their bytes on standard output, little-endian; and read back from FILE at OFFSET.
byte() { printf '%b' "\\0$(printf %03o $(($1 & 255)))"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
bytes_at() { od -A n -t u1 -j "$2" -N "$3" "$1"; }
le16_at() { local b; read -ra b <<<"$(bytes_at "$1" "$2" 2)"; echo $((b[0] | b[1] << 8)); }
le32_at() { local b; read -ra b <<<"$(bytes_at "$1" "$2" 4)"; echo $((b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24)); }
be32_at() { local b; read -ra b <<<"$(bytes_at "$1" "$2" 4)"; echo $((b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3])); }

# An upright picture whose red grows to the right, green downwards, blue in waves: any turn or
# mirror shows, and JPEG codes it with little loss.
convert -size 48x32 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' \
    -channel B -fx '0.5+0.5*sin(i/5)*cos(j/4)' +channel -depth 8 upright.ppm

# ---- JPEG: baseline and progressive with the usual 4:2:0 chroma, and a large one. Decoders
# upsample chroma each in their own way (libjpeg 9 by a scaled transform, libjpeg-turbo by a
# triangle filter), so these pictures keep their colours smooth.
convert -size 48x32 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '(i+j)/(w+h)' +channel \
    -depth 8 smooth.ppm
cjpeg -quality 90 -sample 2x2 smooth.ppm > "$out/baseline.jpg"
djpeg -pnm "$out/baseline.jpg" > "$out/baseline.ref.ppm"
cjpeg -quality 90 -sample 2x2 -progressive smooth.ppm > "$out/progressive.jpg"
djpeg -pnm "$out/progressive.jpg" > "$out/progressive.ref.ppm"
convert -size 2048x1536 gradient:'#3050e0-#e08020' -depth 8 large.ppm
cjpeg -quality 85 large.ppm > "$out/large.jpg"

# ---- EXIF orientation 1 to 8: the stored picture is the upright one turned back, so each shows
# upright; ImageMagick's -auto-orient makes the reference from the tag on its own.
stored_turn=("" "" "-flop" "-rotate 180" "-flip" "-transpose" "-rotate 270" "-transverse" "-rotate 90")
for o in 1 2 3 4 5 6 7 8; do
  # shellcheck disable=SC2086
  convert upright.ppm ${stored_turn[$o]} "stored$o.ppm"
  cjpeg -quality 95 -sample 1x1 "stored$o.ppm" > "$out/orient$o.jpg"
  exif_orientation "$out/orient$o.jpg" "$o"
  convert "$out/orient$o.jpg" -auto-orient -depth 8 "pam:$out/orient$o.ref.pam"
  # TIFF keeps the tag in its own first directory.
  convert "stored$o.ppm" -orient "$(case $o in 1) echo TopLeft;; 2) echo TopRight;; 3) echo BottomRight;;
      4) echo BottomLeft;; 5) echo LeftTop;; 6) echo RightTop;; 7) echo RightBottom;; 8) echo LeftBottom;; esac)" \
      -compress none "$out/orient$o.tif"
  convert "$out/orient$o.tif" -auto-orient -depth 8 "pam:$out/orient$o.tif.ref.pam"
done

# ---- TIFF: 16 bits per sample, and two pages (the first is shown)
convert -size 40x24 gradient:'#ff8000-#0080ff' -depth 16 "$out/sixteen.tif"
pam "$out/sixteen.tif" "$out/sixteen.ref.pam"
convert upright.ppm \( upright.ppm -negate \) -compress lzw "$out/pages.tif"
pam "$out/pages.tif[0]" "$out/pages.ref.pam"

# ---- Icons: three bitmap sizes, and one with a 256-pixel PNG entry; the largest is shown. The
# icons are written here around their pictures: which entries an icon writer stores as PNG is its
# own choice (ImageMagick 6.9.11 stores a 256-pixel gradient as a bitmap).
bitmap_entry() {  # PICTURE SIDE OUTPUT: the picture at SIDE x SIDE as an icon's bitmap
  # Its header (the height counts the colour rows and the mask rows), the B, G, R, A rows bottom
  # first, then the AND mask in rows of whole 32-bit words, all clear: these pictures are opaque.
  local side=$2 mask_row=$((4 * (($2 + 31) / 32)))
  local mask=$((mask_row * side))
  { le32 40; le32 "$side"; le32 $((2 * side)); le16 1; le16 32; le32 0; le32 $((side * side * 4 + mask))
    le32 0; le32 0; le32 0; le32 0
    convert "$1" -resize "${side}x${side}!" -flip -alpha opaque -depth 8 bgra:-
    head -c "$mask" /dev/zero
  } >"$3"
}
entry_size() {  # ENTRY: its width and height, from the PNG's IHDR or the bitmap's header
  case $(od -A n -t x1 -N 8 "$1" | tr -d ' \n') in
    89504e470d0a1a0a) echo "$(be32_at "$1" 16) $(be32_at "$1" 20) png" ;;
    28000000*) echo "$(le32_at "$1" 4) $(($(le32_at "$1" 8) / 2)) bmp" ;;
    *) echo "make_fixtures: $1 is neither a PNG nor an icon's bitmap" >&2; exit 1 ;;
  esac
}
icon_file() {  # OUTPUT ENTRY...: the directory (6 bytes, then 16 for each entry), then the entries
  local out=$1 offset=$((6 + 16 * ($# - 1))) entry size width height kind bytes
  shift
  { le16 0; le16 1; le16 $#
    for entry; do
      size=$(entry_size "$entry")
      read -r width height kind <<<"$size"
      bytes=$(stat -c %s "$entry")
      # Width and height, 0 standing for 256; no palette; 1 plane of 32 bits; length; offset.
      byte "$width"; byte "$height"; le16 0; le16 1; le16 32
      le32 "$bytes"; le32 "$offset"
      offset=$((offset + bytes))
    done
    cat "$@"
  } >"$out"
}
icon_entries() {  # ICON: "WIDTHxHEIGHT png|bmp" of each entry, read from the entry's own bytes
  local count entry size width height kind list=""
  count=$(le16_at "$1" 4)
  for ((entry = 0; entry < count; entry++)); do
    dd if="$1" of=entry.bin iflag=skip_bytes,count_bytes bs=64K status=none \
        skip="$(le32_at "$1" $((6 + 16 * entry + 12)))" count="$(le32_at "$1" $((6 + 16 * entry + 8)))"
    size=$(entry_size entry.bin)
    read -r width height kind <<<"$size"
    list+="${list:+, }${width}x$height $kind"
  done
  echo "$list"
}
bitmap_entry xc:'#c00000' 16 red16.bmp
bitmap_entry xc:'#0000c0' 48 blue48.bmp
bitmap_entry xc:'#00c000' 32 green32.bmp
icon_file "$out/sizes.ico" red16.bmp blue48.bmp green32.bmp
need sizes.ico "$(icon_entries "$out/sizes.ico")" "16x16 bmp, 48x48 bmp, 32x32 bmp"
pam "$out/sizes.ico[1]" "$out/sizes.ref.pam"
# The PNG entry is the picture with alpha growing to the right; the bitmaps around it, smaller and
# never shown, are the opaque picture.
convert upright.ppm -alpha set -channel A -fx 'i/w' +channel -resize 256x256! PNG32:rgba256.png
bitmap_entry upright.ppm 48 upright48.bmp
bitmap_entry upright.ppm 16 upright16.bmp
icon_file "$out/png_entry.ico" upright48.bmp rgba256.png upright16.bmp
need png_entry.ico "$(icon_entries "$out/png_entry.ico")" "48x48 bmp, 256x256 png, 16x16 bmp"
largest=$(identify -format '%w %p\n' "$out/png_entry.ico" | sort -n | tail -n 1 | cut -d' ' -f2)
pam "$out/png_entry.ico[$largest]" "$out/png_entry.ref.pam"

# ---- BMP with RLE8 compression (the standard codec's reader refuses it)
convert upright.ppm -colors 120 -compress RLE bmp3:"$out/rle8.bmp"
need rle8.bmp "$(le16_at "$out/rle8.bmp" 28) bits, compression $(le32_at "$out/rle8.bmp" 30)" "8 bits, compression 1"
pam "$out/rle8.bmp" "$out/rle8.ref.pam"

# ---- JPEG XR (jxrlib codes and decodes it) and DDS (uncompressed)
convert upright.ppm -type TrueColor bmp3:upright.bmp  # 24 bits, as JxrEncApp reads them
JxrEncApp -i upright.bmp -o "$out/photo.jxr" -q 1 >/dev/null 2>&1
JxrDecApp -i "$out/photo.jxr" -o jxr_ref.pnm >/dev/null 2>&1
pam jxr_ref.pnm "$out/photo.ref.pam"
convert upright.ppm -define dds:compression=none "$out/plain.dds"
pam "$out/plain.dds" "$out/plain.ref.pam"

# ---- Colour profiles: a profile that swaps red and green, embedded in a PNG, a TIFF and a JPEG.
# The stored pixels, and Little CMS's (ImageMagick's for the PNG) conversion to sRGB.
swap=$profiles/SwappedRedAndGreen.icc
cp "$swap" "$out/swap.icc"
convert -size 24x16 xc:'rgb(200,60,20)' -depth 8 solid.ppm
convert solid.ppm -profile "$swap" PNG24:"$out/profile.png"  # 8-bit RGB, not a palette of one
pam solid.ppm "$out/profile.png.ref.pam"
convert "$out/profile.png" -profile "$profiles/sRGB.icc" -depth 8 "pam:$out/profile.png.srgb.pam"
convert solid.ppm -profile "$swap" -type TrueColor -compress none "$out/profile.tif"
pam solid.ppm "$out/profile.tif.ref.pam"
tificc "$out/profile.tif" converted.tif 2>/dev/null
pam converted.tif "$out/profile.tif.srgb.pam"
cjpeg -quality 100 -sample 1x1 solid.ppm > "$out/profile.jpg"
exiftool -q -q -overwrite_original "-icc_profile<=$swap" "$out/profile.jpg"
djpeg -pnm "$out/profile.jpg" > "$out/profile.jpg.ref.ppm"
jpgicc -q 100 "$out/profile.jpg" converted.jpg 2>/dev/null
djpeg -pnm converted.jpg > "$out/profile.jpg.srgb.ppm"

# ---- GIF animations. The reference frames are ImageMagick's -coalesce on a transparent ground,
# as browsers compose (by default it would start from the file's opaque background colour).
gif_reference() {  # NAME: frames NAME.K.pam and NAME.delays
  convert "$out/$1.gif" -alpha set -set background none -coalesce +adjoin -depth 8 "pam:$out/$1.%d.pam"
  identify -format '%T\n' "$out/$1.gif" > "$out/$1.delays"
}
# On a 40 x 30 screen: a full first frame; a translucent-cut frame at an offset that goes back to
# transparent; one that goes back to what was before it; one that stays. Delays 0, 1, 7 and 25
# hundredths; played three times.
convert -size 40x30 xc:'#204080' -fill '#e0c020' -draw 'rectangle 4,4 20,14' -colors 8 base.png
convert -size 12x10 xc:'#c02020' -alpha set -channel A -fx '(i+j)%3==0?0:1' +channel cut.png
convert -size 10x8 xc:'#20c040' previous.png
convert -size 8x8 xc:'#f0f0f0' -fill '#101010' -draw 'point 2,2' keep.png
convert \( base.png -set delay 0 -set dispose None \) \
    \( cut.png -set page +5+4 -set delay 1 -set dispose Background \) \
    \( previous.png -set page +20+12 -set delay 7 -set dispose Previous \) \
    \( keep.png -set page +28+18 -set delay 25 -set dispose None \) \
    -set page 40x30 -loop 3 "$out/disposals.gif"
gif_reference disposals
# One frame smaller than its screen, interlaced.
convert -size 10x6 xc:'#8030a0' -set page 24x16+7+5 -interlace GIF "$out/offset.gif"
gif_reference offset
# Loop counts as browsers count plays: -loop N plays N times (ImageMagick writes N - 1, none for 1).
for n in 0 1 5; do
  convert -size 6x4 xc:red -size 6x4 xc:blue -loop $n "$out/loop$n.gif"
done
loop_extension() {  # GIF: the count of its NETSCAPE2.0 extension, or that it has none
  local at
  at=$(LC_ALL=C grep -obaF -m 1 NETSCAPE2.0 "$1" | cut -d: -f1 || true)
  if [ -z "$at" ]; then echo "no loop extension"; else echo "a loop count of $(le16_at "$1" $((at + 13)))"; fi
}
need loop0.gif "$(loop_extension "$out/loop0.gif")" "a loop count of 0"
need loop1.gif "$(loop_extension "$out/loop1.gif")" "no loop extension"
need loop5.gif "$(loop_extension "$out/loop5.gif")" "a loop count of 4"
need disposals.gif "$(loop_extension "$out/disposals.gif")" "a loop count of 2"
# Not for WIC: a WebP, which falls to the converter where no WebP decoder is installed.
convert upright.ppm "$out/upright.webp"
