// Docstrings of the entries a host developer reads first: the public operations and the
// seat calls a host replaces in its tests. Each begins with its text signature (the line
// before "--"), which is what inspect.signature and help() read for a built-in function.
#pragma once

namespace binding::host_docs {

// CPython takes the signature from the docstring only if the text starts with the function's own
// name and an opening bracket, and the closing bracket is followed by the "--" line and a blank
// one. The pieces of the signature therefore join without a line break between them; a blank line
// inside would stop it from being recognised. The sixteen parameters are described in signature
// order, and question is the only one without a default. A parameter added, renamed or moved has
// to change in both places, since nothing ties the two lists together.
inline constexpr const char* deliberate =
    "deliberate(question, context='', max_rounds=3, mode='dialogue', require_unanimous=True, "
    "save_path=None, allow_mcp=False, scope='', context_files=None, no_path_access=False, "
    "session_mode=None, models=None, session_options=None, exclude_seats=None, media_files=None, "
    "media_controls=False)\n--\n\n"
    "Put a question to the panel of models and return the outcome.\n"
    "\n"
    "Every seat answers round one on its own; further rounds (one after another in\n"
    "dialogue mode, all in parallel in debate mode) go on until the seats agree or the\n"
    "round limit is reached. The transcript is saved as JSON, by default in\n"
    "~/.kestrow/deliberations/. Seat failures never raise: a failed seat is\n"
    "dropped from the run.\n"
    "\n"
    "question           the question put to the panel\n"
    "context            text given to every seat with the question\n"
    "max_rounds         round limit, round one included\n"
    "mode               'dialogue' or 'debate'\n"
    "require_unanimous  whether agreement must be unanimous (False: enough agreeing seats suffice)\n"
    "save_path          where the transcript is saved (None: the engine chooses)\n"
    "allow_mcp          passed to every seat call (off under no_path_access)\n"
    "scope              explicit scope; '' classifies it from the question\n"
    "context_files      file paths the seats should read: a list, or one text split on commas\n"
    "                   and line breaks\n"
    "no_path_access     the request may hand no local path to any seat\n"
    "session_mode       handed to the host's session module (None: its own setting)\n"
    "models             allow-list of seat ids\n"
    "session_options    options for the host's role-panel and session modules\n"
    "exclude_seats      seat ids left out of the respondent and vendor floors\n"
    "media_files        video, audio or image files for the host's media module\n"
    "media_controls     add hidden controls to audio-bearing media\n"
    "\n"
    "Returns a map. A panel run gives the transcript: deliberation_id, question, context,\n"
    "models, models_used, models_dropped, rounds (each with its seats' responses), thread,\n"
    "unanimous, final_verdict (e.g. 'UNANIMOUS AGREEMENT', 'MAX ROUNDS REACHED'), confidence,\n"
    "cost_estimate, timing, quorum ({'met': ..., 'respondents': ..., 'vendors': ..., ...})\n"
    "and saved_to (the transcript file). A request refused before any seat was asked gives a\n"
    "map whose first key is 'error' (most also carry {'quorum': {'met': False}}); nothing is\n"
    "saved then. With one enabled seat the result is a short summary of its self-debate\n"
    "(status, synthesis, transcript_saved); under an executor review or in session mode it\n"
    "is what the review or the session engine returns.";

// The signature line is parsed as Python by inspect.signature, so a default is spelled as Python
// spells it (True, None, quoted text); one it cannot parse makes the call raise ValueError. The
// text promises an order of sources: a stored file that parses wins over the built-in seats, and
// the hosted seats come last.
inline constexpr const char* get_models_config =
    "get_models_config(allow_hosted_fallback=True)\n--\n\n"
    "Return the panel: a map of seat id to the seat's configuration.\n"
    "\n"
    "The models file ~/.kestrow/models.json exactly as stored when it exists and parses;\n"
    "otherwise the built-in seats (grok, gemini, openai, anthropic), each switched on by an\n"
    "installed command-line tool or its API-key variable; when none is, the hosted seats.\n"
    "\n"
    "allow_hosted_fallback  whether the hosted seats may stand in for an empty panel\n"
    "\n"
    "Built afresh at every call; nothing is written.";

// The empty brackets and the marker are needed even without parameters: a built-in with no
// readable signature makes inspect.signature raise ValueError. The quoted keys are what a host
// developer will index by, so a key renamed in the result has to be renamed here.
inline constexpr const char* configure_models =
    "configure_models()\n--\n\n"
    "Report how the panel is set up, without calling any model.\n"
    "\n"
    "Returns {'configured_models': seat ids switched on, 'model_details': seat id to\n"
    "{'name', 'backend', 'model'}, 'missing_models': seat id to a setup hint, 'config_path':\n"
    "the models file, 'note': a note on cost}.";

// The three modes exclude each other, and 'byok_models' is promised for the first alone. One own
// seat is not enough for it: with a single seat on, the text leads to 'hosted' or 'none'.
inline constexpr const char* get_deliberation_status =
    "get_deliberation_status()\n--\n\n"
    "Report whose keys a deliberation would run on, without calling any model.\n"
    "\n"
    "Returns {'mode': 'byok'} with a 'note' and 'byok_models' when at least two own seats\n"
    "are on, {'mode': 'hosted'} when the shared hosted keys would be used, or\n"
    "{'mode': 'none'} with a 'note' when neither is available.";

// Both defaults are None because the real ones are worked out at the call, which a signature
// cannot express; the two argument lines name them instead. The result repeats the reference time,
// so a caller who passed none can still see which was used.
inline constexpr const char* model_availability_status =
    "model_availability_status(configs=None, now=None)\n--\n\n"
    "Report which seats are on hold after quota, auth or transport failures.\n"
    "\n"
    "configs  a panel map to report on (None: get_models_config())\n"
    "now      the reference time in epoch seconds (None: the current time)\n"
    "\n"
    "Returns {'models': seat id to {'account_route', 'cached_unavailable_until',\n"
    "'route_unavailable_until', 'candidates', 'unavailable'}, 'now': the reference time,\n"
    "'ttl_seconds': the default hold}. Reads the availability cache only; writes nothing.";

// The arguments _call_model and _call_model_single share, in their order.
#define KD_SEAT_CALL_ARGUMENTS                                                      \
  "model_id        the seat id\n"                                                 \
  "config          the seat's configuration\n"                                    \
  "prompt          the request text\n"                                            \
  "system_prompt   instructions put ahead of the prompt\n"                        \
  "direct_api      bypass the command-line backends and call the vendor API\n"    \
  "max_tokens      output token limit for API backends\n"                         \
  "allow_mcp       let a gemini-family command line use its MCP servers\n"

// The macro is a string literal that the compiler joins to its neighbours, so the shared argument
// lines end in a line break and the next literal starts a line of its own. The macro covers the
// first seven parameters; the signature is still written out by hand, and a change to a shared
// argument must be made in the macro and in both signatures.
inline constexpr const char* call_model =
    "_call_model(model_id, config, prompt, system_prompt='', direct_api=False, max_tokens=4096, "
    "allow_mcp=False, panelist_mode=True, api_limits=None)\n--\n\n"
    "Ask one seat and return its reply text, or an error sentinel.\n"
    "\n"
    "Walks the seat's candidate models in order, skipping those on hold and noting\n"
    "failures in the availability cache. Never raises for a seat failure: it returns a\n"
    "bracketed failure text instead.\n"
    "\n"
    KD_SEAT_CALL_ARGUMENTS
    "panelist_mode   add the panelist preamble (False: none)\n"
    "api_limits      hard execution limits: the call runs in a worker process";

// Differs from _call_model in the eighth parameter: model_override stands where the other has
// panelist_mode, so a call that passes eight arguments by position cannot be moved from one to the
// other. An empty override means the seat's own model, and no walk through candidate models is
// promised here.
inline constexpr const char* call_model_single =
    "_call_model_single(model_id, config, prompt, system_prompt='', direct_api=False, max_tokens=4096, "
    "allow_mcp=False, model_override='', api_limits=None)\n--\n\n"
    "Ask one model of a seat once, through the backend its format chooses.\n"
    "\n"
    KD_SEAT_CALL_ARGUMENTS
    "model_override  the model to use instead of the seat's own ('' for its own)\n"
    "api_limits      execution limits of the hard-limited mode\n"
    "\n"
    "Returns the backend's reply text or an error sentinel.";

// The signature ends in **kwargs because the extra arguments are those of _call_model, which
// documents them; listing them here would make a third copy to keep in step. Past the deadline the
// thread is abandoned, not stopped, so the call may still be running after the sentinel has been
// returned.
inline constexpr const char* call_model_bounded =
    "_call_model_bounded(model_id, config, prompt, system_prompt='', **kwargs)\n--\n\n"
    "Ask one seat for a panel round, under the per-model deadline.\n"
    "\n"
    "Runs _call_model(model_id, config, prompt, system_prompt, **kwargs) on a daemon\n"
    "thread named 'deliberation-<model_id>' and waits at most the per-model deadline\n"
    "(KESTROW_DELIBERATE_MODEL_TIMEOUT, default 45 s); past it, returns a timeout sentinel\n"
    "and abandons the thread. A seat configured with an executor-review hook is asked\n"
    "through the hook instead. Returns text and never raises on the threaded path.";

// By the stated rule the default base of 2.0 gives pauses of 2 seconds after the first attempt and
// 4 after the second. The cap first matters at the fifth, where 32 becomes 30, so it needs a
// larger max_attempts or base than the defaults. The numbers in the signature and in this rule are
// plain text: changing the retry code does not change them.
inline constexpr const char* call_cli_with_retry =
    "_call_cli_with_retry(prompt, system_prompt='', cli_path='', cli_command='codex', max_attempts=3, "
    "backoff_base=2.0, model='', no_path_access=False, images=None)\n--\n\n"
    "Run the claude or codex command line, retrying transient failures.\n"
    "\n"
    "prompt          the request text\n"
    "system_prompt   instructions put ahead of the prompt\n"
    "cli_path        the executable ('' looks cli_command up on the search path)\n"
    "cli_command     the tool's command name\n"
    "max_attempts    attempt limit\n"
    "backoff_base    the pause after attempt n is backoff_base ** n seconds, at most 30\n"
    "model           model passed to the tool ('' for none)\n"
    "no_path_access  the request may hand no local path to the tool\n"
    "images          image files attached to a codex run\n"
    "\n"
    "Returns the scrubbed reply or an error sentinel; each attempt is logged to\n"
    "~/.kestrow/logs/deliberation-retries.jsonl.";

}  // namespace binding::host_docs

#undef KD_SEAT_CALL_ARGUMENTS
