#!/usr/bin/python3
"""One start of an editor through peer-bench's own run (fresh Xvfb, session bus, HOME, copy of the
document; the same figures: map, paint, settled, PSS, CPU), then what it does once left alone:
the CPU of all its processes over --over seconds from the moment peer-bench counts it settled
(its screen unchanged for 3 s since the last change, settled_s) plus --after, read from /proc,
with the threads that used it and how often each woke (and the CPU of each second of --after); the areas of its window the X server was asked to draw
meanwhile (X DAMAGE: a blinking caret should cost a caret-sized rectangle, not the window); and
with --typing K, peer-bench's keystroke-to-screen latency. Prints one JSON object.

With --page-clock PORT each key's way is split (X -> keydown -> the page's work -> its frame ->
the screen), with the window area the X server drew per key, the page's own steps per key, and
each key's wall-clock send time (to line up with an strace or perf record of the processes);
PAGE_PROFILE=FILE also samples the page's script while typing, PAGE_TIMELINE=1 records WebKit's
timeline (PAGE_TIMELINE_RAW=FILE keeps its records).

usage: peer_idle.py [options] FILE -- CMD [ARG...]      (bench/app/peers.mjs runs it)

The window gets the keyboard focus when it maps (--focus map), as a window manager gives it to a
new window, so a text caret is where a writer's would be; --focus settle gives it only once the
editor settled (a caret then blinks through the measurement), --focus none never.
"""
import argparse, importlib.machinery, importlib.util, json, os, subprocess, sys, tempfile, time, shutil

HERE = os.path.dirname(os.path.abspath(__file__))


def peer_bench_folder():
    places = [os.environ.get("PEER_BENCH"), os.path.join(HERE, "../../../shared/peer-bench"),
              os.path.join(HERE, "../../../../shared/peer-bench")]
    return next((p for p in places if p and os.path.exists(os.path.join(p, "peer-bench"))), places[1])


def load_peer_bench(folder):
    path = os.path.join(folder, "peer-bench")
    loader = importlib.machinery.SourceFileLoader("peer_bench", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("peer_bench", loader))
    loader.exec_module(module)
    return module


def thread_times(pb, pid):
    """CPU seconds and wakeups (voluntary context switches) per thread of every process of pid's tree."""
    hz = os.sysconf("SC_CLK_TCK")
    out = {}
    for p in pb.procs_of(pid):
        try:
            proc = open(f"/proc/{p}/comm").read().strip()
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                s = open(f"/proc/{p}/task/{t}/stat").read()
            except OSError:
                continue
            name, f = s[s.index("(") + 1:s.rindex(")")], s[s.rindex(")") + 2:].split()
            try:
                status = open(f"/proc/{p}/task/{t}/status").read()
                wakeups = int(status.split("voluntary_ctxt_switches:")[1].split()[0])
            except (OSError, IndexError, ValueError):
                wakeups = 0
            out[(p, int(t), proc, name)] = ((int(f[11]) + int(f[12])) / hz, wakeups)
    return out


class Damage:
    """The rectangles the X server draws into a window, from its own connection."""

    def __init__(self, pb, disp, win_id):
        from Xlib import display as xdisplay
        from Xlib.ext import damage
        try:
            self.x = xdisplay.Display(disp)
        except Exception:  # the areas are a diagnosis; the figures stand without them
            self.x, self.rects = None, []
            return
        if not self.x.has_extension("DAMAGE"):
            self.x.close()
            self.x, self.rects = None, []
            return
        self.x.damage_query_version()
        self.win = self.x.create_resource_object("window", win_id)
        self.handle = self.win.damage_create(damage.DamageReportRawRectangles)
        self.x.sync()
        self.rects = []

    def drain(self, keep):
        if not self.x:
            return
        while self.x.pending_events():
            e = self.x.next_event()
            if keep and hasattr(e, "area"):
                self.rects.append((e.area.x, e.area.y, e.area.width, e.area.height))

    def close(self):
        if self.x:
            self.x.close()


def page_clock(verb, port):
    out = subprocess.run(["node", os.path.join(HERE, "page_clock.mjs"), verb, str(port)], capture_output=True, text=True,
                         timeout=60)
    if out.returncode != 0:
        raise RuntimeError(f"page_clock {verb}: {out.stderr.strip()[-300:]}")
    return out.stdout


