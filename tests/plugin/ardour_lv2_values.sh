#!/usr/bin/env bash
# What Ardour shows of the LV2 plug-in's values, against what the plug-in
# holds: a measurement, not a ctest entry (Ardour is no dependency of the
# build; `apt-get install ardour` gives Debian's 7.3 with ardour7-lua).
#
# usage: ardour_lv2_values.sh LV2_FOLDER
#   LV2_FOLDER  the folder holding Speaker_QuillamoreCabs.lv2 (build/plugins/LV2)
#
# ardour7-lua runs a session on Ardour's Dummy backend, in a HOME of its own:
#   fresh     the plug-in on a track, nothing written;
#   host      7 values set through Ardour's controls (one of them a radio
#             group's flag), saved as the preset "g2";
#   changed   5 of them set to other values;
#   preset    the preset "g2" loaded (port values and the plug-in's state);
#   reopened  the session saved, closed and opened again.
# After each step it reads Ardour's control of each of the 76 control input
# ports and saves a snapshot; the plug-in's own values are read from the state
# Ardour saved with that snapshot (the framework's state string, decoded).
# Prints, per step, how many of the 76 Ardour shows as the plug-in holds them,
# and the rows that differ.
set -uo pipefail

folder=$(cd "${1:?usage: $0 LV2_FOLDER}" && pwd)
command -v ardour7-lua > /dev/null || { echo "ardour7-lua is not installed (apt-get install ardour)"; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-ardour.XXXXXX")
[ "${CABSIM_ARDOUR_KEEP:-0}" = 1 ] && echo "work folder kept: $work" || trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LV2_PATH="$folder:/usr/lib/lv2"
mkdir -p "$HOME"
uri="https://vuro-audio-plugins.invalid/plugins/Speaker_QuillamoreCabs"

cat > "$work/common.lua" << 'LUA'
function dump (pi, step)
  local a = pi:to_automatable ()
  local pl = pi:plugin (0)
  for port = 9, pl:parameter_count () - 1 do
    local c = a:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
    if not c:isnil () then print ("SHOWN", step, c:name (), c:get_value ()) end
  end
end

function set (pi, values)
  local a = pi:to_automatable ()
  local pl = pi:plugin (0)
  for port = 9, pl:parameter_count () - 1 do
    local c = a:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
    if not c:isnil () and values[c:name ()] ~= nil then
      c:set_value (values[c:name ()], PBD.GroupControlDisposition.NoGroup)
    end
  end
end

function step (pi, name)
  ARDOUR.LuaAPI.usleep (1000000)   -- blocks run, the message thread tells
  dump (pi, name)
  Session:save_state (name, false, false, false, false, false)
end
LUA

cat > "$work/first.lua" << LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("None (Dummy)", "", "")
create_session ("$work/s", "s", 48000)
local track = Session:new_audio_track (2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (Session, "$uri", ARDOUR.PluginType.LV2, "")
track:add_processor_by_index (p, 0, nil, true)
local pi = p:to_insert ()
step (pi, "fresh")
set (pi, { balance = 0.3, low_cut = 120, high_cut = 8000, output_level = -6,
           spkr1_SM7_V30_position = 1, mic2_delay_ms = 0.5, mic1_MD421_is_selected = 1 })
step (pi, "host")
pi:plugin (0):save_preset ("g2")
set (pi, { balance = -0.9, low_cut = 200, output_level = 3, spkr1_SM7_V30_position = 3, mic2_delay_ms = 1.5 })
step (pi, "changed")
pi:plugin (0):load_preset (pi:plugin (0):preset_by_label ("g2"))
step (pi, "preset")
Session:save_state ("", false, false, false, false, false)
close_session ()
LUA

cat > "$work/second.lua" << LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("None (Dummy)", "", "")
load_session ("$work/s", "s")
local pi = nil
for r in Session:get_routes ():iter () do
  local p = r:nth_plugin (0)
  if not p:isnil () then pi = p:to_insert () end
end
step (pi, "reopened")
close_session ()
LUA

quiet='unknown property|^new IRsum|getNumChannels|^$'
timeout 300 ardour7-lua "$work/first.lua" > "$work/first.log" 2>&1 || { grep -Ev "$quiet" "$work/first.log" | tail -n 20; exit 1; }
timeout 300 ardour7-lua "$work/second.lua" > "$work/second.log" 2>&1 || { grep -Ev "$quiet" "$work/second.log" | tail -n 20; exit 1; }
echo "Ardour: $(grep -c 'unknown property' "$work/first.log") \"patch:Set for unknown property\" warnings in the first run"

python3 - "$work" << 'PY'
import re, sys, pathlib, xml.etree.ElementTree as ET

work = pathlib.Path (sys.argv[1])
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

def juce_base64 (text):
    """The framework's MemoryBlock::toBase64Encoding read back: "size.chars",
    6 bits a character, least significant bit first."""
    size, chars = text.split (".", 1)
    bits = 0
    for i, c in enumerate (chars):
        bits |= table.index (c) << (6 * i)
    return bits.to_bytes ((6 * len (chars) + 7) // 8, "little")[: int (size)]

def held (snapshot):
    """The plug-in's values in the state Ardour saved with a snapshot."""
    session = ET.parse (work / "s" / (snapshot + ".ardour"))
    lv2 = next (e for e in session.iter ("lv2") if e.get ("state-dir"))
    processor = next (p for p in session.iter ("Processor") if lv2 in list (p))
    ttl = (work / "s" / "plugins" / processor.get ("id") / lv2.get ("state-dir") / "state.ttl").read_text ()
    blob = juce_base64 (re.search (r':StateString> "([^"]*)"', ttl).group (1))
    document = ET.fromstring (blob[8:].rstrip (b"\0").decode ())
    return { child.tag: float (child.text) for child in document if child.text is not None }

shown = {}
for log in ("first.log", "second.log"):
    for line in (work / log).read_text ().splitlines ():
        parts = line.split ()
        if len (parts) == 4 and parts[0] == "SHOWN":
            shown.setdefault (parts[1], {})[parts[2]] = float (parts[3])

for step in ("fresh", "host", "changed", "preset", "reopened"):
    values = held (step)
    rows = shown.get (step, {})
    wrong = [f"{name} shown {v:g}, holds {values.get (name)}" for name, v in rows.items ()
             if name not in values or abs (values[name] - v) > 1e-4]
    print (f"{step:9s} {len (rows) - len (wrong)} of {len (rows)} shown as held")
    for w in wrong:
        print ("          " + w)
PY
