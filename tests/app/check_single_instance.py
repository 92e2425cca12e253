"""The real program on a first start, then a second start while it runs.

The first start creates its folders and tables and logs "Pornire program"; a second start
must end at once without starting anything (it only asks the first to come forward).
"""
import os
import subprocess
import sys
import tempfile
import time

import dbfread

binary = os.environ["VODRA_BIN"]
root = tempfile.mkdtemp(prefix="vodra-single-")
env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"),
           XDG_CONFIG_HOME=os.path.join(root, "config"), QT_QPA_PLATFORM="offscreen")
data = os.path.join(root, "data", "Vodra", "Data")


def log_actions():
    path = os.path.join(data, "Log.dbf")
    if not os.path.exists(path):
        return []
    try:
        return [r["ACTIUNE"] for r in dbfread.DBF(path, encoding="cp1250")]
    except Exception:
        return []


first = subprocess.Popen([binary], env=env)
try:
    deadline = time.time() + 60
    while "Pornire program" not in log_actions():
        if first.poll() is not None:
            sys.exit("the first instance ended early with %s" % first.returncode)
        if time.time() > deadline:
            sys.exit("the first instance never showed its main window")
        time.sleep(0.2)
    for folder in ("Data", "Temp"):
        assert os.path.isdir(os.path.join(root, "data", "Vodra", folder)), folder

    started = time.time()
    second = subprocess.run([binary], env=env, timeout=30)
    assert second.returncode == 0, second.returncode
    assert time.time() - started < 10, "the second start did not end at once"
    time.sleep(0.5)
    assert log_actions().count("Pornire program") == 1, log_actions()
    assert first.poll() is None, "the first instance must keep running"
finally:
    first.terminate()
    first.wait(10)
print("ok")
