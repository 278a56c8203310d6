#!/usr/bin/env python3
"""The tray program tavrix-sync-agent.exe under Wine on a virtual display,
seen from outside: --minimized puts only its icon in the tray, whose menu
and "Sync now" balloon are pictured in screenshots/; a second start opens
the running agent's page and exits 0; with no Edge, the page opens in the
default browser, here a fake browser command that records the address it
was given; the page's address reaches the core through the bridge, and the
download page the core opens goes to the default browser too; the menu's
"Quit" ends the agent with 0, and so does closing the tray's window as
taskkill does; a start without --minimized opens the page itself; the
installed program sets start at login to itself with --minimized; the
installer, run over a running agent, asks it to quit and installs.

Usage: tray_under_wine.py WINDOWS_BUILD SCREENSHOTS_DIR, with WINEPREFIX set.
It runs Wine's server on a display of its own."""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from wine_harness import (agent_config_dir, agent_install_dir, bridge_call, check, failed, run,
                          start_wine, stop, wait_for)

windows, shots = (os.path.abspath(a) for a in sys.argv[1:3])
exe = os.path.join(windows, "src/main/tavrix-sync-agent.exe")
work = tempfile.mkdtemp(prefix="wine-tray-")
browser_log = os.path.join(work, "browser.log")
procs = []


def opened():
    """The addresses the fake browser was given, in order."""
    if not os.path.exists(browser_log):
        return []
    with open(browser_log) as f:
        return [l.strip() for l in f if l.strip()]


def start_agent(*args, program=exe):
    """Starts the tray program; returns it and its page's address."""
    p = subprocess.Popen(["wine", program, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, env=env, cwd=work, text=True)
    procs.append(p)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(p.stdout.readline()), daemon=True).start()
    try:
        line = lines.get(timeout=90)
    except queue.Empty:
        raise SystemExit("the tray program printed no listening line")
    m = re.match(r"^listening on (http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64})\s*$", line)
    if not m:
        raise SystemExit(f"the tray program did not start: {line!r}")
    return p, m.group(1)


def quit_agent(p):
    """Closes the tray's window as Windows' taskkill does; the agent's exit code."""
    run(["wine", "taskkill", "/im", "tavrix-sync-agent.exe"], env=env)
    try:
        return p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        return "still running"


def xdotool(*args):
    return run(["xdotool", *args], env=env).stdout.split()


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--name", ".*"))


def geometry(window):
    """x, y, width, height of an X window."""
    found = dict(l.split("=") for l in run(["xdotool", "getwindowgeometry", "--shell", window],
                                            env=env).stdout.split())
    return int(found["X"]), int(found["Y"]), int(found["WIDTH"]), int(found["HEIGHT"])


def tray_menu():
    """Right-clicks the icon in Wine's tray; the menu's geometry once it shows."""
    tray = wait_for("Wine's tray", lambda: xdotool("search", "--onlyvisible", "--name", "^Wine System Tray$"), 30,
                    every=0.2)
    x, y, _, h = geometry(tray[0])
    before = visible_windows()
    xdotool("mousemove", str(x + h // 2), str(y + h // 2), "click", "3")
    menu = wait_for("the tray's menu", lambda: visible_windows() - before, 30, every=0.2)
    return geometry(menu.pop())


def choose(menu, fraction):
    """Clicks the menu item at that fraction of the menu's height."""
    x, y, w, h = menu
    xdotool("mousemove", str(x + w // 3), str(y + int(h * fraction)), "click", "1")


def shoot(name):
    path = os.path.join(shots, name)
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", env["DISPLAY"]], capture_output=True)
    pnm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True)
    with open(path, "wb") as f:
        f.write(subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True).stdout)
    return path


xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                        text=True)
procs.append(xvfb)
env = {**os.environ, "DISPLAY": ":" + xvfb.stdout.readline().strip(),
       "TAVRIX_SERVER_URL": "http://127.0.0.1:1",
       "TAVRIX_UPDATE_MANIFEST_URL": "http://127.0.0.1:1/latest.json"}

try:
    # Wine's desktop and tray belong to the display its server first saw.
    run(["wineserver", "-k"])
    run(["wineserver", "-w"])
    start_wine(env)

    # Wine's default browser is the first command of this list that runs.
    fake = os.path.join(work, "fake-browser")
    with open(fake, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{browser_log}"\n')
    os.chmod(fake, 0o755)
    run(["wine", "reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/d", fake, "/f"],
        env=env)

    shutil.rmtree(agent_config_dir(env), ignore_errors=True)

    first, url = start_agent("--minimized")
    # The icon and its menu, then "Sync now": signed out and without Tally,
    # the balloon says why no run started.
    menu = tray_menu()
    pictures = [shoot("windows-tray-menu.png")]
    before = visible_windows()
    choose(menu, 0.42)
    wait_for("the balloon", lambda: visible_windows() - before, 60)
    time.sleep(0.5)  # drawn
    pictures.append(shoot("windows-tray-notice.png"))
    check("--minimized opens no page", opened() == [], opened())

    second = run(["wine", exe], env=env, timeout=120)
    check("a second start exits 0 and says the agent is running",
          second.returncode == 0 and "already running" in second.stderr,
          f"{second.returncode} {second.stderr!r}")
    wait_for("the fake browser", lambda: opened(), 60)
    check("the running agent opens its page in the default browser", opened() == [url], opened())

    info = bridge_call(url, "GetAppInfo").get("value", {})
    check("the page's address reaches the core", info.get("platform") == "windows", info)
    # The update prompt's download link opens in the default browser too.
    bridge_call(url, "OpenDownloadPage")
    wait_for("the download page", lambda: len(opened()) == 2, 60)
    check("the download page opens in the default browser",
          opened()[1].startswith("https://"), opened())

    choose(tray_menu(), 0.82)
    try:
        code = first.wait(timeout=60)
    except subprocess.TimeoutExpired:
        code = "still running"
    check("the tray menu's Quit ends the agent with 0", code == 0, code)

    again, url2 = start_agent()
    wait_for("the page of a start without --minimized", lambda: len(opened()) == 3, 60)
    check("a start without --minimized opens its page", opened()[2:] == [url2], opened())
    code = quit_agent(again)
    check("closing the tray's window, as taskkill does, ends the agent with 0", code == 0, code)

    # Installing over a running agent: the installer asks its tray to quit,
    # then replaces the programs.
    installer = os.path.join(windows, "tavrix-sync-agent-installer.exe")
    install_windows, install_linux = agent_install_dir(env)
    installed = os.path.join(install_linux, "tavrix-sync-agent.exe")
    first_install = run(["wine", installer, "/S"], env=env, timeout=120).returncode
    running, page = start_agent("--minimized", program=installed)
    # Start at login runs this very program, in the tray only.
    bridge_call(page, "SetStartAtLogin", True)
    run_key = run(["wine", "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                   "/v", "tavrix-sync-agent"], env=env).stdout
    want = f'"{install_windows}\\tavrix-sync-agent.exe" --minimized'
    check("start at login runs the installed program with --minimized", want in run_key, run_key)
    again_install = run(["wine", installer, "/S"], env=env, timeout=120).returncode
    try:
        code = running.wait(timeout=60)
    except subprocess.TimeoutExpired:
        code = "still running"
    check("installing over a running agent closes it and installs",
          first_install == 0 and again_install == 0 and code == 0 and os.path.isfile(installed),
          f"installs {first_install} {again_install}, agent {code}")
    print("pictures of the tray:", *pictures)
finally:
    for p in procs:
        stop(p)
    run(["wineserver", "-k"])
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failed else 0)
