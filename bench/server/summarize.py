"""Medians and spreads over runs of compare.sh and scaling.sh (runs.sh).

    python3 bench/server/summarize.py compare-1.txt ... scaling-1.txt ...

Prints markdown tables: the goals (CPU per request against nginx, Redis with
appendfsync always against memory, commands Redis logs per poll without
news, round trips), then each setting's figures. Spread: lowest - highest.
"""
import re
import statistics
import sys

LINE = re.compile(r"^(?P<label>.+?)\s+(?P<what>poll|move)\s+(?P<rps>\d+) req/s\s+p50\s+(?P<p50>\S+)\s+p99\s+(?P<p99>\S+)\s+"
                  r"server\s+(?P<us>[\d.]+) us/req")


def field(line, name):
    m = re.search(r"%s ([\d.]+)" % re.escape(name), line)
    return float(m.group(1)) if m else None


def ms(text):
    if text.endswith("ms"):
        return float(text[:-2])
    if text.endswith("us"):
        return float(text[:-2]) / 1000
    if text.endswith("s"):
        return float(text[:-1]) * 1000
    return float(text)


def spread(values):
    return "%s" % fmt(statistics.median(values)), "%s - %s" % (fmt(min(values)), fmt(max(values)))


def fmt(v):
    return ("%.2f" % v) if abs(v) < 10 else ("%.0f" % v)


def main():
    compare = {"mowra-server": {"poll": [], "move": []}, "nginx": {"poll": [], "move": []}}
    ratios = {"poll": [], "move": []}
    settings = {}
    loads = []
    for path in sys.argv[1:]:
        text = open(path).read()
        m = re.search(r"load ([\d.]+)", text)
        if m:
            loads.append(float(m.group(1)))
        is_compare = "compare" in path
        per_file = {}
        for line in text.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            label, what = m.group("label").strip(), m.group("what")
            us = float(m.group("us"))
            if is_compare:
                compare[label][what].append(us)
                per_file.setdefault((label, what), []).append(us)
                continue
            entry = settings.setdefault(label, {}).setdefault(what, [])
            entry.append({"rps": float(m.group("rps")), "p50": ms(m.group("p50")), "p99": ms(m.group("p99")), "us": us,
                          "redis": field(line, "redis"), "trips": field(line, "round trips/req"),
                          "logged": field(line, "logged commands/req"), "nginx": field(line, "nginx")})
        if is_compare:
            for what in ("poll", "move"):
                a = per_file.get(("mowra-server", what))
                b = per_file.get(("nginx", what))
                if a and b:
                    ratios[what].append(statistics.median(a) / statistics.median(b))
    print("Load average at the start of each script: %s" % ", ".join("%.1f" % v for v in loads))
    print()
    print("| figure | median | spread (runs) | goal |")
    print("|---|---|---|---|")
    for what in ("poll", "move"):
        if ratios[what]:
            med, rng = spread(ratios[what])
            print("| CPU per request, mowra-server / nginx, %s | %s | %s | <= 1.0 |" % (what, med, rng))
    mem = settings.get("memory, 1 process", {})
    always = settings.get("redis (always), 1 process", {})
    for what in ("poll", "move"):
        if mem.get(what) and always.get(what) and len(mem[what]) == len(always[what]):
            r = [a["rps"] / m["rps"] for a, m in zip(always[what], mem[what])]
            med, rng = spread(r)
            print("| requests a second, Redis (always) / memory, 1 process, %s | %s | %s | >= 0.5 |" % (what, med, rng))
    if always.get("poll"):
        med, rng = spread([e["logged"] for e in always["poll"]])
        print("| commands Redis logged per poll without news | %s | %s | 0 |" % (med, rng))
    for what in ("poll", "move"):
        if always.get(what):
            med, rng = spread([e["trips"] for e in always[what]])
            print("| Redis round trips per %s | %s | %s | |" % (what, med, rng))
    print()
    print("| setting | request | req/s | p50 ms | p99 ms | server us/req | Redis us/req | round trips | logged/req |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, row in list(compare.items()):
        for what in ("poll", "move"):
            if row[what]:
                med, rng = spread(row[what])
                print("| %s (compare.sh) | %s | | | | %s (%s) | | | |" % (label, what, med, rng))
    for label, row in settings.items():
        for what in ("poll", "move"):
            entries = row.get(what)
            if not entries:
                continue
            def col(key):
                values = [e[key] for e in entries if e[key] is not None]
                if not values:
                    return ""
                med, rng = spread(values)
                return "%s (%s)" % (med, rng)
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (label, what, col("rps"), col("p50"), col("p99"),
                                                                   col("us"), col("redis"), col("trips"), col("logged")))


main()
