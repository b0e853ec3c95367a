#!/usr/bin/env python3
"""The project's libraries form a tree: no library reaches, through the
libraries it links, back to itself.

Configures the source tree into a scratch folder with `cmake --graphviz`,
reads the link graph of the targets, keeps the libraries defined by the
project (static libraries without a namespace; imported libraries such as
ZLIB::ZLIB are outside it) and fails, naming the circle, when a library
links itself through others.

    library_graph.py SOURCE_DIR [--generator NAME] [--graph FILE.dot]

With --graph, a graph written before is read instead of configuring.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

NODE = re.compile(r'^\s*"(?P<id>[^"]+)"\s*\[\s*label\s*=\s*"(?P<label>[^"]*)"\s*,\s*shape\s*=\s*(?P<shape>\w+)')
EDGE = re.compile(r'^\s*"(?P<src>[^"]+)"\s*->\s*"(?P<dst>[^"]+)"')

# The shape cmake --graphviz gives a static library.
STATIC_LIBRARY = "octagon"


def read_graph(text):
    """The project's libraries and, for each, the project libraries it links."""
    labels, shapes, edges = {}, {}, []
    for line in text.splitlines():
        node = NODE.match(line)
        if node:
            labels[node["id"]] = node["label"]
            shapes[node["id"]] = node["shape"]
            continue
        edge = EDGE.match(line)
        if edge:
            edges.append((edge["src"], edge["dst"]))
    ours = {labels[n] for n in labels if shapes[n] == STATIC_LIBRARY and "::" not in labels[n]}
    links = {name: set() for name in ours}
    for src, dst in edges:
        a, b = labels.get(src), labels.get(dst)
        if a in ours and b in ours:
            links[a].add(b)
    return links


def find_cycle(links):
    """One circle of links as a list of names (first == last), or None."""
    state = {}  # name -> "open" while on the path, "done" once explored
    path = []

    def visit(name):
        state[name] = "open"
        path.append(name)
        for nxt in sorted(links[name]):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[name] = "done"
        return None

    for name in sorted(links):
        if name not in state:
            found = visit(name)
            if found:
                return found
    return None


def configure_graph(source_dir, generator, scratch):
    dot = os.path.join(scratch, "libraries.dot")
    subprocess.run(
        ["cmake", "-S", source_dir, "-B", os.path.join(scratch, "build"), "-G", generator,
         "-DQX_TESTS=ON", "-DQX_BENCH=ON", "--graphviz=" + dot],
        check=True, stdout=subprocess.DEVNULL)
    with open(dot, encoding="utf-8") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source_dir")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--graph")
    args = parser.parse_args()
    if args.graph:
        with open(args.graph, encoding="utf-8") as f:
            text = f.read()
    else:
        with tempfile.TemporaryDirectory(prefix="qx-graph-") as scratch:
            text = configure_graph(args.source_dir, args.generator, scratch)
    links = read_graph(text)
    if len(links) < 2:
        print("no project libraries found in the graph", file=sys.stderr)
        return 2
    cycle = find_cycle(links)
    if cycle:
        print("the libraries link in a circle: " + " -> ".join(cycle), file=sys.stderr)
        return 1
    print("%d libraries, no circle" % len(links))
    return 0


if __name__ == "__main__":
    sys.exit(main())
