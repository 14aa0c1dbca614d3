#!/usr/bin/env bash
# Makes the video test clips in the folder given as $1. frames.raw (BGR24
# 352x288 frames of flat 32x32 blocks) is written there by the tests first;
# they stamp the folder when this script succeeds.
set -euo pipefail
cd "$1"
F="ffmpeg -nostdin -hide_banner -loglevel error -y"
$F -f lavfi -i testsrc=size=320x240:rate=15:duration=2 -c:v rawvideo -pix_fmt bgr24 avi_320x240_15.avi
$F -f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=1 -c:v rawvideo -pix_fmt bgr24 avi_ntsc.avi
$F -f lavfi -i testsrc=size=640x480:rate=10:duration=1 -c:v mpeg4 -q:v 2 avi_640x480_mpeg4.avi
$F -f lavfi -i testsrc=size=3840x2160:rate=5:duration=0.4 -c:v mpeg4 -q:v 20 avi_4k.avi
$F -f lavfi -i anullsrc=r=8000:cl=mono -t 1 -c:a pcm_s16le avi_audio_only.avi
$F -f lavfi -i testsrc=size=160x120:rate=25/2:duration=2 -c:v qtrle mov_12_5.mov
$F -f lavfi -i testsrc=size=160x120:rate=15:duration=1 -frames:v 1 -c:v png mov_one_frame.mov
$F -f rawvideo -pix_fmt bgr24 -s 352x288 -r 20 -i frames.raw -c:v rawvideo -pix_fmt bgr24 exact_20fps.avi
$F -f rawvideo -pix_fmt bgr24 -s 352x288 -r 20 -i frames.raw -c:v qtrle exact_20fps.mov
# What FFmpeg itself decodes, as plain BGR24, for pixel comparisons.
$F -i avi_320x240_15.avi -f rawvideo -pix_fmt bgr24 avi_320x240_15.bgr
$F -i mov_12_5.mov -f rawvideo -pix_fmt bgr24 mov_12_5.bgr
$F -i avi_4k.avi -vf crop=352:288 -f rawvideo -pix_fmt bgr24 avi_4k_centre.bgr
