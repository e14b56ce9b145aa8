"""Writes unicode_db_tables.cpp: the character database of the interpreter the module is
built for, so that every text property answers as that interpreter's str and unicodedata do.

Run by the build with the host interpreter:  python3 unicode_db_gen.py OUTPUT
Each per-code-point table is two-level: a block index, then the deduplicated blocks.
"""
import sys
import unicodedata as ud

CODE_POINTS = 0x110000
HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3

# The order of `Category` in unicode_db.h.
CATEGORIES = ["Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd",
              "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf",
              "Cs", "Co"]

# The bits of `Flag` in unicode_db.h.
ALPHA, DECIMAL, DIGIT, NUMERIC, SPACE, PRINTABLE = 1, 2, 4, 8, 16, 32
IDENTIFIER_START, IDENTIFIER_CONTINUE, CASED, CASE_IGNORABLE = 64, 128, 256, 512
LOWER_EXTENDED, UPPER_EXTENDED, FOLD_EXTENDED = 1024, 2048, 4096


def is_surrogate(c):
    return 0xD800 <= c <= 0xDFFF


def cased(ch):
    return ch.islower() or ch.isupper() or ch.istitle()


def case_ignorable(c):
    # Python exposes Case_Ignorable only through lower()'s final-sigma rule.
    if is_surrogate(c):
        return False
    ch = chr(c)
    if cased(ch):
        return ('1' + ch + '\u03a3').lower()[-1] == '\u03c3'
    return ('A' + ch + '\u03a3').lower()[-1] == '\u03c2'


class SequencePool:
    """Code point sequences, stored once each: at an offset, the length, then the points."""

    def __init__(self):
        self.data = [0]  # offset 0 means "none"
        self.known = {}

    def add(self, text):
        if text not in self.known:
            self.known[text] = len(self.data)
            self.data.append(len(text))
            self.data.extend(ord(x) for x in text)
        return self.known[text]


def case_field(c, mapped, extended_flag, pool):
    """A case mapping as a delta, or as an offset into the pool when it is longer."""
    if len(mapped) == 1:
        return ord(mapped) - c, 0
    return pool.add(mapped), extended_flag


def property_record(c, pool):
    ch = chr(c)
    flags = 0
    for test, bit in ((ch.isalpha(), ALPHA), (ch.isdecimal(), DECIMAL), (ch.isdigit(), DIGIT),
                      (ch.isnumeric(), NUMERIC), (ch.isspace(), SPACE),
                      (ch.isprintable(), PRINTABLE), (ch.isidentifier(), IDENTIFIER_START),
                      (('a' + ch).isidentifier(), IDENTIFIER_CONTINUE),
                      (not is_surrogate(c) and cased(ch), CASED),
                      (case_ignorable(c), CASE_IGNORABLE)):
        if test:
            flags |= bit
    lower, f1 = case_field(c, ch.lower(), LOWER_EXTENDED, pool)
    upper, f2 = case_field(c, ch.upper(), UPPER_EXTENDED, pool)
    fold, f3 = case_field(c, ch.casefold(), FOLD_EXTENDED, pool)
    return (lower, upper, fold, flags | f1 | f2 | f3, CATEGORIES.index(ud.category(ch)),
            ud.combining(ch), ud.decimal(ch, -1))


def decompositions(pool):
    """Per code point: the offsets of its full canonical and compatibility decompositions
    (Hangul syllables are decomposed by rule and left out)."""
    entries = [(0, 0)]
    index = {}
    per_cp = []
    for c in range(CODE_POINTS):
        entry = (0, 0)
        if not is_surrogate(c) and not HANGUL_FIRST <= c <= HANGUL_LAST:
            ch = chr(c)
            nfd, nfkd = ud.normalize('NFD', ch), ud.normalize('NFKD', ch)
            entry = (pool.add(nfd) if nfd != ch else 0, pool.add(nfkd) if nfkd != ch else 0)
        if entry not in index:
            index[entry] = len(entries) if entry != (0, 0) else 0
            if entry != (0, 0):
                entries.append(entry)
        per_cp.append(index[entry])
    return entries, per_cp


