#!/usr/bin/env python3
"""Random QuillLogo programs run through two qllogo builds, printed output and errors compared.

    logo_diff.py OLD_QLLOGO NEW_QLLOGO [--count N] [--seed S] [--keep DIR] [--blocks B]

Each program mixes variables grown with WORD, shared, read through THING and :name, stored in lists and
property lists, procedures with inputs, locals and outputs, RUN, CATCH and THROW, errors in the middle of a
MAKE, RECYCLE, recursion, and procedures and names erased or redefined while a line runs. A program whose
output differs between the two builds is written to DIR (default /tmp/logo_diff) with both outputs.
--blocks caps both cell stores (QLLOGO_BLOCKS), so collections come every few lines; a program is then only
compared when the cap left the old build's output as it was without it. Both builds are best copied
somewhere first, so a rebuild does not change them under a run.
"""
import argparse
import os
import random
import resource
import subprocess
import sys

VARS = ["v0", "v1", "v2", "v3", "v4"]
NAMES = ["a", "ab", "abc", "abcd", "x", "xy"]  # names a grown word may come to spell


class Gen:
    def __init__(self, rng):
        self.r = rng

    def var(self):
        return self.r.choice(VARS)

    def piece(self):
        r = self.r
        return r.choice(['"a', '"b', '"cd', '"efgh', '"ijklm', '"', '"12', str(r.randint(0, 99)),
                         ":" + self.var(), "thing \"" + self.var(), "count :" + self.var(),
                         "first :" + self.var(), "last :" + self.var()])

    def word_expr(self, target=None):
        r = self.r
        v = target or self.var()
        k = r.random()
        if k < 0.45:
            return "word :%s %s" % (v, self.piece())
        if k < 0.55:
            return "(word :%s %s %s)" % (v, self.piece(), self.piece())
        if k < 0.62:
            return "word thing \"%s %s" % (v, self.piece())
        if k < 0.68:
            return "word %s :%s" % (self.piece(), v)
        if k < 0.73:
            return "word :%s word :%s %s" % (v, v, self.piece())
        if k < 0.78:
            return "word :%s run [%s]" % (v, self.piece())
        if k < 0.83:
            return "word :%s p%d :%s" % (v, r.randint(0, 2), self.var())
        if k < 0.88:
            return "word :%s catch \"t [throw \"t %s]" % (v, self.piece())
        if k < 0.92:
            return "word :%s first [%s]" % (v, r.choice(["a", "bc", "", "[x]"]))
        return "word :%s %s" % (v, r.choice(['"q + 1', "1 + 2", '"w = :v0', "butfirst :" + self.var()]))

    def make(self):
        r = self.r
        v = self.var()
        k = r.random()
        if k < 0.55:
            return 'make "%s %s' % (v, self.word_expr(v))
        if k < 0.62:
            return 'make "%s %s' % (v, self.word_expr())
        if k < 0.7:
            return 'make "%s :%s' % (v, self.var())
        if k < 0.75:
            return 'make "%s "%s' % (v, r.choice(NAMES))
        if k < 0.8:
            return 'make :%s %s' % (v, self.word_expr(v))
        if k < 0.85:
            return 'make "%s thing "%s' % (v, self.var())
        if k < 0.9:
            return 'make "%s word "%s "%s' % (v, r.choice(NAMES), r.choice(["", "b", "cd"]))
        return 'make "%s %s' % (v, r.choice(["first list :%s :%s" % (v, v), "last fput :%s []" % v,
                                            "item 1 se :%s []" % v]))

    def show(self):
        r = self.r
        v = self.var()
        return r.choice([
            "print :%s" % v, "print count :%s" % v, "print thing \"%s" % v,
            "print (list :%s :%s)" % (v, self.var()), "print :l", "show :l",
            "print gprop \"pl \"%s" % v, "print plist \"pl", "print :%s = :%s" % (v, self.var()),
            "print equalp :%s :%s" % (v, self.var()), "print memberp :%s :l" % v,
            "print thing :%s" % v, "print namep :%s" % v, "print se :%s thing \"%s" % (v, v),
            "print p0 :%s" % v, "print p1 :%s" % v, "print p2 :%s" % v, "print p7 :%s" % v,
        ])

    def stmt(self, depth=0):
        r = self.r
        v = self.var()
        k = r.random()
        if k < 0.3:
            return self.make()
        if k < 0.45:
            return self.show()
        if k < 0.5:
            return 'make "l %s' % r.choice(["list :%s :%s" % (v, self.var()), "fput :%s :l" % v,
                                            "se :l :%s" % v, "lput :%s :l" % v, "butfirst :l", "[]"])
        if k < 0.54:
            return 'pprop "pl "%s :%s' % (self.var(), v)
        if k < 0.56:
            return 'remprop "pl "%s' % v
        if k < 0.6 and depth < 2:
            body = " ".join(self.stmt(depth + 1) for _ in range(r.randint(1, 3)))
            return "repeat %d [%s]" % (r.randint(1, 3), body)
        if k < 0.63 and depth < 2:
            body = " ".join(self.stmt(depth + 1) for _ in range(r.randint(1, 3)))
            return 'make "r [%s] run :r run :r' % body
        if k < 0.66 and depth < 2:
            body = " ".join(self.stmt(depth + 1) for _ in range(r.randint(1, 3)))
            return 'print catch "error [%s]' % (body + " " + r.choice(["first []", "foo", "thing \"zz",
                                                                          "make \"%s word :%s first []" % (v, v),
                                                                          "make \"%s word :%s :zz" % (v, v), ""]))
        if k < 0.69:
            return 'catch "t [make "%s word :%s throw "t]' % (v, v)
        if k < 0.72:
            return "recycle"
        if k < 0.75:
            return 'repeat %d [make "g list :%s :%s]' % (r.choice([50, 300, 2000]), v, self.var())
        if k < 0.78:
            return "p%d :%s" % (r.randint(3, 7), v)
        if k < 0.8:
            return 'make "%s rec %d :%s' % (v, r.randint(0, 30), v)
        if k < 0.82:
            return 'ern "%s' % v
        if k < 0.83:
            return 'erns make "l [] ' + " ".join('make "%s "' % x for x in VARS)
        if k < 0.86:
            return 'define "p%d [[x] [%s]]' % (r.randint(0, 2), r.choice([
                'output word :x "d', 'make "x word :x "e output :x', "output :x",
                'make "v0 word :v0 "f output word :x :v0', 'local "v1 make "v1 :x make "v1 word :v1 "g output :v1']))
        if k < 0.88:
            return 'erase "p%d define "p%d [[x] [output word :x "h]]' % ((r.randint(0, 2),) * 2)
        if k < 0.9:
            return 'run (list "make word "" "%s :%s)' % (v, self.var())
        if k < 0.92:
            return 'make "%s word :%s "z print thing "%s' % (v, v, v)
        if k < 0.94:
            return 'make "%s :%s make "%s word :%s "s make "%s word :%s "t' % (self.var(), v, v, v, v, v)
        if k < 0.96:
            n = r.choice(NAMES)
            return 'make "%s "%s make "%s word :%s "z' % (n, n, n, n)
        if k < 0.975:
            body = 'make "%s word :%s %s' % (v, v, r.choice(['"a', '"bc', '"def', '"ghij', '"klmno', '"', "7"]))
            if r.random() < 0.4:
                body += ' make "g list :%s :%s' % (v, self.var())
            return "repeat %d [%s]" % (r.choice([1, 3, 4, 5, 17, 60, 250]), body)
        if k < 0.977:
            u = v.upper()
            return r.choice([
                'make "%s word :%s "u print :%s' % (u, v, u),
                'make "%s word :%s "u make "%s word :%s "w' % (u, u, v, u),
                'name word :%s "n "%s' % (v, v),
                'print thing word "v %d' % r.randint(0, 4),
                'make word "v %d word thing word "v %d "c' % ((r.randint(0, 4),) * 2),
                'repeat 3 [make "%s word :%s "ab recycle]' % (v, v),
                'repeat 3 [make "%s word :%s "a ern "%s make "%s "x]' % (v, v, v, v),
                'buryname "%s make "%s word :%s "b print :%s unburyname "%s' % (v, v, v, v, v),
                'run se "make se word "" "%s word ": "%s' % (v, self.var()),
                'run parse word "make\\ \\"%s\\ word\\ :%s\\ \\"p "' % (v, v),
            ])
        if k < 0.98:
            return ('define "p0 [[x] [define "p0 [[x] [output word :x "n]] make "v0 word :v0 "o '
                    'output word :x p0 :x]]')
        if k < 0.985:
            return 'make "%s word :%s %s' % (v, v, r.choice(["1.5", "-3", "1e3", "0.1", "[]", "\"\"", "\"|a b|"]))
        return "print %s" % self.word_expr(v)

    def program(self):
        r = self.r
        lines = [
            "to p0 :x\noutput word :x \"a\nend",
            "to p1 :v0\nmake \"v0 word :v0 \"b\noutput :v0\nend",
            "to p2 :x\nlocal \"v2\nmake \"v2 :x\nmake \"v2 word :v2 \"c\noutput :v2\nend",
            "to p3 :x\nmake \"v1 word :v1 :x\nmake \"x word :x \"y\nprint :x\nend",
            "to p4 :v1\nmake \"v1 word :v1 \"q\nerase \"p4\nprint :v1\nend",
            "to p5 :x\nlocal \"v3\nmake \"v3 word :x \"l\nrepeat 3 [make \"v3 word :v3 :x]\nmake \"v4 :v3\n"
            "make \"v3 word :v3 \"m\nprint :v3\nend",
            "to p6 :x\nrepeat 2 [print :v1 local \"v1 make \"v1 word :x \"k]\nprint :v1\nend",
            "to p7 :v2\nrepeat 2 [make \"v2 word :v2 :v3 make \"v3 :v2 local \"v3]\noutput :v3\nend",
            "to rec :n :w\nif :n = 0 [output :w]\nmake \"w word :w :n\noutput rec :n - 1 :w\nend",
            'make "l []',
        ]
        for v in VARS:
            lines.append('make "%s %s' % (v, r.choice(['"', '"a', 'word "a "b', '"abc', "1"])))
        for i, n in enumerate(NAMES):
            lines.append('make "%s %d' % (n, i))
        for _ in range(r.randint(20, 80)):
            s = self.stmt()
            # most lines go on after an error, so one fault does not hide the rest of the program
            lines.append('catch "error [%s]' % s if r.random() < 0.97 else s)
            if r.random() < 0.1:
                lines.append("print error")
        for v in VARS:
            lines.append("print :%s" % v)
        lines.append("print :l")
        lines.append("print plist \"pl")
        return "\n".join(lines) + "\n"


