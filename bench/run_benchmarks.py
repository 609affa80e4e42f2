#!/usr/bin/env python3
"""Runs every bench_* binary, pairs "Group/baseline" with "Group/hearth" and
prints one table of ratios (hearth time / baseline time, lower is better).
Writes build/bench/results.json, results.md and results.png (bar chart)."""
import json
import os
import subprocess
import sys


def run(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.1",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        print(f"[bench] {os.path.basename(binary)} failed:\n{out.stderr}", file=sys.stderr)
        return []
    return json.loads(out.stdout).get("benchmarks", [])


def main():
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    limits = {}
    rows = []
    for name in sorted(os.listdir(bin_dir)):
        if not name.startswith("bench_"):
            continue
        results = {}
        for b in run(os.path.join(bin_dir, name)):
            # The median of the repetitions: robust against a busy machine.
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                results[b["run_name"]] = b
            elif b.get("run_type", "iteration") == "iteration" and b["name"] not in results:
                results[b["name"]] = b
        groups = sorted({n.rsplit("/", 1)[0] for n in results if "/" in n})
        for g in groups:
            base, ours = results.get(g + "/baseline"), results.get(g + "/hearth")
            if not base or not ours:
                continue
            ratio = ours["real_time"] / base["real_time"]
            limit = ours.get("limit") or base.get("limit")
            rows.append({"binary": name, "group": g, "baseline_ns": base["real_time"],
                         "hearth_ns": ours["real_time"], "unit": base.get("time_unit", "ns"),
                         "ratio": ratio, "limit": limit})
    os.makedirs(out_dir, exist_ok=True)
    width = max([len(r["group"]) for r in rows] + [10])
    lines = [f"{'benchmark':<{width}}  {'baseline':>12}  {'hearth':>12}  {'ratio':>7}  limit",
             "-" * (width + 44)]
    for r in rows:
        lim = f"{r['limit']:.2f}x" if r["limit"] else ""
        lines.append(f"{r['group']:<{width}}  {r['baseline_ns']:>10.1f}{r['unit']:>2}  "
                     f"{r['hearth_ns']:>10.1f}{r['unit']:>2}  {r['ratio']:>6.2f}x  {lim}")
    table = "\n".join(lines)
    print(table)
    with open(os.path.join(out_dir, "results.md"), "w") as f:
        f.write("```\n" + table + "\n```\n")
    with open(os.path.join(out_dir, "results.json"), "w") as f:
        json.dump(rows, f, indent=2)
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(8, 0.5 * len(rows) + 1.5))
        names = [r["group"] for r in rows]
        ratios = [r["ratio"] for r in rows]
        colors = ["tab:red" if r["limit"] and r["ratio"] > r["limit"] else "tab:green" for r in rows]
        ax.barh(names, ratios, color=colors)
        for i, r in enumerate(rows):
            if r["limit"]:
                ax.plot([r["limit"], r["limit"]], [i - 0.4, i + 0.4], color="black")
        ax.axvline(1.0, color="gray", linestyle="--")
        ax.set_xlabel("time relative to baseline (lower is better; black mark = limit)")
        ax.invert_yaxis()
        fig.tight_layout()
        fig.savefig(os.path.join(out_dir, "results.png"), dpi=100)
        print(f"[bench] chart: {os.path.join(out_dir, 'results.png')}")
    except ImportError:
        print("[bench] matplotlib missing: no chart")


if __name__ == "__main__":
    main()
