"""The self-play loop: games of the engine against itself on a Dask cluster, records of them,
training, a gating match and the promotion of a better network (train/loop drives it).

The modules a worker imports (task, archives) need nothing beyond the standard library and
Dask; the driver's own modules import the rest.
"""
