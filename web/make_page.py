#!/usr/bin/env python3
"""Writes the WebAssembly page: the catalogue's page (its markup, style and script) with this
page's pieces in its places, the module carried as base64 text and the module's loader and the
page's script inline, so that the one file works from file:// and from any static host. Its
Content-Security-Policy allows exactly these inline scripts and styles, by their hashes.

    make_page.py CATALOGUE_DIR WEB_DIR SCHLIB_WASM OUTPUT
"""
import base64
import hashlib
import sys
from pathlib import Path


def source_hash(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def main(catalogue_dir, web_dir, wasm, output):
    catalogue, web = Path(catalogue_dir), Path(web_dir)
    read = lambda path: path.read_text(encoding="utf-8")
    page = read(catalogue / "catalogue.html")
    catalogue_style = read(catalogue / "catalogue.css")
    catalogue_script = read(catalogue / "catalogue.js")
    page_style = read(web / "page.css")
    # The module's loader and the page's script run as one classic script after the catalogue's.
    page_script = "\n" + read(web / "schlib_module.js") + read(web / "page.js")
    module = base64.b64encode(Path(wasm).read_bytes()).decode()

    head = read(web / "page_head.html")
    head = head.replace("{{script_hashes}}", " ".join(
        source_hash(text) for text in ("\n" + catalogue_script, page_script)))
    head = head.replace("{{style_hashes}}", " ".join(
        source_hash(text) for text in ("\n" + catalogue_style, "\n" + page_style)))
    head = head.replace("{{page_style}}", page_style)
    pieces = {
        "{{page_head}}": head,
        "{{page_controls}}": read(web / "page_controls.html"),
        "{{detail_controls}}": read(web / "detail_controls.html"),
        "{{catalogue_style}}": catalogue_style,
        "{{catalogue_data}}": "",
        "{{catalogue_script}}": catalogue_script,
        # Data, not script: a type the browser does not run, so no policy has to allow it.
        "{{page_script}}": '<script id="schlib-wasm" type="application/octet-stream">' + module
                           + "</script>\n<script>" + page_script + "</script>\n",
    }
    for marker, text in pieces.items():
        if page.count(marker) != 1:
            sys.exit(f"make_page.py: {marker} is not in catalogue.html exactly once")
    # One pass, so that no piece's text is taken for a marker.
    out, at = [], 0
    while True:
        found = [(page.find(m, at), m) for m in pieces if page.find(m, at) >= 0]
        if not found:
            break
        where, marker = min(found)
        out += [page[at:where], pieces[marker]]
        at = where + len(marker)
    out.append(page[at:])
    Path(output).write_text("".join(out), encoding="utf-8")


if __name__ == "__main__":
    main(*sys.argv[1:])
