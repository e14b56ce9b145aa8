"""The private-space roots, the membership test and the guarded read."""
import json
import os
import pathlib
import pwd
import subprocess
import sys
import textwrap

import pytest

from conftest import PY_OUT, run_python
from private_space_fixtures import CONFIG_WARNING, OWNER_WARNING, services, space  # noqa: F401

NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so"


# --- roots -------------------------------------------------------------------------------

def test_without_markers_only_the_personal_folder(deliberation, space):
    space.services.paths.WORKSPACES["items"] = [str(space.home.parent)]
    assert deliberation._private_space_roots() == [space.personal]
    assert space.services.paths.CALLS == [str(space.base / "assistant" / "workspaces.json")]
    assert space.warnings() == []


def configured_cases(home):
    etc_link = home / "etc-link"
    etc_link.symlink_to("/etc")
    (home / "private").mkdir()
    return [
        ("home itself", str(home), None),
        ("file-system root", "/", None),
        ("relative text", "private", None),
        ("a NUL", str(home / "pri\0vate"), None),
        ("no answer", None, None),
        ("the data folder", str(home / ".kestrow"), None),
        ("trailing slash kept", str(home) + "/private/", str(home) + "/private/"),
        ("inside a data folder", str(home / ".kestrow" / "secrets"), str(home / ".kestrow" / "secrets")),
        ("not normalised, kept as written", str(home) + "//private/../private", str(home) + "//private/../private"),
        ("a path object", pathlib.Path(home / "private"), str(home / "private")),
        ("a link that resolves to /etc", str(etc_link), None),
        ("a missing folder inside the home", str(home / "not" / "there"), str(home / "not" / "there")),
    ]


def test_configured_root_rules(deliberation, space):
    space.config()
    for label, answer, kept in configured_cases(space.home):
        space.services.store.STORE["configured"] = answer
        before = len(space.warnings())
        expected = None if kept is None else [space.personal, kept]
        assert deliberation._private_space_roots() == expected, label
        assert space.warnings()[before:] == ([CONFIG_WARNING] if kept is None else []), label


def test_approved_roots_all_or_nothing(deliberation, space):
    space.receipts()
    a, b = str(space.home / "a"), str(space.home / "b")
    space.services.store.STORE["approved"] = [a, b, a, space.personal]
    assert deliberation._private_space_roots() == [space.personal, a, b]
    space.services.store.STORE["approved"] = [a, "/", b]
    assert deliberation._private_space_roots() is None
    space.services.store.STORE["approved"] = [a, 42]
    assert deliberation._private_space_roots() is None
    assert space.warnings() == [OWNER_WARNING, OWNER_WARNING]
    space.services.store.STORE["approved"] = []
    assert deliberation._private_space_roots() == [space.personal]


def test_configured_and_approved_roots_stay_separate_texts(deliberation, space):
    space.config()
    space.receipts()
    space.services.store.STORE.update(configured=str(space.home) + "/private/", approved=[str(space.home / "private")])
    assert deliberation._private_space_roots() == [space.personal, str(space.home) + "/private/",
                                                   str(space.home / "private")]


def test_approved_roots_from_a_generator_are_read_once(deliberation, space):
    space.receipts()
    roots = [str(space.home / "a"), str(space.home / "b")]
    space.services.store.STORE.update(approved=roots, mode="generator")
    assert deliberation._private_space_roots() == [space.personal] + roots


@pytest.mark.parametrize("mode", ["raises", "type-error"])
def test_store_failures_are_unresolved(deliberation, space, mode):
    space.config()
    space.services.store.STORE["mode"] = mode
    assert deliberation._private_space_roots() is None
    assert space.warnings() == [CONFIG_WARNING]


def test_other_host_errors_reach_the_caller(deliberation, space):
    space.receipts()
    space.services.store.STORE["mode"] = "other"
    with pytest.raises(LookupError):
        deliberation._private_space_roots()


def test_missing_store_module_is_unresolved(deliberation, space, monkeypatch):
    space.receipts()
    monkeypatch.setitem(sys.modules, "ai.frontend.a2_store", None)
    assert deliberation._private_space_roots() is None
    assert space.warnings() == [OWNER_WARNING]


def test_missing_workspace_module_reaches_the_caller(deliberation, space, monkeypatch):
    monkeypatch.setitem(sys.modules, "ai.frontend.paths", None)
    with pytest.raises(ImportError):
        deliberation._private_space_roots()


