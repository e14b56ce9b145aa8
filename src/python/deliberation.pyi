"""Type stub of the extension module ai.deliberation.

The record types below (TypedDicts and aliases) exist for type checkers only; every other
name is an attribute of the module. Seat configurations pass through as stored, so they are
plain maps; records whose keys the engine fixes are TypedDicts.
"""
import contextvars
import logging
import re
from _thread import LockType
from collections.abc import Callable, Iterable, Mapping, Sequence
from contextlib import AbstractContextManager
from pathlib import Path
from typing import Any, Literal, TypeAlias, TypedDict

# --- records -------------------------------------------------------------------------------

ModelConfig: TypeAlias = dict[str, Any]
"""One seat's configuration: the models file's entry as stored (name, model, format, backend,
enabled, cli_command, env_key, api_url, model_candidates, fallback_tier, ...)."""
ModelRegistry: TypeAlias = dict[str, ModelConfig]
Stance: TypeAlias = Literal["agree", "disagree", "agree_with_modifications", "abstain", "unknown"]
ResponseClass: TypeAlias = Literal["unavailable", "non_substantive", "substantive"]
UnavailabilityKind: TypeAlias = Literal["quota", "auth", "transport", "unknown"]

class _QuorumRecordKeys(TypedDict):
    met: bool
    respondents: int
    vendors: int
    floor: str
    respondent_models: list[str]
    respondent_vendors: list[str]
    answered_without_stance: list[str]
    non_substantive: list[str]

class QuorumRecord(_QuorumRecordKeys, total=False):
    reason: str

class RoundRecord(TypedDict, total=False):
    round: int
    type: Literal["independent", "deliberation"]
    responses: dict[str, str]
    tool_results: dict[str, list[dict[str, Any]]]

class ThreadEntry(TypedDict):
    model: str
    round: int
    text: str

class SeatTiming(TypedDict):
    round: int
    ms: int
    chars: int

class CostEstimate(TypedDict):
    models: dict[str, dict[str, Any]]
    total_estimated_usd: float
    estimated_calls: int
    estimated_tokens: int

class CostActual(TypedDict):
    models: dict[str, dict[str, Any]]
    total_actual_usd: float
    total_calls: int
    total_chars: int
    total_elapsed_ms: int

class ClaimAttribution(TypedDict):
    total_claims: int
    emergent_count: int
    inherited_count: int
    emergent_ratio: float
    emergent_claims: list[dict[str, Any]]
    inherited_claims: list[dict[str, Any]]

class _TranscriptKeys(TypedDict):
    deliberation_id: str
    question: str
    context: str
    context_file_evidence: dict[str, Any]
    launcher: str
    scope: str
    premium_dropped: dict[str, dict[str, Any]]
    mode: Literal["hosted", "byok"]
    round_style: str
    models: list[str]
    models_requested: list[str]
    models_requested_unavailable: dict[str, str]
    models_used: list[str]
    models_dropped: dict[str, str]
    started_at: str
    rounds: list[RoundRecord]
    thread: list[ThreadEntry]
    unanimous: bool
    final_verdict: str | None
    confidence: Literal["normal", "reduced"]
    cost_estimate: CostEstimate
    timing: dict[str, list[SeatTiming]]
    moat_claims: list[Any]
    bridge_risks: list[Any]
    third_party_consumer_hypothesis: None
    unresolved_dissent: list[Any]
    schema_version: str

class DeliberationTranscript(_TranscriptKeys, total=False):
    """A panel run's transcript; the keys beyond the 28 made at creation depend on its road."""
    api_file_tool_usage: dict[str, Any]
    excluded_seats: list[str]
    seat_flags: dict[str, dict[str, Any]]
    media_evidence: dict[str, Any]
    panel_roles: dict[str, Any]
    api_fallback: dict[str, Any]
    completed_at: str
    solos_locked_path: str
    tool_calls: list[dict[str, Any]]
    agreed_at_round: int
    agreed_independently: bool
    attribution: ClaimAttribution
    note: str
    cost_actual: CostActual
    tiebreaker: dict[str, Any]
    grok_final: str
    pre_retry_verdict: str
    verdict_retries: list[dict[str, Any]]
    quorum: QuorumRecord
    saved_to: str
    att_id: str
    replay_uri: str

