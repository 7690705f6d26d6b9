#!/usr/bin/python3
"""The figures of a training run: RUN/metrics.csv as a Markdown table and as a plot.

    train/plot.py RUN OUT.png
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    run, out = sys.argv[1], sys.argv[2]
    with open(f"{run}/metrics.csv") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        sys.exit("plot: no epochs in metrics.csv")
    print("| epoch | policy loss (train / held out) | move accuracy | value loss (train / held out) "
          "| value accuracy |")
    print("| --- | --- | --- | --- | --- |")
    for r in rows:
        print(f"| {r['epoch']} | {float(r['train_policy_loss']):.3f} / "
              f"{float(r['held_policy_loss']):.3f} | {100 * float(r['held_move_accuracy']):.1f}% | "
              f"{float(r['train_value_loss']):.3f} / {float(r['held_value_loss']):.3f} | "
              f"{100 * float(r['held_value_accuracy']):.1f}% |")
    e = [int(r["epoch"]) for r in rows]
    col = lambda k: [float(r[k]) for r in rows]  # noqa: E731
    fig, (a, b) = plt.subplots(1, 2, figsize=(10, 4))
    a.plot(e, col("train_policy_loss"), "o-", label="policy, training")
    a.plot(e, col("held_policy_loss"), "o--", label="policy, held out")
    a.plot(e, col("train_value_loss"), "s-", label="value, training")
    a.plot(e, col("held_value_loss"), "s--", label="value, held out")
    a.set_xlabel("epoch")
    a.set_ylabel("loss")
    a.legend()
    b.plot(e, [100 * x for x in col("held_move_accuracy")], "o-", label="move accuracy")
    b.plot(e, [100 * x for x in col("held_value_accuracy")], "s-", label="value accuracy")
    b.set_xlabel("epoch")
    b.set_ylabel("held out, %")
    b.legend()
    fig.tight_layout()
    fig.savefig(out, dpi=90)


if __name__ == "__main__":
    main()
