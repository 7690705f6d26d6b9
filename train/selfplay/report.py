"""The loop's table (one row an iteration) and its plot, both made again from the iterations'
figures after each iteration."""
import csv
import io
import math

from . import atomicio

COLUMNS = ["iteration", "games", "positions", "policy_loss", "value_loss", "gate_games",
           "gate_score", "elo", "elo_low", "elo_high", "rhino_games", "rhino_score", "promoted"]


def _fmt(x, digits):
    if x is None:
        return ""
    if isinstance(x, float) and math.isinf(x):
        return "+inf" if x > 0 else "-inf"
    return f"{x:.{digits}f}"


def row(fig):
    g, r = fig["gate"], fig.get("rhino")
    return {"iteration": fig["iteration"], "games": fig["games"], "positions": fig["positions"],
            "policy_loss": _fmt(fig["policy_loss"], 4), "value_loss": _fmt(fig["value_loss"], 4),
            "gate_games": g["games"], "gate_score": _fmt(g["score"], 4),
            "elo": _fmt(fig["elo"], 1), "elo_low": _fmt(fig["elo_low"], 1),
            "elo_high": _fmt(fig["elo_high"], 1),
            "rhino_games": r["games"] if r else "", "rhino_score": _fmt(r["score"], 4) if r else "",
            "promoted": "yes" if fig["promoted"] else "no"}


def write_table(path, figs):
    text = io.StringIO(newline="")
    w = csv.DictWriter(text, fieldnames=COLUMNS)
    w.writeheader()
    for f in figs:
        w.writerow(row(f))
    atomicio.write_text(path, text.getvalue())


def write_plot(path, figs):
    """Three panels: the Elo of each candidate against the network before it (with its 95%
    interval) and the promoted networks' sum from the start; the held-out losses; the score
    against gtp-rhino where it was played."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator

    it = [f["iteration"] for f in figs]
    fig, (a, b, c) = plt.subplots(1, 3, figsize=(14, 4))
    finite = lambda x, cap=1000.0: max(-cap, min(cap, x))  # noqa: E731
    e = [finite(f["elo"]) for f in figs]
    lo = [e[k] - finite(f["elo_low"]) for k, f in enumerate(figs)]
    hi = [finite(f["elo_high"]) - e[k] for k, f in enumerate(figs)]
    a.errorbar(it, e, yerr=[lo, hi], fmt="o", capsize=3, label="candidate vs current (95%)")
    total, cum = 0.0, []
    for k, f in enumerate(figs):
        total += e[k] if f["promoted"] else 0.0
        cum.append(total)
    a.plot(it, cum, "s-", label="promoted, from the start")
    a.axhline(0, color="grey", lw=0.5)
    a.set_xlabel("iteration")
    a.set_ylabel("Elo")
    a.legend()
    for key, label in (("policy_loss", "policy"), ("value_loss", "value")):
        pts = [(f["iteration"], f[key]) for f in figs if f[key] is not None]
        if pts:
            b.plot(*zip(*pts), "o-", label=f"{label}, held out")
    b.set_xlabel("iteration")
    b.set_ylabel("loss")
    b.legend()
    pts = [(f["iteration"], 100 * f["rhino"]["score"]) for f in figs if f.get("rhino")]
    if pts:
        c.plot(*zip(*pts), "o-")
    else:
        c.text(0.5, 0.5, "not played (--rhino-games)", ha="center", transform=c.transAxes)
    for ax in (a, b, c):
        ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        ax.set_xlim(min(it) - 0.5, max(it) + 0.5)
    c.set_xlabel("iteration")
    c.set_ylabel("score against gtp-rhino (%)")
    c.set_ylim(0, 100)
    fig.tight_layout()
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=90)
    plt.close(fig)
    atomicio.write_bytes(path, buf.getvalue())