class _RefusalKeys(TypedDict):
    error: str

class DeliberationRefusal(_RefusalKeys, total=False):
    """A request refused before any seat was asked: "error" first, then the refusal's keys."""
    quorum: dict[str, bool]
    media_refused: bool
    scope: str
    required_models: int
    available_models: int
    floor: int
    remediation: str
    policy_ref: str
    configured: list[str]
    missing: list[str]
    tip: str
    mode: str
    moderation: str

class SingleModelSummary(TypedDict):
    status: str
    mode: str
    model: str
    rounds: int
    advocate: str
    critic: str
    synthesis: str
    transcript_saved: str
    message: str

DeliberationResult: TypeAlias = dict[str, Any]
"""What deliberate returns: a DeliberationTranscript, a DeliberationRefusal or a
SingleModelSummary; under an executor review or in session mode, what the review's finalize
or the session engine returns."""

class ModelDetails(TypedDict):
    name: str
    backend: str
    model: str

class ModelsOverview(TypedDict):
    configured_models: list[str]
    model_details: dict[str, ModelDetails]
    missing_models: dict[str, str]
    config_path: str
    note: str

class _StatusKeys(TypedDict):
    mode: Literal["byok", "hosted", "none"]

class DeliberationStatus(_StatusKeys, total=False):
    note: str
    byok_models: list[str]

class SeatAvailability(TypedDict):
    account_route: str
    cached_unavailable_until: float | None
    route_unavailable_until: float | None
    candidates: dict[str, float | None]
    unavailable: bool

class ModelAvailabilityStatus(TypedDict):
    models: dict[str, SeatAvailability]
    now: float
    ttl_seconds: int

# --- settings, tables and paths ---------------------------------------------------------------

logger: logging.Logger
_EXECUTOR_REVIEW: contextvars.ContextVar[Any]
DELIBERATION_DIR: Path
MODELS_CONFIG: Path
HOSTED_MODELS_CONFIG: Path
POLICY_FILE: Path
PREMIUM_SPEND_FILE: Path
PREMIUM_MODEL_PRICING: dict[str, tuple[float, float]]
_AUTONOMY_ENV_MARKERS: tuple[str, ...]
_PREMIUM_APPROVAL_ENV: str
_TRUTHY: set[str]
_SENTINEL_MAX_CHARS: int
_SENTINEL_HINTS: tuple[str, ...]
_BINDING_MEMORY_DIR: Path
_BINDING_VENTURE_ANCHORS: frozenset[str]
_BINDING_DECISION_ANCHORS: frozenset[str]
_PORTFOLIO_ANCHORS_CONFIG_PATH: Path
_PRIVATE_ANCHORS_CONFIG_PATH: Path
_PORTFOLIO_ANCHORS_CACHE: tuple[frozenset[str], frozenset[str]] | None
_BINDING_MEMORY_FILE_CACHE: dict[Any, Any]
_CONTEXT_FILES_TOTAL_CHARS: int
_CONTEXT_FILE_PER_FILE_CHARS: int
_CONTEXT_FILES_MAX_COUNT: int

class _PrivateSpaceRefused(Exception): ...