def test_front_end_history_without_receipts_is_unresolved(deliberation, space):
    history = space.base / "frontend" / "private_roots.jsonl"
    history.parent.mkdir(parents=True)
    history.symlink_to(space.home / "nowhere")  # a dangling link counts as present
    assert deliberation._private_space_roots() is None
    assert space.warnings() == [OWNER_WARNING]
    space.receipts()
    assert deliberation._private_space_roots() == [space.personal]


@pytest.mark.parametrize("mode", ["list", "generator", "fails-late"])
def test_workspaces_widen_where_roots_may_lie(deliberation, space, tmp_path, mode):
    proj = tmp_path / "srv" / "proj"
    proj.mkdir(parents=True)
    space.receipts()
    space.services.paths.WORKSPACES.update(items=[str(proj)], mode=mode)
    space.services.store.STORE["approved"] = [str(proj / "sub")]
    assert deliberation._private_space_roots() == [space.personal, str(proj / "sub")]
    space.services.store.STORE["approved"] = [str(proj)]
    assert deliberation._private_space_roots() is None


def test_a_failing_workspace_loader_is_skipped(deliberation, space, tmp_path):
    space.receipts()
    space.services.paths.WORKSPACES.update(items=[str(tmp_path / "w")], mode="raises")
    space.services.store.STORE["approved"] = [str(tmp_path / "w" / "sub")]
    assert deliberation._private_space_roots() is None
    space.services.store.STORE["approved"] = [str(space.home / "ok")]
    assert deliberation._private_space_roots() == [space.personal, str(space.home / "ok")]


def test_user_database_rules_with_a_database_of_our_own(host_root, tmp_path):
    """alice and bob live in the test's own user database; bob's home is inside a workspace."""
    if not os.path.exists(NSS_WRAPPER):
        pytest.skip("libnss-wrapper is not installed")
    alice, work = tmp_path / "home" / "alice", tmp_path / "srv" / "work"
    bob = work / "bob"
    for d in (alice, bob):
        d.mkdir(parents=True)
    me = tmp_path / "me"
    me.mkdir()
    passwd = tmp_path / "passwd"
    passwd.write_text(
        f"root:x:0:0:root:{me}:/bin/sh\n"
        f"alice:x:1001:1001::{alice}:/bin/sh\n"
        f"bob:x:1002:1002::{bob}:/bin/sh\n"
        "slash:x:1003:1003::/:/bin/sh\n"
        "rel:x:1004:1004::relative/home:/bin/sh\n")
    group = tmp_path / "group"
    group.write_text("root:x:0:\n")
    (me / ".kestrow" / "owner").mkdir(parents=True)
    (me / ".kestrow" / "owner" / "receipts.jsonl").write_text("")
    code = f"""
        import json, os, pwd
        import ai.deliberation as d
        import ai.frontend.a2_store as store, ai.frontend.paths as paths
        import kd_probe
        assert kd_probe.users_all() == [(p.pw_name, p.pw_dir) for p in pwd.getpwall()]
        assert os.path.expanduser("~bob/x") == kd_probe.path_expanduser("~bob/x") == {str(bob / "x")!r}
        paths.WORKSPACES["items"] = [{str(work)!r}]
        out = {{}}
        for label, root in [("alice-notes", {str(alice / "notes")!r}), ("alice", {str(alice)!r}),
                            ("alice-data", {str(alice / ".kestrow" / "s")!r}),
                            ("bob-notes", {str(bob / "notes")!r}), ("bob", {str(bob)!r}),
                            ("work-other", {str(work / "other")!r}), ("relative-home", "/relative/home/x"),
                            ("elsewhere", {str(tmp_path / "elsewhere")!r})]:
            store.STORE["approved"] = [root]
            out[label] = d._private_space_roots() is not None
        print(json.dumps(out))
    """
    env = {"LD_PRELOAD": NSS_WRAPPER, "NSS_WRAPPER_PASSWD": str(passwd), "NSS_WRAPPER_GROUP": str(group),
           "HOME": None, "PYTHONPATH": f"{host_root}:{PY_OUT}"}
    result = run_python(host_root, code, env=env)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == {
        "alice-notes": True, "alice": False, "alice-data": True, "bob-notes": True, "bob": False,
        "work-other": True, "relative-home": False, "elsewhere": False}


@pytest.mark.parametrize("child,parent,expected", [
    ("/a/b", "/a/b", True), ("/x", "/", True), ("/a/bc", "/a/b", False), ("/a/b/c", "/a/b/", False),
    ("a/b", "/a", False), ("/a/b/../c", "/a/b", True), ("a/b", "a", True), ("a", "a/b", False),
    ("/a//b/./c", "/a/b", True), ("/a/b", "//a", False), ("", "", True), (".", "", True),
])
def test_within_dir(deliberation, child, parent, expected):
    assert deliberation._within_dir(child, parent) is expected


