"use strict";
// The page that opens libraries in the browser: files chosen or dropped are read here, opened by
// the WebAssembly module carried in the page, and shown by the catalogue's own script; every
// drawing, SVG download and KiCad library is made by the module, on this machine. Nothing is
// sent anywhere (the page's Content-Security-Policy allows no request at all).
(function () {
  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;
  const status = $("open-status");
  const say = (text) => { status.textContent = text; };

  // The module, from the base64 text the page carries (file:// refuses fetch of a file beside it).
  const loading = (async () => {
    const text = $("schlib-wasm").textContent.trim();
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const module = await SchlibModule.load(bytes);
    root.dataset.moduleMs = performance.now().toFixed(1);
    return module;
  })();
  loading.catch((e) => say("The page's module did not start: " + e.message));

  const libraries = [];   // as the catalogue holds them, with their handle and File
  const components = [];
  let showing;            // the AbortController of the catalogue shown (see show)
  let opened = 0;         // distinct folder names of the libraries, for the catalogue's links
  const urls = new Map(); // "library/storage/part/mode" -> the drawing's blob: URL

  // One part of a component as an SVG blob URL, made once.
  async function drawingUrl(module, library, c, part, mode) {
    const key = library.dir + "/" + c.s + "/" + part + "/" + mode;
    if (!urls.has(key)) {
      urls.set(key, module.drawnSvg(library.handle, c.s, part, mode).then((bytes) =>
        URL.createObjectURL(new Blob([bytes], { type: "image/svg+xml" }))));
    }
    return urls.get(key);
  }

  let firstDrawing;  // when files were chosen, until the first drawing shows
  function image(module) {
    return (img, library, c, k) => {
      drawingUrl(module, library, c, k + 1, 0).then((url) => {
        if (firstDrawing !== undefined) {
          img.addEventListener("load", () => {
            if (firstDrawing === undefined) return;
            root.dataset.firstDrawingMs = (performance.now() - firstDrawing).toFixed(1);
            firstDrawing = undefined;
          }, { once: true });
        }
        img.src = url;
      }, (e) => img.replaceWith(Object.assign(document.createElement("span"), { className: "error", textContent: e.message })));
    };
  }

  const save = (bytes, name, type) => {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = Object.assign(document.createElement("a"), { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  };
  // A file name from a component's name: the characters file systems refuse become "_".
  const fileName = (name) => name.replace(/[\u0000-\u001f/\\:*?"<>|]/g, "_").replace(/^\.+/, "_") || "_";

  // The components chosen for a library of their own (indices into `components`), by the boxes
  // on their cards or in their view. The library lists them as the page does, library by
  // library in the order opened, each library's in its own order, whatever the order of choice.
  const chosen = new Set();
  function showChosen() {
    const button = $("download-chosen");
    button.textContent = "Download library of " + chosen.size + " chosen";
    button.disabled = chosen.size === 0;
    $("clear-chosen").disabled = chosen.size === 0;
  }
  function choose(i, on) {
    if (on) chosen.add(i); else chosen.delete(i);
    const card = document.querySelector('#grid .card[data-index="' + i + '"]');
    if (card) {
      card.classList.toggle("chosen", on);
      card.querySelector(".choose").checked = on;
    }
    showChosen();
  }
  function card(node, i) {
    const box = Object.assign(document.createElement("input"), { type: "checkbox", className: "choose", checked: chosen.has(i) });
    box.setAttribute("aria-label", "Choose " + components[i].n + " for a library");
    box.title = "Choose for a library";
    // The box's own: the card around it opens the component.
    box.addEventListener("click", (event) => event.stopPropagation());
    box.addEventListener("change", () => choose(i, box.checked));
    node.classList.toggle("chosen", chosen.has(i));
    node.append(box);
  }
  $("clear-chosen").addEventListener("click", () => { for (const i of Array.from(chosen)) choose(i, false); });
  $("download-chosen").addEventListener("click", async () => {
    const module = await loading;
    const order = Array.from(chosen).sort((a, b) => a - b);
    const from = new Set(order.map((i) => components[i].l));
    const name = from.size === 1 ? fileName(libraries[components[order[0]].l].name) + "-chosen" : "chosen";
    try {
      const bytes = module.writeLibrary(order.map((i) => ({ handle: libraries[components[i].l].handle, name: components[i].s })));
      save(bytes, name + ".SchLib", "application/octet-stream");
      say("Library of " + order.length + (order.length === 1 ? " component" : " components") + " written");
    } catch (e) {
      say("Library of the chosen components: " + e.message);
    }
  });

  // The open component's switches: which part and display mode is drawn, the downloads and
  // whether it is chosen.
  function detail(module) {
    return (i) => {
      const c = components[i], library = libraries[c.l];
      const box = $("detail-chosen");
      box.checked = chosen.has(i);
      box.onchange = () => choose(i, box.checked);
      const partChoice = $("detail-part"), modeChoice = $("detail-mode");
      $("download-kicad").onclick = () => {
        const exported = module.kicad(library.handle);
        save(exported.bytes, fileName(library.name) + ".kicad_sym", "text/plain");
        // What the export could not carry over, as the command says it on standard error.
        const lines = exported.lines.split("\n").filter(Boolean);
        if (lines.length) say("KiCad library: " + lines[0] + (lines.length > 1 ? " (and " + (lines.length - 1) + " more)" : ""));
      };
      // A component that is not drawn has no part to switch to or download, but it can be
      // chosen, and its library exported.
      for (const id of ["detail-part", "detail-mode", "download-svg"]) $(id).hidden = c.f.length === 0;
      if (c.f.length === 0) return;
      partChoice.replaceChildren(...c.f.map((_, k) => new Option("Part " + (k + 1), String(k + 1))));
      partChoice.disabled = c.f.length < 2;
      modeChoice.replaceChildren(new Option("Display mode 0", "0"));
      modeChoice.disabled = true;
      let modes = 1;
      const shown = () => ({ part: Number(partChoice.value), mode: Number(modeChoice.value) });
      const draw = () => {
        const { part, mode } = shown();
        const figure = document.createElement("figure");
        const img = document.createElement("img");
        img.alt = c.n + (c.f.length > 1 ? ", part " + part : "") + (modes > 1 ? ", display mode " + mode : "");
        figure.append(img);
        $("detail-parts").replaceChildren(figure);
        drawingUrl(module, library, c, part, mode).then((url) => { img.src = url; },
          (e) => figure.replaceChildren(Object.assign(document.createElement("p"), { className: "error", textContent: e.message })));
      };
      partChoice.onchange = draw;
      modeChoice.onchange = draw;
      $("download-svg").onclick = async () => {
        const { part, mode } = shown();
        try {
          const bytes = await module.drawnSvg(library.handle, c.s, part, mode);
          save(bytes, fileName(c.n) + (c.f.length > 1 ? "-part" + part : "") + (mode > 0 ? "-mode" + mode : "") + ".svg", "image/svg+xml");
        } catch (e) { say(e.message); }
      };
      draw();
      // The display modes: as many as the component's drawing says.
      try {
        modes = module.displayModes(library.handle, c.s);
      } catch (e) { modes = 1; }
      if (modes > 1) {
        modeChoice.replaceChildren(...Array.from({ length: modes }, (_, m) => new Option("Display mode " + m, String(m))));
        modeChoice.disabled = false;
      }
    };
  }

  async function open(files) {
    const chosen = performance.now();
    const list = Array.from(files);  // before the input is emptied for the next choice
    const module = await loading;
    say("Opening " + list.length + (list.length === 1 ? " file" : " files") + "\u2026");
    for (const file of list) {
      const index = libraries.length;
      const stem = file.name.replace(/\.[^.]*$/, "");
      const library = { name: stem, path: file.name, dir: String(++opened) + "-" + stem, folder: "" };
      try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        library.handle = module.open(bytes);
        const entries = module.catalogue(library.handle, index);
        library.count = entries.length;
        components.push(...entries);
      } catch (e) {
        library.error = e.message;  // the companion's message, beside the file's name
      }
      libraries.push(library);
    }
    firstDrawing = chosen;
    show({ image: image(module), detail: detail(module), card });
    const failed = libraries.filter((l) => l.error !== undefined).length;
    say(libraries.length + (libraries.length === 1 ? " library" : " libraries") + " open" + (failed ? ", " + failed + " not read" : ""));
    root.dataset.openedMs = (performance.now() - chosen).toFixed(1);
    root.dataset.libraries = String(libraries.length);
  }

  const input = $("open-files");
  input.addEventListener("change", () => { if (input.files.length) open(input.files); input.value = ""; });
  document.addEventListener("dragover", (event) => { event.preventDefault(); root.classList.add("dropping"); });
  document.addEventListener("dragleave", (event) => { if (!event.relatedTarget) root.classList.remove("dropping"); });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    root.classList.remove("dropping");
    if (event.dataTransfer.files.length) open(event.dataTransfer.files);
  });
  // The catalogue of what is open, shown anew (the one before it stopped) when files are added.
  function show(host) {
    if (showing) showing.abort();
    showing = new AbortController();
    root.classList.toggle("nothing-open", libraries.length === 0);
    showCatalogue({ libraries: libraries.slice(), components: components.slice() }, { ...host, signal: showing.signal });
  }
  show({});
})();
