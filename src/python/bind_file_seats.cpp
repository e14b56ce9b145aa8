// Module names of the file-reading seats, media routing and staging for run-as-user seats.
// Seat configurations and the seat user cross as the host's own objects wherever an
// operation hands them back, so the caller gets the very objects it passed.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "gil.h"
#include "deliberation/context/media_routing.h"
#include "deliberation/context/private_space.h"
#include "deliberation/context/seat_capability.h"
#include "deliberation/context/seat_media.h"
#include "deliberation/context/seat_prompt.h"
#include "deliberation/context/staged_text.h"
#include "deliberation/context/staging.h"

namespace binding {

namespace ctx = deliberation::context;
using platform::Value;

namespace {

// Makes a Python string, so callers must hold the GIL; the entries below call it only once
// gil::without has returned.
py::object text_py(std::string s) { return to_py(Value(std::move(s))); }
// Only an absent string becomes None. A string that is present but empty stays an empty string, so
// the host can tell the two apart.
py::object optional_text(const std::optional<std::string>& s) { return s ? text_py(*s) : py::none(); }

// A host object kept by reference: the host reads and gets back the same object.
Value by_reference(py::handle obj) { return obj.is_none() ? Value() : Value(wrap(obj)); }

// Both checks work on a converted configuration and return a plain bool, so no host object has to
// be handed back and the GIL stays held.
void bind_capability(py::module_& m) {
  m.def("_is_codex_seat", [](py::object config) { return ctx::is_codex_seat(from_py(config)); }, py::arg("config"),
        "_is_codex_seat(config)\n--\n\n"
        "True for a codex_cli seat whose command names codex.");
  m.def("_file_capable_panelist", [](py::object config) { return ctx::file_capable_panelist(from_py(config)); },
        py::arg("config"),
        "_file_capable_panelist(config)\n--\n\n"
        "True for a command-line seat that reads referenced files itself.");
}

void bind_prompts(py::module_& m) {
  m.def("_seat_context_prompt",
        [](py::object prompt, py::object block, py::object evidence, py::object config) {
          // str_arg checks the two texts and copies them while the GIL is held, so the core call
          // below uses strings that do not depend on Python objects.
          std::string p = str_arg(prompt, "prompt"), b = str_arg(block, "block");
          Value e = from_py(evidence), c = from_py(config);
          return text_py(gil::without([&] { return ctx::seat_context_prompt(p, b, e, c); }));
        },
        py::arg("prompt"), py::arg("block"), py::arg("evidence"), py::arg("config"),
        "_seat_context_prompt(prompt, block, evidence, config)\n--\n\n"
        "The prompt with the context-file block replaced by the referenced files' absolute paths.");
  m.def("_seat_read_failure", [](py::object response) { return ctx::seat_read_failure(from_py(response)); },
        py::arg("response"),
        "_seat_read_failure(response)\n--\n\n"
        "True when the reply reports a failed file read.");
  m.def("_redact_file_seat_response",
        [](py::object response, py::object config, py::object evidence) -> py::object {
          Value r = from_py(response), c = from_py(config), e = from_py(evidence);
          Value out = gil::without([&] { return ctx::redact_file_seat_response(r, c, e); });
          // When the core leaves the reply as it was, the host gets back the very object it
          // passed, not an equal copy. The kind is compared as well, so a result that equals the
          // reply but is of another kind is still converted and returned.
          return out == r && out.kind() == r.kind() ? response : to_py(out);
        },
        py::arg("response"), py::arg("config"), py::arg("evidence"),
        "_redact_file_seat_response(response, config, evidence)\n--\n\n"
        "The reply to record: unchanged, redacted, or the redaction-unavailable sentinel.");
}

void bind_media(py::module_& m) {
  // Taking py::dict makes pybind11 refuse any other type before the body runs. The work has three
  // steps: collect the seats with the GIL, route them without it, then build the two result dicts
  // with it again.
  m.def("_attach_media_to_seats",
        [](py::dict enabled, py::object pack, py::object media_mod) {
          platform::Map seats;
          // Remembers the host's own key and configuration for each seat, in the order the dict is
          // walked. `seats` is filled in the same order, and the loop below pairs the two by
          // index.
          std::vector<std::pair<py::object, py::object>> given;
          for (auto [seat, config] : enabled) {
            seats.set(str_arg(seat, "seat id"), by_reference(config));
            // Each borrow takes a reference of its own, so keys and configurations stay alive even
            // if another thread changes `enabled` while the GIL is released.
            given.emplace_back(py::reinterpret_borrow<py::object>(seat), py::reinterpret_borrow<py::object>(config));
          }
          Value p = by_reference(pack), mod = by_reference(media_mod);
          // The result is matched to `given` by position alone, so route_media has to return one
          // route per seat in the order of `seats`.
          auto routes = gil::without([&] { return ctx::route_media(seats, p, mod); });
          py::dict out_seats, routing;
          for (size_t i = 0; i < routes.size(); ++i) {
            auto& route = routes[i];
            // These names refer to the entry in `given`, so assigning to `config` below replaces
            // that entry and leaves the caller's dict untouched.
            auto& [key, config] = given[i];
            // Only a seat with a media record gets a copied configuration. The others are passed
            // through as the same object, which keeps their identity for the host.
            if (route.record) {
              // A shallow copy of the caller's dict, its nested values shared.
              PyObject* raw = PyDict_Check(config.ptr()) ? PyDict_Copy(config.ptr())
                                                         : PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), config.ptr());
              // A null result means Python has already set an exception, for instance when dict()
              // is called on a configuration that cannot become one. It is passed on to the host
              // as it stands.
              if (!raw) throw py::error_already_set();
              // Both calls above return a new reference, so it is taken over here; borrowing it
              // would add a second one and leak the dict.
              auto copy = py::reinterpret_steal<py::dict>(raw);
              // Written to the copy, so the caller's own configuration does not gain a media
              // record. _seat_media later looks the record up by its literal key, which therefore
              // has to match MEDIA_KEY.
              copy[text_py(std::string(ctx::MEDIA_KEY))] = to_py(Value(std::move(*route.record)));
              config = copy;
            }
            out_seats[key] = config;
            // Set for every seat, with or without a media record, so `routing` has the same keys
            // as `out_seats`.
            routing[key] = to_py(route.modalities);
          }
          return py::make_tuple(out_seats, routing);
        },
        py::arg("enabled"), py::arg("pack"), py::arg("media_mod"),
        "_attach_media_to_seats(enabled, pack, media_mod)\n--\n\n"
        "(seats, routing): each seat's own config, or a copy carrying its media record.");
  m.def("_seat_media",
        [](py::object config) -> py::object {
          // The test runs on a converted value, but the record is then fetched from the original
          // dict, because the host is to receive the stored object and not a rebuilt one. The dict
          // check comes first since PyDict_GetItemString needs a real dict.
          if (PyDict_Check(config.ptr()) && ctx::has_seat_media(from_py(config))) {
            PyObject* record = PyDict_GetItemString(config.ptr(), "_media");  // borrowed
            if (record) return py::reinterpret_borrow<py::object>(record);
          }
          // A new dict on each call, so a caller that writes into it does not affect a later call.
          return py::dict();
        },
        py::arg("config"),
        "_seat_media(config)\n--\n\n"
        "The seat's media record itself, or a new empty dict.");
  m.def("_seat_media_dir", [](py::object config) { return optional_text(ctx::seat_media_dir(from_py(config))); },
        py::arg("config"),
        "_seat_media_dir(config)\n--\n\n"
        "The media folder of a file-tools media seat, or None.");
  m.def("_seat_media_images", [](py::object config) { return text_list(ctx::seat_media_images(from_py(config))); },
        py::arg("config"),
        "_seat_media_images(config)\n--\n\n"
        "The image paths of an image-flag media seat.");
  // str_arg and from_py both finish before seat_media_prompt is entered, and the GIL stays held
  // for the whole call.
  m.def("_seat_media_prompt",
        [](py::object prompt, py::object config) {
          return text_py(ctx::seat_media_prompt(str_arg(prompt, "prompt"), from_py(config)));
        },
        py::arg("prompt"), py::arg("config"),
        "_seat_media_prompt(prompt, config)\n--\n\n"
        "The prompt followed by the seat's media block.");
  m.def("_agy_media_settings", [](py::object media_dir) { return to_py(ctx::agy_media_settings(from_py(media_dir))); },
        py::arg("media_dir"),
        "_agy_media_settings(media_dir)\n--\n\n"
        "Antigravity settings that let one media seat read the media folder only.");
}

