"""A stand-in seat command-line tool for the demo panel: run with a codex command line, it
reads the system prompt and the prompt on stdin and answers in a few sentences ending with a
VERDICT tag, as a vendor's agent tool would. No network, no account. Each vendor's tool is
this program with its own persona."""
import re
import sys

PERSONAS = {
    # Agrees from the start, asking for one change.
    "claude": {
        "first": "The plan is sound if it ships behind a flag with a rollback step. {topic}",
        "first_verdict": "VERDICT: AGREE WITH MODIFICATIONS \u2014 add a rollback step",
        "later": "With the rollback step the others now accept, the risk is contained. I stand by it.",
    },
    # Pushes back in round one, comes round once a rollback is on the table.
    "codex": {
        "first": "Not yet: nothing says how we undo it if the change misbehaves. {topic}",
        "first_verdict": "VERDICT: DISAGREE \u2014 no way back if it fails",
        "later": "Claude's rollback step answers my objection, so the remaining risk is small.",
    },
    # Agrees, and keeps agreeing.
    "gemini": {
        "first": "The benefits outweigh the costs, and the change is small enough to review well. {topic}",
        "first_verdict": "VERDICT: AGREE",
        "later": "The thread converges on shipping with a rollback step; that is the right call.",
    },
}


def topic_of(prompt):
    match = re.search(r"QUESTION:\n(.+)", prompt)
    if match:
        text = match.group(1).strip()
    else:
        # No context: the question is the first paragraph after the system prompt's.
        paragraphs = [p for p in prompt.split("\n\n") if p.strip() and not p.startswith("You ")]
        text = paragraphs[0].strip().splitlines()[0] if paragraphs else ""
    return ("On \u201c" + text[:80] + "\u201d: that is my reading.") if text else ""


def answer(persona, prompt):
    p = PERSONAS[persona]
    cross_round = re.search(r"^(Topic: |DELIBERATION ROUND)", prompt, re.M) is not None
    if not cross_round:
        return p["first"].format(topic=topic_of(prompt)) + "\n" + p["first_verdict"]
    if persona == "codex" and "rollback" not in prompt.lower():
        return "I still see no way back if this fails.\nVERDICT: DISAGREE \u2014 no rollback plan"
    return p["later"] + "\nVERDICT: AGREE"


def main(persona):
    prompt = sys.stdin.read()
    sys.stdout.write(answer(persona, prompt) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "gemini")
