"""What the checks of the Windows programs under Wine share: results that
count failures, waiting, stopping what a check started, Wine's server
started quietly, Wine's folders as Linux paths, and the agent's bridge."""
import json
import os
import subprocess
import time
import urllib.request

failed = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)
    if not ok:
        failed.append(name)


def wait_for(what, probe, limit, every=0.5):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(every)
    raise SystemExit(f"gave up waiting for {what}")


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def run(cmd, env=None, **kw):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env, **kw)


def start_wine(env=None):
    """Wine's server and its first process, every stream closed: otherwise
    Wine's background processes hold a pipe open and each start waits."""
    for cmd in (["wineserver", "-p"], ["wine", "cmd", "/c", "exit"]):
        subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)


def wine_env(name, env=None):
    """A variable of Wine's environment, as Windows programs see it."""
    return run(["wine", "cmd", "/c", f"echo %{name}%"], env=env).stdout.strip()


def wine_unix(path, env=None):
    return run(["winepath", "-u", path], env=env).stdout.strip()


def agent_config_dir(env=None):
    """The agent's configuration folder in the prefix, as a Linux path."""
    return os.path.join(wine_unix(wine_env("APPDATA", env), env), "TavrixSyncAgent")


def agent_install_dir(env=None):
    """Where the installer puts the programs, as Windows and as Linux name it."""
    windows = wine_env("LOCALAPPDATA", env) + "\\Programs\\Tavrix Sync Agent"
    return windows, wine_unix(windows, env)


def bridge_call(page, method, *args):
    """Calls the core through the bridge of the page at that address (with
    its #token=); the bridge's whole answer."""
    base, token = page.split("/#token=")
    req = urllib.request.Request(f"{base}/__bridge/call",
                                 data=json.dumps({"method": method, "args": list(args)}).encode(),
                                 headers={"Content-Type": "application/json", "X-Bridge-Token": token})
    with urllib.request.urlopen(req, timeout=60) as res:
        return json.loads(res.read())
