#!/usr/bin/env python3
"""The Windows agent under Wine against the Linux simulators, seen from
outside: its icon and version block; installed by its installer with a
Start-menu entry for the tray program, signed in through the bridge, a first
sync of a year of vouchers puts every voucher in the cloud once; --sync-once exits 0 after a run, 1 when
cancelled with Ctrl-C and 2 with its sentence when signed out; the
uninstaller removes the program and keeps the user's data.

Usage: agent_under_wine.py LINUX_BUILD WINDOWS_BUILD, with WINEPREFIX set and
Wine's server running."""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from wine_harness import (agent_config_dir, agent_install_dir, bridge_call, check, failed, stop,
                          wait_for, wine_env, wine_unix)

linux, windows = (os.path.abspath(a) for a in sys.argv[1:3])
built_exe = os.path.join(windows, "src/main/tavrix-sync-agent-web.exe")
installer = os.path.join(windows, "tavrix-sync-agent-installer.exe")
work = tempfile.mkdtemp(prefix="wine-e2e-")
procs = []


def start_until(cmd, pattern, env=None, limit=120):
    """Starts cmd; returns it and its output lines up to the first matching one."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, env=env, cwd=work, text=True)
    procs.append(p)
    seen = []
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        line = p.stdout.readline()
        if not line:
            break
        seen.append(line.rstrip("\r\n"))
        if re.search(pattern, seen[-1]):
            return p, seen
    raise SystemExit(f"{os.path.basename(cmd[0])} did not start: {seen[-20:]}")


def http(url, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as res:
        return json.loads(res.read() or b"null")


# The version block as Windows' file properties show it: each name, then its value.
texts = subprocess.run(["strings", "-el", built_exe], capture_output=True, text=True).stdout.split("\n")
block = {texts[i]: texts[i + 1] for i in range(len(texts) - 1)}
want_block = {"CompanyName": "tavrix-sync-agent", "FileDescription": "Tavrix Sync Agent",
              "FileVersion": "0.8.7.0", "ProductName": "Tavrix Sync Agent", "ProductVersion": "0.8.7"}
check("the version block names the product and its versions",
      all(block.get(k) == v for k, v in want_block.items()), {k: block.get(k) for k in want_block})

# The icon in six sizes, in both programs' resources.
tray_exe = os.path.join(windows, "src/main/tavrix-sync-agent.exe")
for exe in (built_exe, tray_exe):
    icons = subprocess.run(["wrestool", "--list", "--type=3", exe], capture_output=True, text=True).stdout
    groups = subprocess.run(["wrestool", "--list", "--type=14", exe], capture_output=True, text=True).stdout
    check(f"{os.path.basename(exe)} carries the icon in six sizes",
          len(icons.splitlines()) == 6 and len(groups.splitlines()) == 1, icons + groups)



# Installed silently, for this user, into the user's own programs folder.
install_dir_windows, install_dir = agent_install_dir()
code = subprocess.run(["wine", installer, "/S"], stdin=subprocess.DEVNULL, capture_output=True).returncode
agent_exe = os.path.join(install_dir, "tavrix-sync-agent-web.exe")
installed_tray = os.path.join(install_dir, "tavrix-sync-agent.exe")
check("the installer installs both programs silently into the local programs folder",
      code == 0 and os.path.isfile(agent_exe) and os.path.isfile(installed_tray) and
      os.path.isfile(os.path.join(install_dir, "uninstall.exe")),
      f"exit {code}, {os.listdir(install_dir) if os.path.isdir(install_dir) else 'no folder'}")
shortcut = os.path.join(wine_unix(wine_env("APPDATA")), "Microsoft/Windows/Start Menu/Programs/Tavrix Sync Agent.lnk")
target = open(shortcut, "rb").read() if os.path.isfile(shortcut) else b""
check("the Start-menu entry starts the tray program",
      b"tavrix-sync-agent.exe" in target or "tavrix-sync-agent.exe".encode("utf-16-le") in target,
      shortcut if not target else "another target")
reg = subprocess.run(["wine", "reg", "query",
                      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TavrixSyncAgent"],
                     capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
check("the uninstaller is registered for Apps & Features",
      "Tavrix Sync Agent" in reg and "uninstall.exe" in reg and "0.8.7" in reg, reg)

today = datetime.date.today()
year_ago = today - datetime.timedelta(days=364)

try:
    tally, seen = start_until(
        [os.path.join(linux, "sim/tally/tally-sim"), "--listen", "127.0.0.1:0",
         "--from", year_ago.isoformat(), "--to", today.isoformat()],
        r"listening on http://")
    tally_url = re.search(r"(http://[\d.:]+)", seen[-1]).group(1)
    cloud, seen = start_until(
        [os.path.join(linux, "sim/cloud/cloud-sim"), "--listen", "127.0.0.1:0",
         "--db", os.path.join(work, "cloud.db"), "--demo-password", "wine-e2e-pw",
         "--org-created", year_ago.isoformat()],
        r"^demo account: ")
    cloud_url = next(re.search(r"(http://[\d.:]+)", l).group(1) for l in seen if "listening on" in l)
    email, password = re.search(r"^demo account: (\S+)\s+password: (\S+)$", seen[-1]).groups()

    # The agent's settings in its Windows configuration folder.
    config_dir = agent_config_dir()
    shutil.rmtree(config_dir, ignore_errors=True)
    os.makedirs(config_dir)
    with open(os.path.join(config_dir, "config.json"), "w") as f:
        json.dump({"serverUrl": cloud_url, "tallyHost": "127.0.0.1",
                   "tallyPort": int(tally_url.rsplit(":", 1)[1])}, f)
    env = {**os.environ, "TAVRIX_SERVER_URL": cloud_url,
           # Nothing outside: the update check fails fast.
           "TAVRIX_UPDATE_MANIFEST_URL": "http://127.0.0.1:1/latest.json"}

    agent, seen = start_until(["wine", agent_exe, "--listen", "127.0.0.1:0"],
                              r"^listening on http://", env=env)
    page = seen[-1].split(" ", 2)[2]

    def call(method, *args):
        answer = bridge_call(page, method, *args)
        if not answer.get("ok"):
            raise SystemExit(f"{method}: {answer}")
        return answer.get("value")

    info = call("GetAppInfo")
    check("GetAppInfo says windows and v0.8.7",
          info.get("platform") == "windows" and info.get("version") == "v0.8.7", info)
    auth = call("Login", email, password)
    check("signed in through the bridge", bool(auth and auth.get("signedIn")), auth)
    company = call("ResolveCompany")["companyId"]
    call("StartDayBookSync", company, year_ago.isoformat(), today.isoformat())
    status = wait_for("the first sync", lambda: (s := call("GetSyncStatus"))["phase"] in ("done", "error") and s, 600)
    check("the first sync ends done", status["phase"] == "done", status)

    # The types the service imports; the rest it skips by design.
    imported = {"Sales", "Purchase", "Receipt", "Payment", "Credit Note", "Debit Note"}
    want = {v["guid"]: v["alterId"] for v in http(f"{tally_url}/__admin/vouchers")["vouchers"]
            if v["type"] in imported}

    def cloud_problems():
        held = http(f"{cloud_url}/__admin/companies/{urllib.request.quote(company)}/vouchers")
        got = {v["guid"]: v["alterId"] for v in held["vouchers"]}
        twice = sum(n - 1 for n in held["createdTwice"].values())
        missing = sum(1 for g, a in want.items() if got.get(g) != a)
        extra = sum(1 for g in got if g not in want)
        return f"{missing} missing, {extra} extra, {twice} created twice of {len(want)}"

    none = f"0 missing, 0 extra, 0 created twice of {len(want)}"
    problems = cloud_problems()
    check(f"the cloud holds each of Tally's {len(want)} vouchers once", len(want) > 0 and problems == none,
          problems)
    stop(agent)

    def sync_once(on_line=None):
        p = subprocess.Popen(["wine", agent_exe, "--sync-once"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, cwd=work,
                             text=True)
        out = []
        for line in p.stdout:
            out.append(line.rstrip("\r\n"))
            if on_line:
                on_line(out[-1], p)
        err = p.stderr.read().replace("\r\n", "\n")
        return p.wait(timeout=600), out, err

    code, out, err = sync_once()
    check("--sync-once after a run exits 0", code == 0, f"{code} {err!r} {out[-3:]}")
    problems = cloud_problems()
    check("--sync-once adds no voucher twice", problems == none, problems)

    # Held in Tally's first export, then Ctrl-C: Wine turns SIGINT into the
    # console's Ctrl-C event.
    call_tally = lambda body: http(f"{tally_url}/__admin/fault", body)
    call_tally({"mode": "slow", "delayMs": 30000, "collections": "TxDayBook"})
    sent = []

    def interrupt(line, p):
        if line.startswith("Reading vouchers from Tally") and not sent:
            sent.append(1)
            p.send_signal(signal.SIGINT)

    code, out, err = sync_once(interrupt)
    call_tally({"mode": "none"})
    check("--sync-once cancelled with Ctrl-C exits 1", code == 1 and err.endswith("Sync cancelled.\n"),
          f"{code} {err!r}")

    agent, seen = start_until(["wine", agent_exe, "--listen", "127.0.0.1:0"],
                              r"^listening on http://", env=env)
    page = seen[-1].split(" ", 2)[2]
    call("Logout")
    stop(agent)
    code, out, err = sync_once()
    want = "Not signed in: sign in once in the agent's window, then run this again.\n"
    check("--sync-once signed out exits 2 with its sentence", code == 2 and err == want and not out,
          f"{code} {err!r} {out}")

    # Run in place (_?=), so the test waits for it; the data box is unticked.
    code = subprocess.run(["wine", os.path.join(install_dir, "uninstall.exe"), "/S",
                           "_?=" + install_dir_windows],
                          stdin=subprocess.DEVNULL, capture_output=True).returncode
    check("the uninstaller removes the program and keeps the data folder",
          code == 0 and not os.path.exists(agent_exe) and not os.path.exists(installed_tray) and
          os.path.isfile(os.path.join(config_dir, "config.json")) and
          os.path.isfile(os.path.join(config_dir, "sync.db")),
          f"exit {code}, program {'left' if os.path.exists(agent_exe) else 'gone'}, "
          f"data {os.listdir(config_dir) if os.path.isdir(config_dir) else 'gone'}")
finally:
    for p in procs:
        stop(p)
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failed else 0)
