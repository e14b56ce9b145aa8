"""A plain Python rendering, with re, of how verdicts are read and replies graded: the
oracle the differential tests (and bench/verdict_bench.py) hold the module against.

The pattern texts are written out here on their own, so a slip in the module's copy of
them shows up as a difference."""
import re

QUOTED_SPAN = r"`[^`\n]*`|\"[^\"\n]*\"|\u201c[^\u201d\n]*\u201d|'VERDICT:[^'\n]*'"
VERDICT_ANY = r"VERDICT:\s*([^\n]*)"
PROSE_AGREE = (
    r"\bagree\s+with\s+modifications\b",
    r"\b(?:final\s+)?vote\s*[:=]?\s*agree\b",
    r"\b(?:i\s+)?(?:fully\s+|strongly\s+)?(?:agree|concur)\s+(?:with\s+the\s+(?:plan|proposal|consensus|recommendation))\b",
    r"\b(?:lock\s+(?:in|that\s+in)|adopt\s+(?:this|the|that))\b",
    r"\bship\s+(?:it|this|the\s+(?:plan|proposal))\b",
    r"\b(?:lgtm|looks\s+good\s+to\s+me|sounds\s+good)\b",
    r"\b(?:i\s+)?(?:fully\s+)?(?:agree|concur|approve|endorse)\b",
)
PROSE_DISAGREE = (
    r"\b(?:final\s+)?vote\s*[:=]?\s*disagree\b",
    r"\b(?:i\s+)?(?:strongly\s+)?(?:disagree|reject|oppose)\s+(?:with\s+the\s+(?:plan|proposal|consensus|recommendation))\b",
    r"\b(?:i\s+)?(?:strongly\s+)?(?:disagree|reject)\b",
)
PROSE_ABSTAIN = (
    r"\b(?:final\s+)?vote\s*[:=]?\s*abstain\b",
    r"\b(?:i\s+)?abstain\b",
)
REFUSAL = (
    r"\bi(?:'m| am)? ?(?:'m )?(?:sorry[,.]? )?(?:but )?(?:i )?(?:cannot|can't|can not|am unable to|am not able to|will not|won't)\s+(?:fulfill|comply|assist|help|provide|analyz|perform|complete|engage|participate|do)",
    r"\bthis request was blocked\b",
    r"\bblocked by [^.\n]{0,40}filters?\b",
    r"\bas an ai(?: language)? model,? i (?:cannot|can't)\b",
    r"\bi(?:'m| am) unable to (?:analyz|assist|help|provide|comply|fulfill)",
)
DISCLAIMER = (
    r"\bi (?:did not|didn't|have not|haven't) (?:actually )?(?:analyz|review|assess|examin|read|evaluat|inspect)",
    r"\bi reviewed nothing\b",
    r"\bi (?:make|offer|have) no (?:finding|assessment|opinion|verdict|conclusion)",
    r"\bno (?:actual )?(?:review|analysis) (?:was )?(?:performed|conducted|done)\b",
    r"\bi am not (?:reviewing|assessing|evaluating) (?:this|the)\b",
)
BANNER = (
    r"^\s*usage:\s",
    r"try '[^']*--help'",
    r"^\s*i am \w[\w .-]{0,40}, an? (?:large language model|ai (?:model|assistant))",
)


def _compile(texts):
    return tuple(re.compile(t, re.IGNORECASE) for t in texts)


_QUOTED_RE = re.compile(QUOTED_SPAN, re.IGNORECASE)
_ANY_RE = re.compile(VERDICT_ANY, re.IGNORECASE)
_AGREE, _DISAGREE, _ABSTAIN = _compile(PROSE_AGREE), _compile(PROSE_DISAGREE), _compile(PROSE_ABSTAIN)
_REFUSAL, _DISCLAIMER, _BANNER = _compile(REFUSAL), _compile(DISCLAIMER), _compile(BANNER)


def verdict_tails(text):
    if not text:
        return []
    blanked = _QUOTED_RE.sub(" ", text)
    return [m.group(1).strip().upper() for m in _ANY_RE.finditer(blanked)]


def round_vote(text):
    tails = verdict_tails(text)
    for word, vote in (("DISAGREE", "disagree"), ("AGREE", "agree"), ("ABSTAIN", "abstain")):
        if any(t.startswith(word) for t in tails):
            return vote
    return "unknown"


def extract_stance_relaxed(text):
    if not text:
        return "unknown"
    tails = verdict_tails(text)
    for word, stance in (("DISAGREE", "disagree"), ("AGREE WITH MODIFICATIONS", "agree_with_modifications"),
                         ("AGREE", "agree"), ("ABSTAIN", "abstain")):
        if any(t.startswith(word) for t in tails):
            return stance
    window = text[-1500:] if len(text) > 1500 else text
    if _AGREE[0].search(window):
        return "agree_with_modifications"
    if any(p.search(window) for p in _DISAGREE):
        return "disagree"
    if any(p.search(window) for p in _ABSTAIN):
        return "abstain"
    if any(p.search(window) for p in _AGREE[1:]):
        return "agree"
    return "unknown"


def classify_response(response, is_error_sentinel):
    text = str(response or "").strip()
    if not text or is_error_sentinel(text):
        return "unavailable"
    head = text[:400]
    if len(text) <= 2000:
        if any(p.search(head) for p in _REFUSAL) or any(p.search(text) for p in _BANNER):
            return "non_substantive"
    if len(text) <= 600 and any(p.search(text) for p in _DISCLAIMER):
        return "non_substantive"
    return "substantive"


def error_sentinel_test(hints, max_chars=600):
    """The sentinel detector in plain Python, over the module's hints."""
    def is_error_sentinel(response):
        text = str(response or "").strip()
        if not text:
            return True
        if len(text) > max_chars or not (text.startswith("[") and text.endswith("]")):
            return False
        low = text.lower()
        return any(h in low for h in hints)
    return is_error_sentinel
