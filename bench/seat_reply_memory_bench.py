"""Peak memory of a seat that replies with 50 MB, each measure in a fresh interpreter: the
command-line run alone, the deadline-bounded seat call, and a whole `deliberate` of three
seats (the flooding one and two that answer briefly), beside subprocess.run(text=True)
capturing the same seat.

    /usr/bin/python3 bench/seat_reply_memory_bench.py [MiB]
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
SEATS = ROOT / "tests" / "fixtures" / "lifecycle"

MEASURE = """
import resource, sys, subprocess
import ai.deliberation as d
flood = {flood!r}
cfg = {{"enabled": True, "format": "codex_cli", "backend": "cli", "cli_command": "codex", "codex_path": flood}}
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if {what!r} == "subprocess.run":
    reply = subprocess.run([flood], input="P", capture_output=True, text=True).stdout
elif {what!r} == "_call_cli":
    reply = d._call_cli("P", cli_path=flood, cli_command="codex")
elif {what!r} == "_call_model_bounded":
    reply = d._call_model_bounded("alpha", cfg, "P")
else:
    reply = d.deliberate("Ship it?", max_rounds=1)["rounds"][0]["responses"]["alpha"]
print(len(reply), before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    so = sorted((BUILD / "python").glob("deliberation*.so"))
    if not so:
        sys.exit(f"build first: no deliberation*.so in {BUILD / 'python'}")
    with tempfile.TemporaryDirectory(prefix="kd-memory-bench-") as folder:
        host = pathlib.Path(folder) / "host"
        shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", host)
        shutil.copy2(so[0], host / "ai" / so[0].name)
        home = pathlib.Path(folder) / "home"
        (home / ".kestrow").mkdir(parents=True)
        seats = {"alpha": "flood", "beta": "answer", "gamma": "answer"}
        (home / ".kestrow" / "models.json").write_text(json.dumps({
            seat: {"enabled": True, "format": "codex_cli", "backend": "cli", "cli_command": "codex",
                   "codex_path": str(SEATS / behaviour)} for seat, behaviour in seats.items()}))
        env = dict(os.environ, PYTHONPATH=str(host), HOME=str(home), LIFECYCLE_FLOOD_MB=str(mib),
                   LIFECYCLE_RECORD=os.path.join(folder, "starts.jsonl"), KESTROW_DELIBERATE_MODEL_TIMEOUT="300")
        print(f"a seat replying {mib} MiB; peak RSS of the interpreter, less its size before the call")
        for what in ("subprocess.run", "_call_cli", "_call_model_bounded", "deliberate"):
            code = MEASURE.format(flood=str(SEATS / "flood"), what=what)
            r = subprocess.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True, text=True, cwd=folder)
            if r.returncode != 0:
                sys.exit(r.stderr)
            chars, before, peak = (int(x) for x in r.stdout.split()[-3:])
            grown = (peak - before) / 1024
            print(f"{what:<22} {grown:7.0f} MB   {grown * 1024 * 1024 / chars:5.1f}x the reply")


if __name__ == "__main__":
    main()
