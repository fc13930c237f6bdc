#!/usr/bin/env python3
"""Markdown tables from the JSON of bench/vorta_bench run with repetitions:
medians, and every time also as a ratio to the closed-form floor of the same
run (and to the peer, when it ran).

    report.py RESULTS.json
"""
import json
import sys

# Quoted in the project's speed goals for n = 2 on the same kind of machine
# and the same problem family, on a harness whose floor (through a function
# pointer) took 28 ns: not measured here.
QUOTED = [("DAQP, data only (quoted)", 440.0, 16.0), ("DAQP with setup (quoted)", 940.0, 38.0)]


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        out[name] = dict(b, ns=b["real_time"] * scale)
    return data.get("context", {}), out


def fmt(v):
    """Three significant digits, without an exponent."""
    return f"{v:.0f}" if abs(v) >= 100 else f"{v:.3g}"


def main():
    context, m = medians(sys.argv[1])
    reps = None
    for b in m.values():
        reps = b.get("repetitions", reps)
    print(f"Medians of {reps} repetitions; {context.get('num_cpus')} CPUs at "
          f"{context.get('mhz_per_cpu')} MHz (as reported), {context.get('date', '')}.\n")

    print("### Time per solve from C (well-conditioned corpus, 10,000 problems)\n")
    print("| n | routine | ns per solve | × floor (fn ptr) | × floor (inlined) | × quadprog |")
    print("|---|---|---|---|---|---|")
    for n in (2, 1):
        floor = m[f"floor/fnptr/n{n}"]["ns"]
        inline = m[f"floor/inline/n{n}"]["ns"]
        peer = m.get(f"peer/quadprog/n{n}", {}).get("ns")
        rows = [("closed form, through a function pointer", floor),
                ("closed form, inlined", inline),
                ("vorta, eps 1e-4 (default), data only", m[f"solve/n{n}/well/e4"]["ns"]),
                ("vorta, eps 1e-8, data only", m[f"solve/n{n}/well/e8"]["ns"]),
                ("vorta, set_defaults before every solve", m[f"solve_setup/n{n}"]["ns"])]
        if peer:
            rows.append(("quadprog (Goldfarb–Idnani, Fortran), data set up every call", peer))
        for label, ns in rows:
            ratio_peer = fmt(ns / peer) if peer else "–"
            print(f"| {n} | {label} | {fmt(ns)} | {fmt(ns / floor)} | {fmt(ns / inline)} | {ratio_peer} |")
        if n == 2:
            for label, ns, ratio in QUOTED:
                print(f"| 2 | {label} | {fmt(ns)} (other run) | {fmt(ratio)} (their floor) | – | – |")
    print()

    print("### One call at a time (each problem waits for the previous answer)\n")
    print("| n | routine | ns per solve | × floor (waiting) | × quadprog (waiting) |")
    print("|---|---|---|---|---|")
    for n in (2, 1):
        floor = m[f"waits/floor/n{n}"]["ns"]
        peer = m.get(f"waits/quadprog/n{n}", {}).get("ns")
        rows = [("closed form", floor), ("vorta, eps 1e-4 (default)", m[f"waits/solve/n{n}"]["ns"])]
        if peer:
            rows.append(("quadprog", peer))
        for label, ns in rows:
            ratio_peer = fmt(ns / peer) if peer else "–"
            print(f"| {n} | {label} | {fmt(ns)} | {fmt(ns / floor)} | {ratio_peer} |")
    print(f"\nThe wait is one multiply and one add per call ({fmt(m['chain/link']['ns'])} ns, "
          "included above).\n")

    print("### Accuracy for the cost\n")
    print("| corpus | n | eps | mean iterations | largest | ns per solve | within 1e-6 of the minimiser | converged |")
    print("|---|---|---|---|---|---|---|---|")
    for corpus in ("well", "ill"):
        for n in (2, 1):
            for e in (4, 6, 8, 10):
                b = m[f"solve/n{n}/{corpus}/e{e}"]
                print(f"| {corpus} | {n} | 1e-{e} | {b['iters_mean']:.2f} | {b['iters_max']:.0f} | "
                      f"{fmt(b['ns'])} | {100 * b['within_1e-6']:.2f} % | {100 * b['converged']:.2f} % |")
    print()

    print("### One iteration, the kernels and the latency of their chains\n")
    print("| n | what | ns |")
    print("|---|---|---|")
    for n in (2, 1):
        it = (m[f"fixed_iters/n{n}/5"]["ns"] - m[f"fixed_iters/n{n}/0"]["ns"]) / 5
        link = m["chain/link"]["ns"]
        rows = [("solve with max_iters 0 (setup and start)", m[f"fixed_iters/n{n}/0"]["ns"]),
                ("one iteration ((max_iters 5 − max_iters 0) / 5)", it),
                ("ldl_factor, independent calls", m[f"ldl_factor/n{n}"]["ns"]),
                ("ldl_solve, independent calls", m[f"ldl_solve/n{n}"]["ns"]),
                ("factor, chained (latency, link subtracted)", m[f"chain/factor/n{n}"]["ns"] - link),
                ("solve, chained (latency, link subtracted)", m[f"chain/solve/n{n}"]["ns"] - link),
                ("K·v, chained (latency, link subtracted)", m[f"chain/multiply/n{n}"]["ns"] - link)]
        for label, ns in rows:
            print(f"| {n} | {label} | {fmt(ns)} |")
    for op in ("add", "mul", "div", "link"):
        print(f"| – | one dependent {op} | {fmt(m['chain/' + op]['ns'])} |")
    print()

    batch_tables(m)


