# Orvane remote script for Ableton Live.
#
# Live loads this control surface from the "Remote Scripts" folder of its user
# library. It listens on a local stream socket, takes one JSON request line per
# connection and places the sounds Orvane sends into the current Live Set.
# Everything that touches Live runs on Live's main thread from the timer tick;
# only the copying of a large send runs on a thread of its own.
#
# Environment (read inside Live only): ORVANE_LIVE_SOCK (socket path),
# ORVANE_LIVE_DEBUG=1 (enables the debug op), ORVANE_LIVE_LOG (event log file).

from __future__ import absolute_import

import errno
import json
import math
import os
import socket
import sys
import threading
import time
import traceback

import Live
from _Framework.ControlSurface import ControlSurface

PROTOCOL_VERSION = 1
EXT_VERSION = "@ORVANE_VERSION@"
HOST = "live"
CONFIG_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orvane_live.json")
WARP_REPITCH = 3
MAX_GAP_S = 3600.0
MAX_NUMBER = 9999
LINE_TIMEOUT_MS = 5000.0
INLINE_COPY_BYTES = 32 * 1024 * 1024

READ_CHUNK = 1024 * 1024
COPY_BLOCK = 1024 * 1024
COMPARE_BLOCK = 256 * 1024
REPLY_TIMEOUT_S = 2.0
PROBE_OFFSET_BEATS = 1024.0
RESELECT_TICKS = 3


def create_instance(c_instance):
    return Orvane(c_instance)


def now_ms():
    return time.time() * 1000.0


class RequestError(Exception):
    def __init__(self, code, message):
        Exception.__init__(self, message)
        self.code = code
        self.message = message


def socket_path():
    given = os.environ.get("ORVANE_LIVE_SOCK", "")
    if given:
        return given
    tmp = os.environ.get("TMPDIR", "") or "/tmp/"
    if not tmp.endswith("/"):
        tmp += "/"
    return tmp + "orvane-live/ext.sock"


