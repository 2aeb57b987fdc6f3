#!/usr/bin/env python3
"""Where a unit's compile time goes, from clang's -ftime-trace files.

    time_trace_summary.py [--top N] [--root DIR] TRACE.json...

For each trace (one per unit, as clang++ -ftime-trace writes it beside the
object) it prints the front end / back end split, and over all the traces:
  - the headers that cost the most to parse: the time of each header's
    inclusion (its own includes within it), summed over the units, with the
    number of units in whose trace it shows;
  - the templates whose instantiation costs the most, grouped by name with
    the template arguments dropped (std::vector<int>::push_back and
    std::vector<Job>::push_back count as std::vector::push_back); time nested
    in an instantiation of the same name counts once;
  - the same grouping for the optimizer's time per function (the back end;
    machine code generation is not broken down by function in the trace).
Times are clang's own (wall clock of one process); events shorter than the
trace's granularity (-ftime-trace-granularity, default 500 us) are missing.
On a busy machine the wall clock runs ahead of the CPU time: with --cpu, a
unit's times are scaled to the CPU seconds in UNIT.cpu beside UNIT.json
(cpu_time.py --total UNIT.cpu clang++ ...), which spreads the difference
evenly over the unit's phases.
"""
import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys


def strip_templates(name):
    """A name without its template arguments, parameter lists and return type."""
    name = name.replace("(anonymous namespace)", "{anon}")
    # Operators whose spelling holds <, >, ( or ).
    keep = {}
    for i, op in enumerate(["operator<=>", "operator<<=", "operator>>=", "operator<<", "operator>>",
                            "operator<=", "operator>=", "operator->*", "operator->", "operator<",
                            "operator>", "operator()"]):
        token = f"@op{i}@"
        keep[token] = op
        name = name.replace(op, token)
    out, depth = [], 0
    for ch in name:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth = max(depth - 1, 0)
        elif depth == 0:
            out.append(ch)
    name = re.sub(r"\s*\[clone [^\]]*\]", "", "".join(out)).strip()
    name = re.sub(r"(\s*\b(const|volatile|noexcept)\b|\s*&+)+$", "", name)
    name = re.sub(r"#\d+", "", name)
    # A function template's demangled name begins with its return type.
    if " " in name:
        name = name.rsplit(" ", 1)[-1]
    for token, op in keep.items():
        name = name.replace(token, op)
    return name


def demangle(names):
    names = list(names)
    if not names or not shutil.which("c++filt"):
        return {n: n for n in names}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def outermost(events):
    """Per event, whether no enclosing event (same thread) has the same group."""
    events = sorted(events, key=lambda e: (e["ts"], -e["dur"]))
    stack, result = [], []
    for e in events:
        end = e["ts"] + e["dur"]
        while stack and stack[-1][0] <= e["ts"]:
            stack.pop()
        nested = any(g == e["group"] for _, g in stack)
        result.append((e, not nested))
        stack.append((end, e["group"]))
    return result


def short_path(path, root):
    path = os.path.normpath(path)
    if root and path.startswith(root + os.sep):
        return path[len(root) + 1:]
    m = re.search(r"/include/c\+\+/\d+/(.*)", path)
    if m:
        return "<" + m.group(1) + ">"
    if path.startswith("/usr/include/"):
        return "<" + path[len("/usr/include/"):] + ">"
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--top", type=int, default=20)
    ap.add_argument("--root", help="source folder whose paths are shown relative")
    ap.add_argument("--cpu", action="store_true", help="scale each unit to its .cpu file's seconds")
    ap.add_argument("traces", nargs="+")
    args = ap.parse_args()
    root = os.path.normpath(args.root) if args.root else None

    headers = collections.defaultdict(lambda: [0.0, 0])      # path -> seconds, units
    templates = collections.defaultdict(lambda: [0.0, 0, set()])  # name -> seconds, count, units
    backend_fns = collections.defaultdict(lambda: [0.0, 0, set()])
    mangled_opt = []
    print(f"{'unit':<40} {'total':>7} {'front':>7} {'parse':>7} {'inst':>7} {'back':>7} {'opt':>7} {'codegen':>7}")
    sums = collections.Counter()
    for path in args.traces:
        unit = os.path.basename(path).removesuffix(".json")
        events = [e for e in json.load(open(path))["traceEvents"] if e.get("ph") == "X"]
        if args.cpu:
            wall = next(e["dur"] for e in events if e["name"] == "Total ExecuteCompiler")
            with open(path.removesuffix(".json") + ".cpu") as f:
                scale = float(f.read()) * 1e6 / wall
            for e in events:
                e["dur"] *= scale
                e["ts"] *= scale
        total = {e["name"][6:]: e["dur"] / 1e6 for e in events if e["name"].startswith("Total ")}
        row = {
            "total": total.get("ExecuteCompiler", 0),
            "front": total.get("Frontend", 0),
            "parse": total.get("Source", 0),
            "inst": total.get("PerformPendingInstantiations", 0),
            "back": total.get("Backend", 0),
            "opt": total.get("Optimizer", 0),
            "codegen": total.get("CodeGenPasses", 0),
        }
        sums.update(row)
        print(f"{unit:<40} " + " ".join(f"{v:7.1f}" for v in row.values()))

        seen = set()
        for e in events:
            if e["name"] != "Source":
                continue
            header = short_path(e["args"]["detail"], root)
            headers[header][0] += e["dur"] / 1e6
            if header not in seen:
                headers[header][1] += 1
                seen.add(header)

        inst = []
        for e in events:
            if e["name"] in ("InstantiateClass", "InstantiateFunction"):
                e["group"] = strip_templates(e["args"]["detail"])
                inst.append(e)
        for e, top in outermost(inst):
            t = templates[e["group"]]
            t[1] += 1
            t[2].add(unit)
            if top:
                t[0] += e["dur"] / 1e6

        for e in events:
            if e["name"] == "OptFunction":
                mangled_opt.append((e["args"]["detail"], e["dur"] / 1e6, unit))

    print(f"{'all ' + str(len(args.traces)) + ' units':<40} " + " ".join(f"{v:7.1f}" for v in sums.values()))
    print("  (seconds; parse: headers; inst: the instantiations left to the unit's end;"
          " opt: the optimizer; codegen: machine code and debug info)")

    print(f"\nheaders by parse time (with what they include), top {args.top}:")
    print(f"  {'seconds':>8} {'units':>5} {'per unit':>8}  header")
    for h, (s, n) in sorted(headers.items(), key=lambda kv: -kv[1][0])[: args.top]:
        print(f"  {s:8.1f} {n:5d} {s / n:8.2f}  {h}")

    print(f"\ntemplates by instantiation time (front end), top {args.top}:")
    print(f"  {'seconds':>8} {'count':>6} {'units':>5}  template")
    for name, (s, n, us) in sorted(templates.items(), key=lambda kv: -kv[1][0])[: args.top]:
        print(f"  {s:8.1f} {n:6d} {len(us):5d}  {name}")

    names = demangle({m for m, _, _ in mangled_opt})
    for m, s, unit in mangled_opt:
        f = backend_fns[strip_templates(names.get(m, m))]
        f[0] += s
        f[1] += 1
        f[2].add(unit)
    print(f"\nfunctions by optimizer time (back end), grouped by template, top {args.top}:")
    print(f"  {'seconds':>8} {'count':>6} {'units':>5}  function")
    for name, (s, n, us) in sorted(backend_fns.items(), key=lambda kv: -kv[1][0])[: args.top]:
        print(f"  {s:8.1f} {n:6d} {len(us):5d}  {name}")


if __name__ == "__main__":
    sys.exit(main())