GROK_USAGE_LOG: Path
_MODERATION_EXPLICIT: list[str]
_MODERATION_VIOLENCE: list[str]
_MODERATION_ILLEGAL: list[str]
_MODERATION_TOS: list[str]
DEFAULT_MODELS: ModelRegistry
DELIBERATION_TOOL_WHITELIST: frozenset[str]
DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND: int
DELIBERATION_TOOL_TIMEOUT_SECONDS: int
DELIBERATE_CLI_TIMEOUT_SECONDS: int
DELIBERATE_MODEL_TIMEOUT_SECONDS: int
_TOOL_REQUEST_RE: re.Pattern[str]
_TOOL_ARG_RE: re.Pattern[str]
_ANSI_RE: re.Pattern[str]
_BANNER_LINE_RE: re.Pattern[str]
_ASCII_ART_RE: re.Pattern[str]
_PROSE_VERDICT_PATTERNS_AGREE: tuple[re.Pattern[str], ...]
_PROSE_VERDICT_PATTERNS_DISAGREE: tuple[re.Pattern[str], ...]
_PROSE_VERDICT_PATTERNS_ABSTAIN: tuple[re.Pattern[str], ...]
_VERDICT_ANY_RE: re.Pattern[str]
_QUOTED_SPAN_RE: re.Pattern[str]
_ATTEST_SCRIPT: Path
_ATTEST_OUT_DIR: Path
_TRANSIENT_PATTERNS: tuple[re.Pattern[str], ...]
_PERMANENT_PATTERNS: tuple[re.Pattern[str], ...]
_PANEL_ANSWER_RE: re.Pattern[str]
_CLI_USAGE_LIMIT_SUBSTRINGS: tuple[str, ...]
_CLI_INFRA_NOISE_PREFIXES: tuple[str, ...]
_SLASH_LOOKALIKES: dict[int, str]
_PATH_STARTERS: tuple[str, ...]
_LIST_NUMBER: re.Pattern[str]
_DRIVE_PATH: re.Pattern[str]
_DEFAULT_IGNORABLE: tuple[tuple[int, int], ...]
MODEL_UNAVAILABLE_TTL_SECONDS: int
UNAVAILABLE_HOLD_TRANSIENT_SECONDS: int
UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS: int
UNAVAILABLE_HOLD_MAX_SECONDS: int
_RETRY_AFTER_RES: tuple[tuple[re.Pattern[str], int], ...]
_UNPARSED_WAIT_RE: re.Pattern[str]
_ABSOLUTE_RESET_RE: re.Pattern[str]
_AUTH_FAILURE_RE: re.Pattern[str]
_TRANSPORT_FAILURE_RE: re.Pattern[str]
MODEL_AVAILABILITY_FILE: str
_AVAILABILITY_LOCK: LockType
_UNAVAILABLE_MARKERS: tuple[str, ...]
_QUOTA_WALL_MARKERS: tuple[str, ...]
_QUOTA_WALL_EXCLUSIONS: tuple[str, ...]
_NO_TOOLS_PANELIST_PREAMBLE: str
_READ_ONLY_PANELIST_PREAMBLE: str
_CODEX_READ_ONLY_PANELIST_PREAMBLE: str
_PANEL_STAGE_PREFIX: str
_PANEL_STAGE_DEFAULT_ROOT: str
_CLI_NO_USABLE_RESPONSE_RE: re.Pattern[str]
_STR200_BOILERPLATE_PATTERNS: list[re.Pattern[str]]
_STR200_SENTENCE_SPLIT: re.Pattern[str]
_STR200_PUNCT_RE: re.Pattern[str]
_STR200_WS_RE: re.Pattern[str]
_STR200_MIN_WORDS: int
_STR200_FUZZY_THRESHOLD: float
QUORUM_MIN_RESPONDENTS: int
QUORUM_MIN_VENDORS: int
QUORUM_FLOOR_LABEL: str
QUORUM_FAILED_PREFIX: str
RESPONSE_UNAVAILABLE: str
RESPONSE_NON_SUBSTANTIVE: str
RESPONSE_SUBSTANTIVE: str
_NON_SUBSTANTIVE_MAX_CHARS: int
_DISCLAIMER_MAX_CHARS: int
_REFUSAL_SCAN_CHARS: int
_REFUSAL_RES: tuple[re.Pattern[str], ...]
_DISCLAIMER_RES: tuple[re.Pattern[str], ...]
_BANNER_RES: tuple[re.Pattern[str], ...]

