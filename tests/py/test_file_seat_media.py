"""Media routing to seats and the seat media records."""
import json
import pathlib

import pytest


class Pack:
    def __init__(self, included=True, media_dir="/tmp/media-x", image_files=("a.png", "b.jpg")):
        self.included = included
        self.media_dir = media_dir
        self.image_files = image_files


class MediaModule:
    """A media-module stand-in that records its calls; seats named in `takes` get media."""

    def __init__(self, takes=(), block="see the media", delivery="file_tools"):
        self.takes = takes
        self.block = block
        self.delivery = delivery
        self.calls = []

    def seat_media_modalities(self, config):
        self.calls.append(("modalities", config))
        return ["image", "audio"] if config.get("name") in self.takes else []

    def seat_delivery(self, config):
        self.calls.append(("delivery", config))
        return self.delivery

    def seat_block(self, pack, modalities, delivery):
        self.calls.append(("block", pack, list(modalities), delivery))
        return self.block


def seats(*names):
    return {n: {"name": n, "backend": "cli"} for n in names}


def test_pack_without_media_routes_nothing_and_never_asks_the_module(deliberation):
    enabled = seats("a", "b")
    mod = MediaModule(takes=("a", "b"))
    out, routing = deliberation._attach_media_to_seats(enabled, Pack(included=False), mod)
    assert mod.calls == []
    assert routing == {"a": [], "b": []}
    assert list(out) == ["a", "b"]
    assert all(out[k] is enabled[k] for k in enabled)


def test_only_the_seat_with_media_gets_a_new_dict(deliberation):
    enabled = seats("first", "middle", "last")
    enabled["middle"]["_media"] = {"stale": True}
    enabled["middle"]["model_candidates"] = ["m1"]
    before = {k: dict(v) for k, v in enabled.items()}
    pack = Pack(media_dir=pathlib.Path("/tmp/media-x"), image_files=iter(["one.png"]))
    mod = MediaModule(takes=("middle",), delivery="codex_image_flag")
    out, routing = deliberation._attach_media_to_seats(enabled, pack, mod)

    assert list(routing.items()) == [("first", []), ("middle", ["image", "audio"]), ("last", [])]
    assert list(out) == ["first", "middle", "last"]
    assert out["first"] is enabled["first"] and out["last"] is enabled["last"]
    middle = out["middle"]
    assert middle is not enabled["middle"]
    assert middle["model_candidates"] is enabled["middle"]["model_candidates"]  # a shallow copy
    assert middle["_media"] == {"modalities": ["image", "audio"], "delivery": "codex_image_flag",
                                "dir": pathlib.Path("/tmp/media-x"), "images": ["one.png"],
                                "seat_block": "see the media"}
    assert list(middle["_media"]) == ["modalities", "delivery", "dir", "images", "seat_block"]
    assert middle["_media"]["dir"] is pack.media_dir
    assert enabled == before  # nothing changed in place
    # The module got the caller's very configs, in order, and the pack itself.
    assert [c[0] for c in mod.calls] == ["modalities", "modalities", "delivery", "block", "modalities"]
    assert mod.calls[0][1] is enabled["first"] and mod.calls[2][1] is enabled["middle"]
    assert mod.calls[3][1] is pack


def test_empty_block_means_no_media(deliberation):
    enabled = seats("a")
    out, routing = deliberation._attach_media_to_seats(enabled, Pack(), MediaModule(takes=("a",), block=""))
    assert routing == {"a": []} and out["a"] is enabled["a"] and "_media" not in out["a"]


def test_module_error_reaches_the_caller_and_leaves_inputs_alone(deliberation):
    class Broken(MediaModule):
        def seat_block(self, pack, modalities, delivery):
            raise KeyError("no block")

    enabled = seats("a", "b")
    with pytest.raises(KeyError, match="no block"):
        deliberation._attach_media_to_seats(enabled, Pack(), Broken(takes=("b",)))
    assert "_media" not in enabled["b"]


def record(delivery="file_tools", **extra):
    return dict({"modalities": ["image"], "delivery": delivery, "dir": "/tmp/m", "images": ["/tmp/m/a.png"],
                 "seat_block": "BLOCK"}, **extra)


def test_seat_media_is_the_record_itself(deliberation):
    rec = record()
    config = {"_media": rec}
    assert deliberation._seat_media(config) is rec


@pytest.mark.parametrize("config", [
    {"_media": record(), "no_path_access": True},
    {"_media": "not a map"},
    {},
    None,
    ["_media"],
])
def test_no_media_through_any_reader(deliberation, config):
    got = deliberation._seat_media(config)
    assert got == {} and type(got) is dict
    assert deliberation._seat_media_dir(config) is None
    assert deliberation._seat_media_images(config) == []
    assert deliberation._seat_media_prompt("P", config) == "P"


def test_fresh_empty_map_each_time(deliberation):
    a = deliberation._seat_media({})
    a["x"] = 1
    assert deliberation._seat_media({}) == {}


@pytest.mark.parametrize("rec, folder, images", [
    (record("file_tools"), "/tmp/m", []),
    (record("file_tools", dir=""), None, []),
    (record("file_tools", dir=pathlib.Path("/tmp/p")), "/tmp/p", []),
    (record("codex_image_flag"), None, ["/tmp/m/a.png"]),
    (record("codex_image_flag", images=[pathlib.Path("/i/b.png"), 3]), None, ["/i/b.png", "3"]),
    (record("codex_image_flag", images=None), None, []),
    (record("none"), None, []),
    (record("something_else"), None, []),
])
def test_reader_table(deliberation, rec, folder, images):
    config = {"_media": rec}
    assert deliberation._seat_media_dir(config) == folder
    got = deliberation._seat_media_images(config)
    assert got == images
    if rec.get("images"):
        assert got is not rec["images"]


def test_media_prompt(deliberation):
    assert deliberation._seat_media_prompt("Q", {"_media": record()}) == "Q\n\nBLOCK"
    assert deliberation._seat_media_prompt("Q", {"_media": record(seat_block="")}) == "Q"


def test_agy_media_settings_compact_text(deliberation):
    settings = deliberation._agy_media_settings("/tmp/media-x")
    assert json.dumps(settings, separators=(",", ":")) == (
        '{"agentMode":"","allowNonWorkspaceAccess":false,"permissions":{"allow":["read_file(/tmp/media-x/**)"],'
        '"deny":["write_file(*)","command(*)","mcp(*)"]}}')
    assert deliberation._agy_media_settings(pathlib.Path("/m"))["permissions"]["allow"] == ["read_file(/m/**)"]
    assert deliberation._agy_media_settings("/a") is not deliberation._agy_media_settings("/a")
