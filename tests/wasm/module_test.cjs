// The WebAssembly module under Node's WASI (node:wasi), without a browser: every part of every component of
// the shared corpus drawn as SVG and every library exported for KiCad, compared byte for byte
// with the native companion's outputs; a file that is no library and a damaged one give the
// native command's message; before them, other parts and display modes of the example
// libraries, and libraries of chosen components against the companion's remove and merge. Skips (status 77) without the corpus (after the examples) or the native build.
//   node module_test.cjs MODULE_JS SCHLIB_WASM NATIVE_COMMAND CORPUS SCRATCH
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const { WASI } = require("node:wasi");
const { execFileSync, spawnSync } = require("node:child_process");

const [moduleJs, wasmPath, native, corpus, scratch] = process.argv.slice(2);
const skip = (why) => { console.log("skipped: " + why); process.exit(77); };
if (!fs.existsSync(wasmPath)) skip("no WebAssembly build at " + wasmPath + " (cmake --preset wasm)");
if (!fs.existsSync(native)) skip("no native command at " + native + " (build the default preset first)");
const { SchlibModule } = require(moduleJs);

// Node has no image decoder: a PNG or JPEG that inflates is taken as it is, which for the
// corpus's pictures is what the companion's decoders decide too. A BMP picture the companion
// turns into a PNG with cairo and libdeflate, the page with the browser's decoder and encoder;
// Node has neither, so here it is drawn as its frame and file name and a part with one is not
// compared (and counted); the browser test compares its pixels.
let bmp = false;
const platform = {
  inflate: (stored, most) => {
    const file = zlib.inflateSync(stored, { maxOutputLength: most });
    bmp = bmp || (file[0] === 0x42 && file[1] === 0x4d);
    return file;
  },
  decodes: () => true,
};

let failures = 0;
const fail = (what) => { failures++; console.error("FAIL " + what); };
const same = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

