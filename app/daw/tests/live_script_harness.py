# Runs the rendered Live remote script against a small stand-in for Live's
# modules and talks to it over its socket. Usage: python3 this.py SCRIPT WORKDIR
# Exits 0 when every check holds; prints each failed check otherwise.
import importlib.util
import json
import os
import socket
import sys
import types

script_path, work = sys.argv[1], os.path.abspath(sys.argv[2])
failures = []


def check(name, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (name, got, want))


# --- a stand-in for Live -------------------------------------------------

class WarpMarker(object):
    def __init__(self, sample_time=0.0, beat_time=0.0):
        self.sample_time = sample_time
        self.beat_time = beat_time


class Clip(object):
    def __init__(self, path, position, seconds):
        self.file_path = path
        self.start_time = position
        self.end_time = position + seconds * 2.0
        self.sample_rate = 48000
        self.sample_length = int(seconds * 48000)
        self.warp_markers = [WarpMarker(0.0, 0.0), WarpMarker(seconds / 2, 1.0), WarpMarker(seconds, 2.0)]
        self.name = ""
        self.warping = False
        self.warp_mode = 0
        self.looping = True

    def remove_warp_marker(self, beat):
        self.warp_markers = [m for m in self.warp_markers if m.beat_time != beat]

    def move_warp_marker(self, beat, delta):
        for m in self.warp_markers:
            if m.beat_time == beat:
                m.beat_time += delta

    def add_warp_marker(self, marker):
        self.warp_markers.append(marker)


LENGTHS = {}  # file name -> seconds


class Track(object):
    def __init__(self, name, audio=True):
        self.name = name
        self.has_audio_input = audio
        self.has_midi_input = not audio
        self.is_foldable = False
        self.arrangement_clips = []

    def create_audio_clip(self, path, position):
        clip = Clip(path, position, LENGTHS.get(os.path.basename(path), 1.0))
        self.arrangement_clips.append(clip)
        return clip

    def delete_clip(self, clip):
        self.arrangement_clips.remove(clip)


class Song(object):
    def __init__(self):
        self.tracks = [Track("MIDI", audio=False)]
        self.view = types.SimpleNamespace(selected_track=self.tracks[0])
        self.tempo = 120.0
        self.current_song_time = 4.0
        self.file_path = ""
        self.undo_steps = 0

    def create_audio_track(self, index):
        self.tracks.insert(index, Track("Audio %d" % index))

    def begin_undo_step(self):
        self.undo_steps += 1

    def end_undo_step(self):
        pass


SONG = Song()
shown = []


class ControlSurface(object):
    def __init__(self, c_instance):
        self.c_instance = c_instance

    def show_message(self, text):
        shown.append(text)

    def log_message(self, text):
        pass

    def song(self):
        return SONG

    def application(self):
        return types.SimpleNamespace(view=types.SimpleNamespace(show_view=lambda name: None))

    def update_display(self):
        pass

    def disconnect(self):
        pass


class NoTimer(object):
    def __init__(self, **kwargs):
        raise RuntimeError("no timers here")


live = types.ModuleType("Live")
live.Base = types.SimpleNamespace(Timer=NoTimer)
live.Clip = types.SimpleNamespace(WarpMarker=WarpMarker)
app = types.SimpleNamespace(get_major_version=lambda: 12, get_minor_version=lambda: 1, get_bugfix_version=lambda: 5)
live.Application = types.SimpleNamespace(get_application=lambda: app)
framework = types.ModuleType("_Framework")
control_surface = types.ModuleType("_Framework.ControlSurface")
control_surface.ControlSurface = ControlSurface
sys.modules.update({"Live": live, "_Framework": framework, "_Framework.ControlSurface": control_surface})

spec = importlib.util.spec_from_file_location("orvane_live_script", script_path)
script = importlib.util.module_from_spec(spec)
spec.loader.exec_module(script)

# --- pure rules -----------------------------------------------------------

check("copy name with extension", script.candidate_name("kick.wav", 2), "kick (2).wav")
check("copy name without extension", script.candidate_name("README", 3), "README (3)")
check("copy name of a dot file", script.candidate_name(".hidden", 2), ".hidden (2)")
options = script.read_options({"stack": "Vertical", "gap_s": 99999, "segments_interval_s": -1,
                               "advance_cursor": 1, "copy_dir": "  /x  ", "forbidden_dirs": [" /a ", "", 3]})
check("options", (options["stack"], options["gap_s"], options["segments_interval_s"], options["advance_cursor"],
                  options["copy_dir"], options["forbidden_dirs"]),
      ("horizontal", 3600.0, 1.0, True, "/x", ["/a"]))