@pytest.mark.parametrize("root,expected", [
    ("/x", True), ("/", True), ("x", False), ("", False), ("/a\0b", False), (None, False),
    (b"/x", False), (pathlib.Path("/x"), False), (42, False),
])
def test_valid_private_root(deliberation, root, expected):
    assert deliberation._valid_private_root(root) is expected


# --- membership ----------------------------------------------------------------------------

@pytest.fixture
def tree(tmp_path, monkeypatch):
    t = tmp_path
    for d in ("priv/deep", "pub", "private"):
        (t / d).mkdir(parents=True)
    (t / "priv" / "deep" / "f").write_text("secret")
    (t / "pub" / "f").write_text("public")
    (t / "pub" / "into-priv").symlink_to(t / "priv" / "deep" / "f")
    (t / "root-link").symlink_to(t / "priv")
    return t


def test_membership_lexical_and_through_links(deliberation, tree, monkeypatch, home):
    roots = [str(tree / "priv")]
    inside = deliberation._in_private_space
    assert inside(str(tree / "priv"), roots)
    assert inside(str(tree / "priv" / "deep" / "f"), roots)
    assert inside(str(tree / "pub" / "into-priv"), roots)  # a link outside, target inside
    assert not inside(str(tree / "pub" / "f"), roots)
    assert not inside(str(tree / "private" / "x"), roots)  # a longer last name is beside it
    assert inside(str(tree / "pub" / ".." / "priv" / "x"), roots)
    # A root that is itself a link protects its path and its target.
    link_roots = [str(tree / "root-link")]
    assert inside(str(tree / "root-link" / "deep" / "f"), link_roots)
    assert inside(str(tree / "priv" / "deep" / "f"), link_roots)
    # Roots written with a trailing or doubled slash work as the plain root.
    assert inside(str(tree / "priv" / "x"), [str(tree) + "//priv/"])
    monkeypatch.chdir(tree / "priv")
    assert inside("deep/f", roots)
    monkeypatch.setenv("HOME", str(tree / "priv"))
    assert inside("~/deep", roots)
    assert inside("~", roots)


@pytest.mark.parametrize("path,roots", [
    ("/tmp/x", None), ("/tmp/a\0b", ["/srv"]), (None, []), (42, ["/srv"]), (pathlib.Path("/tmp"), []),
    ("/tmp/x", "/srv"), ("/tmp/x", ["/srv", 7]), ("/tmp/x", ["/s\0rv"]), ("/tmp/x", ("/srv",)),
    ("~nosuchuser-kd\0/x", []),
])
def test_membership_fails_closed(deliberation, path, roots):
    assert deliberation._in_private_space(path, roots) is True


@pytest.mark.parametrize("path", ["/tmp/x", "relative", "~", "~nosuchuser-kd/x", "", "/tmp/\udcff"])
def test_empty_roots_hold_nothing(deliberation, path):
    assert deliberation._in_private_space(path, []) is False


def test_a_path_the_os_cannot_take_is_private(deliberation):
    assert deliberation._in_private_space("/tmp/\ud800", []) is True


def test_names_that_are_not_utf8_are_compared_as_the_os_hands_them_out(deliberation, tmp_path):
    """A root whose name is not UTF-8 (given, as Python gives it, with surrogate escapes)
    still catches a link into it, and the re-check of the opened file catches it too."""
    raw_root = os.path.join(os.fsencode(tmp_path), b"priv\xff")
    os.mkdir(raw_root)
    with open(os.path.join(raw_root, b"f"), "wb") as f:
        f.write(b"private")
    link = tmp_path / "link"
    os.symlink(os.path.join(raw_root, b"f"), os.fsencode(link))
    roots = [os.fsdecode(raw_root)]
    assert deliberation._in_private_space(str(link), roots)
    assert deliberation._in_private_space(os.fsdecode(raw_root) + "/f", roots)
    with pytest.raises(deliberation._PrivateSpaceRefused):
        deliberation._read_context_source(str(link), roots)
    assert deliberation._read_context_source(os.fsdecode(raw_root) + "/f", []) == b"private"


# --- guarded read --------------------------------------------------------------------------

def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_guarded_read_returns_the_bytes(deliberation, tree, home):
    data = bytes(range(256)) * 1000
    (tree / "pub" / "bin").write_bytes(data)
    assert deliberation._read_context_source(str(tree / "pub" / "bin"), [str(tree / "priv")]) == data
    (tree / "pub" / "empty").write_bytes(b"")
    assert deliberation._read_context_source(str(tree / "pub" / "empty"), []) == b""
    (home / "notes.txt").write_bytes(b"home")
    assert deliberation._read_context_source("~/notes.txt", []) == b"home"
    assert deliberation._read_context_source(pathlib.Path(home / "notes.txt"), []) == b"home"


