#!/usr/bin/env bash
# Makes the small movies and sounds that the tests and the sample stack play, with FFmpeg's own encoders:
# make_media_fixtures.sh FFMPEG OUTPUT_FOLDER. Nothing is downloaded.
set -euo pipefail
ffmpeg=$1
out=$2
mkdir -p "$out"
run() { "$ffmpeg" -v error -y -nostdin "$@"; }
# A red picture of 32 x 24 for one second at 10 frames a second, with a 440 Hz tone.
run -f lavfi -i "color=c=0xFF0000:size=32x24:rate=10:duration=1" \
    -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1" \
    -c:v png -pix_fmt rgb24 -c:a pcm_s16be -shortest "$out/movie.mov"
# The same picture alone, green, in an AVI, and a blue MPEG-1 movie of 32 x 32.
run -f lavfi -i "color=c=0x00FF00:size=32x24:rate=10:duration=1" -c:v mjpeg -pix_fmt yuvj420p "$out/movie.avi"
run -f lavfi -i "color=c=0x0000FF:size=32x32:rate=25:duration=1" -c:v mpeg1video -b:v 200k "$out/movie.mpg"
# Sound only: a movie with one sound track, and a quarter of a second of tone as WAV.
run -f lavfi -i "sine=frequency=660:sample_rate=22050:duration=0.5" -c:a pcm_s16be "$out/sound.mov"
run -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.25" -c:a pcm_s16le "$out/tone.wav"
# A sample-stack movie: a moving test picture of 160 x 120 for three seconds with a tone.
run -f lavfi -i "testsrc=size=160x120:rate=15:duration=3" \
    -f lavfi -i "sine=frequency=523:sample_rate=22050:duration=3" \
    -c:v mjpeg -pix_fmt yuvj420p -q:v 5 -c:a pcm_s16le -shortest "$out/sample.mov"
run -f lavfi -i "sine=frequency=880:sample_rate=22050:duration=0.6" -c:a pcm_s16le "$out/sample.wav"
