"""Our path and file helpers against os.path, pathlib, shutil and open()."""
import os
import pathlib
import shutil

import pytest

PATHS = [
    "", ".", "..", "/", "//", "///", "////a", "a", "a/", "a//", "/a", "//a", "///a", "//a/b/",
    "a/b", "a/b/", "a//b", "a/./b", "./a", "a/.", "a/..", "../a", "a/../b", "/..", "/../a",
    "/a/b/../c/./d//", "//..", "a/b/c/..", ".a", "a.", "...", "~/x", "/tmp/é/\U0001f600",
    " a / b ", "a\\b", "\ud800/x",
]


@pytest.mark.parametrize("path", PATHS)
def test_lexical_path_functions(probe, path):
    assert probe.path_dirname(path) == os.path.dirname(path)
    assert probe.path_basename(path) == os.path.basename(path)
    # The normal form and the parent are pathlib's (".." stays a component).
    assert probe.path_normpath(path) == str(pathlib.PurePosixPath(path))
    assert probe.path_parent(path) == str(pathlib.PurePosixPath(path).parent)


JOINS = [
    ("a", "b"), ("a/", "b"), ("a//", "b"), ("", "b"), ("a", ""), ("", ""), ("a", "/b"),
    ("/a", "b/"), ("/", "b"), ("a", "b", "/c"), ("a", "", "c"), ("a", "b/", ""), ("//", "x"),
    ("/x", "y", "//z"), ("é", "\U0001f600"),
]


@pytest.mark.parametrize("parts", JOINS)
def test_join(probe, parts):
    assert probe.path_join(*parts) == os.path.join(*parts)
    if len(parts) == 3:
        assert probe.path_join3(*parts) == os.path.join(*parts)


@pytest.fixture
def tree(tmp_path):
    (tmp_path / "dir").mkdir()
    (tmp_path / "file").write_text("x")
    (tmp_path / "loop").symlink_to("loop")
    (tmp_path / "dangling").symlink_to("nowhere")
    (tmp_path / "tofile").symlink_to("file")
    return tmp_path


@pytest.mark.parametrize("name", ["dir", "file", "loop", "dangling", "tofile", "missing", "file/x",
                                  "dir/", "file/", "x" * 300, "a\x00b"])
def test_existence_tests(probe, tree, name):
    p = str(tree / name) if "\x00" not in name else str(tree) + "/" + name
    assert probe.path_exists_os(p) == os.path.exists(p)
    assert probe.path_is_file(p) == os.path.isfile(p)
    assert probe.path_is_dir(p) == os.path.isdir(p)
    assert outcome(probe.path_exists, p) == outcome(pathlib.Path(p).exists)


def outcome(fn, *args):
    try:
        return ("ok", fn(*args))
    except OSError as e:  # pathlib raises for errors other than "missing"
        return ("OSError", e.errno, str(e))


def error_text(fn, *args):
    with pytest.raises(OSError) as info:
        fn(*args)
    return info.value.errno, str(info.value)


def python_error(fn, *args):
    try:
        fn(*args)
    except OSError as e:
        return e.errno, str(e)
    raise AssertionError("Python raised nothing")


def python_read(p):
    with open(p, encoding="utf-8") as f:
        return f.read()


@pytest.mark.parametrize("name", ["missing", "dir", "file/x", "loop"])
def test_read_errors_match_open(probe, tree, name):
    p = str(tree / name)
    assert error_text(probe.files_read_text, p) == python_error(python_read, p)
    assert error_text(probe.files_read_bytes, p) == python_error(lambda q: open(q, "rb").read(), p)


@pytest.mark.parametrize("name", ["file", "file/sub", "file/sub/deeper", "tofile", "dangling/x"])
def test_makedirs_errors_match_os(probe, tree, name):
    p = str(tree / name)
    assert error_text(probe.files_makedirs, p) == python_error(os.makedirs, p, 0o777, True)


def test_makedirs_creates_and_tolerates(probe, tree):
    for rel in ["new/a/b", "new/a/b/", "new/./c/..//d", "dir", "dir/x/."]:
        p = str(tree / rel) if not rel.endswith("/") else str(tree) + "/" + rel
        probe.files_makedirs(p)
        os.makedirs(p, exist_ok=True)  # Python agrees that the tree is there now
        assert os.path.isdir(p)


