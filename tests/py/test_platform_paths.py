"""Our path rules, user database, guarded reader and SHA-256 against os.path, pathlib, pwd,
open() and hashlib."""
import errno
import hashlib
import os
import pathlib
import pwd
import socket
import threading

import pytest

from test_platform_files import PATHS

TILDE_PATHS = [
    "~", "~/", "~/a", "~//a/./b/", "~/../x", "~root", "~root/", "~root/x/..", "~nosuchuser-kd",
    "~nosuchuser-kd/a", "a/~", "~~", "", "/~", "~\u00e9/x", "./~",
]


def outcome(fn, *args, **kwargs):
    """The value, or the exception's type, errno and text."""
    try:
        return ("ok", fn(*args, **kwargs))
    except Exception as e:  # noqa: BLE001 - the kind is what is compared
        # Ours raise the codec errors as their common base, without the positions.
        kind = UnicodeError if isinstance(e, UnicodeError) else type(e)
        return ("raise", kind, getattr(e, "errno", None), str(e))


@pytest.mark.parametrize("home", ["/home/kd", "/home/kd/", "/", "", "//srv//kd", None])
@pytest.mark.parametrize("path", TILDE_PATHS)
def test_expanduser_matches_os_path_and_pathlib(probe, monkeypatch, home, path):
    if home is None:
        monkeypatch.delenv("HOME", raising=False)
    else:
        monkeypatch.setenv("HOME", home)
    assert probe.path_expanduser(path) == os.path.expanduser(path)
    assert outcome(probe.path_path_expanduser, path) == outcome(lambda p: str(pathlib.Path(p).expanduser()), path)


def test_expanduser_refuses_a_nul_in_the_user_name(probe):
    with pytest.raises(ValueError):
        os.path.expanduser("~ro\0ot/x")
    with pytest.raises(ValueError):
        probe.path_expanduser("~ro\0ot/x")


NORM_PATHS = PATHS + ["../..", "/../..", "a/../../b", "//../a", "a/b/../../..", "./../.", "/a/b/../../../c"]


@pytest.mark.parametrize("path", NORM_PATHS)
def test_normpath_and_abspath_match_os_path(probe, tmp_path, monkeypatch, path):
    monkeypatch.chdir(tmp_path)
    assert probe.path_os_normpath(path) == os.path.normpath(path)
    assert probe.path_abspath(path) == os.path.abspath(path)


def test_abspath_in_a_removed_folder_is_an_oserror(probe, tmp_path, monkeypatch):
    gone = tmp_path / "gone"
    gone.mkdir()
    monkeypatch.chdir(gone)
    gone.rmdir()
    assert outcome(probe.path_abspath, "x")[:3] == outcome(os.path.abspath, "x")[:3]


@pytest.fixture
def link_tree(tmp_path):
    """Folders, relative and absolute links, a dangling link, loops and chains."""
    t = tmp_path
    (t / "real" / "sub").mkdir(parents=True)
    (t / "real" / "sub" / "f.txt").write_text("x")
    (t / "abs").symlink_to(t / "real")
    (t / "rel").symlink_to("real/sub")
    (t / "up").symlink_to("real/sub/..")
    (t / "dangling").symlink_to("nowhere/else")
    (t / "loop1").symlink_to("loop2")
    (t / "loop2").symlink_to("loop1")
    (t / "self").symlink_to("self")
    (t / "chain").symlink_to("abs")
    (t / "root").symlink_to("/")
    (t / "real" / "back").symlink_to("../rel")
    (t / "file_link").symlink_to("real/sub/f.txt")
    return t


LINK_CASES = [
    "real", "real/sub/f.txt", "abs/sub", "rel/f.txt", "up/sub", "dangling", "dangling/more", "loop1",
    "loop1/x", "self/x", "chain/sub/../sub/f.txt", "root/tmp", "real/back/f.txt", "missing/../real",
    "abs/../rel", "file_link/x", "real/sub/f.txt/..", ".", "..", "", "a/b/../../real", "../..",
]


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("case", LINK_CASES)
def test_realpath_matches_os_path(probe, link_tree, monkeypatch, case, strict):
    monkeypatch.chdir(link_tree)
    for path in (case, str(link_tree / case)):
        expected = outcome(os.path.realpath, path, strict=strict)
        got = outcome(probe.path_realpath, path, strict)
        assert got == expected, path


@pytest.mark.parametrize("case", LINK_CASES + ["self", "loop2/../real"])
def test_path_resolve_matches_pathlib(probe, link_tree, monkeypatch, case):
    monkeypatch.chdir(link_tree)
    for path in (case, str(link_tree / case)):
        assert outcome(probe.path_resolve, path) == outcome(lambda p: str(pathlib.Path(p).resolve()), path), path


def test_strict_realpath_reports_a_loop_as_eloop(probe, link_tree):
    with pytest.raises(OSError) as e:
        probe.path_realpath(str(link_tree / "loop1"), True)
    assert e.value.errno == errno.ELOOP and type(e.value) is OSError


def test_realpath_refuses_a_nul(probe):
    for strict in (False, True):
        assert outcome(probe.path_realpath, "/tmp/a\0b", strict)[:2] == ("raise", ValueError)