# --- public operations ------------------------------------------------------------------------

def deliberate(
    question: str,
    context: str = "",
    max_rounds: int = 3,
    mode: str = "dialogue",  # "dialogue" or "debate"
    require_unanimous: bool = True,
    save_path: str | Path | None = None,
    allow_mcp: bool = False,
    scope: str = "",
    context_files: str | Sequence[str] | None = None,
    no_path_access: bool = False,
    session_mode: bool | None = None,
    models: Iterable[str] | None = None,
    session_options: Mapping[str, Any] | None = None,
    exclude_seats: Iterable[str] | None = None,
    media_files: Sequence[str] | None = None,
    media_controls: object = False,
) -> DeliberationResult: ...
def get_models_config(allow_hosted_fallback: object = True) -> ModelRegistry: ...
def configure_models() -> ModelsOverview: ...
def get_deliberation_status() -> DeliberationStatus: ...
def model_availability_status(
    configs: Mapping[str, ModelConfig] | None = None, now: float | None = None
) -> ModelAvailabilityStatus: ...
def has_path_line(*texts: object) -> bool: ...
def classify_unavailability(out: object) -> UnavailabilityKind: ...
def unavailable_hold_seconds(out: object) -> tuple[int, str]: ...
def classify_response(response: object) -> ResponseClass: ...
def response_is_substantive(response: object) -> bool: ...

# --- entry points and internal operations -------------------------------------------------------

def _executor_review_context(review: Any) -> AbstractContextManager[None]: ...
def _call_model(
    model_id: str,
    config: ModelConfig,
    prompt: str,
    system_prompt: str = "",
    direct_api: bool = False,
    max_tokens: int = 4096,
    allow_mcp: bool = False,
    panelist_mode: bool = True,
    api_limits: Mapping[str, Any] | None = None,
) -> str: ...
def _call_model_single(
    model_id: str,
    config: ModelConfig,
    prompt: str,
    system_prompt: str = "",
    direct_api: bool = False,
    max_tokens: int = 4096,
    allow_mcp: bool = False,
    model_override: str = "",
    api_limits: Mapping[str, Any] | None = None,
) -> str: ...
def _call_model_bounded(model_id: str, config: ModelConfig, prompt: str, system_prompt: str = "", **kwargs: Any) -> Any: ...
def _bounded_api_stdin_worker() -> None: ...
def _bounded_api_worker(
    model_id: str, config: ModelConfig, prompt: str, system_prompt: str, max_tokens: int, limits: Mapping[str, Any]
) -> bytes: ...
def _bounded_api_error(exc: BaseException) -> str: ...
def _validate_api_limits(
    config: ModelConfig, limits: Mapping[str, Any], direct_api: bool, allow_mcp: bool, max_tokens: int
) -> dict[str, Any]: ...
def _call_api_with_limits(
    model_id: str,
    config: ModelConfig,
    prompt: str,
    system_prompt: str,
    *,
    direct_api: bool,
    max_tokens: int,
    allow_mcp: bool,
    api_limits: Mapping[str, Any],
    _executor_isolated: bool = False,
) -> str: ...
def _agy_no_path_access_error(cli_path: str) -> str: ...
def _cli_seat_failure_detail(diagnostics: Mapping[str, Any]) -> str: ...
def _deliberate_impl(
    question: str,
    context: str = "",
    max_rounds: int = 3,
    mode: str = "dialogue",
    require_unanimous: bool = True,
    save_path: str | Path | None = None,
    allow_mcp: bool = False,
    scope: str = "",
    context_files: str | Sequence[str] | None = None,
    no_path_access: bool = False,
    session_mode: bool | None = None,
    models: Iterable[str] | None = None,
    session_options: Mapping[str, Any] | None = None,
    exclude_seats: Iterable[str] | None = None,
    _media: Any = None,
    _media_mod: Any = None,
) -> DeliberationResult: ...
def _single_model_deliberate(
    question: str,
    context: str,
    model_id: str,
    model_config: ModelConfig,
    max_rounds: int = 3,
    save_path: str | Path | None = None,
    context_file_evidence: dict[str, Any] | None = None,
    media_evidence: dict[str, Any] | None = None,
    *,
    _engine_named_path: bool = False,
) -> SingleModelSummary: ...
def _attach_api_file_tools(seats: ModelRegistry, *args: Any, **kwargs: Any) -> tuple[ModelRegistry, dict[str, Any]]: ...

