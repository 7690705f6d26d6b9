"""Match scores as Elo differences, with a 95% interval."""
import math
import os
import re

RESULT = re.compile(r"^R([+-]?\d+)\s*$", re.M)
Z95 = 1.959964


def elo(score):
    """The Elo difference of an expected score (logistic): 0.5 -> 0, 0.75 -> +191; +-inf at
    1 and 0."""
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0) + 0.0  # 0.5 gives 0, not -0


def interval(wins, draws, losses):
    """(score, Elo, low, high): the Elo of the score and of the ends of its 95% interval, from
    the standard error of the mean score per game (wins 1, draws 1/2, losses 0, so draws narrow
    it)."""
    n = wins + draws + losses
    if n == 0:
        return 0.5, 0.0, -math.inf, math.inf
    s = (wins + 0.5 * draws) / n
    var = (wins * (1 - s) ** 2 + draws * (0.5 - s) ** 2 + losses * s ** 2) / n
    se = math.sqrt(var / n)
    return s, elo(s), elo(s - Z95 * se), elo(s + Z95 * se)


def tally(folder, games):
    """(wins, draws, losses, recorded) of engine 1 over the records g0 .. g<games-1> in a
    kelmo-games folder (engine 1 is black in even games; a record's result is black's disc
    difference). A game without a record (not played yet, or forfeited) counts nowhere."""
    w = d = l = n = 0
    for g in range(games):
        try:
            with open(os.path.join(folder, f"g{g}.kif")) as f:
                m = RESULT.search(f.read())
        except OSError:
            continue
        if not m:
            continue
        r = int(m.group(1)) * (1 if g % 2 == 0 else -1)
        w, d, l, n = w + (r > 0), d + (r == 0), l + (r < 0), n + 1
    return w, d, l, n
