// Names of the command-line seats: the seat call and its retry wrapper, output scrubbing
// and classification, the retry log, the no-path-access guards, and their tables.
#include <pybind11/pybind11.h>

#include <climits>
#include <string>
#include <vector>

#include "bindings.h"
#include "host_docs.h"
#include "gil.h"
#include "deliberation/cli_seats/attempt_classification.h"
#include "deliberation/cli_seats/call_cli.h"
#include "deliberation/cli_seats/cli_result.h"
#include "deliberation/cli_seats/path_guard.h"
#include "deliberation/cli_seats/patterns.h"
#include "deliberation/cli_seats/request_scrub.h"
#include "deliberation/cli_seats/retry.h"
#include "deliberation/cli_seats/scrub.h"
#include "platform/text/text.h"

namespace binding {

namespace cli = deliberation::cli_seats;
namespace re = platform::regex;
namespace text = platform::text;
using platform::Array;
using platform::Value;

namespace {

// This overload hides the two-argument python_pattern of the enclosing namespace, so the inner
// call must stay qualified with binding:: to find it.
py::object python_pattern(const cli::PatternSource& s) { return binding::python_pattern(s.text, s.flags); }

// Builds a tuple in table order, with its length taken from the array type. The sources carry no
// flags of their own: all are compiled with ATTEMPT_PATTERN_FLAGS.
template <size_t N>
py::tuple pattern_tuple(const std::array<std::string_view, N>& sources) {
  // A new tuple starts with empty slots that Python code must not see, so the loop has to fill all
  // N before it is returned.
  py::tuple t(N);
  for (size_t i = 0; i < N; ++i) t[i] = binding::python_pattern(sources[i], cli::ATTEMPT_PATTERN_FLAGS);
  return t;
}

// Encodes one code point as UTF-8 text. U+002F gives one byte and U+2044 gives three, E2 81 84,
// yet both are one character in Python.
std::string one_character(char32_t cp) {
  std::string s;
  text::append_utf8(s, cp);
  return s;
}

// Text arguments where the original tests "if not x": false values are the empty text.
std::optional<std::string> text_or_empty(py::handle obj, const char* what) {
  if (!PyObject_IsTrue(obj.ptr())) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nullopt;
  }
  // None, 0 and an empty list have already returned nullopt above, so they pass as missing text,
  // while a value such as 5 reaches str_arg and is judged there under the name in what.
  return str_arg(obj, what);
}

// Shared by _call_cli and _call_cli_with_retry, so both read their arguments alike. It must run
// with the GIL held, before the caller releases it.
cli::CliCallArgs call_args(py::handle prompt, py::handle system_prompt, py::handle cli_path, py::handle cli_command,
                           py::handle model, py::handle no_path_access, py::handle images) {
  cli::CliCallArgs a;
  a.prompt = from_py(prompt);
  a.system_prompt = from_py(system_prompt);
  a.cli_path = from_py(cli_path);
  a.cli_command = from_py(cli_command);
  a.model = from_py(model);
  a.no_path_access = from_py(no_path_access);
  a.images = from_py(images);
  return a;
}

// Turns max_attempts into a count the way Python's range would take it: True becomes 1, and 3.0 or
// "3" raises TypeError.
long long attempt_limit(py::handle obj) {
  Value v = from_py(obj);
  if (v.is_small_int() || v.is_bool()) return v.as_int();
  // A big integer is clamped by its sign rather than refused: 10**30 becomes LLONG_MAX and -10**30
  // becomes 0, which as a count of attempts mean no practical limit and none at all.
  if (v.kind() == Value::Kind::BigInt) return v.big_int_digits().front() == '-' ? 0 : LLONG_MAX;
  throw platform::Error(platform::ErrorKind::TypeError,
                        std::string("'") + v.type_name() + "' object cannot be interpreted as an integer");
}

// Accepts integers, floats and booleans, so True becomes 1.0. Other types raise TypeError in the
// words Python uses for a failed power.
double backoff(py::handle obj) {
  Value v = from_py(obj);
  if (!v.is_number() && !v.is_bool())
    throw platform::Error(platform::ErrorKind::TypeError,
                          std::string("unsupported operand type(s) for ** or pow(): '") + v.type_name() + "' and 'int'");
  return v.as_float();
}

void bind_scrub(py::module_& m) {
  m.attr("_ANSI_RE") = python_pattern(cli::ANSI_RE);
  m.attr("_BANNER_LINE_RE") = python_pattern(cli::BANNER_LINE_RE);
  m.attr("_ASCII_ART_RE") = python_pattern(cli::ASCII_ART_RE);
  m.def(
      "_scrub_cli_output",
      [](py::object raw, py::object source) {
        // A false raw value returns the empty text at once, before source is converted, so an odd
        // source cannot raise in that case.
        std::optional<std::string> text_in = text_or_empty(raw, "raw");
        if (!text_in) return to_py(Value(""));
        Value label = from_py(source);
        std::string cleaned;
        {
          // The inner block ends the release before to_py below, which creates a Python object and
          // needs the GIL.
          gil::Release release;
          // The text is moved out, so text_in must not be read after this call.
          cleaned = cli::scrub_cli_output(std::move(*text_in), label);
        }
        return to_py(Value(std::move(cleaned)));
      },
      py::arg("raw"), py::arg("source") = "",
      "_scrub_cli_output(raw, source='')\n--\n\n"
      "The tool output without control sequences, banner lines and art.");
}

void bind_classification(py::module_& m) {
  m.attr("_CLI_USAGE_LIMIT_SUBSTRINGS") = text_tuple(cli::CLI_USAGE_LIMIT_SUBSTRINGS);
  m.attr("_CLI_INFRA_NOISE_PREFIXES") = text_tuple(cli::CLI_INFRA_NOISE_PREFIXES);
  m.attr("_PANEL_ANSWER_RE") = python_pattern(cli::PANEL_ANSWER_RE);
  // The text is passed on as it comes: lower-casing is the caller's part, and no folding happens
  // here.
  m.def(
      "_looks_like_panel_answer", [](py::object low) { return cli::looks_like_panel_answer(str_arg(low, "low")); },
      py::arg("low"),
      "_looks_like_panel_answer(low)\n--\n\n"
      "True when the lower-cased output reads like a panel answer.");
  m.def(
      "_classify_cli_result",
      [](py::object result, py::object cli_command) {
        cli::CliRunResult run;
        // Any object with returncode, stdout and stderr will do, for instance a
        // subprocess.CompletedProcess.
        py::object rc = result.attr("returncode");
        // A returncode of None, as Popen has for a process not yet reaped, is refused here. A bool
        // passes, because it is a subclass of int.
        if (!PyLong_Check(rc.ptr()))
          throw platform::Error(platform::ErrorKind::TypeError, "returncode must be int");
        run.returncode = rc.cast<long long>();
        // Streams that were not captured are None in Python and become empty text here, so the
        // classifier gets a string for both.
        run.stdout_text = text_or_empty(result.attr("stdout"), "stdout").value_or("");
        run.stderr_text = text_or_empty(result.attr("stderr"), "stderr").value_or("");
        std::string cmd = text::str_of(from_py(cli_command));
        std::string reply;
        {
          gil::Release release;
          // The run is moved into the classifier and is spent afterwards; cmd is still owned by
          // this frame.
          reply = cli::classify_cli_result(std::move(run), cmd);
        }
        return to_py(Value(std::move(reply)));
      },
      py::arg("result"), py::arg("cli_command"),
      "_classify_cli_result(result, cli_command)\n--\n\n"
      "The reply of a finished run (returncode, stdout, stderr).");
}

void bind_call(py::module_& m) {
  m.def(
      "_call_cli",
      [](py::object prompt, py::object system_prompt, py::object cli_path, py::object cli_command, py::object model,
         py::object no_path_access, py::object images) {
        // All Python arguments are converted before the release, so a conversion error reaches the
        // caller before the seat call begins.
        cli::CliCallArgs a = call_args(prompt, system_prompt, cli_path, cli_command, model, no_path_access, images);
        std::string reply;
        {
          gil::Release release;
          reply = cli::call_cli(a);
        }
        return to_py(Value(std::move(reply)));
      },
      py::arg("prompt"), py::arg("system_prompt") = "", py::arg("cli_path") = "", py::arg("cli_command") = "codex",
      py::arg("model") = "", py::arg("no_path_access") = false, py::arg("images") = py::none(),
      "_call_cli(prompt, system_prompt='', cli_path='', cli_command='codex', model='', no_path_access=False, "
      "images=None)\n--\n\n"
      "Runs one command-line seat call; failures come back as sentinel text.");
}

void bind_retry(py::module_& m) {
  m.attr("_TRANSIENT_PATTERNS") = pattern_tuple(cli::TRANSIENT_PATTERNS);
  m.attr("_PERMANENT_PATTERNS") = pattern_tuple(cli::PERMANENT_PATTERNS);
  m.def(
      "_classify_call_result",
      [](py::object response) {
        // None and "" are both classified as the empty reply; neither raises.
        std::optional<std::string> reply = text_or_empty(response, "response");
        cli::AttemptClassification c = cli::classify_call_result(reply.value_or(""));
        // Callers unpack by position: the state comes first, then the reason.
        return py::make_tuple(to_py(Value(c.state)), to_py(Value(c.reason)));
      },
      py::arg("response"),
      "_classify_call_result(response)\n--\n\n"
      "How a command-line attempt ended: whether to retry, and why.");
  m.def(
      "_log_retry_attempt",
      [](py::object record) {
        // The record is converted before the release is declared. The log writing then runs
        // without the GIL until the lambda ends.
        Value r = from_py(record);
        gil::Release release;
        cli::log_retry_attempt(r);
      },
      py::arg("record"),
      "_log_retry_attempt(record)\n--\n\n"
      "Appends one record to the retry log; never fails.");
  m.def(
      "_call_cli_with_retry",
      [](py::object prompt, py::object system_prompt, py::object cli_path, py::object cli_command,
         py::object max_attempts, py::object backoff_base, py::object model, py::object no_path_access,
         py::object images) {
        cli::CliCallArgs a = call_args(prompt, system_prompt, cli_path, cli_command, model, no_path_access, images);
        // Both retry numbers are checked before the first attempt, so a bad max_attempts or
        // backoff_base raises without any call having been made.
        long long limit = attempt_limit(max_attempts);
        double base = backoff(backoff_base);
        Value reply;
        {
          gil::Release release;
          // The release covers the whole retry loop, including whatever waiting it does between
          // attempts, so other Python threads can run meanwhile.
          reply = cli::call_cli_with_retry(a, limit, base);
        }
        return to_py(reply);
      },
      py::arg("prompt"), py::arg("system_prompt") = "", py::arg("cli_path") = "", py::arg("cli_command") = "codex",
      py::arg("max_attempts") = 3, py::arg("backoff_base") = 2.0, py::arg("model") = "",
      py::arg("no_path_access") = false, py::arg("images") = py::none(),
      host_docs::call_cli_with_retry);
}

void bind_path_guard(py::module_& m) {
  py::dict lookalikes;
  // Integer code points map to one-character strings, the form that Python's str.translate accepts
  // as a table.
  for (const auto& [from, to] : cli::SLASH_LOOKALIKES)
    lookalikes[py::int_(static_cast<unsigned long>(from))] = to_py(Value(one_character(to)));
  m.attr("_SLASH_LOOKALIKES") = lookalikes;
  std::vector<std::string> starters;
  // The starters are single code points in C++ and are encoded one by one, because text_tuple is
  // given strings.
  for (char32_t c : cli::PATH_STARTERS) starters.push_back(one_character(c));
  m.attr("_PATH_STARTERS") = text_tuple(starters);
  m.attr("_LIST_NUMBER") = python_pattern(cli::LIST_NUMBER);
  m.attr("_DRIVE_PATH") = python_pattern(cli::DRIVE_PATH);
  py::tuple ranges(cli::DEFAULT_IGNORABLE.size());
  // A range becomes a pair of plain integers, in the table's order, so Python can compare them
  // with ord() of a character.
  for (size_t i = 0; i < cli::DEFAULT_IGNORABLE.size(); ++i)
    ranges[i] = py::make_tuple(static_cast<unsigned long>(cli::DEFAULT_IGNORABLE[i].first),
                               static_cast<unsigned long>(cli::DEFAULT_IGNORABLE[i].second));
  m.attr("_DEFAULT_IGNORABLE") = ranges;

  m.def(
      "has_path_line",
      [](py::args texts) {
        // Owns the texts while the guard runs. The views below point into these strings, so the
        // vector must not grow or change once they are made: moving a short string would move its
        // bytes too.
        std::vector<std::string> owned;
        // False arguments are dropped, not passed as empty text: has_path_line("", None, "a")
        // hands the guard one view.
        for (py::handle t : texts)
          if (auto s = text_or_empty(t, "text")) owned.push_back(std::move(*s));
        std::vector<std::string_view> views(owned.begin(), owned.end());
        // The release ends as the lambda returns, before pybind11 turns the bool into a Python
        // object.
        gil::Release release;
        return cli::has_path_line(views);
      },
      "has_path_line(*texts)\n--\n\n"
      "True when some line of some text begins with a file-system path.");
  m.def("_path_line_head", [](py::object line) { return to_py(Value(cli::path_line_head(str_arg(line, "line")))); },
        py::arg("line"),
        "_path_line_head(line)\n--\n\n"
        "The head of one line as the path-line guard reads it.");
  m.def(
      "_invisible",
      [](py::object ch) {
        std::string s = str_arg(ch, "ch");
        std::u32string cps = text::decode(s);
        // Counts code points, not bytes: "é" is two bytes in UTF-8 but passes, while "" and "ab"
        // raise TypeError with lengths 0 and 2, in the words of Python's ord().
        if (cps.size() != 1)
          throw platform::Error(platform::ErrorKind::TypeError,
                                "ord() expected a character, but string of length " + std::to_string(cps.size()) +
                                    " found");
        return cli::invisible(cps[0]);
      },
      py::arg("ch"),
      "_invisible(ch)\n--\n\n"
      "True when the character is invisible (default-ignorable or of an invisible category).");
  m.def(
      "_provider_request_scrub",
      [](py::args texts) {
        Array in;
        // Arguments are kept in order and false ones are not dropped, unlike in has_path_line, so
        // results can be matched to texts by position. There is no release here: the scrub is
        // entered with the GIL held.
        for (py::handle t : texts) in.push_back(from_py(t));
        return to_py(Value::list(cli::provider_request_scrub(in)));
      },
      "_provider_request_scrub(*texts)\n--\n\n"
      "Each text through the host's provider-request scrubber; ValueError when it is unavailable.");
}

}  // namespace

// The groups set different names and do not read each other's, so their order is free.
void bind_cli_seats(py::module_& m) {
  bind_scrub(m);
  bind_classification(m);
  bind_call(m);
  bind_retry(m);
  bind_path_guard(m);
}

}  // namespace binding
