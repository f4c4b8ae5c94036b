// Drives the WebAssembly page in headless Chromium over the DevTools protocol (on a pipe, so no
// port is opened): loads it from file://, gives it libraries through its file input, opens every
// component of the corpus libraries, switches to each part, presses the download buttons and
// compares the files with the native companion's outputs byte for byte (a PNG made of a BMP
// picture, which the page's browser encodes, by its pixels); chooses components by
// their cards' boxes and downloads the library of them; searches and facets;
// and records every request the page makes, every console error and screenshots (into
// PAGE_SCREENSHOTS, by default SCRATCH). Writes what it saw as JSON for the test to judge.
//   node page_driver.cjs CHROMIUM NATIVE PAGE_DIR SCRATCH OUTPUT.json FILE...
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { spawn, spawnSync } = require("node:child_process");

const [chromium, native, pageDir, scratch, output, ...files] = process.argv.slice(2);
const record = { requests: [], consoleErrors: [], mismatches: [], compared: 0, kicadCompared: 0, picturesCompared: [] };

function launch() {
  const profile = path.join(scratch, "profile");
  const child = spawn(chromium, ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
  { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const waiting = new Map(), listeners = [];
  let next = 1, buffer = "";
  child.stdio[4].on("data", (chunk) => {
    buffer += chunk.toString();
    let end;
    while ((end = buffer.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(JSON.stringify(message.error))); else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, { resolve, reject });
    child.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
  });
  return { child, send, on: (listener) => listeners.push(listener) };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(what, test, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await Promise.resolve().then(test).catch(() => undefined);  // a page still loading has no document yet
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(20);
  }
}

// The renderers' resident memory: of each of the browser's descendants that render, in KiB.
function rendererKib(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch (e) { /* gone */ }
  }
  const kib = [];
  const walk = [pid];
  while (walk.length) {
    const p = walk.pop();
    for (const c of children.get(p) || []) {
      walk.push(c);
      try {
        if (!fs.readFileSync(`/proc/${c}/cmdline`, "utf8").includes("--type=renderer")) continue;
        const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${c}/status`, "utf8"));
        if (rss) kib.push(Number(rss[1]));
      } catch (e) { /* gone */ }
    }
  }
  return kib;
}

(async () => {
  const browser = launch();
  const downloads = path.join(scratch, "downloads");
  fs.mkdirSync(downloads, { recursive: true });
  const done = new Map();  // download guid -> state
  const suggested = new Map();  // download guid -> the file name the page gave it
  const requestOf = new Map();  // URL -> the request that loaded it
  browser.on((m) => {
    if (m.method === "Browser.downloadWillBegin") suggested.set(m.params.guid, m.params.suggestedFilename);
    if (m.method === "Browser.downloadProgress" && (m.params.state === "completed" || m.params.state === "canceled")) done.set(m.params.guid, m.params.state);
  });
  await browser.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: downloads, eventsEnabled: true });
  const { targetInfos } = await browser.send("Target.getTargets");
  const target = targetInfos.find((t) => t.type === "page");
  const { sessionId } = await browser.send("Target.attachToTarget", { targetId: target.targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, sessionId);
  browser.on((m) => {
    if (m.sessionId !== sessionId) return;
    if (m.method === "Network.requestWillBeSent") {
      record.requests.push(m.params.request.url);
      requestOf.set(m.params.request.url, m.params.requestId);
    }
    if (m.method === "Runtime.consoleAPICalled" && (m.params.type === "error" || m.params.type === "warning")) {
      record.consoleErrors.push(m.params.args.map((a) => a.value ?? a.description).join(" "));
    }
    if (m.method === "Runtime.exceptionThrown") record.consoleErrors.push(m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text);
    if (m.method === "Log.entryAdded" && m.params.entry.level === "error") record.consoleErrors.push(m.params.entry.text);
  });
  for (const domain of ["Page", "Runtime", "Log", "Performance"]) await send(domain + ".enable");
  await send("Network.enable", { maxTotalBufferSize: 200e6, maxResourceBufferSize: 50e6 });
  await send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true, userGesture: true });
    if (exceptionDetails) throw new Error(expression + ": " + (exceptionDetails.exception?.description ?? exceptionDetails.text));
    return result.value;
  };
  const screenshot = async (name) => {
    const { data } = await send("Page.captureScreenshot", { format: "png" });
    const folder = process.env.PAGE_SCREENSHOTS || scratch;
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, name), Buffer.from(data, "base64"));
  };

  const loaded = Date.now();
  await send("Page.navigate", { url: "file://" + path.join(pageDir, "index.html") });
  record.moduleMs = Number(await until("the module", () => evaluate("document.documentElement.dataset.moduleMs")));
  await screenshot("empty.png");
  record.rendererKibBefore = rendererKib(browser.child.pid);

  // PAGE_TIMING (for measuring, not a test): in the page, with its module, the first file opened
  // and every part of every component drawn, the best of five runs; then nothing else.
  if (process.env.PAGE_TIMING) {
    const bytes = fs.readFileSync(files[0]).toString("base64");
    record.timing = await evaluate(`(async () => {
      const module = await SchlibModule.load(Uint8Array.from(atob(document.getElementById("schlib-wasm").textContent.trim()), (c) => c.charCodeAt(0)));
      const bytes = Uint8Array.from(atob("${bytes}"), (c) => c.charCodeAt(0));
      let best = Infinity, parts = 0;
      for (let run = 0; run < 5; run++) {
        const start = performance.now();
        parts = 0;
        const handle = module.open(bytes);
        for (const c of module.catalogue(handle, 0)) for (let k = 1; k <= c.f.length; k++, parts++) await module.drawnSvg(handle, c.s, k, 0);
        module.close(handle);
        best = Math.min(best, performance.now() - start);
      }
      return { parts, bestMs: best };
    })()`);
    fs.writeFileSync(output, JSON.stringify(record, null, 1));
    browser.child.kill();
    process.exit(0);
  }

  // The files, through the page's own input.
  const { root } = await send("DOM.getDocument", {});
  const { nodeId } = await send("DOM.querySelector", { nodeId: root.nodeId, selector: "#open-files" });
  const chosen = Date.now();
  await send("DOM.setFileInputFiles", { nodeId, files });
  await until("the libraries", () => evaluate(`document.documentElement.dataset.libraries === "${files.length}"`), 120);
  record.openWallMs = Date.now() - chosen;
  record.openedMs = Number(await evaluate("document.documentElement.dataset.openedMs"));
  record.firstDrawingMs = Number(await until("the first drawing", () => evaluate("document.documentElement.dataset.firstDrawingMs")));
  await sleep(300);
  await screenshot("grid.png");
  const { metrics } = await send("Performance.getMetrics");
  record.jsHeapUsedBytes = metrics.find((m) => m.name === "JSHeapUsedSize").value;
  record.rendererKib = rendererKib(browser.child.pid);
  record.countText = await evaluate(`document.getElementById("count").textContent`);
  record.components = Number(/^[\d,]+/.exec(record.countText)[0].replace(/,/g, ""));
  record.failedLibraries = await evaluate(`Array.from(document.querySelectorAll("#facet li.failed")).map((li) =>
    [li.querySelector(".tail").textContent, li.querySelector(".error").textContent])`);

  // A click of the mouse at a point of the page, as a person's.
  const click = async (at) => {
    for (const type of ["mousePressed", "mouseReleased"]) {
      await send("Input.dispatchMouseEvent", { type, x: at.x, y: at.y, button: "left", clickCount: 1 });
    }
  };
  let downloaded;  // the path of the last file downloaded
  const download = async (button) => {
    const before = new Set(fs.readdirSync(downloads));
    // Clicked with the mouse: Chromium lets a page download more than once only after input of
    // the user's.
    await click(await evaluate(`(() => { const b = document.getElementById("${button}"); b.scrollIntoView({ block: "center" });
      const r = b.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`));
    const file = await until("a download", () => {
      const fresh = fs.readdirSync(downloads).filter((f) => !before.has(f) && !f.endsWith(".crdownload"));
      return fresh.length && done.get(fresh[0]) === "completed" ? fresh[0] : undefined;
    }, 30).catch(async (e) => {
      throw new Error(e.message + " from " + button + ": " + await evaluate(`document.getElementById("open-status").textContent + " | " + location.hash`));
    });
    downloaded = path.join(downloads, file);
    return fs.readFileSync(downloaded);
  };
  // Components chosen by the boxes on their cards (PAGE_CHOOSE: [file index, full name] each),
  // each found by a search for its name, then written as one library by the header's button.
  for (const [l, name] of JSON.parse(process.env.PAGE_CHOOSE || "[]")) {
    const stem = path.basename(files[l]).replace(/\.[^.]*$/, "");
    await evaluate(`(() => { const s = document.getElementById("search"); s.value = ${JSON.stringify(name)}; s.dispatchEvent(new Event("input")); })()`);
    const box = await until("the card's box", () => evaluate(`(() => {
      const card = Array.from(document.querySelectorAll("#grid .card")).find((c) => c.querySelector(".name").textContent === ${JSON.stringify(name)} &&
        c.querySelector(".tail").textContent === ${JSON.stringify(stem)});
      const r = card && card.querySelector(".choose").getBoundingClientRect();
      return r && { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`), 10);
    await click(box);
    await sleep(50);
    record.chosenOpenedDetail = record.chosenOpenedDetail || await evaluate(`!document.getElementById("detail").hidden`);
  }
  if (process.env.PAGE_CHOOSE) {
    // The last one's view, opened by a click on its card, has its box ticked; a click there
    // takes it out, another puts it back.
    await click(await evaluate(`(() => { const r = document.querySelector("#grid .card .choose:checked").closest(".card")
      .querySelector(".name").getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`));
    record.chosenInView = [];
    for (let k = 0; k < 3; k++) {
      const box = await until("the view's box", () => evaluate(`(() => { const b = document.getElementById("detail-chosen");
        if (document.getElementById("detail").hidden) return undefined;
        const r = b.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, checked: b.checked }; })()`), 10);
      record.chosenInView.push([box.checked, await evaluate(`document.getElementById("download-chosen").textContent`)]);
      if (k < 2) await click(box);
      await sleep(50);
    }
    await evaluate(`location.hash = ""`);
    await evaluate(`(() => { const s = document.getElementById("search"); s.value = ""; s.dispatchEvent(new Event("input")); })()`);
    record.chosenButton = await evaluate(`document.getElementById("download-chosen").textContent`);
    await screenshot("chosen.png");
    await download("download-chosen");
    record.chosenLibrary = downloaded;
    record.chosenName = suggested.get(path.basename(downloaded));
    record.chosenStatus = await evaluate(`document.getElementById("open-status").textContent`);
  }
  // Whether two SVGs are the same but for the PNG data URIs that differ, each of whose pixels,
  // decoded by the browser, are the same as the other's.
  const pngUri = /(data:image\/png;base64,[A-Za-z0-9+\/=]*)/;
  const samePictures = async (shown, want) => {
    const [a, b] = [shown, want].map((svg) => svg.toString().split(pngUri));
    if (a.length !== b.length || a.some((piece, k) => k % 2 === 0 && piece !== b[k])) return false;
    for (let k = 1; k < a.length; k += 2) {
      if (a[k] !== b[k] && !await evaluate(`(async () => {
        const pixels = async (uri) => {
          const bytes = Uint8Array.from(atob(uri.slice(uri.indexOf(",") + 1)), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }), { colorSpaceConversion: "none", premultiplyAlpha: "none" });
          const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
          context.drawImage(bitmap, 0, 0);
          return context.getImageData(0, 0, bitmap.width, bitmap.height);
        };
        const [a, b] = await Promise.all([pixels(${JSON.stringify(a[k])}), pixels(${JSON.stringify(b[k])})]);
        return a.width === b.width && a.height === b.height && a.data.every((v, i) => v === b.data[i]);
      })()`)) return false;
    }
    return true;
  };
  // Every corpus component (a library the companion lists), every part: its SVG download, and
  // each library's KiCad download, against the companion's files.
  for (let l = 0; l < files.length; l++) {
    const file = files[l];
    const stem = path.basename(file).replace(/\.[^.]*$/, "");
    const expected = path.join(scratch, "native", String(l));
    if (spawnSync(native, ["svg", "--all", "--quiet", "--out-dir", expected, file]).status === null) continue;
    const index = path.join(expected, stem, "index.json");
    if (!fs.existsSync(index)) continue;  // not a library: judged by its message
    const dir = (l + 1) + "-" + stem;
    let first = true;
    for (const component of JSON.parse(fs.readFileSync(index)).components) {
      const parts = component.files || [];
      if (parts.length === 0) continue;
      await evaluate(`location.hash = "c=" + encodeURIComponent(${JSON.stringify(dir + "/" + component.storage_name)})`);
      await until("the component", () => evaluate(`!document.getElementById("detail").hidden &&
        document.getElementById("detail-sub").textContent.startsWith(${JSON.stringify("Storage name " + component.storage_name + " ·")}) &&
        document.getElementById("detail-part").options.length === ${parts.length}`), 10);
      for (let k = 0; k < parts.length; k++) {
        await evaluate(`(() => { const p = document.getElementById("detail-part"); p.value = "${k + 1}"; p.dispatchEvent(new Event("change")); })()`);
        // The bytes of the drawing the page shows, as the browser loaded them; for the first
        // part of the library's first component also the file its button downloads.
        const url = await until("the drawing", () => evaluate(`(() => { const i = document.querySelector("#detail-parts img");
          return i && i.complete && i.naturalWidth > 0 && i.src.startsWith("blob:") ? i.src : undefined; })()`), 10);
        const { body, base64Encoded } = await send("Network.getResponseBody", { requestId: requestOf.get(url) });
        const shown = Buffer.from(body, base64Encoded ? "base64" : "utf8");
        const want = fs.readFileSync(path.join(expected, stem, parts[k]));
        const saved = first && k === 0 && l < 4 ? await download("download-svg") : shown;
        const what = stem + ": " + component.storage_name + " part " + (k + 1);
        if (Buffer.compare(shown, want) === 0 && Buffer.compare(saved, want) === 0) {
          record.compared++;
        } else if (Buffer.compare(saved, shown) === 0 && await samePictures(shown, want)) {
          // A BMP picture: the companion's PNG of it is cairo's, the page's the browser's.
          record.picturesCompared.push(what);
          if (record.picturesCompared.length === 1) await screenshot("bmp-picture.png");
        } else {
          record.mismatches.push(what);
        }
      }
      // The library's KiCad download, for the first few libraries (Chromium asks before a page
      // downloads many files; the module's KiCad bytes of every library are the Node test's).
      if (first && l < 4) {
        const kicad = await download("download-kicad");
        const want = spawnSync(native, ["kicad", file], { maxBuffer: 1 << 30 }).stdout;
        if (Buffer.compare(kicad, want) !== 0) record.mismatches.push(stem + ": the KiCad library");
        else record.kicadCompared++;
      }
      first = false;
      if (record.compared === 1) await screenshot("detail.png");
    }
  }
  // Other display modes (PAGE_MODES: [file index, storage name, part, display mode] each),
  // chosen with the switches.
  for (const [l, storage, part, mode] of JSON.parse(process.env.PAGE_MODES || "[]")) {
    const stem = path.basename(files[l]).replace(/\.[^.]*$/, "");
    await evaluate(`location.hash = "c=" + encodeURIComponent(${JSON.stringify((l + 1) + "-" + stem + "/" + storage)})`);
    await until("the component", () => evaluate(`!document.getElementById("detail").hidden &&
      document.getElementById("detail-sub").textContent.startsWith(${JSON.stringify("Storage name " + storage + " \u00b7")}) &&
      !document.getElementById("detail-mode").disabled`), 10);
    await evaluate(`(() => { for (const [id, value] of [["detail-part", "${part}"], ["detail-mode", "${mode}"]]) {
      const s = document.getElementById(id); s.value = value; s.dispatchEvent(new Event("change")); } })()`);
    const url = await until("the drawing", () => evaluate(`(() => { const i = document.querySelector("#detail-parts img");
      return i && i.complete && i.naturalWidth > 0 && i.alt.endsWith(", display mode ${mode}") ? i.src : undefined; })()`), 10);
    const { body, base64Encoded } = await send("Network.getResponseBody", { requestId: requestOf.get(url) });
    const want = spawnSync(native, ["svg", "--component", storage, "--part", String(part), "--display-mode", String(mode), files[l]]).stdout;
    if (Buffer.compare(Buffer.from(body, base64Encoded ? "base64" : "utf8"), want) !== 0) {
      record.mismatches.push(stem + ": " + storage + " part " + part + " display mode " + mode);
    } else {
      record.modesCompared = (record.modesCompared || 0) + 1;
    }
  }
  await evaluate(`location.hash = ""`);

  // Searches and the list of libraries, as a person types and clicks.
  const view = `(() => {
    const cards = Array.from(document.querySelectorAll("#grid .card"))
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top) || parseFloat(a.style.left) - parseFloat(b.style.left));
    return { names: cards.map((c) => c.querySelector(".name").textContent),
      matches: cards.map((c) => c.querySelector(".match").textContent),
      count: document.getElementById("count").textContent,
      facet: Array.from(document.querySelectorAll("#facet li:not([hidden]) button")).map((b) =>
        [b.querySelector(".tail").textContent, b.querySelector(".n").textContent, b.getAttribute("aria-pressed")]) };
  })()`;
  const search = async (text) => {
    await evaluate(`(() => { const s = document.getElementById("search"); s.value = ${JSON.stringify(text)}; s.dispatchEvent(new Event("input")); })()`);
    await sleep(50);
    return evaluate(view);
  };
  record.searches = {};
  for (const term of JSON.parse(process.env.PAGE_SEARCHES || "[]")) {
    record.searches[term] = await search(term);
    await screenshot("search.png");  // the last search's
  }
  await search("");
  // A click on the library PAGE_FACET names shows it alone.
  record.facetClick = await evaluate(`(() => { const b = Array.from(document.querySelectorAll("#facet li:not(.failed) button"))
    .find((b) => b.querySelector(".tail").textContent === ${JSON.stringify(process.env.PAGE_FACET || "")});
    if (b) b.click(); return Boolean(b); })()`);
  await sleep(50);
  record.afterFacetClick = await evaluate(view);
  await screenshot("facet.png");
  // A file dropped on the page (PAGE_DROP) is opened beside the others.
  if (process.env.PAGE_DROP) {
    const data = { items: [], files: [process.env.PAGE_DROP], dragOperationsMask: 1 };
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await send("Input.dispatchDragEvent", { type, x: 640, y: 450, data });
    }
    record.dropped = await until("the dropped library", () => evaluate(
      `document.documentElement.dataset.libraries === "${files.length + 1}"`), 30).catch(() => false);
  }
  record.pwned = await evaluate("window.__pwned === undefined ? null : String(window.__pwned)");
  record.policy = await evaluate(`document.querySelector('meta[http-equiv="Content-Security-Policy"]').content`);

  fs.writeFileSync(output, JSON.stringify(record, null, 1));
  browser.child.kill();
  process.exit(0);
})().catch((e) => {
  record.error = String(e.stack || e);
  fs.writeFileSync(output, JSON.stringify(record, null, 1));
  process.exit(1);
});
