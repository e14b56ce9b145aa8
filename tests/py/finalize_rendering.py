"""The claim-sentence operations and claims attribution written with Python's re and
difflib, as the behaviour is defined: the reference for differential tests and benchmarks."""
import difflib
import re

SPLIT = re.compile(r"(?<=[.!?])\s+(?=[A-Z\[\(\"'])")
BOILERPLATE = [re.compile(p, re.IGNORECASE) for p in (
    r"^\s*verdict:\s*(agree|disagree|abstain)",
    r"^\s*verdict:\s*agree with modifications",
    r"^\s*i (?:agree|disagree|concur)\b",
    r"^\s*i strongly (?:agree|disagree)\b",
    r"^\s*let me (?:work through|think through|reason through|walk through)",
    r"^\s*(?:thanks|thank you)\b",
    r"^\s*here(?:'s| is) my (?:take|response|view|analysis)",
    r"^\s*as (?:i|we) (?:said|noted|mentioned)",
)]
PUNCT = re.compile(r"[^a-z0-9\s]")
WS = re.compile(r"\s+")
MIN_WORDS = 10
THRESHOLD = 0.8


def split_sentences(text):
    if not text:
        return []
    out = []
    for line in text.split("\n"):
        line = line.strip()
        if not line:
            continue
        for piece in SPLIT.split(line):
            piece = piece.strip()
            if piece:
                out.append(piece)
    return out


def is_boilerplate(sentence):
    if not sentence:
        return True
    s = sentence.strip()
    return any(p.search(s) for p in BOILERPLATE)


def normalize(text):
    if not text:
        return ""
    return WS.sub(" ", PUNCT.sub(" ", text.lower())).strip()


def attribute_claims(final_responses, round1_responses):
    solos = []
    for seat, reply in (round1_responses or {}).items():
        if not reply or reply.startswith("["):
            continue
        for s in split_sentences(reply):
            n = normalize(s)
            if n:
                solos.append((n, seat))
    emergent, inherited = [], []
    for seat, reply in (final_responses or {}).items():
        if not reply or reply.startswith("["):
            continue
        for s in split_sentences(reply):
            if is_boilerplate(s) or len(s.split()) < MIN_WORDS:
                continue
            norm = normalize(s)
            if not norm:
                continue
            best, best_solo = 0.0, None
            for text, solo_seat in solos:
                la, lb = len(norm), len(text)
                if (2.0 * min(la, lb)) / (la + lb) < THRESHOLD:
                    continue
                r = difflib.SequenceMatcher(None, norm, text).ratio()
                if r > best:
                    best, best_solo = r, solo_seat
                    if r >= 0.999:
                        break
            if best >= THRESHOLD and best_solo:
                inherited.append({"text": s, "matched_solo": best_solo, "similarity": round(best, 3)})
            else:
                emergent.append(s)
    total = len(emergent) + len(inherited)
    share = len(emergent) / total if total else 0.0
    return {"total_claims": total, "emergent_count": len(emergent), "inherited_count": len(inherited),
            "emergent_ratio": round(share, 3), "emergent_claims": emergent, "inherited_claims": inherited}


WORDS = ("launch audit cache layer pricing page rollout migration plan security review budget team "
         "deadline customer risk metric latency error rate test deploy monitor release branch vendor "
         "contract quota region replica index query schema backup restore window incident owner").split()


def random_reply(rng, sentences, words=(8, 22)):
    out = []
    for _ in range(sentences):
        n = rng.randint(*words)
        w = [rng.choice(WORDS) for _ in range(n)]
        w[0] = w[0].capitalize()
        out.append(" ".join(w) + rng.choice([".", ".", ".", "!", "?"]))
    return " ".join(out)


def edit_reply(rng, reply, rate):
    """The reply with some of its words replaced, dropped or added (a seat revising itself)."""
    sentences = split_sentences(reply)
    out = []
    for s in sentences:
        words = s.split()
        kept = []
        for w in words:
            roll = rng.random()
            if roll < rate / 3:
                continue
            if roll < 2 * rate / 3:
                kept.append(rng.choice(WORDS))
            elif roll < rate:
                kept.extend([w, rng.choice(WORDS)])
            else:
                kept.append(w)
        if kept:
            kept[0] = kept[0].capitalize()
            out.append(" ".join(kept).rstrip(".!?") + ".")
    return " ".join(out)