(async () => {
  // The module under Node's own WASI; it imports nothing from WASI but what the page's shim
  // answers.
  const wasm = fs.readFileSync(wasmPath);
  const imported = WebAssembly.Module.imports(new WebAssembly.Module(wasm)).map((i) => i.name).sort();
  if (imported.join() !== SchlibModule.wasiImportNames().join()) {
    fail("the module imports " + imported.join(", ") + "; the page answers " + SchlibModule.wasiImportNames().join(", "));
  }
  const module = await SchlibModule.load(wasm, new WASI({ version: "preview1", returnOnExit: true }));
  // Other parts and display modes than the first, of the example libraries.
  const examples = path.join(__dirname, "..", "..", "examples");
  const shown = [["gates.SchLib", "DUAL_NAND", 2, 1], ["gates.SchLib", "DUAL_NAND", 1, 1], ["gates.SchLib", "D_FLIPFLOP", 1, 0],
    ["demo.SchLib", "OPA_SHDN_SO8", 1, 0]];
  for (const [name, component, part, mode] of shown) {
    const file = path.join(examples, name);
    const want = spawnSync(native, ["svg", "--component", component, "--part", String(part), "--display-mode", String(mode), file]).stdout;
    const handle = module.open(fs.readFileSync(file));
    if (!same(await module.drawnSvg(handle, component, part, mode, platform), want)) fail(`${name}: ${component} part ${part} mode ${mode} differs`);
    module.close(handle);
  }

  // A library of chosen components: the bytes the companion writes for the same choice, which
  // is `remove` of the others from each library, then `merge` of those in order (a library
  // whose every component is chosen taken as it is). That route writes each library's piece
  // first: a component that its library's header does not list gets there a list entry in that
  // header's spelling, which `merge` keeps, where the page spells it as the first library does;
  // so the choices across libraries compared here take whole libraries, or examples.
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  const handles = new Map();
  const handleOf = (file) => {
    if (!handles.has(file)) handles.set(file, module.open(fs.readFileSync(file)));
    return handles.get(file);
  };
  const listed = (file) => execFileSync(native, ["list", file]).toString().split("\n").filter(Boolean).map((line) => line.split("\t")[0]);
  let written = 0;
  const compareChoice = (what, choice) => {
    const pieces = choice.map(([file, names], k) => {
      const others = listed(file).filter((name) => !names.includes(name));
      if (others.length === 0) return file;
      const piece = path.join(scratch, "chosen-" + k + ".SchLib");
      execFileSync(native, ["remove", "-o", piece, file, ...others]);
      return piece;
    });
    const want = path.join(scratch, "chosen.SchLib");
    execFileSync(native, ["merge", "-o", want, ...pieces]);
    let bytes;
    try {
      bytes = module.writeLibrary(choice.flatMap(([file, names]) => names.map((name) => ({ handle: handleOf(file), name }))));
    } catch (e) { bytes = "error: " + e.message; }
    if (!same(bytes, fs.readFileSync(want))) fail(what + ": the library of chosen components differs from the companion's");
    else written++;
  };
  const gates = path.join(examples, "gates.SchLib"), demo = path.join(examples, "demo.SchLib");
  compareChoice("one component", [[gates, ["D_FLIPFLOP"]]]);
  compareChoice("two libraries", [[gates, ["DUAL_NAND"]], [demo, ["OPA_SHDN_SO8"]]]);
  try {
    module.writeLibrary([{ handle: handleOf(gates), name: "DUAL_NAND" }, { handle: handleOf(gates), name: "NO_SUCH" }]);
    fail("a choice of a component that is not there was written");
  } catch (e) {
    if (e.message !== "no component NO_SUCH in SchLib") fail("a missing component: " + e.message);
  }
  compareChoice("after a failed choice", [[gates, ["DUAL_NAND", "D_FLIPFLOP"]]]);
  if (fs.existsSync(corpus)) {
    // Every other component of the library with the most; every component of every library,
    // a full name met before left out (headers, fonts and images of many libraries at once).
    const files = fs.readdirSync(corpus).filter((name) => /\.schlib$/i.test(name)).sort().map((name) => path.join(corpus, name));
    const names = new Map(files.map((file) => [file, listed(file)]));
    const most = files.reduce((a, b) => (names.get(b).length > names.get(a).length ? b : a));
    compareChoice("every other component of " + path.basename(most), [[most, names.get(most).filter((_, k) => k % 2 === 0)]]);
    const met = new Set();
    const every = [];
    for (const file of files) {
      const fresh = names.get(file).filter((name) => !met.has(name));
      fresh.forEach((name) => met.add(name));
      if (fresh.length > 0) every.push([file, fresh]);
    }
    compareChoice("every component of every library", every);
  }
  for (const handle of handles.values()) module.close(handle);

  if (!fs.existsSync(corpus)) {
    if (failures) process.exit(1);
    skip("no corpus at " + corpus + " (the examples compared)");
  }
  const libraries = fs.readdirSync(corpus).filter((name) => /\.schlib$/i.test(name)).sort();
  fs.rmSync(scratch, { recursive: true, force: true });
  let parts = 0, bmpParts = 0, withBmp;
  for (const name of libraries) {
    const file = path.join(corpus, name);
    const out = path.join(scratch, name);
    spawnSync(native, ["svg", "--all", "--out-dir", out, "--quiet", file]);
    const index = JSON.parse(fs.readFileSync(path.join(out, path.parse(name).name, "index.json")));
    const handle = module.open(fs.readFileSync(file));
    for (const component of index.components) {
      const files = component.files || [];
      for (let k = 0; k < files.length; k++) {
        const expected = fs.readFileSync(path.join(out, path.parse(name).name, files[k]));
        let drawn;
        bmp = false;
        try { drawn = await module.drawnSvg(handle, component.storage_name, k + 1, 0, platform); } catch (e) { drawn = "error: " + e.message; }
        if (bmp) {
          bmpParts++;
          withBmp = withBmp || { file, name: component.storage_name, part: k + 1 };
        } else {
          if (!same(drawn, expected)) fail(name + ": " + component.storage_name + " part " + (k + 1) + " differs");
          parts++;
        }
      }
      if (files.length === 0) {
        try {
          await module.drawnSvg(handle, component.storage_name, 1, 0, platform);
          fail(name + ": " + component.storage_name + " drew where the command did not");
        } catch (e) { /* fails as the command does */ }
      }
    }
    const kicad = spawnSync(native, ["kicad", file], { maxBuffer: 1 << 30 });
    if (!same(module.kicad(handle).bytes, kicad.stdout)) fail(name + ": the KiCad library differs");
    // The catalogue's entries: one per component the command lists.
    const listed = execFileSync(native, ["list", file]).toString().split("\n").filter(Boolean).length;
    if (module.catalogue(handle, 0).length !== listed) fail(name + ": catalogue entries differ in number");
    module.close(handle);
  }

  // The BMP files the page hands to the browser to make a PNG of, as their headers say, and
  // those drawn as their frame and name as the companion draws them: given in place of the
  // stored file of a part that shows a BMP.
  if (withBmp) {
    // A BMP file of `width` x `height` pixels (a negative height: top row first), with an
    // information header of `header` bytes (12: the short one), channel `masks` after its first
    // 40 bytes (within a longer one), a palette of `palette` entries and `rowBytes` bytes of
    // rows (all the rows, unless given).
    const bmpFile = ({ header = 40, width = 2, height = 2, bits = 24, compression = 0, colours = 0, masks = [], palette = 0, rowBytes }) => {
      const rows = rowBytes ?? Math.floor((Math.abs(width) * bits + 31) / 32) * 4 * Math.abs(height);
      const entry = header === 12 ? 3 : 4;
      const pixels = 14 + Math.max(header, 40 + 4 * masks.length) + entry * palette;
      const file = Buffer.alloc(pixels + rows);
      file.write("BM", 0, "latin1");
      file.writeUInt32LE(file.length, 2);
      file.writeUInt32LE(pixels, 10);
      file.writeUInt32LE(header, 14);
      if (header === 12) {
        file.writeUInt16LE(width, 18);
        file.writeInt16LE(height, 20);
        file.writeUInt16LE(1, 22);  // planes
        file.writeUInt16LE(bits, 24);
      } else {
        file.writeInt32LE(width, 18);
        file.writeInt32LE(height, 22);
        file.writeUInt16LE(1, 26);  // planes
        file.writeUInt16LE(bits, 28);
        file.writeUInt32LE(compression, 30);
        file.writeUInt32LE(colours, 46);
      }
      masks.forEach((mask, k) => file.writeUInt32LE(mask, 14 + 40 + 4 * k));
      return file;
    };
    // [what, file, the size handed on (null: drawn as its frame and name)]
    const rows = [
      ["24 bits, bottom row first", bmpFile({}), "2 x 2"],
      ["top row first", bmpFile({ height: -3 }), "2 x 3"],
      ["8 bits, a palette of 2", bmpFile({ bits: 8, colours: 2, palette: 2 }), "2 x 2"],
      ["1 bit, the palette the bits allow", bmpFile({ bits: 1, palette: 2 }), "2 x 2"],
      ["4 bits, the short header", bmpFile({ header: 12, bits: 4, palette: 16 }), "2 x 2"],
      ["16 bits, bit fields", bmpFile({ bits: 16, compression: 3, masks: [0xf800, 0x07e0, 0x001f] }), "2 x 2"],
      ["32 bits, alpha bit fields", bmpFile({ header: 56, bits: 32, compression: 6, masks: [0xff0000, 0xff00, 0xff, 0xff000000] }), "2 x 2"],
      ["32 bits, plain", bmpFile({ bits: 32 }), "2 x 2"],
      ["4096 pixels high", bmpFile({ width: 1, height: 4096 }), "1 x 4096"],
      ["compressed with RLE", bmpFile({ bits: 8, compression: 1, palette: 256 }), null],
      ["2 bits a pixel", bmpFile({ bits: 2, palette: 4 }), null],
      ["bit fields of 24 bits", bmpFile({ compression: 3, masks: [0xff0000, 0xff00, 0xff] }), null],
      ["bit fields cut short", bmpFile({ bits: 16, compression: 3 }).subarray(0, 14 + 40 + 8), null],
      ["4097 pixels wide", bmpFile({ width: 4097, height: 1 }), null],
      ["a negative width", bmpFile({ width: -2 }), null],
      ["no rows", bmpFile({ height: 0 }), null],
      ["the rows cut short", bmpFile({ rowBytes: 15 }), null],
      ["the palette cut short", bmpFile({ bits: 8, colours: 3, palette: 3 }).subarray(0, 14 + 40 + 11), null],
      ["a header of 20 bytes", bmpFile({ header: 20 }), null],
    ];
    const handle = module.open(fs.readFileSync(withBmp.file));
    for (const [what, file, taken] of rows) {
      let given = null;
      await module.drawnSvg(handle, withBmp.name, withBmp.part, 0, {
        inflate: () => file, decodes: () => true,
        bmpPng: (bmp, size) => { given = size.width + " x " + size.height; return null; },
      });
      if (given !== taken) fail("a BMP of " + what + ": " + (given ?? "not handed on"));
    }
    module.close(handle);
  }

  // What the command says after the path, the page says beside the file's name.
  const first = fs.readFileSync(path.join(corpus, libraries[0]));
  const unusable = [["not a library", Buffer.from("not a library at all\n")], ["damaged", first.subarray(0, 5000)]];
  for (const [what, bytes] of unusable) {
    const file = path.join(scratch, what + ".SchLib");
    fs.writeFileSync(file, bytes);
    const said = spawnSync(native, ["list", file]).stderr.toString().trim();
    let message;
    try { module.open(bytes); message = "opened"; } catch (e) { message = e.message; }
    if (said !== "Error: " + file + ": " + message) fail(what + ": '" + message + "' where the command says '" + said + "'");
  }
  console.log(libraries.length + " libraries, " + parts + " drawn parts compared, " + bmpParts +
    " with a BMP picture not compared, " + written + " libraries of chosen components compared");
  process.exit(failures ? 1 : 0);
})().catch((e) => { console.error(e); process.exit(1); });