def batch_tables(m):
    """Batches (vorta::solve_batch) on the well corpus; skipped when absent."""
    def ns(name):
        b = m.get(name)
        return (b["ns"] / b["count"], b.get("lane_util")) if b else (None, None)

    for b in m.values():
        # Per-problem time: the batch benchmarks time whole batches.
        name = b.get("run_name", b["name"])
        parts = name.split("/")
        if name.startswith("batch/") and len(parts) > 4:
            b["count"] = float(parts[4])
        elif name.startswith("batch/"):
            b["count"] = float(parts[-1])
    if not any(k.startswith("batch/") for k in m):
        return
    print("### Batches (vorta::solve_batch, well corpus)\n")
    print("| n | eps | problems | run | ns per problem | × single solve | lane utilisation |")
    print("|---|---|---|---|---|---|---|")
    for n in (2, 1):
        for e in (4, 8):
            pre = f"batch/n{n}/e{e}/"
            single, _ = ns(pre + "single/100000")
            if single is None:
                continue
            rows = [("100,000", "single solves (vorta::solve), one thread", pre + "single/100000")]
            for isa in ("scalar", "sse2", "avx2"):
                rows.append(("100,000", f"{isa}, one thread", f"{pre}{isa}/100000/1/real_time"))
            rows.append(("100,000", "avx2, all threads", f"{pre}avx2/100000/0/real_time"))
            rows.append(("1,000,000", "avx2, one thread", f"{pre}avx2/1000000/1/real_time"))
            rows.append(("1,000,000", "avx2, all threads", f"{pre}avx2/1000000/0/real_time"))
            for count, label, name in rows:
                t, util = ns(name)
                if t is None:
                    continue
                u = "–" if util is None else f"{100 * util:.1f} %"
                print(f"| {n} | 1e-{e} | {count} | {label} | {fmt(t)} | {fmt(t / single)} | {u} |")
    print()
    print("Threads against one thread (n = 2, eps 1e-4, avx2):\n")
    print("| problems | one thread, ns per problem | all threads | × faster |")
    print("|---|---|---|---|")
    for count in (100000, 1000000):
        one, _ = ns(f"batch/n2/e4/avx2/{count}/1/real_time")
        every, _ = ns(f"batch/n2/e4/avx2/{count}/0/real_time")
        if one and every:
            print(f"| {count:,} | {fmt(one)} | {fmt(every)} | {fmt(one / every)} |")
    print()


if __name__ == "__main__":
    main()