def LimitMemory():
    # a program that doubles a word too often must fail, not take the machine's memory
    if "ASAN_OPTIONS" not in os.environ:
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def run(binary, path, capped=True):
    env = dict(os.environ)
    if not capped:
        env.pop("QLLOGO_BLOCKS", None)
    try:
        p = subprocess.run([binary, path], capture_output=True, timeout=20, preexec_fn=LimitMemory, env=env)
        return p.stdout + b"\n--stderr--\n" + p.stderr + b"\n--rc %d--\n" % p.returncode
    except subprocess.TimeoutExpired:
        return b"--timeout--"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", default="/tmp/logo_diff")
    ap.add_argument("--blocks", type=int, default=0, help="cap both cell stores at this many blocks")
    a = ap.parse_args()
    if a.blocks:
        os.environ["QLLOGO_BLOCKS"] = str(a.blocks)
    spaceless = 0
    os.makedirs(a.keep, exist_ok=True)
    differ = 0
    for i in range(a.count):
        seed = a.seed * 1000003 + i
        text = Gen(random.Random(seed)).program()
        path = os.path.join(a.keep, "p%d.lg" % seed)
        with open(path, "w") as f:
            f.write(text)
        o, n = run(a.old, path), run(a.new, path)
        if o != n and a.blocks and o != run(a.old, path, capped=False):
            # the cap changed what the old build did (it ran out of space, perhaps inside a CATCH): the new
            # one may well get further, so only runs the cap left alone are compared
            spaceless += 1
            os.remove(path)
        elif o != n:
            differ += 1
            with open(path + ".old", "wb") as f:
                f.write(o)
            with open(path + ".new", "wb") as f:
                f.write(n)
            print("differs:", path)
        else:
            os.remove(path)
    print("%d of %d programs differ" % (differ, a.count))
    if spaceless:
        print("%d more differ where the cap changed what the old build did" % spaceless)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
