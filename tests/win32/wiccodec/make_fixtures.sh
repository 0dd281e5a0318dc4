#!/usr/bin/env bash
# Makes the WIC plug-in's test pictures and beside each its reference decode by a decoder that is
# not WIC (djpeg, JxrDecApp, ImageMagick, Little CMS), on the build machine at build time; writes
# only into OUT_DIR. NAME.ref.p[pa]m: the reference (8 bits); NAME.srgb.p[pa]m: after its profile
# is converted to sRGB; NAME.K.pam: frame K as browsers compose it; NAME.delays: in hundredths.
#   make_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
profiles=/usr/share/color/icc/colord
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

pam() { convert "$1" -depth 8 "pam:$2"; }
exif_orientation() { exiftool -q -q -overwrite_original -n "-Orientation=$2" "$1"; }

# An upright picture whose red grows to the right, green downwards, blue in waves: any turn or
# mirror shows, and JPEG codes it with little loss.
convert -size 48x32 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' \
    -channel B -fx '0.5+0.5*sin(i/5)*cos(j/4)' +channel -depth 8 upright.ppm

# ---- JPEG: baseline and progressive with the usual 4:2:0 chroma, and a large one. Decoders
# upsample chroma each in their own way (libjpeg 9 by a scaled transform, libjpeg-turbo by a
# triangle filter), so these pictures keep their colours smooth.
convert -size 48x32 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '(i+j)/(w+h)' +channel \
    -depth 8 smooth.ppm
cjpeg -quality 90 smooth.ppm > "$out/baseline.jpg"
djpeg -pnm "$out/baseline.jpg" > "$out/baseline.ref.ppm"
cjpeg -quality 90 -progressive smooth.ppm > "$out/progressive.jpg"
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

# ---- Icons: three bitmap sizes, and one with a 256-pixel PNG entry; the largest is shown
convert -size 16x16 xc:'#c00000' -size 48x48 xc:'#0000c0' -size 32x32 xc:'#00c000' "$out/sizes.ico"
pam "$out/sizes.ico[1]" "$out/sizes.ref.pam"
convert upright.ppm -alpha set -channel A -fx 'i/w' +channel -resize 256x256! rgba256.png
convert rgba256.png -define icon:auto-resize=48,256,16 "$out/png_entry.ico"
largest=$(identify -format '%w %p\n' "$out/png_entry.ico" | sort -n | tail -n 1 | cut -d' ' -f2)
pam "$out/png_entry.ico[$largest]" "$out/png_entry.ref.pam"

# ---- BMP with RLE8 compression (the standard codec's reader refuses it)
convert upright.ppm -colors 120 -compress RLE bmp3:"$out/rle8.bmp"
pam "$out/rle8.bmp" "$out/rle8.ref.pam"

# ---- JPEG XR (jxrlib codes and decodes it) and DDS (uncompressed)
convert upright.ppm bmp3:upright.bmp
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
convert solid.ppm -profile "$swap" "$out/profile.png"
pam solid.ppm "$out/profile.png.ref.pam"
convert "$out/profile.png" -profile "$profiles/sRGB.icc" -depth 8 "pam:$out/profile.png.srgb.pam"
convert solid.ppm -profile "$swap" -compress none "$out/profile.tif"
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
# Not for WIC: a WebP, which falls to the converter where no WebP decoder is installed.
convert upright.ppm "$out/upright.webp"