def test_a_link_swapped_in_after_the_check_is_refused(deliberation, tree):
    roots = [str(tree / "priv")]
    target = tree / "pub" / "swapped"
    target.write_text("harmless")
    assert not deliberation._in_private_space(str(target), roots)
    target.unlink()
    target.symlink_to(tree / "priv" / "deep" / "f")
    before = open_descriptors()
    with pytest.raises(deliberation._PrivateSpaceRefused) as refused:
        deliberation._read_context_source(str(target), roots)
    assert str(refused.value) == str(target) and refused.value.args == (str(target),)
    assert open_descriptors() == before
    assert deliberation._PrivateSpaceRefused.__doc__ == "The opened file resolves into the private space."


def test_refusal_carries_the_path_as_given(deliberation, tree, monkeypatch):
    monkeypatch.chdir(tree / "pub")
    with pytest.raises(deliberation._PrivateSpaceRefused) as refused:
        deliberation._read_context_source("into-priv", [str(tree / "priv")])
    assert refused.value.args == ("into-priv",)
    given = pathlib.Path("into-priv")
    with pytest.raises(deliberation._PrivateSpaceRefused) as refused:
        deliberation._read_context_source(given, [str(tree / "priv")])
    assert refused.value.args == (given,)


def test_null_roots_refuse_every_file(deliberation, tree):
    with pytest.raises(deliberation._PrivateSpaceRefused):
        deliberation._read_context_source(str(tree / "pub" / "f"), None)


@pytest.mark.parametrize("name,kind", [("missing", FileNotFoundError), ("pub", IsADirectoryError)])
def test_read_errors_reach_the_caller(deliberation, tree, name, kind):
    path = str(tree / name)
    before = open_descriptors()
    with pytest.raises(kind) as e:
        deliberation._read_context_source(path, [])
    assert e.value.filename == path and e.value.errno is not None
    assert str(e.value) == str(pytest.raises(kind, open, path, "rb").value)
    assert open_descriptors() == before


def test_fifos_and_devices_are_refused_without_waiting(deliberation, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path in (str(fifo), "/dev/zero", "/dev/tty"):
        with pytest.raises(OSError) as e:
            deliberation._read_context_source(path, [])
        assert not isinstance(e.value, deliberation._PrivateSpaceRefused)


@pytest.mark.parametrize("path,kind", [
    (None, TypeError), (42, TypeError), (b"/etc/hostname", TypeError), ("~nosuchuser-kd/x", RuntimeError),
    ("/tmp/a\0b", ValueError),
])
def test_bad_paths_raise_clear_errors(deliberation, path, kind):
    with pytest.raises(kind):
        deliberation._read_context_source(path, [])


def test_permission_denied_is_a_permission_error(host_root, tmp_path):
    secret = tmp_path / "locked.txt"
    secret.write_text("x")
    secret.chmod(0o600)
    tmp_path.chmod(0o755)
    nobody = pwd.getpwnam("nobody")
    code = f"""
        import os
        import ai.deliberation as d
        os.setgid({nobody.pw_gid}); os.setuid({nobody.pw_uid})
        try:
            d._read_context_source({str(secret)!r}, [])
        except PermissionError as e:
            print(type(e).__name__, e.errno, e.filename)
    """
    result = run_python(host_root, code, env={"HOME": str(tmp_path)})
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["PermissionError", "13", str(secret)]


def test_an_opened_file_that_cannot_be_checked_again_is_refused(host_root, tmp_path):
    """With /proc hidden (a private mount namespace), the opened file's real path cannot be
    read back: the guard refuses rather than skipping the re-check."""
    plain = tmp_path / "plain.txt"
    plain.write_text("public")
    code = f"""
        import ai.deliberation as d
        try:
            d._read_context_source({str(plain)!r}, [])
            print("read")
        except d._PrivateSpaceRefused as e:
            print("refused", e)
    """
    script = tmp_path / "check.py"
    script.write_text(textwrap.dedent(code))
    shell = f"mount -t tmpfs none /proc && exec /usr/bin/python3 {script}"
    try:
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", shell],
                                env={**os.environ, "PYTHONPATH": str(host_root), "HOME": str(tmp_path)},
                                capture_output=True, text=True, timeout=30)
    except FileNotFoundError:
        pytest.skip("unshare is not installed")
    if result.returncode != 0 and not result.stdout:
        pytest.skip("no private mount namespace here: " + result.stderr.strip())
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["refused", str(plain)]