def test_text_round_trip_and_newlines(probe, tree):
    p = str(tree / "t.txt")
    data = "a\r\nb\rc\n\u00e9\U0001f600\u2028"
    probe.files_write_text(p, data)
    assert pathlib.Path(p).read_bytes() == data.encode()
    assert probe.files_read_text(p) == pathlib.Path(p).read_text(encoding="utf-8")
    probe.files_append_line(p, "tail\n")
    assert pathlib.Path(p).read_bytes() == (data + "tail\n").encode()


def test_surrogates_cannot_be_written(probe, tree):
    p = str(tree / "s.txt")
    for data in ["ab\ud800c", "\udc00\ud800x", "\U0001f600\ud83d"]:
        with pytest.raises(UnicodeError) as ours:
            probe.files_write_text(p, data)
        with pytest.raises(UnicodeEncodeError) as theirs:
            pathlib.Path(p).write_text(data, encoding="utf-8")
        assert str(ours.value) == str(theirs.value)


@pytest.fixture
def bins(tmp_path):
    made = {}
    for folder, name, mode in [("b1", "tool", 0o644), ("b2", "tool", 0o755), ("b3", "tool", 0o755),
                               ("b1", "only1", 0o700), ("b2", "sub", None), ("b3", "sub", 0o755)]:
        d = tmp_path / folder
        d.mkdir(exist_ok=True)
        f = d / name
        if mode is None:
            f.mkdir()
        else:
            f.write_text("#!/bin/sh\n")
            f.chmod(mode)
        made[folder] = str(d)
    return tmp_path, made


@pytest.mark.parametrize("cmd", ["tool", "only1", "sub", "missing", "", "b2/tool", "./b2/tool"])
@pytest.mark.parametrize("order", [["b1", "b2", "b3"], ["b3", "b2"], ["", "b2"], ["b1", "b1"], []])
def test_which_matches_shutil(probe, bins, monkeypatch, cmd, order):
    root, made = bins
    monkeypatch.chdir(root)  # relative names and empty PATH entries resolve here
    search = os.pathsep.join(made.get(o, o) for o in order)
    assert probe.files_which(cmd, search) == shutil.which(cmd, path=search)
    monkeypatch.setenv("PATH", search)
    assert probe.files_which(cmd, None) == shutil.which(cmd)


def test_which_without_path_uses_the_system_default(probe, monkeypatch):
    monkeypatch.delenv("PATH", raising=False)
    assert probe.files_which("sh", None) == shutil.which("sh")


def test_home_dir(probe, monkeypatch):
    monkeypatch.setenv("HOME", "/x//y/")
    assert probe.files_home_dir() == "/x//y/"
    monkeypatch.delenv("HOME")
    assert probe.files_home_dir() == os.path.expanduser("~")


EXPANDVARS_CASES = [
    "", "plain", "$", "$$", "a$", "$KD_X", "${KD_X}", "$KD_X$KD_Y", "${KD_X}${KD_Y}", "$KD_X-$KD_Y", "$KD_UNSET",
    "${KD_UNSET}", "${KD_X", "${}", "${ }", "$1abc", "$\u00e9", "${\u00e9}", "$_", "${A=B}", "${KD_X}}",
    "$$KD_X", "x${KD_Z}y", "$KD_Zz", "${KD_X}$KD_UNSET${KD_Y}", "\U0001F600$KD_X\U0001F600",
]


def test_expandvars_matches_os_path(probe, monkeypatch):
    monkeypatch.setenv("KD_X", "ex$KD_Y")
    monkeypatch.setenv("KD_Y", "why")
    monkeypatch.setenv("KD_Z", "")
    monkeypatch.setenv("\u00e9", "accent")
    monkeypatch.setenv(" ", "blank")
    monkeypatch.setenv("_", "under")
    monkeypatch.delenv("KD_UNSET", raising=False)
    for case in EXPANDVARS_CASES:
        assert probe.files_expandvars(case) == os.path.expandvars(case), case
