"""Files the engine writes whole: on a full disk the error reaches the caller (or the side
feature fails soft) and no name holds a part of a file, nor is a temporary left behind; the
availability cache shared by many processes at once keeps every hold."""
import errno
import json
import logging
import os
import subprocess

import pytest

from conftest import run_python
from engine_standins import PanelRounds, rounds_standins, three_vendor_seats
from test_engine_rounds_end_to_end import REAL

BIG = "caf\u00e9 " * 40_000  # about 200 kB of transcript text: more than the small disk holds


@pytest.fixture
def small_disk(tmp_path):
    """A 64 KiB tmpfs, so that a write meets ENOSPC part-way."""
    mount = tmp_path / "disk"
    mount.mkdir()
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs needs root")
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        pytest.skip("this machine does not allow mounting a small tmpfs: " + done.stderr.strip())
    try:
        yield mount
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=False)


def listing(folder):
    return sorted(p.name for p in folder.iterdir())


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    real = {name: getattr(deliberation, name) for name in REAL}
    e = rounds_standins(deliberation, monkeypatch, home)
    e.real_ops = real
    return e


def panel(eng, reply):
    p = PanelRounds(eng, three_vendor_seats(), {k: [reply] for k in three_vendor_seats()})
    p.install()
    for name, fn in eng.real_ops.items():
        eng.mp.setattr(eng.d, name, fn)
    return p


@pytest.mark.parametrize("case", ["replaces an old file", "new file", "no-answer run"])
def test_deliberate_on_a_full_disk_raises_and_leaves_no_part(deliberation, eng, small_disk, caplog, case):
    save = small_disk / "run.json"
    if case == "replaces an old file":
        save.write_text('{"old": true}')
    panel(eng, "[ERROR: claude unavailable]" if case == "no-answer run" else BIG + "\nVERDICT: AGREE")
    question = BIG if case == "no-answer run" else "Ship it?"
    caplog.set_level(logging.WARNING, logger="kestrow.deliberation")
    with pytest.raises(OSError) as raised:
        deliberation.deliberate(question, save_path=str(save))
    assert raised.value.errno == errno.ENOSPC
    if case == "replaces an old file":
        assert listing(small_disk) == ["run.json"] and save.read_text() == '{"old": true}'
    else:
        assert listing(small_disk) == []
    if case != "no-answer run":  # the solos lock met the full disk first and failed soft
        assert any("STR-200: failed to lock round-1 solos" in r.getMessage() for r in caplog.records)


def test_saving_steps_on_a_full_disk(deliberation, monkeypatch, home, small_disk):
    """The default folder's exclusive create and the fallback folder's free name."""
    default = home / ".kestrow" / "assistant" / "deliberations"
    default.parent.mkdir(parents=True)
    os.symlink(small_disk, default)  # the default folder lives on the small disk
    monkeypatch.setattr(deliberation, "DELIBERATION_DIR", small_disk)
    monkeypatch.setenv("KESTROW_AUTO_ATTEST", "0")
    for save_path in [str(default / "deliberation_20260101_000000.json"), None]:
        t = {"question": BIG}
        with pytest.raises(OSError) as raised:
            deliberation._finalize_deliberation_for_tier(t, save_path, do_supabase_sync=False)
        assert raised.value.errno == errno.ENOSPC and "saved_to" not in t
        assert listing(small_disk) == []


def test_availability_cache_on_a_full_disk_keeps_the_old_holds(deliberation, monkeypatch, small_disk):
    cache = small_disk / "model_availability.json"
    monkeypatch.setattr(deliberation, "MODEL_AVAILABILITY_FILE", cache)
    deliberation._mark_model_unavailable("claude", "opus", 60)
    before = cache.read_text()
    deliberation._update_availability_cache(lambda c: c.update({"k" * 200_000: 1.0}))
    assert cache.read_text() == before
    assert sorted(listing(small_disk)) == ["model_availability.json", "model_availability.json.lock"]
    assert list(deliberation._read_availability_cache()) == ["claude:opus"]


def test_a_large_transcript_is_written_in_pieces_byte_for_byte(deliberation, tmp_path, monkeypatch):
    monkeypatch.setenv("KESTROW_AUTO_ATTEST", "0")
    t = {"question": "Ship it?", "rounds": [{"round": n, "responses": {"a": BIG[: 50_000] + str(n)}, "elapsed": 0.5 * n}
                                             for n in range(60)]}
    save = tmp_path / "big.json"
    deliberation._finalize_deliberation_for_tier(t, str(save), do_supabase_sync=False)
    del t["saved_to"]
    assert save.read_text(encoding="ascii") == json.dumps(t, indent=2)
    save.write_text("old")
    # A value with no JSON form after the first pieces: nothing reaches the name.
    t["rounds"].append({"round": 61, "responses": {"a": {1, 2}}})
    with pytest.raises(TypeError, match="Object of type set is not JSON serializable"):
        deliberation._finalize_deliberation_for_tier(t, str(save), do_supabase_sync=False)
    assert save.read_text() == "old" and listing(tmp_path) == ["big.json"]


WRITER = """
import sys, time
import ai.deliberation as d
me = int(sys.argv[1])
for k in range(int(sys.argv[2])):
    d._mark_model_unavailable("seat%d" % me, "model%d" % k, 600)
"""

READER = """
import json, sys, time
path, stop = sys.argv[1], time.time() + float(sys.argv[2])
reads = partial = 0
while time.time() < stop:
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        continue
    reads += 1
    try:
        if not isinstance(json.loads(text), dict):
            partial += 1
    except ValueError:
        partial += 1
print(reads, partial)
"""


def test_many_processes_writing_holds_keep_every_hold(host_root, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    cache = home / ".kestrow" / "model_availability.json"
    env = dict(os.environ, HOME=str(home), PYTHONPATH=str(host_root))
    writers, holds = 20, 5
    reader = subprocess.Popen(["/usr/bin/python3", "-c", READER, str(cache), "6"], env=env,
                              stdout=subprocess.PIPE, text=True)
    procs = [subprocess.Popen(["/usr/bin/python3", "-c", WRITER, str(n), str(holds)], env=env)
             for n in range(writers)]
    try:
        assert [p.wait(timeout=60) for p in procs] == [0] * writers
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
    out, _ = reader.communicate(timeout=30)
    reads, partial = map(int, out.split())
    assert reads > 0 and partial == 0
    kept = json.loads(cache.read_text())
    assert sorted(kept) == sorted("seat%d:model%d" % (n, k) for n in range(writers) for k in range(holds))
    assert sorted(p.name for p in cache.parent.iterdir()) == ["model_availability.json",
                                                                "model_availability.json.lock"]
    done = run_python(host_root, "import ai.deliberation as d; print(len(d._read_availability_cache()))",
                      env={"HOME": str(home)})
    assert done.stdout.split() == [str(writers * holds)]