# sentinels, deadlines, registry
def _sentinel(message: object = None) -> str: ...
def _is_error_sentinel(response: object) -> bool: ...
def _resolve_deliberate_cli_timeout() -> int: ...
def _resolve_deliberate_model_timeout() -> int: ...
def _agy_artifact_review_timeout(cli_timeout: int) -> int: ...
def _load_hosted_models() -> ModelRegistry: ...
def _moderate_content(question: object, context: object = "") -> str | None: ...

# command-line seats and the path-line guard
def _looks_like_panel_answer(low: str) -> bool: ...
def _classify_cli_result(result: Any, cli_command: str) -> str: ...
def _call_cli(
    prompt: str,
    system_prompt: str = "",
    cli_path: str = "",
    cli_command: str = "codex",
    model: str = "",
    no_path_access: bool = False,
    images: Sequence[str] | None = None,
) -> str: ...
def _scrub_cli_output(raw: str | None, source: str = "") -> str: ...
def _classify_call_result(response: str) -> tuple[str, str]: ...
def _log_retry_attempt(record: Mapping[str, Any]) -> None: ...
def _call_cli_with_retry(
    prompt: str,
    system_prompt: str = "",
    cli_path: str = "",
    cli_command: str = "codex",
    max_attempts: int = 3,
    backoff_base: float = 2.0,
    model: str = "",
    no_path_access: bool = False,
    images: Sequence[str] | None = None,
) -> str: ...
def _path_line_head(line: str) -> str: ...
def _invisible(ch: str) -> bool: ...
def _provider_request_scrub(*texts: object) -> list[str]: ...

# availability
def _vendor_for_model(model_id: str | None, model_config: ModelConfig | None = None) -> str: ...
def _is_local_cli_timeout(out: object) -> bool: ...
def _is_cli_no_usable_response(out: object) -> bool: ...
def _is_unavailable_error(out: object) -> bool: ...
def _is_quota_wall_error(out: object) -> bool: ...
def _parsed_provider_wait(out: object) -> int | None: ...
def _availability_cache_key(model_id: str, model: str) -> str: ...
def _account_route_cache_key(route_key: str) -> str: ...
def _read_availability_cache() -> dict[str, float]: ...
def _update_availability_cache(mutate: Callable[[dict[str, float]], object]) -> None: ...
def _write_availability_cache(cache: Mapping[str, float]) -> None: ...
def _is_model_unavailable_cached(model_id: str, model: str) -> bool: ...
def _mark_model_unavailable(model_id: str, model: str, hold_seconds: float | None = None) -> None: ...
def _mark_model_available(model_id: str, model: str) -> None: ...
def _account_route_key(model_id: str, config: ModelConfig | None = None) -> str: ...
def _google_cli_quota_group(model_id: str, config: ModelConfig | None = None) -> Any: ...
def _get_account_route_unavailable_until(route_key: str) -> float | None: ...
def _is_account_route_unavailable_cached(route_key: str) -> bool: ...
def _mark_account_route_unavailable(route_key: str, hold_seconds: float | None = None) -> None: ...
def _mark_account_route_available(route_key: str) -> None: ...