def test_user_database_matches_pwd(probe):
    assert probe.users_all() == [(p.pw_name, p.pw_dir) for p in pwd.getpwall()]
    for p in pwd.getpwall()[:5]:
        assert probe.users_home(p.pw_name) == p.pw_dir
    assert probe.users_home("nosuchuser-kd") is None
    with pytest.raises(ValueError):
        probe.users_home("ro\0ot")


def test_user_database_walks_under_one_lock(probe):
    expected = probe.users_all()
    results = []
    threads = [threading.Thread(target=lambda: results.append(probe.users_all())) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 8


def test_guarded_reader_reads_and_reports_the_opened_file(probe, link_tree):
    data = b"\x00\xff binary\n" * 1000
    (link_tree / "real" / "big.bin").write_bytes(data)
    opened, content = probe.guarded_open_read(str(link_tree / "abs" / "big.bin"))
    assert content == data
    assert opened == os.path.realpath(link_tree / "real" / "big.bin")
    assert probe.guarded_open_read(str(link_tree / "real" / "sub" / "f.txt"))[1] == b"x"
    (link_tree / "empty").write_bytes(b"")
    assert probe.guarded_open_read(str(link_tree / "empty"))[1] == b""


def same_error(probe_call, python_call):
    with pytest.raises(OSError) as ours:
        probe_call()
    with pytest.raises(OSError) as theirs:
        python_call()
    assert (type(ours.value), ours.value.errno, ours.value.filename, str(ours.value)) == (
        type(theirs.value), theirs.value.errno, theirs.value.filename, str(theirs.value))


@pytest.mark.parametrize("name", ["missing", "real", "dangling", "loop1", "file_link/x", "it's \u00e9"])
def test_guarded_reader_errors_match_open(probe, link_tree, name):
    path = str(link_tree / name)
    same_error(lambda: probe.guarded_open_read(path), lambda: open(path, "rb"))


def test_guarded_reader_refuses_fifos_sockets_and_devices_without_waiting(probe, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    sock_path = tmp_path / "sock"
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(sock_path))
    try:
        for path in (str(fifo), "/dev/null", "/dev/zero"):
            with pytest.raises(OSError) as e:
                probe.guarded_open_read(path)
            assert e.value.errno == errno.EINVAL and e.value.filename == path
            assert "Not a regular file" in str(e.value)
        with pytest.raises(OSError) as e:
            probe.guarded_open_read(str(sock_path))
        assert e.value.errno in (errno.ENXIO, errno.EINVAL)
    finally:
        server.close()


def test_guarded_reader_leaves_no_descriptor_open(probe, link_tree):
    before = len(os.listdir("/proc/self/fd"))
    for _ in range(50):
        probe.guarded_open_read(str(link_tree / "real" / "sub" / "f.txt"))
        with pytest.raises(OSError):
            probe.guarded_open_read(str(link_tree / "real"))
        with pytest.raises(OSError):
            probe.guarded_open_read("/dev/null")
    assert len(os.listdir("/proc/self/fd")) == before


@pytest.mark.parametrize("data", [b"", b"abc", b"\x00" * 1000, bytes(range(256)) * 300, "é\U0001f600".encode()])
def test_sha256_matches_hashlib(probe, data):
    assert probe.digest_sha256(data) == hashlib.sha256(data).hexdigest()


@pytest.mark.parametrize("text", ["plain", "caf\u00e9", "\udcff\udc80", "a\ud800", "ab\ud800\ud801c",
                                  "a\udc80\ud800", "\udc80\ud800\udc81\ud801", "\udc7f", "\U0001f600"])
def test_fs_encode_matches_os(probe, text):
    assert outcome(probe.fs_encode, text) == outcome(os.fsencode, text)


@pytest.mark.parametrize("data", [b"plain", "caf\u00e9".encode(), b"a\xff\xed\xa0\x80\xc3", b"\xf0\x9f\x98",
                                  b"\xc0\xaf", b"\x80"])
def test_fs_decode_matches_os(probe, data):
    assert probe.fs_decode(data) == os.fsdecode(data)


def test_names_that_are_not_utf8_resolve_as_python_resolves_them(probe, tmp_path):
    raw = os.path.join(os.fsencode(tmp_path), b"dir\xe9")
    os.mkdir(raw)
    with open(os.path.join(raw, b"f\xff"), "wb") as f:
        f.write(b"data")
    os.symlink(b"dir\xe9/f\xff", os.path.join(os.fsencode(tmp_path), b"l\xfe"))
    link = os.fsdecode(os.path.join(os.fsencode(tmp_path), b"l\xfe"))
    for strict in (False, True):
        assert probe.path_realpath(link, strict) == os.path.realpath(link, strict=strict)
    opened, content = probe.guarded_open_read(link)
    assert (opened, content) == (os.path.realpath(link), b"data")
    assert outcome(probe.path_realpath, "/tmp/\ud800") == outcome(os.path.realpath, "/tmp/\ud800")
    same_error(lambda: probe.guarded_open_read("/tmp/\udcffnope"), lambda: open("/tmp/\udcffnope", "rb"))