def is_number(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    return math.isfinite(float(value))


def gap_value(value):
    if not is_number(value):
        return 0.0
    return min(max(float(value), 0.0), MAX_GAP_S)


def read_options(raw):
    if not isinstance(raw, dict):
        raw = {}
    options = {}
    options["stack"] = "vertical" if raw.get("stack") == "vertical" else "horizontal"
    advance = raw.get("advance_cursor")
    options["advance_cursor"] = advance if isinstance(advance, bool) else True
    options["gap_s"] = gap_value(raw.get("gap_s"))
    copy_dir = raw.get("copy_dir")
    options["copy_dir"] = copy_dir.strip() if isinstance(copy_dir, str) else ""
    layout = raw.get("segments_layout")
    options["segments_layout"] = layout if layout in ("close", "interval") else "keep"
    options["segments_gap_s"] = gap_value(raw.get("segments_gap_s"))
    interval = raw.get("segments_interval_s")
    options["segments_interval_s"] = min(float(interval), MAX_GAP_S) if is_number(interval) and interval > 0 else 1.0
    forbidden = raw.get("forbidden_dirs")
    options["forbidden_dirs"] = [d.strip() for d in forbidden if isinstance(d, str) and d.strip()] if isinstance(forbidden, list) else []
    return options


def read_items(raw_items):
    items, failed = [], []
    for raw in raw_items:
        if not isinstance(raw, dict) or not isinstance(raw.get("path"), str) or not raw.get("path"):
            path = raw.get("path") if isinstance(raw, dict) and isinstance(raw.get("path"), str) else ""
            failed.append({"path": path, "reason": "bad item"})
            continue
        path = raw["path"]
        item = {"path": path}
        item["start_s"] = float(raw["start_s"]) if is_number(raw.get("start_s")) else None
        item["end_s"] = float(raw["end_s"]) if is_number(raw.get("end_s")) else None
        rate = raw.get("rate")
        item["rate"] = float(rate) if is_number(rate) and rate > 0 else 1.0
        name = raw.get("name")
        item["name"] = name if isinstance(name, str) and name.strip() else os.path.basename(path)
        segments = raw.get("segments")
        if isinstance(segments, list):
            pairs = []
            for seg in segments:
                if not isinstance(seg, dict):
                    continue
                start, end = seg.get("start_s"), seg.get("end_s")
                if is_number(start) and is_number(end) and end > start:
                    pairs.append((float(start), float(end)))
            item["segments"] = pairs
        else:
            item["segments"] = None
        items.append(item)
    return items, failed


def resolved_parts(path):
    """The folder as compared: dots folded, the deepest existing ancestor
    resolved through links, the rest appended, split into its parts."""
    path = os.path.normpath(os.path.abspath(path))
    rest = []
    head = path
    while head and not os.path.exists(head):
        parent, tail = os.path.split(head)
        if parent == head:
            break
        rest.insert(0, tail)
        head = parent
    resolved = os.path.realpath(head) if head else head
    full = os.path.join(resolved, *rest) if rest else resolved
    parts = [p for p in full.split(os.sep) if p]
    if sys.platform in ("win32", "darwin"):
        parts = [p.lower() for p in parts]
    return parts


def inside(folder, root):
    f, r = resolved_parts(folder), resolved_parts(root)
    return len(f) >= len(r) and f[:len(r)] == r


def same_content(a, b):
    try:
        if not (os.path.isfile(a) and os.path.isfile(b)):
            return False
        if os.path.getsize(a) != os.path.getsize(b):
            return False
        with open(a, "rb") as fa, open(b, "rb") as fb:
            while True:
                x, y = fa.read(COMPARE_BLOCK), fb.read(COMPARE_BLOCK)
                if x != y:
                    return False
                if not x:
                    return True
    except (IOError, OSError):
        return False


def candidate_name(name, n):
    if n == 1:
        return name
    dot = name.rfind(".")
    if dot > 0:
        return "%s (%d)%s" % (name[:dot], n, name[dot:])
    return "%s (%d)" % (name, n)


def copy_into(source, folder):
    if not os.path.isdir(folder):
        os.makedirs(folder)
    name = os.path.basename(source)
    for n in range(1, MAX_NUMBER + 1):
        target = os.path.join(folder, candidate_name(name, n))
        try:
            fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        except OSError as e:
            if e.errno != errno.EEXIST:
                raise
            if same_content(source, target):
                return target
            continue
        try:
            with os.fdopen(fd, "wb") as out, open(source, "rb") as src:
                while True:
                    block = src.read(COPY_BLOCK)
                    if not block:
                        break
                    out.write(block)
                out.flush()
                os.fsync(out.fileno())
        except Exception:
            try:
                os.unlink(target)
            except OSError:
                pass
            raise
        try:
            st = os.stat(source)
            os.utime(target, (st.st_atime, st.st_mtime))
        except OSError:
            pass
        return target
    raise IOError("too many files named %s in %s" % (name, folder))


def copy_sources(items, folder):
    """Copies every distinct source once: (ready items with the path to use, failures)."""
    ready, failed, done = [], [], {}
    for item in items:
        source = item["path"]
        if source not in done:
            try:
                done[source] = (copy_into(source, folder), None)
            except Exception as e:
                done[source] = (None, "copy failed (%s): %s" % (folder, e))
        copied, error = done[source]
        if error:
            failed.append({"path": source, "reason": error})
        else:
            ready.append(dict(item, use=copied))
    return ready, failed


class SendJob(object):
    def __init__(self, conn, options, items, failed, folder):
        self.conn = conn
        self.options = options
        self.items = items
        self.failed = failed
        self.folder = folder
        self.result = None
        self.thread = None
        self.started = now_ms()
        self.copy_ms = 0.0


class Orvane(ControlSurface):
    def __init__(self, c_instance):
        ControlSurface.__init__(self, c_instance)
        self._debug = os.environ.get("ORVANE_LIVE_DEBUG") == "1"
        self._log_path = os.environ.get("ORVANE_LIVE_LOG") or None
        self._config = self._load_config()
        self._conns = []
        self._job = None
        self._reselect = None
        self._server = None
        self._timer = None
        self._sock_path = socket_path()
        self._log("init", sock=self._sock_path, py=sys.version.split()[0], ext=EXT_VERSION)
        try:
            self._open_server()
        except Exception as e:
            self._log("server_err", error=repr(e))
            self.show_message("Orvane: cannot open %s (%r)" % (self._sock_path, e))
            self._server = None
        try:
            self._timer = Live.Base.Timer(callback=self._tick, interval=1, repeat=True)
            self._timer.start()
        except Exception as e:
            self._timer = None
            self._log("timer_err", error=repr(e))

    # --- life cycle -------------------------------------------------------

    def update_display(self):
        ControlSurface.update_display(self)
        if self._timer is None:
            self._tick()

    def disconnect(self):
        if self._timer is not None:
            try:
                self._timer.stop()
            except Exception:
                pass
            self._timer = None
        for conn, _, _ in self._conns:
            self._close(conn)
        self._conns = []
        if self._job is not None:
            self._reply(self._job.conn, self._error("host_error", "Live is closing"))
            self._job = None
        try:
            if self._server is not None:
                self._server.close()
            if os.path.exists(self._sock_path):
                os.unlink(self._sock_path)
        except Exception as e:
            self._log("srv_close_err", error=repr(e))
        self._server = None
        self._log("disconnect")
        ControlSurface.disconnect(self)

    # --- configuration and log --------------------------------------------

    def _load_config(self):
        try:
            with open(CONFIG_FILE, "r") as f:
                value = json.load(f)
            return value if isinstance(value, dict) else {}
        except Exception:
            return {}

    def _save_config(self):
        try:
            tmp = CONFIG_FILE + ".tmp"
            with open(tmp, "w") as f:
                json.dump(self._config, f, indent=2, ensure_ascii=False)
            os.replace(tmp, CONFIG_FILE)
        except Exception as e:
            self._log("cfg_save_err", error=repr(e))

    def _log(self, ev, **fields):
        event = {"ev": ev}
        event.update(fields)
        event["t"] = int(now_ms())
        text = json.dumps(event, ensure_ascii=False)
        try:
            self.log_message("orvane " + text)
        except Exception:
            pass
        if self._log_path:
            try:
                with open(self._log_path, "a") as f:
                    f.write(text + "\n")
            except Exception as e:
                try:
                    self.log_message("orvane log failed: %r" % (e,))
                except Exception:
                    pass

    # --- endpoint ---------------------------------------------------------

    def _open_server(self):
        folder = os.path.dirname(self._sock_path)
        if folder and not os.path.isdir(folder):
            os.makedirs(folder)
        if folder:
            os.chmod(folder, 0o700)
        if os.path.lexists(self._sock_path):
            os.unlink(self._sock_path)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(self._sock_path)
        server.listen(8)
        server.setblocking(False)
        self._server = server

    def _close(self, conn):
        try:
            conn.close()
        except Exception:
            pass

    def _reply(self, conn, obj):
        try:
            conn.setblocking(True)
            conn.settimeout(REPLY_TIMEOUT_S)
            conn.sendall((json.dumps(obj, ensure_ascii=False) + "\n").encode("utf-8"))
        except Exception as e:
            self._log("reply_err", error=repr(e))
        self._close(conn)

    def _error(self, code, message):
        return {"ok": False, "code": code, "message": message}

    # --- tick -------------------------------------------------------------

    def _tick(self):
        try:
            self._tick_reselect()
            self._tick_job()
            self._tick_connections()
        except Exception:
            self._log("tick_err", traceback=traceback.format_exc())

    def _tick_reselect(self):
        if self._reselect is None:
            return
        track, left = self._reselect
        self._select(track)
        self._reselect = (track, left - 1) if left > 1 else None

    def _tick_connections(self):
        if self._server is None:
            return
        while True:
            try:
                conn, _ = self._server.accept()
            except (BlockingIOError, socket.error):
                break
            conn.setblocking(False)
            self._conns.append((conn, b"", now_ms()))
        still = []
        for conn, got, since in self._conns:
            line = None
            closed = False
            try:
                chunk = conn.recv(READ_CHUNK)
                if chunk:
                    got += chunk
                else:
                    closed = True
            except (BlockingIOError, socket.error):
                chunk = None
            if b"\n" in got:
                line = got.split(b"\n", 1)[0]
            elif closed:
                self._close(conn)
                continue
            elif chunk is None and now_ms() - since > LINE_TIMEOUT_MS:
                self._close(conn)
                continue
            if line is None:
                still.append((conn, got, since))
                continue
            self._answer(conn, line)
        self._conns = still

    # --- requests ---------------------------------------------------------

    def _answer(self, conn, line):
        try:
            try:
                request = json.loads(line.decode("utf-8"))
            except ValueError as e:
                raise RequestError("bad_request", repr(e))
            if not isinstance(request, dict):
                raise RequestError("bad_request", "not an object")
            v = request.get("v")
            if v != PROTOCOL_VERSION or isinstance(v, bool):
                raise RequestError("unsupported_version", "protocol v%r is not supported (this script: v%d)" % (v, PROTOCOL_VERSION))
            op = request.get("op")
            if op == "hello":
                self._reply(conn, self._hello(request))
            elif op == "send":
                self._start_send(conn, request)
            elif op == "debug" and self._debug:
                self._reply(conn, self._debug_op(request))
            else:
                raise RequestError("bad_request", "unknown op %r" % (op,))
        except RequestError as e:
            self._reply(conn, self._error(e.code, e.message))
        except Exception as e:
            self._log("op_err", error=repr(e), traceback=traceback.format_exc())
            self._reply(conn, self._error("internal", repr(e)))

    def _hello(self, request):
        cli = request.get("orvane_cli")
        if isinstance(cli, str) and cli and cli != self._config.get("orvane_cli"):
            self._config["orvane_cli"] = cli
            self._save_config()
        app = Live.Application.get_application()
        version = "%d.%d.%d" % (app.get_major_version(), app.get_minor_version(), app.get_bugfix_version())
        return {"ok": True, "v": PROTOCOL_VERSION, "ext_version": EXT_VERSION, "host": HOST,
                "host_version": version, "host_pid": os.getpid()}

    # --- send -------------------------------------------------------------

    def _song(self):
        return self.song()

    def _copy_folder(self, options):
        if options["copy_dir"]:
            return options["copy_dir"]
        song_path = getattr(self._song(), "file_path", "") or ""
        if song_path:
            return os.path.join(os.path.dirname(song_path), "Samples", "Collected")
        return os.path.join(os.path.expanduser("~"), "Music", "Ableton", "Live Recordings", "Orvane")

    def _start_send(self, conn, request):
        if self._job is not None:
            raise RequestError("busy", "another send is in progress")
        payload = request.get("payload")
        if not isinstance(payload, dict) or not isinstance(payload.get("items"), list):
            raise RequestError("bad_request", "payload.items is required")
        options = read_options(payload.get("options"))
        items, failed = read_items(payload["items"])
        folder = self._copy_folder(options)
        if not os.path.isabs(folder):
            reason = "copy failed: " + ("the copy folder must be an absolute path: %s" % folder)
            failed += [{"path": i["path"], "reason": reason} for i in items]
            self._reply(conn, {"ok": True, "placed": 0, "failed": failed, "warnings": []})
            return
        for root in options["forbidden_dirs"]:
            if os.path.isabs(root) and inside(folder, root):
                self._log("forbidden", dest=folder, dir=root)
                raise RequestError("forbidden_destination",
                                   "the copy destination %s is inside a library folder (%s); nothing was copied or placed" % (folder, root))
        readable = []
        for item in items:
            if os.path.isfile(item["path"]):
                readable.append(item)
            else:
                failed.append({"path": item["path"], "reason": "file not found"})
        job = SendJob(conn, options, readable, failed, folder)
        self._job = job
        total = 0
        for source in set(i["path"] for i in readable):
            try:
                total += os.path.getsize(source)
            except OSError:
                pass
        if total <= INLINE_COPY_BYTES:
            self._copy_now(job)
            return
        try:
            job.thread = threading.Thread(target=self._copy_now, args=(job,), name="orvane-copy")
            job.thread.daemon = True
            job.thread.start()
        except Exception as e:
            self._log("thread_err", error=repr(e))
            job.thread = None
            self._copy_now(job)

    def _copy_now(self, job):
        started = now_ms()
        try:
            job.result = copy_sources(job.items, job.folder)
        except Exception as e:
            job.result = ([], [{"path": i["path"], "reason": "copy failed: %r" % (e,)} for i in job.items])
        job.copy_ms = now_ms() - started

    def _tick_job(self):
        job = self._job
        if job is None:
            return
        if job.thread is not None and job.thread.is_alive():
            return
        if job.result is None:
            return
        self._job = None
        ready, copy_failed = job.result
        failed = job.failed + copy_failed
        warnings = []
        placed = 0
        place_started = now_ms()
        try:
            placed = self._place(ready, job.options, failed, warnings)
        except RequestError as e:
            self._reply(job.conn, self._error(e.code, e.message))
            return
        except Exception as e:
            self._log("place_err", error=repr(e), traceback=traceback.format_exc())
            self._reply(job.conn, self._error("internal", repr(e)))
            return
        place_ms = now_ms() - place_started
        self._log("send", placed=placed, failed=len(failed), warnings=len(warnings),
                  ms=now_ms() - job.started, copy_ms=job.copy_ms, place_ms=place_ms)
        self._reply(job.conn, {"ok": True, "placed": placed, "failed": failed, "warnings": warnings})

    # --- placing ----------------------------------------------------------

    def _is_audio_track(self, track):
        return bool(getattr(track, "has_audio_input", False)) and not getattr(track, "has_midi_input", True) \
            and not getattr(track, "is_foldable", False)

    def _select(self, track):
        song = self._song()
        view = song.view
        others = [t for t in song.tracks if t != track]
        if others:
            view.selected_track = others[0]
        view.selected_track = track

    def _track_index(self, track):
        for i, t in enumerate(self._song().tracks):
            if t == track:
                return i
        return -1

    def _target_track(self):
        song = self._song()
        selected = song.view.selected_track
        if selected is not None and self._is_audio_track(selected):
            return selected
        index = self._track_index(selected) if selected is not None else -1
        at = index + 1 if index >= 0 else len(song.tracks)
        try:
            song.create_audio_track(at)
        except Exception as e:
            raise RequestError("host_error", "could not create an audio track to place on (%s)" % (e,))
        return song.tracks[at]

    def _file_length(self, track, path, cache):
        if path in cache:
            return cache[path]
        length = None
        end = 0.0
        for clip in track.arrangement_clips:
            end = max(end, clip.end_time)
        clip = None
        try:
            clip = track.create_audio_clip(path, end + PROBE_OFFSET_BEATS)
            length = float(clip.sample_length) / float(clip.sample_rate)
        except Exception as e:
            self._log("open_err", path=path, error=repr(e))
            length = None
        if clip is not None:
            try:
                track.delete_clip(clip)
            except Exception:
                pass
        cache[path] = length
        return length

    def _pieces(self, item, length, warnings):
        start = min(max(item["start_s"] or 0.0, 0.0), length)
        end = length if item["end_s"] is None else min(item["end_s"], length)
        if end <= start:
            return None
        if item["segments"]:
            cut = [(max(a, start), min(b, end)) for a, b in item["segments"] if min(b, end) > max(a, start)]
            if cut:
                return cut
            warnings.append("%s: the silence-stripped segments are outside the file; placed the whole file" % os.path.basename(item["path"]))
        return [(start, end)]

    def _layout(self, pieces, rate, options):
        """(offset in seconds, piece) pairs within one sound, and its length."""
        laid, pos = [], 0.0
        first = pieces[0][0]
        for k, (a, b) in enumerate(pieces):
            span = (b - a) / rate
            if options["segments_layout"] == "close":
                at = pos
                pos = at + span + options["segments_gap_s"]
            elif options["segments_layout"] == "interval":
                at = k * options["segments_interval_s"]
            else:
                at = (a - first) / rate
            laid.append((at, (a, b)))
        length = max(at + (b - a) / rate for at, (a, b) in laid)
        return laid, length

    def _place(self, ready, options, failed, warnings):
        if not ready:
            return 0
        song = self._song()
        placed = 0
        song.begin_undo_step()
        try:
            target = self._target_track()
            start_beats = song.current_song_time
            bps = song.tempo / 60.0
            lengths = {}
            plan = []
            for item in ready:
                length = self._file_length(target, item["use"], lengths)
                if length is None or length <= 0:
                    failed.append({"path": item["path"], "reason": "cannot read the file"})
                    continue
                pieces = self._pieces(item, length, warnings)
                if pieces is None:
                    failed.append({"path": item["path"], "reason": "empty range"})
                    continue
                laid, span = self._layout(pieces, item["rate"], options)
                plan.append([item, laid, span, length])
            lanes, cursor, plan_end = [], 0.0, None
            for i, entry in enumerate(plan):
                if options["stack"] == "vertical":
                    lane, at = i, 0.0
                else:
                    lane, at = 0, cursor
                    cursor = at + entry[2] + options["gap_s"]
                entry.append((lane, at))
                plan_end = at + entry[2] if plan_end is None else max(plan_end, at + entry[2])
            tracks = [target]
            track_error = None
            base = self._track_index(target)
            for entry in plan:
                item, laid, span, length, (lane, at) = entry
                while len(tracks) <= lane and track_error is None:
                    try:
                        song.create_audio_track(base + len(tracks))
                        tracks.append(song.tracks[base + len(tracks)])
                    except Exception as e:
                        track_error = e
                if lane >= len(tracks):
                    failed.append({"path": item["path"],
                                   "reason": "no track to place on (this Live edition limits the number of tracks: %s)" % (track_error,)})
                    continue
                track = tracks[lane]
                sound_failed = False
                for offset, (a, b) in laid:
                    clip = None
                    try:
                        position = start_beats + (at + offset) * bps
                        clip = track.create_audio_clip(item["use"], position)
                        self._shape_clip(clip, a, b, length, item["rate"], song.tempo)
                        clip.name = item["name"]
                        placed += 1
                    except Exception as e:
                        self._log("clip_err", path=item["path"], error=repr(e))
                        if clip is not None:
                            try:
                                track.delete_clip(clip)
                            except Exception:
                                pass
                        if not sound_failed:
                            failed.append({"path": item["path"], "reason": str(e)})
                            sound_failed = True
            if options["advance_cursor"] and placed > 0 and plan_end is not None:
                song.current_song_time = start_beats + (plan_end + options["gap_s"]) * bps
            self._select(target)
            self._reselect = (target, RESELECT_TICKS)
        finally:
            song.end_undo_step()
        try:
            self.application().view.show_view("Arranger")
        except Exception as e:
            warnings.append("could not show the arrangement view (%s)" % (e,))
        return placed

    def _shape_clip(self, clip, start_s, end_s, length_s, rate, tempo):
        clip.warping = True
        clip.warp_mode = WARP_REPITCH
        clip.looping = False
        beats_per_second = tempo / 60.0 / rate
        markers = list(clip.warp_markers)
        for marker in markers[1:-1]:
            clip.remove_warp_marker(marker.beat_time)
        last_beat = length_s * beats_per_second
        markers = list(clip.warp_markers)
        if len(markers) > 1:
            clip.move_warp_marker(markers[-1].beat_time, last_beat - markers[-1].beat_time)
        else:
            clip.add_warp_marker(Live.Clip.WarpMarker(sample_time=length_s, beat_time=last_beat))
        start = max(start_s * beats_per_second, 0.0)
        end = min(end_s * beats_per_second, last_beat)
        clip.loop_end = end
        clip.end_marker = end
        clip.loop_start = start
        clip.start_marker = start

    # --- debug ------------------------------------------------------------

    def _debug_op(self, request):
        song = self._song()
        what = request.get("what")
        if what == "state":
            selected = song.view.selected_track
            index = self._track_index(selected) if selected is not None else -1
            return {"ok": True, "song_time": song.current_song_time, "tempo": song.tempo,
                    "file_path": getattr(song, "file_path", ""),
                    "selected_track": index if index >= 0 else None,
                    "tracks": [{"name": t.name, "audio": self._is_audio_track(t)} for t in song.tracks]}
        if what == "arr":
            clips = []
            for i, track in enumerate(song.tracks):
                for clip in getattr(track, "arrangement_clips", []):
                    entry = {"track": i}
                    for key in ("name", "file_path", "start_time", "end_time", "start_marker", "end_marker",
                                "looping", "warping", "warp_mode"):
                        try:
                            entry[key] = getattr(clip, key)
                        except Exception as e:
                            entry[key] = "ERR %s" % (e,)
                    clips.append(entry)
            return {"ok": True, "clips": clips}
        if what == "set_time":
            beats = float(request.get("beats", 0.0))
            song.current_song_time = beats + 1.0
            song.current_song_time = beats
            return {"ok": True}
        if what == "select_track":
            song.view.selected_track = song.tracks[int(request.get("index", 0))]
            return {"ok": True}
        if what == "clear":
            deleted = 0
            for track in song.tracks:
                for clip in list(getattr(track, "arrangement_clips", [])):
                    track.delete_clip(clip)
                    deleted += 1
            return {"ok": True, "deleted": deleted}
        if what == "delete_tracks_from":
            keep = int(request.get("index", 0))
            while len(song.tracks) > keep:
                song.delete_track(len(song.tracks) - 1)
            return {"ok": True}
        if what == "undo":
            song.undo()
            return {"ok": True}
        raise RequestError("bad_request", "unknown debug %r" % (what,))