# context files, private space, file-reading seats, media and staging
def _valid_private_root(root: object) -> bool: ...
def _within_dir(child: str, parent: str) -> bool: ...
def _private_space_roots() -> list[str] | None: ...
def _in_private_space(path: str, roots: Sequence[str] | None) -> bool: ...
def _read_context_source(path: str, roots: Sequence[str] | None) -> bytes: ...
def _coerce_context_files(context_files: object) -> list[str]: ...
def _prepare_context_files(context_files: object) -> tuple[str, dict[str, Any]]: ...
def _build_context_files_block(context_files: object) -> str: ...
def _is_codex_seat(config: ModelConfig) -> bool: ...
def _file_capable_panelist(config: ModelConfig) -> bool: ...
def _seat_context_prompt(prompt: str, block: str, evidence: Mapping[str, Any], config: ModelConfig) -> str: ...
def _seat_read_failure(response: str) -> bool: ...
def _redact_file_seat_response(response: str, config: ModelConfig, evidence: Mapping[str, Any]) -> str: ...
def _attach_media_to_seats(enabled: ModelRegistry, pack: Any, media_mod: Any) -> tuple[ModelRegistry, dict[str, list[str]]]: ...
def _seat_media(config: object) -> dict[str, Any]: ...
def _seat_media_dir(config: object) -> str | None: ...
def _seat_media_images(config: object) -> list[str]: ...
def _seat_media_prompt(prompt: str, config: object) -> str: ...
def _agy_media_settings(media_dir: str) -> dict[str, Any]: ...
def _panel_stage_root() -> str: ...
def _is_panel_stage_path(path: str) -> bool: ...
def _seat_run_as_user(config: ModelConfig) -> Any: ...
def _stage_context_files_for_seat(evidence: Mapping[str, Any], run_as: Any) -> tuple[str, list[str]]: ...
def _cleanup_panel_stage(stage_dir: str | None) -> None: ...
def _seat_context_prompt_staged(
    prompt: str, block: str, evidence: Mapping[str, Any], config: ModelConfig
) -> tuple[str, str | None]: ...
def _staged_context_text(item: Mapping[str, Any], private_roots: Sequence[str] | None, pii: Any) -> str: ...

# verdicts, grades and quorum
def _is_free_cli_backend(config: ModelConfig | None) -> bool: ...
def _auth_path_key(model_id: str, config: ModelConfig | None) -> str: ...
def _distinct_auth_paths(model_ids: Iterable[str], configs: Mapping[str, ModelConfig]) -> int: ...
def _fallback_tier(config: ModelConfig | None) -> int: ...
def _verdict_tails(response_text: str | None) -> list[str]: ...
def _round_vote(response_text: str | None) -> str: ...
def _extract_stance_relaxed(response_text: str | None) -> Stance: ...
def _quorum_is_error_response(response: object) -> bool: ...
def _compute_quorum(
    round1_responses: Mapping[str, str | None], enabled_models: Mapping[str, ModelConfig] | None, require_stance: bool = False
) -> QuorumRecord: ...
def _quorum_satisfied(active_ids: Iterable[str], configs: Mapping[str, ModelConfig], floor: int) -> bool: ...
def _apply_quorum_floor(transcript: DeliberationTranscript | dict[str, Any], enabled_models: ModelRegistry) -> None: ...
def _fire_quorum_loss_alerts(transcript: Mapping[str, Any], quorum: Mapping[str, Any]) -> None: ...
def _quorum_alerts_suppressed() -> bool: ...

