#!/bin/sh
# The 3D test windows drawn back to back beside a plain GLUT program drawing
# the same scene, on a private Xvfb at 1024 × 768 (llvmpipe), with
# glmark2's "build" and "texture" scores at the same size as the machine's
# GL reference; then the noise textures' build beside glm's 2-D noise, whose
# goal (as fast or faster) decides the exit status.
#   cube3d_suite.sh build-bench [seconds] [rounds]
# Each window and its plain program take turns for the rounds (default 3, 5
# seconds a run); the ratio is that of the medians.
# Needs: xvfb, glmark2-x11 (Debian packages; glmark2 is optional) and, to
# build the timing program, libglm-dev.
build=${1:?usage: cube3d_suite.sh build-dir [seconds] [rounds]}
seconds=${2:-5}
rounds=${3:-3}
bin="$build/bench"
display=":$((7000 + $$ % 1000))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 2
export DISPLAY="$display"

rate() { sed -n 's/.*: \([0-9.]*\) \(passes\|frames\)\/s$/\1/p'; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for kind in rendering texture transparent; do
    ours=""
    plain=""
    round=0
    while [ "$round" -lt "$rounds" ]; do
        ours="$ours $("$bin/cube3d_timing" window "$kind" "$seconds" | rate)"
        plain="$plain $("$bin/cube3d_plain" "$kind" "$seconds" | rate)"
        round=$((round + 1))
    done
    a=$(echo $ours | tr ' ' '\n' | median)
    b=$(echo $plain | tr ' ' '\n' | median)
    echo "$kind: window passes/s:$ours (median $a); plain frames/s:$plain (median $b)"
    [ -n "$a" ] && [ -n "$b" ] && echo "$kind: window / plain = $(echo "scale=3; $a / $b" | bc)"
done

if command -v glmark2 >/dev/null 2>&1; then
    glmark2 -s 1024x768 -b build -b texture 2>&1 | grep -E '^\[|Score'
else
    echo "glmark2 is not installed (apt-get install glmark2-x11)"
fi

"$bin/cube3d_timing" noise
exit $?
