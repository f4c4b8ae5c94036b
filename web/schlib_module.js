// The WebAssembly module of the library, loaded from its bytes, with the three WASI imports it
// has (fd_write, fd_seek, fd_close) answered here: no files, output to the console. A classic
// script (the page runs from file://, where modules and fetch are refused), and a CommonJS
// module for Node's tests.
"use strict";
(function (root) {
  // WASI's error numbers that the answers use.
  const SUCCESS = 0, BADF = 8;

  // What the module imports from WASI, all of it: writing to standard output and error (where
  // the C library would print), seeking and closing them (the C library's streams are closed
  // at exit). The module opens no file, reads no clock or environment and never exits: a
  // failure it cannot return ends it as a trap.
  function wasiImports(memory) {
    const view = () => new DataView(memory().buffer);
    const lines = { 1: "", 2: "" };
    return {
      fd_write(fd, iovs, count, written) {
        if (fd !== 1 && fd !== 2) return BADF;
        let total = 0;
        for (let k = 0; k < count; k++) {
          const at = view().getUint32(iovs + 8 * k, true), size = view().getUint32(iovs + 8 * k + 4, true);
          lines[fd] += new TextDecoder().decode(new Uint8Array(memory().buffer, at, size));
          total += size;
        }
        const parts = lines[fd].split("\n");
        lines[fd] = parts.pop();
        for (const line of parts) (fd === 1 ? console.log : console.error)(line);
        view().setUint32(written, total, true);
        return SUCCESS;
      },
      fd_seek: () => BADF,
      fd_close: () => BADF,
    };
  }

  const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], JPEG = [0xff, 0xd8, 0xff], BMP = [0x42, 0x4d];
  const startsWith = (file, signature) => file.length >= signature.length && signature.every((b, k) => file[k] === b);
  // The most bytes an embedded picture inflates to, and the longest side decoded: the
  // companion's own bounds.
  const mostPictureBytes = 64 * 1024 * 1024 + 64 * 1024, largestSide = 4096;

  // A BMP file: a 14-byte file header, an information header of 12 bytes (16-bit sizes, 3-byte
  // palette entries) or of 40 or more, an optional palette, and rows padded to 4 bytes, bottom
  // row first unless the height is negative.
  const bmpFileHeader = 14, bmpCoreHeader = 12, bmpInfoHeader = 40;
  const bmpPlain = 0, bmpBitFields = 3, bmpAlphaBitFields = 6;

  /// The size of a BMP file's picture as the companion reads it, {width, height}; null for a
  /// file it refuses (damaged, compressed, bit fields of other than 16 or 32 bits, another
  /// depth than 1, 4, 8, 16, 24 or 32, larger than largestSide on a side, a palette or rows cut
  /// short), so that such a picture is its frame and name here too.
  function bmpSize(file) {
    const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
    const at = (offset, size) => offset + size <= file.length;
    if (!at(bmpFileHeader, 4)) return null;
    const pixels = view.getUint32(10, true), headerSize = view.getUint32(14, true);
    let width, height, bits, compression = bmpPlain, colours = 0;
    if (headerSize === bmpCoreHeader) {
      if (!at(18, 8)) return null;
      width = view.getUint16(18, true);
      height = view.getInt16(20, true);
      bits = view.getUint16(24, true);
    } else if (headerSize >= bmpInfoHeader) {
      if (!at(18, 36)) return null;
      width = view.getInt32(18, true);
      height = view.getInt32(22, true);
      bits = view.getUint16(28, true);
      compression = view.getUint32(30, true);
      colours = view.getUint32(46, true);
      if (compression === bmpBitFields || compression === bmpAlphaBitFields) {
        const masks = compression === bmpAlphaBitFields || headerSize >= bmpInfoHeader + 16 ? 4 : 3;
        if (!at(bmpFileHeader + bmpInfoHeader, 4 * masks) || (bits !== 16 && bits !== 32)) return null;
      } else if (compression !== bmpPlain) {
        return null;
      }
    } else {
      return null;
    }
    const rows = Math.abs(height);
    const fits = (side) => side >= 1 && side <= largestSide;
    if (!fits(width) || !fits(rows) || ![1, 4, 8, 16, 24, 32].includes(bits)) return null;
    if (bits <= 8) {
      const entry = headerSize === bmpCoreHeader ? 3 : 4, most = 1 << bits;
      const count = colours === 0 ? most : Math.min(colours, most);
      if (!at(bmpFileHeader + headerSize, entry * count)) return null;
    }
    const rowSize = Math.floor((width * bits + 31) / 32) * 4;
    if (pixels > file.length || rowSize * rows > file.length - pixels) return null;
    return { width, height: rows };
  }

  /// An embedded image's picture as the SVG carries it, from its stored file (a zlib stream), as
  /// the companion gives it: the file when it is a PNG or JPEG that decodes within the bounds, a
  /// PNG of a BMP's pixels; otherwise null, and the image is drawn as its frame and name.
  /// `inflate(stored, most)`, `decodes(file, type)` and `bmpPng(file, size)` are the
  /// platform's (the browser's streams and image decoder and encoder); without `bmpPng` a BMP
  /// is its frame and name.
  async function pictureOf(stored, inflate, decodes, bmpPng) {
    let file;
    try { file = await inflate(stored, mostPictureBytes); } catch (e) { return null; }
    if (!file || file.length > mostPictureBytes) return null;
    if (startsWith(file, BMP)) {
      const size = bmpSize(file);
      return size && bmpPng ? bmpPng(file, size) : null;
    }
    const type = startsWith(file, PNG) ? "image/png" : startsWith(file, JPEG) ? "image/jpeg" : null;
    if (!type) return null;
    return (await decodes(file, type)) ? file : null;
  }

  // The browser's: DecompressionStream's "deflate" is the zlib format; an image decodes when
  // createImageBitmap takes it.
  async function browserInflate(stored, most) {
    const stream = new Blob([stored]).stream().pipeThrough(new DecompressionStream("deflate"));
    const reader = stream.getReader(), chunks = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > most) { reader.cancel(); return null; }
      chunks.push(value);
    }
    const file = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) { file.set(chunk, at); at += chunk.length; }
    return file;
  }
  async function browserDecodes(file, type) {
    try {
      const bitmap = await createImageBitmap(new Blob([file], { type }));
      const fits = bitmap.width <= largestSide && bitmap.height <= largestSide;
      bitmap.close();
      return fits;
    } catch (e) {
      return false;
    }
  }
  /// A BMP's pixels as a PNG file, decoded by the browser and encoded from a canvas; null when
  /// the browser does not decode it to the size its header states. The pixels are taken as
  /// stored, as the companion takes them: no colour space a header may name is applied.
  async function browserBmpPng(file, size) {
    try {
      const options = { colorSpaceConversion: "none", premultiplyAlpha: "none" };
      const bitmap = await createImageBitmap(new Blob([file], { type: "image/bmp" }), options);
      if (bitmap.width !== size.width || bitmap.height !== size.height) {
        bitmap.close();
        return null;
      }
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      canvas.getContext("2d").drawImage(bitmap, 0, 0);
      bitmap.close();
      const png = await canvas.convertToBlob({ type: "image/png" });
      return new Uint8Array(await png.arrayBuffer());
    } catch (e) {
      return null;
    }
  }

  class SchlibModule {
    constructor(instance) {
      this.exports = instance.exports;
    }

    /// Compiles and starts the module from its bytes, with the WASI imports answered here or,
    /// given `wasi` (Node's node:wasi WASI object), by it.
    static async load(wasm, wasi) {
      let memory;
      const imports = wasi ? wasi.wasiImport : wasiImports(() => memory);
      const { instance } = await WebAssembly.instantiate(wasm, { wasi_snapshot_preview1: imports });
      memory = instance.exports.memory;
      if (wasi) wasi.initialize(instance);
      else instance.exports._initialize();
      return new SchlibModule(instance);
    }

    /// The WASI functions answered here.
    static wasiImportNames() { return Object.keys(wasiImports(() => undefined)).sort(); }

    // The module's memory is read anew each time: it may have grown since.
    memory() { return new Uint8Array(this.exports.memory.buffer); }
    result() {
      const e = this.exports;
      return this.memory().slice(e.schlib_result_data(), e.schlib_result_data() + e.schlib_result_size());
    }
    resultText() { return new TextDecoder().decode(this.result()); }
    errorText() {
      const e = this.exports;
      return new TextDecoder().decode(this.memory().subarray(e.schlib_error_data(), e.schlib_error_data() + e.schlib_error_size()));
    }
    check(status) {
      if (status < 0) throw new Error(this.errorText());
      return status;
    }
    // Runs `call(pointer, size)` with `bytes` copied into the module's memory.
    withBytes(bytes, call) {
      const at = this.exports.schlib_alloc(Math.max(bytes.length, 1));
      if (!at) throw new Error("out of memory");
      try {
        this.memory().set(bytes, at);
        return call(at, bytes.length);
      } finally {
        this.exports.schlib_free(at);
      }
    }

    /// Opens a library from its file's bytes: its handle. Throws the message the companion
    /// gives after the file's name.
    open(bytes) { return this.withBytes(bytes, (at, size) => this.check(this.exports.schlib_open(at, size))); }
    close(handle) { this.exports.schlib_close(handle); }
    /// The catalogue page's entries of the library's components, it being library `index`.
    catalogue(handle, index) {
      this.check(this.exports.schlib_catalogue(handle, index));
      return JSON.parse(this.resultText());
    }
    /// The SVG bytes of one part and display mode of a component, as the companion's `svg`
    /// writes them; the embedded images' pictures come from `platform` (the browser's when
    /// none is given).
    async drawnSvg(handle, name, part, displayMode, platform) {
      const { inflate, decodes, bmpPng } = platform || { inflate: browserInflate, decodes: browserDecodes, bmpPng: browserBmpPng };
      const nameBytes = new TextEncoder().encode(name);
      const read = () => this.withBytes(nameBytes, (at, size) => this.check(this.exports.schlib_draw(handle, at, size, part, displayMode)));
      let images = read();
      if (images > 0) {
        // The stored files are taken at once, the pictures made from them without the module,
        // then the drawing is read again (another call may have come in between) and given them.
        const stored = [];
        for (let k = 0; k < images; k++) {
          this.check(this.exports.schlib_stored_image(k));
          stored.push(this.result());
        }
        const pictures = await Promise.all(stored.map((file) => pictureOf(file, inflate, decodes, bmpPng)));
        images = read();
        pictures.forEach((picture, k) => {
          if (picture && k < images) this.withBytes(picture, (at, size) => this.check(this.exports.schlib_set_picture(k, at, size)));
        });
      }
      this.check(this.exports.schlib_drawn_svg());
      return this.result();
    }
    /// How many display modes the component `name` has.
    displayModes(handle, name) {
      const nameBytes = new TextEncoder().encode(name);
      this.withBytes(nameBytes, (at, size) => this.check(this.exports.schlib_draw(handle, at, size, 1, 0)));
      return this.check(this.exports.schlib_display_modes());
    }
    /// The library as a KiCad symbol library (bytes), as the companion's `kicad` writes it, and
    /// the lines it says about it.
    kicad(handle) {
      const failures = this.check(this.exports.schlib_kicad(handle));
      return { bytes: this.result(), lines: this.errorText(), failures };
    }
    /// A library file (bytes) of the components `chosen` ({handle, name} each, name a storage or
    /// full name), in that order, each copied whole with its images and fonts, as the
    /// companion's split and merge copy them. Throws the writer's message.
    writeLibrary(chosen) {
      const e = this.exports;
      e.schlib_chosen_begin();
      for (const { handle, name } of chosen) {
        const nameBytes = new TextEncoder().encode(name);
        this.withBytes(nameBytes, (at, size) => this.check(e.schlib_chosen_add(handle, at, size)));
      }
      this.check(e.schlib_chosen_write());
      return this.result();
    }
  }

  root.SchlibModule = SchlibModule;
  if (typeof module === "object" && module.exports) module.exports = { SchlibModule };
})(typeof globalThis !== "undefined" ? globalThis : this);