def composition_pairs():
    """(first, second, composite) for every primary composite, sorted by the pair."""
    pairs = []
    for c in range(CODE_POINTS):
        if is_surrogate(c) or HANGUL_FIRST <= c <= HANGUL_LAST:
            continue
        mapping = ud.decomposition(chr(c))
        if not mapping or mapping.startswith('<'):
            continue
        parts = [int(p, 16) for p in mapping.split()]
        if len(parts) == 2 and ud.normalize('NFC', chr(parts[0]) + chr(parts[1])) == chr(c):
            pairs.append((parts[0], parts[1], c))
    return sorted(pairs)


# The block size of both tables (unicode_db_tables.h: BLOCK_SHIFT), the smallest pair
# of arrays for this database.
BLOCK_SHIFT = 7


def two_level(values):
    """(index1, index2) with values[cp] == index2[(index1[cp >> shift] << shift) + (cp & mask)]."""
    size = 1 << BLOCK_SHIFT
    blocks, index1, index2 = {}, [], []
    for start in range(0, len(values), size):
        block = tuple(values[start:start + size])
        if block not in blocks:
            blocks[block] = len(blocks)
            index2.extend(block)
        index1.append(blocks[block])
    assert max(index1) < 0x10000 and max(index2) < 0x10000
    return index1, index2


def write_array(w, ctype, name, values, per_line=16):
    w("const %s %s[] = {\n" % (ctype, name))
    for i in range(0, len(values), per_line):
        w("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",\n")
    w("};\n\n")


def write_lookup(w, name, values):
    index1, index2 = two_level(values)
    write_array(w, "uint16_t", name + "_INDEX1", index1)
    write_array(w, "uint16_t", name + "_INDEX2", index2)


def main():
    buf = []
    w = buf.append
    pool = SequencePool()
    # Record 0 is an unassigned code point's: what a code point beyond the range reads.
    unassigned = property_record(0x0378, pool)
    assert CATEGORIES[unassigned[4]] == "Cn"
    records, record_index, per_cp = [unassigned], {unassigned: 0}, []
    for c in range(CODE_POINTS):
        r = property_record(c, pool)
        if r not in record_index:
            record_index[r] = len(records)
            records.append(r)
        per_cp.append(record_index[r])
    entries, decomposition_per_cp = decompositions(pool)
    pairs = composition_pairs()
    assert len(pool.data) < 0x10000 and len(entries) < 0x10000

    w("// Generated by unicode_db_gen.py from the host interpreter's database (Unicode %s);\n"
      "// do not edit.\n" % ud.unidata_version)
    w('#include "platform/text/unicode_db_tables.h"\n\nnamespace platform::text::ucd::tables {\n\n')
    for i, name in enumerate(CATEGORIES):
        w("static_assert(static_cast<int>(Category::%s) == %d);\n" % (name, i))
    w("\nconst char* const UNICODE_VERSION = \"%s\";\n\n" % ud.unidata_version)
    w("const char* const CATEGORY_NAMES[] = {%s};\n\n" % ", ".join('"%s"' % n for n in CATEGORIES))
    w("const Record RECORDS[] = {\n")
    for lower, upper, fold, flags, cat, ccc, dec in records:
        w("    {%d, %d, %d, %d, %d, %d, %d},\n" % (lower, upper, fold, flags, cat, ccc, dec))
    w("};\n\n")
    write_array(w, "char32_t", "SEQUENCES", pool.data)
    w("const Decomposition DECOMPOSITIONS[] = {\n")
    for canonical, compat in entries:
        w("    {%d, %d},\n" % (canonical, compat))
    w("};\n\n")
    w("const Composition COMPOSITIONS[] = {\n")
    for first, second, composite in pairs:
        w("    {0x%04X, 0x%04X, 0x%04X},\n" % (first, second, composite))
    w("};\nconst size_t COMPOSITION_COUNT = %d;\n\n" % len(pairs))
    w("static_assert(BLOCK_SHIFT == %d);\n\n" % BLOCK_SHIFT)
    write_lookup(w, "RECORD", per_cp)
    write_lookup(w, "DECOMPOSITION", decomposition_per_cp)
    w("}  // namespace platform::text::ucd::tables\n")
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("".join(buf))


if __name__ == "__main__":
    main()
