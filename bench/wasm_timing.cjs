// Times the WebAssembly module against the native companion on one library: opening it, making
// the catalogue's entries and drawing every part of every component as SVG, in Node (the same
// V8 engine as Chromium's), the best of five runs; the native figure is `svg --all` into a
// scratch folder, the best of five runs of the whole process.
//   node bench/wasm_timing.cjs build/wasm/schlib.wasm build/default/tarvel-altium-schlib LIB
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const { spawnSync } = require("node:child_process");
const { SchlibModule } = require("../web/schlib_module.js");

const [wasmPath, native, library] = process.argv.slice(2);
const platform = { inflate: (stored, most) => zlib.inflateSync(stored, { maxOutputLength: most }), decodes: () => true };
const best = async (run) => {
  let fastest = Infinity;
  for (let k = 0; k < 5; k++) {
    const start = process.hrtime.bigint();
    await run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return fastest;
};
(async () => {
  const started = process.hrtime.bigint();
  const module = await SchlibModule.load(fs.readFileSync(wasmPath));
  const loadMs = Number(process.hrtime.bigint() - started) / 1e6;
  const bytes = fs.readFileSync(library);
  let parts = 0;
  const wasmMs = await best(async () => {
    parts = 0;
    const handle = module.open(bytes);
    for (const c of module.catalogue(handle, 0)) {
      for (let k = 1; k <= c.f.length; k++, parts++) await module.drawnSvg(handle, c.s, k, 0, platform);
    }
    module.close(handle);
  });
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "wasm-timing-"));
  const nativeMs = await best(() => spawnSync(native, ["svg", "--all", "--quiet", "--out-dir", out, library]));
  fs.rmSync(out, { recursive: true, force: true });
  console.log(`${path.basename(library)}: ${parts} parts; module start ${loadMs.toFixed(1)} ms; ` +
    `open and draw all: wasm ${wasmMs.toFixed(1)} ms, native ${nativeMs.toFixed(1)} ms (${(wasmMs / nativeMs).toFixed(2)}x)`);
})();
