"""Python's re on the reply of tool_grammar_bench.cpp: the same pattern texts, the same
parse (finditer, lower-cased name, arguments of the trimmed argument part)."""
import re
import sys
import timeit

REQUEST = re.compile(r"\[TOOL:\s*(\w+)((?:\s+\w+=\S+)*)\s*\]", re.IGNORECASE)
ARG = re.compile(r"(\w+)=(\S+)")

UNIT = ("[TOOL: kestrow_lint path=src/a.py strict=yes and then prose "
        "[TOOL kestrow_scan] [TOOL: x-y a=1] [tool:kestrow_diff base=HEAD~1 , ")


def near_miss_reply():
    reply = ""
    while len(reply.encode()) < 100 * 1024:
        reply += UNIT
    return reply + "[TOOL: kestrow_scan path=src]"


def parse(text):
    out = []
    for m in REQUEST.finditer(text):
        args = {}
        raw = m.group(2).strip()
        if raw:
            for a in ARG.finditer(raw):
                args[a.group(1)] = a.group(2)
        out.append({"tool": m.group(1).lower(), "args": args})
    return out


def main():
    reply = near_miss_reply()
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    best = min(timeit.repeat(lambda: parse(reply), number=1, repeat=runs))
    print(f"python re: {best * 1e6:.0f} us per 100 kB reply, {len(parse(reply))} request(s), "
          f"{len(reply) / best / 1e6:.1f} MB/s")


if __name__ == "__main__":
    main()