// The prefix and the default root are fixed into attributes at binding time, whereas
// _panel_stage_root asks the core on every call.
void bind_staging(py::module_& m) {
  m.attr("_PANEL_STAGE_PREFIX") = text_py(std::string(ctx::PANEL_STAGE_PREFIX));
  m.attr("_PANEL_STAGE_DEFAULT_ROOT") = text_py(std::string(ctx::PANEL_STAGE_DEFAULT_ROOT));
  m.def("_panel_stage_root", [] { return text_py(ctx::panel_stage_root()); },
        "_panel_stage_root()\n--\n\n"
        "The real path of KESTROW_PANEL_STAGING_ROOT, or of /tmp.");
  m.def("_is_panel_stage_path",
        [](py::object path) {
          // Converted first, as the core checks the path without the GIL.
          Value p = from_py(path);
          return gil::without([&] { return ctx::is_panel_stage_path(p); });
        },
        py::arg("path"),
        "_is_panel_stage_path(path)\n--\n\n"
        "True when the path lies strictly inside a staging folder.");
  m.def("_seat_run_as_user",
        [](py::object config) {
          Value c = from_py(config);
          return to_py(gil::without([&] { return ctx::seat_run_as_user(c); }));
        },
        py::arg("config"),
        "_seat_run_as_user(config)\n--\n\n"
        "The seat user of a muse seat that runs as another user, else None.");
  m.def("_stage_context_files_for_seat",
        [](py::object evidence, py::object run_as) {
          // The evidence is converted to values, while the seat user is wrapped so that the core
          // works with the host's own object. None for `run_as` becomes an empty Value.
          Value e = from_py(evidence), user = by_reference(run_as);
          ctx::StagedFiles staged = gil::without([&] { return ctx::stage_context_files_for_seat(e, user); });
          // The first item is the folder itself, which _cleanup_panel_stage takes as its argument.
          // The folder outlasts this call, so the caller has to keep the path until the seat is
          // done.
          return py::make_tuple(text_py(staged.stage_dir), text_list(staged.staged));
        },
        py::arg("evidence"), py::arg("run_as"),
        "_stage_context_files_for_seat(evidence, run_as)\n--\n\n"
        "(staging folder, staged paths) of verified, redacted copies.");
  // The lambda returns nothing, so the host receives None.
  m.def("_cleanup_panel_stage",
        [](py::object stage_dir) {
          Value d = from_py(stage_dir);
          gil::without([&] { ctx::cleanup_panel_stage(d); });
        },
        py::arg("stage_dir"),
        "_cleanup_panel_stage(stage_dir)\n--\n\n"
        "Removes a staging folder; None and other folders are left alone.");
  m.def("_seat_context_prompt_staged",
        [](py::object prompt, py::object block, py::object evidence, py::object config) {
          std::string p = str_arg(prompt, "prompt"), b = str_arg(block, "block");
          Value e = from_py(evidence), c = from_py(config);
          ctx::StagedPrompt out = gil::without([&] { return ctx::seat_context_prompt_staged(p, b, e, c); });
          // `prompt` and `stage_dir` are separate fields, so moving the one does not disturb the
          // other, whichever argument is evaluated first. A folder that is not None has to be
          // removed by the caller through _cleanup_panel_stage.
          return py::make_tuple(text_py(std::move(out.prompt)), optional_text(out.stage_dir));
        },
        py::arg("prompt"), py::arg("block"), py::arg("evidence"), py::arg("config"),
        "_seat_context_prompt_staged(prompt, block, evidence, config)\n--\n\n"
        "(seat prompt, staging folder or None) for one seat call.");
  m.def("_staged_context_text",
        [](py::object item, py::object private_roots, py::object pii) {
          // `pii` is wrapped as a host object, while the item is converted to a value.
          Value i = from_py(item), module = by_reference(pii);
          // The roots are parsed before the GIL is released because from_py reads the Python
          // argument, and a malformed list raises here before any staged text is produced.
          ctx::PrivateRootList roots = ctx::roots_from_value(from_py(private_roots));
          return text_py(gil::without([&] { return ctx::staged_context_text(i, roots, module); }));
        },
        py::arg("item"), py::arg("private_roots"), py::arg("pii"),
        "_staged_context_text(item, private_roots, pii)\n--\n\n"
        "The text a staged copy holds, bound to the evidence by its digests.");
}

}  // namespace

// Each group only registers names on the module and none depends on another, so the order is free.
void bind_file_seats(py::module_& m) {
  bind_capability(m);
  bind_prompts(m);
  bind_media(m);
  bind_staging(m);
}

}  // namespace binding