check("bool is no number", script.read_options({"gap_s": True})["gap_s"], 0.0)
check("inside", (script.inside(os.path.join(work, "lib", "a", "..", "b"), os.path.join(work, "lib")),
                 script.inside(os.path.join(work, "lib"), os.path.join(work, "lib")),
                 script.inside(os.path.join(work, "library"), os.path.join(work, "lib"))), (True, True, False))

src = os.path.join(work, "src")
os.makedirs(src)
for name, data in (("kick.wav", b"kick"), ("snare.wav", b"snare")):
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)
dest = os.path.join(work, "dest")
first = script.copy_into(os.path.join(src, "kick.wav"), dest)
again = script.copy_into(os.path.join(src, "kick.wav"), dest)
check("same bytes reused", (os.path.basename(first), again), ("kick.wav", first))
with open(os.path.join(dest, "snare.wav"), "wb") as f:
    f.write(b"other bytes")
check("other bytes numbered", os.path.basename(script.copy_into(os.path.join(src, "snare.wav"), dest)), "snare (2).wav")

# --- the endpoint ---------------------------------------------------------

sock_path = os.path.join(work, "run", "ext.sock")
os.environ["ORVANE_LIVE_SOCK"] = sock_path
surface = script.create_instance(object())
check("socket folder private", os.stat(os.path.dirname(sock_path)).st_mode & 0o777, 0o700)


def exchange(pieces):
    c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    c.connect(sock_path)
    for piece in pieces:
        c.sendall(piece)
        surface.update_display()  # no timer: the display update ticks
    c.settimeout(5)
    data = b""
    for _ in range(50):
        surface.update_display()
        try:
            c.setblocking(False)
            chunk = c.recv(65536)
        except BlockingIOError:
            continue
        if not chunk:
            break
        data += chunk
        if data.endswith(b"\n"):
            break
    c.close()
    return json.loads(data.decode("utf-8"))


hello = exchange([b'{"v":1,"op":"hel', b'lo","orvane_cli":"/opt/orvane-cli"}\n'])
check("hello in two pieces", (hello["ok"], hello["ext_version"], hello["host"], hello["host_version"]),
      (True, "0.7.4", "live", "12.1.5"))
with open(script.CONFIG_FILE) as f:
    check("launcher remembered", json.load(f), {"orvane_cli": "/opt/orvane-cli"})
for name, line, code, message in (
        ("not an object", b"[1]\n", "bad_request", "not an object"),
        ("version", b'{"v":2,"op":"hello"}\n', "unsupported_version", "protocol v2 is not supported (this script: v1)"),
        ("unknown op", b'{"v":1,"op":"dance"}\n', "bad_request", "unknown op 'dance'"),
        ("debug needs the flag", b'{"v":1,"op":"debug","what":"state"}\n', "bad_request", "unknown op 'debug'"),
        ("payload", b'{"v":1,"op":"send","payload":{}}\n', "bad_request", "payload.items is required")):
    reply = exchange([line])
    check(name, (reply["ok"], reply["code"], reply["message"]), (False, code, message))

LENGTHS.update({"kick.wav": 2.0, "snare.wav": 1.0})
copies = os.path.join(work, "copies")
payload = {"items": [{"path": os.path.join(src, "kick.wav")}, {"path": os.path.join(src, "snare.wav"), "name": "Snare"},
                     {"path": os.path.join(src, "missing.wav")}, {"path": ""}],
           "options": {"copy_dir": copies, "gap_s": 1.0}}
sent = exchange([(json.dumps({"v": 1, "op": "send", "payload": payload}) + "\n").encode()])
check("send placed", (sent["ok"], sent["placed"]), (True, 2))
check("send failures", sorted(f["reason"] for f in sent["failed"]), ["bad item", "file not found"])
target = SONG.tracks[1]
check("new audio track below the MIDI one", (len(SONG.tracks), target.has_audio_input), (2, True))
placed = [(c.name, c.start_time) for c in target.arrangement_clips]
# 120 bpm: 2 beats a second; the snare starts after the kick's 2 s and the 1 s gap.
check("clips", placed, [("kick.wav", 4.0), ("Snare", 10.0)])
check("cursor advanced", SONG.current_song_time, 4.0 + (2.0 + 1.0 + 1.0 + 1.0) * 2.0)
check("copies made", sorted(os.listdir(copies)), ["kick.wav", "snare.wav"])
forbidden = dict(payload, options={"copy_dir": os.path.join(work, "lib", "x"), "forbidden_dirs": [os.path.join(work, "lib")]})
refused = exchange([(json.dumps({"v": 1, "op": "send", "payload": forbidden}) + "\n").encode()])
check("forbidden", (refused["ok"], refused["code"]), (False, "forbidden_destination"))

surface.disconnect()
check("socket removed", os.path.exists(sock_path), False)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