# policy, premium spend, tiebreak and backfill budget
def _load_policy() -> Any: ...
def _classify_scope(question: str, context: str, policy: Any) -> str: ...
def _filter_models_for_policy(enabled_models: ModelRegistry, scope: str, policy: Any) -> ModelRegistry: ...
def _detect_launcher() -> str: ...
def _env_truthy(name: str) -> bool: ...
def _is_autonomous_launcher() -> bool: ...
def _premium_autonomous_approved() -> bool: ...
def _is_premium_model(config: object) -> bool: ...
def _premium_requires_approval(config: ModelConfig) -> bool: ...
def _premium_pricing_for(config: ModelConfig) -> tuple[float, float]: ...
def _estimate_premium_cost_usd(config: ModelConfig, input_tokens: int, output_tokens: int) -> float: ...
def _plan_free_active(config: ModelConfig, now: Any = None) -> bool: ...
def _record_premium_spend(
    model_id: str, config: ModelConfig, scope: str, launcher: str, est_input_tokens: int, est_output_tokens: int, now: Any = None
) -> dict[str, Any]: ...
def _read_premium_month_to_date(model_id: str, now: Any = None) -> float: ...
def _log_premium_spend_from_timing(enabled_models: ModelRegistry, timing: Mapping[str, Any], scope: str, launcher: str) -> None: ...
def _apply_premium_cost_gate(
    enabled_models: ModelRegistry, scope: str, launcher: str, now: Any = None
) -> tuple[ModelRegistry, dict[str, dict[str, Any]]]: ...
def _premium_models_dropped_out_of_scope(
    pre_filter_models: ModelRegistry, post_filter_models: ModelRegistry, scope: str
) -> dict[str, dict[str, Any]]: ...
def _log_grok_usage(record: Mapping[str, Any]) -> None: ...
def _backfill_spend_snapshot() -> tuple[str, int, int, bool]: ...
def _entry_day(record: Mapping[str, Any]) -> str: ...
def _reserve_backfill_calls(seats: Sequence[str]) -> bool: ...
def _grok_in_panel(enabled_models: Mapping[str, Any]) -> bool: ...
def _tally_agree(verdicts: Iterable[object]) -> int: ...
def _tally_disagree(verdicts: Iterable[object]) -> int: ...
def _split_lines(final_verdicts: Mapping[str, object]) -> str: ...
def _maybe_grok_tiebreak(
    transcript: dict[str, Any],
    question: str,
    context: str,
    scope: str,
    final_verdicts: dict[str, str],
    enabled_models: ModelRegistry,
    tiebreaker_policy: Mapping[str, Any],
) -> None: ...

# context enrichment
def _parse_tool_requests(response_text: str) -> list[dict[str, Any]]: ...
def _execute_deliberation_tool(tool_name: str, args: Mapping[str, Any]) -> dict[str, Any]: ...
def _process_tool_requests_for_round(round_responses: Mapping[str, str]) -> dict[str, list[dict[str, Any]]]: ...
def _format_tool_results_for_context(tool_results: Mapping[str, list[dict[str, Any]]]) -> str: ...
def _gather_tool_context() -> str: ...
def _load_portfolio_anchors() -> tuple[frozenset[str], frozenset[str]]: ...
def _binding_memory_enabled() -> bool: ...
def _extract_binding_anchors(question: str, context: str) -> set[str]: ...
def _load_one_feedback_memo(fp: str | Path, max_body_chars: int = 800) -> dict[str, Any] | None: ...
def _load_binding_feedback_memories(
    question: str, context: str, memory_dir: str | Path | None = None, max_memories: int = 8, max_body_chars: int = 800
) -> list[dict[str, Any]]: ...
def _build_binding_decisions_block(memories: Sequence[Mapping[str, Any]] | None) -> str: ...

# finalization, solos lock and claims attribution
def _str200_split_sentences(text: str | None) -> list[str]: ...
def _str200_is_boilerplate(sentence: str) -> bool: ...
def _str200_normalize(text: str | None) -> str: ...
def _str200_attribute_claims(final_responses: Mapping[str, str], round1_responses: Mapping[str, str]) -> ClaimAttribution: ...
def _str200_lock_solos(
    *, deliberation_id: str, started_at: str, question: str, round1_responses: Mapping[str, str], save_path: str | Path | None
) -> str | None: ...
def _auto_attest_transcript(transcript_path: str | Path) -> dict[str, Any] | None: ...
def _finalize_deliberation_for_tier(
    transcript: dict[str, Any], save_path: str | Path | None, do_supabase_sync: bool = True, *, engine_named_path: bool = False
) -> Any: ...
