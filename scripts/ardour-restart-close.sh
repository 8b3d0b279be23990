#!/usr/bin/env bash
# A session that restarts its engine at another rate and then closes, in
# Ardour's headless Lua session tool on its Dummy backend: three stereo
# tracks (each with the LV2 plug-in, or none), the transport rolled for
# 1.5 s at 48 kHz, the engine stopped, set to another rate (44.1 and 96 kHz
# in turn) and started, 1.5 s of processing, the session closed. A run that
# has not ended after 40 s counts as hung; its threads' stacks are kept
# (gdb) beside its log. A measurement, not a test: Ardour is not one of the
# project's dependencies (apt-get install ardour gdb).
#
# usage: ardour-restart-close.sh BUNDLE_FOLDER RUNS [--without-plugin]
#   BUNDLE_FOLDER  the folder that holds Speaker_QuillamoreCabs.lv2 (build/plugins/LV2)
set -uo pipefail

[ $# -ge 2 ] || { echo "usage: $0 BUNDLE_FOLDER RUNS [--without-plugin]" >&2; exit 2; }
bundles=$(cd "$1" && pwd) runs=$2
with_plugin=1
[ "${3:-}" = "--without-plugin" ] && with_plugin=0
command -v /usr/lib/ardour7/luasession > /dev/null || { echo "Ardour 7 is not installed (apt-get install ardour)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-ardour.XXXXXX")
echo "logs in $work"
cat > "$work/session.lua" <<'EOF'
local withPlugin = os.getenv ("WITH_PLUGIN") == "1"
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (1024)
print ("start", AudioEngine:start (false))
local s = create_session (os.getenv ("SESSION_DIR"), "restart", 48000)
assert (s)
local tracks = s:new_audio_track (2, 2, nil, 3, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if withPlugin then
  for t in tracks:iter () do
    local p = ARDOUR.LuaAPI.new_plugin (s, "https://vuro-audio-plugins.invalid/plugins/Speaker_QuillamoreCabs", ARDOUR.PluginType.LV2, "")
    assert (not p:isnil (), "the plug-in was not found")
    t:to_route ():add_processor_by_index (p, 0, nil, true)
  end
end
s:save_state ("", false, false, false, false, false)
s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1500000)
s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)
print ("stop engine", AudioEngine:stop (false))
AudioEngine:set_sample_rate (tonumber (os.getenv ("RATE2")))
print ("start again", AudioEngine:start (false))
-- The transport stays stopped after the restart: rolling it again crashes
-- the headless tool itself (its transport masters are not made again), with
-- or without plug-ins. The engine processes every plug-in all the same.
ARDOUR.LuaAPI.usleep (1500000)
print ("closing")
close_session ()
print ("closed")
EOF

export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7
hung=0 failed=0

for i in $(seq 1 "$runs"); do
    rate=$([ $((i % 2)) = 0 ] && echo 44100 || echo 96000)
    SESSION_DIR="$work/session-$i" LV2_PATH="$bundles" WITH_PLUGIN=$with_plugin RATE2=$rate \
        /usr/lib/ardour7/luasession "$work/session.lua" > "$work/run-$i.log" 2>&1 &
    pid=$!

    for _ in $(seq 1 40); do
        sleep 1
        kill -0 $pid 2> /dev/null || break
    done

    if kill -0 $pid 2> /dev/null; then
        hung=$((hung + 1))
        command -v gdb > /dev/null && gdb -batch -p $pid -ex "thread apply all bt 12" > "$work/run-$i.stacks" 2>&1
        echo "run $i (then $rate Hz): hung; stacks in $work/run-$i.stacks"
        kill -9 $pid 2> /dev/null
        wait $pid 2> /dev/null
    else
        wait $pid
        status=$?

        if [ $status != 0 ]; then
            failed=$((failed + 1))
            echo "run $i (then $rate Hz): exit $status: $(grep -E 'X connection|rror' "$work/run-$i.log" | tail -n 1)"
        fi
    fi
done

echo "$([ $with_plugin = 1 ] && echo "with the plug-in" || echo "without plug-ins"): $hung of $runs hung, $failed of $runs failed"
