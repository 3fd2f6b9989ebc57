#!/usr/bin/env python3
"""Sheets and meeting rims of a cage OBJ: prints '<components> <open edges>', the connected components of
its quads as written, and the edges used by one quad only once vertices within EPS (model units) are merged.
Use: digest_obj.py CAGE.obj [EPS=1e-4]"""
import collections, math, sys
path = sys.argv[1]; eps = float(sys.argv[2]) if len(sys.argv) > 2 else 1e-4
V, F = [], []
for line in open(path):
    if line.startswith('v '):
        V.append(tuple(map(float, line.split()[1:4])))
    elif line.startswith('f '):
        F.append([int(t.split('/')[0]) - 1 for t in line.split()[1:]])
def components(faces, n):
    par = list(range(n))
    def find(x):
        while par[x] != x:
            par[x] = par[par[x]]; x = par[x]
        return x
    for f in faces:
        for a in f[1:]:
            par[find(a)] = find(f[0])
    return len({find(f[0]) for f in faces})
cell = collections.defaultdict(list); rep = list(range(len(V)))
for i, p in enumerate(V):
    k = tuple(int(math.floor(c / eps)) for c in p); hit = None
    for d in ((x, y, z) for x in (-1, 0, 1) for y in (-1, 0, 1) for z in (-1, 0, 1)):
        for j in cell.get((k[0] + d[0], k[1] + d[1], k[2] + d[2]), ()):
            if max(abs(a - b) for a, b in zip(p, V[j])) <= eps:
                hit = j; break
        if hit is not None: break
    if hit is None: cell[k].append(i)
    else: rep[i] = hit
uses = collections.Counter()
for f in F:
    g = [rep[i] for i in f]
    for a, b in zip(g, g[1:] + g[:1]):
        if a != b: uses[(min(a, b), max(a, b))] += 1
print(components(F, len(V)), sum(1 for c in uses.values() if c == 1))