def typed_with_page_clock(pb, x, g, win, n, quiet, port, damage):
    """peer-bench's typing, each key's way split: the key sent through XTEST -> its keydown in the
    page (the X server, GTK and WebKit's input) -> the page's frame for it painted (the page's
    work and its wait for the frame) -> the screen changed (the painted frame shown by the UI
    process through GTK). With each key, the area of the window the X server was asked to draw
    from the key until the screen changed, and over the whole quiet spell after it (the preview's
    own frames come then)."""
    from Xlib import X
    page_clock("install", port)
    steps_before = json.loads(page_clock("steps", port))
    timeline = subprocess.Popen(["node", os.path.join(HERE, "page_clock.mjs"), "timeline", str(port), str(n * (quiet + 1) + 3)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) if os.environ.get("PAGE_TIMELINE") else None
    profile = subprocess.Popen(["node", os.path.join(HERE, "page_clock.mjs"), "profile", str(port), str(n * (quiet + 1) + 3)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) if os.environ.get("PAGE_PROFILE") else None
    x.set_input_focus(win, X.RevertToParent, X.CurrentTime)
    pb.keys(x, "Control_L", "End")
    sent, first_px, spell_px, first_rects = [], [], [], []
    area = lambda: sum(w * h for (_, _, w, h) in damage.rects)
    for _ in range(n):
        seen = pb.quiet_frames(g, quiet, 30)
        damage.drain(True)
        if seen is None:
            continue
        if sent:
            spell_px.append(area())
        damage.rects = []
        t, wall = time.monotonic(), time.time() * 1000
        pb.keys(x, "x")
        while (now := time.monotonic()) - t < 5:
            if hash(g.grab()) not in seen:
                sent.append((wall, wall + (now - t) * 1000))
                damage.drain(True)
                first_px.append(area())
                first_rects = list(damage.rects)
                break
            time.sleep(0.0005)
    seen = pb.quiet_frames(g, quiet, 30)
    damage.drain(True)
    spell_px.append(area())
    if timeline:
        out, err = timeline.communicate(timeout=120)
        try:
            totals = json.loads(out)
            print("\n".join(f"{v['count']:6d} {v['ms']:9.1f} ms  {k}" for k, v in sorted(totals.items(), key=lambda kv: -kv[1]['ms'])[:40]),
                  file=sys.stderr)
        except ValueError:
            print("timeline:", err[-400:], file=sys.stderr)
    if profile:
        out, err = profile.communicate(timeout=120)
        with open(os.environ["PAGE_PROFILE"], "w") as f:
            f.write(out or err)
    records = json.loads(page_clock("read", port))
    steps_after = json.loads(page_clock("steps", port))
    # The page's own steps over the keystrokes (and what followed each): per name, ms per key.
    steps = {name: round((t["total"] - steps_before.get(name, {}).get("total", 0)) / max(1, n), 2)
             for name, t in steps_after.items() if t["count"] != steps_before.get(name, {}).get("count", 0)}
    # What a PAGE_EVAL script timed inside each key (a record's `parts`: name -> ms), per name.
    inside = {}
    keys, parts = [], {"to_keydown_ms": [], "keydown_to_frame_ms": [], "keydown_to_work_end_ms": [], "frame_to_painted_ms": [], "painted_to_screen_ms": [], "frame_to_screen_ms": []}
    for at, screen in sent:
        keys.append(screen - at)
        page = next((r for r in records if r["keydown"] >= at - 2 and r["painted"] is not None), None)
        if not page:
            continue
        parts["to_keydown_ms"].append(page["keydown"] - at)
        parts["keydown_to_frame_ms"].append(page["frame"] - page["keydown"])
        if page.get("workEnd") is not None:
            parts["keydown_to_work_end_ms"].append(page["workEnd"] - page["keydown"])
        parts["frame_to_painted_ms"].append(page["painted"] - page["frame"])
        parts["painted_to_screen_ms"].append(screen - page["painted"])
        # The message after the frame can come after other tasks (the preview's render after the
        # paint): the frame's start to the screen holds no such guess.
        parts["frame_to_screen_ms"].append(screen - page["frame"])
        for name, ms in (page.get("parts") or {}).items():
            inside.setdefault(name, []).append(ms)
    return {"key_ms": keys, **parts, "page_parts_ms": inside, "key_damage_px": first_px, "key_spell_damage_px": spell_px, "last_key_damage_rects": first_rects, "page_steps_ms_per_key": steps, "key_sent_wall_ms": [w for w, _ in sent]}


def main():
    ap = argparse.ArgumentParser(usage=argparse.SUPPRESS, description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file"); ap.add_argument("cmd", nargs="+")
    ap.add_argument("--peer-bench", default=peer_bench_folder(),
                    help="the folder of peer-bench (default $PEER_BENCH, else ../shared/peer-bench from the checkout)")
    ap.add_argument("--setup"); ap.add_argument("--env", action="append", default=[])
    ap.add_argument("--settle", type=float, default=3.0); ap.add_argument("--idle", type=float, default=0.5)
    ap.add_argument("--tol", type=float, default=0.5); ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--poll", type=float, default=0.02); ap.add_argument("--screen", default="1920x1080")
    ap.add_argument("--key-quiet", type=float, default=2.0)
    ap.add_argument("--after", type=float, default=0.0, help="seconds after peer-bench counts it settled before the idle CPU is measured (0)")
    ap.add_argument("--over", type=float, default=5.0, help="seconds the idle CPU is measured over (5)")
    ap.add_argument("--focus", choices=("map", "settle", "none"), default="map")
    ap.add_argument("--page-clock", type=int, metavar="PORT",
                    help="with --typing: also read, through WebKit's remote inspector on PORT, when each keystroke reached "
                         "the page and when its frame was painted, and split the latency (a WebKitGTK editor only)")
    ap.add_argument("--shot", metavar="PNG", help="keep the screen at the end of the idle measurement")
    ap.add_argument("--typing", type=int, default=0, metavar="K", help="then time K keystrokes, as peer-bench does")
    a = ap.parse_args()
    pb = load_peer_bench(os.path.abspath(a.peer_bench))
    from Xlib import X

    seen = {"pid": None, "focused": False}
    tree_usage, main_window, typing = pb.tree_usage, pb.main_window, pb.typing

    def tree_usage_of(pid, memory=True):  # the run asks for its editor's processes by the editor's pid
        seen["pid"] = pid
        return tree_usage(pid, memory)

    def main_window_focused(x):
        found = main_window(x)
        if found and a.focus == "map" and not seen["focused"]:
            x.set_input_focus(found[0], X.RevertToParent, X.CurrentTime)
            x.sync()
            seen["focused"] = True
        return found

    def left_alone(x, g, win, n, quiet):  # runs where peer-bench would start typing: once settled
        if a.focus == "settle":
            x.set_input_focus(win, X.RevertToParent, X.CurrentTime)
            x.sync()
        damage = Damage(pb, x.get_display_name(), win.id)
        pid = seen["pid"]
        timeline, last = [], pb.tree_usage(pid, memory=False)["cpu_s"]
        for _ in range(int(a.after)):  # the CPU of each second after settling, as % of a core
            time.sleep(1)
            now = pb.tree_usage(pid, memory=False)["cpu_s"]
            timeline.append(round(100 * (now - last), 1))
            last = now
        time.sleep(a.after - int(a.after))
        damage.drain(False)
        before, t0 = thread_times(pb, pid), time.monotonic()
        frames, last = 0, hash(g.grab())
        while time.monotonic() - t0 < a.over:
            time.sleep(0.05)
            h = hash(g.grab())
            if h != last:
                frames, last = frames + 1, h
            damage.drain(True)
        after, seconds = thread_times(pb, pid), time.monotonic() - t0
        if a.shot:
            pb.write_png(a.shot, g.array(g.grab()))
        damage.drain(True)
        used = {k: (after[k][0] - before.get(k, (0.0, 0))[0], after[k][1] - before.get(k, (0.0, 0))[1]) for k in after}
        merged = {}
        for k, (cpu, wakeups) in used.items():
            m = merged.setdefault(f"{k[2]}/{k[3]}", [0.0, 0])
            m[0] += cpu
            m[1] += wakeups
        busy = sorted(merged.items(), key=lambda kv: (-kv[1][0], -kv[1][1]))
        result = {
            "idle_pct": 100 * sum(cpu for cpu, _ in used.values()) / seconds,
            "after_settling_pct": timeline,
            # per thread: % of a core, wakeups per second
            "idle_threads": {name: [round(100 * cpu / seconds, 2), round(w / seconds, 1)] for name, (cpu, w) in busy[:10] if cpu > 0 or w > 0},
            "idle_frames": frames,
            "damage_rects": len(damage.rects),
            "damage_px": sum(w * h for (_, _, w, h) in damage.rects),
            "damage_largest": max(damage.rects, key=lambda r: r[2] * r[3]) if damage.rects else None,
        }
        if n > 0 and a.page_clock:
            result.update(typed_with_page_clock(pb, x, g, win, n, quiet, a.page_clock, damage))
        elif n > 0:
            result["key_ms"] = typing(x, g, win, n, quiet)
        damage.close()
        return result

    pb.tree_usage, pb.main_window, pb.typing = tree_usage_of, main_window_focused, left_alone
    if a.page_clock:
        a.env.append(f"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:{a.page_clock}")
    args = argparse.Namespace(cmd=a.cmd, setup=a.setup, env=a.env, settle=a.settle, idle=a.idle, tol=a.tol, timeout=a.timeout,
                              poll=a.poll, screen=a.screen, key_quiet=a.key_quiet)
    from Xlib.error import DisplayConnectionError
    base = tempfile.mkdtemp(prefix="peer-idle.")
    try:
        # A new Xvfb now and then answers with a display it does not serve (another one on the
        # machine just ended): that start is tried again, before the editor ever ran.
        for attempt in range(3):
            try:
                r = pb.run_once(args, os.path.abspath(a.file), f"{base}/run{attempt}", None, a.typing or -1)
                break
            except DisplayConnectionError:
                if attempt == 2:
                    raise
    finally:
        shutil.rmtree(base, ignore_errors=True)
    extra = r.pop("key_ms")
    r.update(extra)
    json.dump(r, sys.stdout)
    print()


if __name__ == "__main__":
    main()
