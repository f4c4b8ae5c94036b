"use strict";
// The catalogue's page: the components of `data` ({libraries, components}) listed, searched,
// faceted by library and shown one at a time. Every text of the data is put into the page with
// textContent, never parsed as markup. `host` is what a page that makes its data itself (the
// WebAssembly page) changes: `image(img, library, c, k)` gives part k's drawing to an image
// (by default the file the catalogue wrote), `detail(i)` adds to the view of component i once
// it is open, `card(node, i)` to the card of component i when it is made, and `signal` ends
// this showing's listeners when the page shows new data.
function showCatalogue(data, host) {
  const started = performance.now();
  const signal = host.signal;
  const libraries = data.libraries;
  const components = data.components;
  const $ = (id) => document.getElementById(id);
  const grid = $("grid"), search = $("search"), sortSelect = $("sort"), count = $("count"), empty = $("empty");
  // What an earlier showing left, on a page that shows new data.
  grid.replaceChildren();
  $("facet").querySelector("ul").replaceChildren();
  for (const note of $("facet").querySelectorAll(".note")) note.remove();
  $("detail").hidden = true;
  const element = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  // A path under the page's folder: each segment URL-encoded, since file names keep "%", "#", "?".
  const href = (library, file) => encodeURIComponent(library.dir) + "/" + encodeURIComponent(file);
  const showImage = host.image || ((image, library, c, k) => { image.src = href(library, c.f[k]); });
  const plural = (n, one, many) => n.toLocaleString("en") + " " + (n === 1 ? one : many);
  // A library's name whose end stays in view when it is too long; the whole path on hover.
  const libraryName = (tag, library) => {
    const node = element(tag, "tail");
    node.append(element("bdi", "", library.name));
    node.title = library.path;
    return node;
  };

  // Natural order: runs of digits compare as numbers ("R2" before "R10"), letter case aside. The
  // key writes each run as a marker below every printable character, its length and its digits,
  // so that keys compare as plain strings.
  const naturalKey = (text) => text.toLowerCase().replace(/\d+/g, (digits) => {
    const number = digits.replace(/^0+(?=\d)/, "");
    return "\u0001" + String.fromCharCode(0x100 + Math.min(number.length, 0xF000)) + number;
  });
  const compareText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

  const byName = components.map((_, i) => i);
  (function sortByName() {
    const keys = components.map((c) => naturalKey(c.n));
    byName.sort((a, b) => compareText(keys[a], keys[b]) || compareText(components[a].n, components[b].n) || a - b);
  })();
  const namePlace = new Int32Array(components.length);
  byName.forEach((i, k) => { namePlace[i] = k; });
  const orders = { name: byName };  // the other orders are made when first asked for
  function order(sort) {
    if (!orders[sort]) {
      const size = sort === "pins" ? (i) => components[i].p.length : (i) => components[i].k;
      orders[sort] = byName.slice().sort((a, b) => size(b) - size(a) || namePlace[a] - namePlace[b]);
    }
    return orders[sort];
  }

  // What the search looks in, lower-cased once. A library is found by its file name and the
  // name of its folder, whose words may be written with "_ - + . /" between them or run together
  // with a change of letter case: "op amp", "op-amp" and "opamp" all find "Analog_OpAmps.SchLib".
  // So each is kept as written and squashed (without those separators), and a term is looked
  // for in both, squashed too, but only between its letters and digits: "in+" is not "in".
  const squash = (text) => text.toLowerCase().replace(/[\s_\-+./]+/g, "");
  const squashTerm = (term) => term.replace(/([\p{L}\p{N}])[_\-+./]+(?=[\p{L}\p{N}])/gu, "$1");
  const libraryTexts = libraries.map((library) => {
    const folder = library.folder || "";
    return [library.name.toLowerCase() + "\n" + folder.toLowerCase(), squash(library.name) + "\n" + squash(folder)];
  });
  // Each field of every component lower-cased into one text, the components' texts ended by
  // "\u0000", with where each begins: a term is looked for with indexOf over the whole text,
  // which the engine does at memory speed; the hits come in order, so the component of each is
  // found by walking on from the last one's, and the search goes on from the next component.
  function fieldTexts(textOf) {
    const starts = new Int32Array(components.length + 1), texts = [];
    let length = 0;
    components.forEach((c, i) => {
      const text = textOf(c) + "\u0000";
      starts[i] = length;
      length += text.length;
      texts.push(text);
    });
    starts[components.length] = length;
    const whole = texts.join(""), lower = whole.toLowerCase();
    if (lower.length === whole.length) return { text: lower, starts };
    // A few characters grow in lower case ("\u0130"): then each text is lowered alone.
    length = 0;
    texts.forEach((text, i) => {
      texts[i] = text.toLowerCase();
      starts[i] = length;
      length += texts[i].length;
    });
    starts[components.length] = length;
    return { text: texts.join(""), starts };
  }
  // Marks the components whose field holds `term` as found there, unless found in a better
  // place; returns how many were found nowhere before. With `wholePlace`, a hit that is a whole
  // line of the field (a pin's whole name or designator) is found in that better place: the
  // search goes on inside a component until it finds one or the component ends.
  function markHits(fieldText, term, place, wholePlace) {
    const { text, starts } = fieldText;
    let i = 0, first = 0;
    for (let at = text.indexOf(term); at >= 0;) {
      while (starts[i + 1] <= at) i++;
      const end = text[at + term.length];
      const whole = wholePlace !== undefined && text[at - 1] === "\n" && (end === "\n" || end === "\u0000");
      const found = whole ? wholePlace : place;
      if (where[i] > found) {
        if (where[i] === NOWHERE) first++;
        where[i] = found;
      }
      at = text.indexOf(term, wholePlace !== undefined && where[i] > wholePlace ? at + 1 : starts[i + 1]);
    }
    return first;
  }
  // The names and descriptions are indexed once the grid is first laid out; the parameters and
  // pins, which are most of the text, in a task of their own just after (or at the first search
  // that looks in them, if that comes sooner).
  let nameTexts, descriptionTexts, parameterTexts, pinTexts;
  function index() {
    if (nameTexts) return;
    nameTexts = fieldTexts((c) => c.n);
    descriptionTexts = fieldTexts((c) => c.d);
  }
  function indexMore() {
    if (pinTexts) return;
    parameterTexts = fieldTexts((c) => {
      let text = "";
      for (const parameter of c.a) text += "\n" + parameter[1];
      return text;
    });
    pinTexts = fieldTexts((c) => {
      let text = "";
      for (const pin of c.p) text += "\n" + pin[0] + "\n" + pin[1];
      return text;
    });
  }
  // The components of each library: they come library by library.
  const libraryComponents = libraries.map(() => []);
  components.forEach((c, i) => libraryComponents[c.l].push(i));

  // Where a term was found, best first, and the rank of each: the name; the library or the
  // description; a parameter; a pin's whole name or designator (DRDY for "drdy"); a part of one
  // (NANDRDY for "drdy").
  const NAME = 0, LIBRARY = 1, DESCRIPTION = 2, PARAMETER = 3, WHOLE_PIN = 4, PIN = 5, NOWHERE = 6;
  const fieldRank = [0, 1, 1, 2, 3, 4, 5];
  const fieldWords = ["by name", "by library", "by description", "by parameter", "by pin", "by pin"];
  const libraryOfDir = new Map(libraries.map((library, l) => [library.dir, l]));

  const state = { lib: "", sort: "" };  // the library shown (its folder) and the order
  let terms = [];                        // the search's words, lower-cased
  let libraryHits = [];                  // for each term, which libraries it finds
  let matched = byName;                  // the components found, in name order
  const score = new Int32Array(components.length);  // sum of the terms' ranks: lower is better
  const field = new Uint8Array(components.length);  // where the weakest term was found
  const where = new Uint8Array(components.length);  // where the term at hand was found
  let generation = 0;                    // counts searches, so that drawn cards know theirs
  function find(query) {
    terms = [...new Set(query.toLowerCase().replace(/\u0000/g, "").split(/\s+/).filter(Boolean))];
    generation++;
    if (terms.length === 0) {
      matched = byName;
      libraryHits = [];
      return;
    }
    index();
    libraryHits = terms.map((term) => {
      const squashed = squashTerm(term);
      return Uint8Array.from(libraryTexts, ([written, joined]) => written.includes(term) || joined.includes(squashed) ? 1 : 0);
    });
    score.fill(0);
    field.fill(NAME);
    terms.forEach((term, k) => {
      where.fill(NOWHERE);
      // After the name and the library, a field can only add what was found nowhere: once
      // everything is found, the other fields are not looked in.
      let left = components.length - markHits(nameTexts, term, NAME);
      libraryHits[k].forEach((hit, l) => {
        if (!hit) return;
        for (const i of libraryComponents[l]) {
          if (where[i] === NOWHERE) left--;
          if (where[i] > LIBRARY) where[i] = LIBRARY;
        }
      });
      if (left > 0) left -= markHits(descriptionTexts, term, DESCRIPTION);
      if (left > 0) indexMore();
      if (left > 0) left -= markHits(parameterTexts, term, PARAMETER);
      if (left > 0) markHits(pinTexts, term, PIN, WHOLE_PIN);
      for (let i = 0; i < where.length; i++) {
        const place = where[i], rank = fieldRank[place];
        score[i] += rank;
        if (rank > fieldRank[field[i]] || (rank === fieldRank[field[i]] && place > field[i])) field[i] = place;
      }
    });
    matched = byName.filter((i) => field[i] !== NOWHERE);
  }

  // Where `term` is in a library's name, written or squashed: the name from a little before
  // there (so the word found is in view), or undefined.
  const separators = "[\\s_\\-+./]*";
  function libraryExcerpt(name, term) {
    let at = name.toLowerCase().indexOf(term);
    if (at < 0) {
      const letters = Array.from(squashTerm(term), (c) => c.replace(/[\\^$.*+?()[\]{}|\/]/g, "\\$&"));
      const found = new RegExp(letters.join(separators), "iu").exec(name);
      if (!found) return undefined;
      at = found.index;
    }
    return excerpt(name, at);
  }
  // A long text from a little before `at`, so that what was found there is in view.
  const excerpt = (text, at) => (at > 16 ? "\u2026" + text.slice(at - 12) : text);
  const excerptOf = (text, term) => excerpt(text, text.toLowerCase().indexOf(term));

  // Where each term of the search was found in component i, when not in its name: "library
  // X", "pin OPAMP1_VINP", ...
  function matchText(i) {
    const c = components[i], found = [];
    const add = (text) => { if (!found.includes(text)) found.push(text); };
    const name = c.n.toLowerCase();
    terms.forEach((term, k) => {
      if (name.includes(term)) return;
      if (libraryHits[k][c.l]) {
        const library = libraries[c.l], excerpt = libraryExcerpt(library.name, term);
        return add(excerpt !== undefined ? "library " + excerpt : "folder " + library.folder);
      }
      if (c.d.toLowerCase().includes(term)) return add("description");
      const parameter = c.a.find((a) => a[1].toLowerCase().includes(term));
      if (parameter) return add("parameter " + parameter[0] + " " + excerptOf(parameter[1], term));
      // A pin whose whole name or designator is the term, else one that holds it.
      const pinWhere = (matches) => {
        const named = c.p.find((pin) => matches(pin[1].toLowerCase()));
        if (named) return "pin " + excerptOf(named[1], term);
        const numbered = c.p.find((pin) => matches(pin[0].toLowerCase()));
        return numbered ? "pin designator " + excerptOf(numbered[0], term) : undefined;
      };
      const pin = pinWhere((text) => text === term) || pinWhere((text) => text.includes(term));
      if (pin) add(pin);
    });
    return found.join(" \u00b7 ");
  }

  // The list of libraries: each with the number of components found in it (all of them without
  // a search); a click shows that library alone. A library that could not be read has its message.
  const facet = $("facet").querySelector("ul");
  const facetItems = [];  // per library: its item, count element and the count it shows
  let allItem;
  (function listLibraries() {
    const button = (dir, label) => {
      const node = element("button");
      node.type = "button";
      node.dataset.library = dir;
      node.append(label, element("span", "n"));
      return node;
    };
    allItem = element("li");
    allItem.append(button("", element("span", "tail", "All libraries")));
    facet.append(allItem);
    const named = libraries.map((_, l) => l);
    const keys = libraries.map((library) => naturalKey(library.name));
    named.sort((a, b) => compareText(keys[a], keys[b]) || a - b);
    let failed = 0;
    for (const l of named) {
      const library = libraries[l];
      const item = element("li");
      if (library.error !== undefined) {
        failed++;
        item.className = "failed";
        item.append(libraryName("span", library), element("span", "error", library.error));
        facetItems[l] = { item, shown: -1 };
      } else {
        const node = button(library.dir, libraryName("span", library));
        item.append(node);
        facetItems[l] = { item, button: node, number: node.lastChild, shown: -1 };
      }
      facet.append(item);
    }
    const undrawn = components.filter((c) => c.e !== undefined).length;
    $("facet").querySelector("h2").textContent =
      plural(libraries.length, "library", "libraries") + (failed ? ", " + failed + " not read" : "");
    if (undrawn) $("facet").append(element("p", "note", plural(undrawn, "component", "components") + " not drawn"));
  })();
  function showFacet() {
    const counts = new Int32Array(libraries.length);
    for (const i of matched) counts[components[i].l]++;
    const selected = libraryOfDir.has(state.lib) ? libraryOfDir.get(state.lib) : -1;
    allItem.firstChild.lastChild.textContent = matched.length.toLocaleString("en");
    allItem.firstChild.setAttribute("aria-pressed", String(selected < 0));
    for (let l = 0; l < libraries.length; l++) {
      const entry = facetItems[l];
      if (!entry.button) continue;
      const n = counts[l];
      if (entry.shown !== n) {
        entry.shown = n;
        entry.number.textContent = n.toLocaleString("en");
      }
      const hidden = n === 0 && terms.length > 0 && l !== selected;
      if (entry.item.hidden !== hidden) entry.item.hidden = hidden;
      const pressed = String(l === selected);
      if (entry.button.getAttribute("aria-pressed") !== pressed) entry.button.setAttribute("aria-pressed", pressed);
    }
  }

  // The components shown, in the order asked for: the best match first (by rank, then name),
  // or by name, or the most pins or parts first (then by name).
  let shown = byName;
  function arrange() {
    const selected = libraryOfDir.has(state.lib) ? libraryOfDir.get(state.lib) : -1;
    const keep = (i) => selected < 0 || components[i].l === selected;
    if (state.sort === "pins" || state.sort === "parts") {
      const found = new Uint8Array(components.length);
      for (const i of matched) found[i] = 1;
      shown = order(state.sort).filter((i) => found[i] && keep(i));
    } else if (state.sort === "" && terms.length > 0) {
      // By score, each score's components in name order (a counting sort).
      const starts = new Int32Array(fieldRank[PIN] * terms.length + 2);
      let size = 0;
      for (const i of matched) if (keep(i)) { starts[score[i] + 1]++; size++; }
      for (let k = 1; k < starts.length; k++) starts[k] += starts[k - 1];
      shown = new Int32Array(size);
      for (const i of matched) if (keep(i)) shown[starts[score[i]]++] = i;
    } else {
      shown = selected < 0 ? matched : matched.filter(keep);
    }
    let text = shown.length === components.length
      ? plural(components.length, "component", "components")
      : shown.length.toLocaleString("en") + " of " + plural(components.length, "component", "components");
    if (terms.length > 0 && shown.length > 0) {
      const by = new Map();  // the count of each field's words, in field order
      for (const words of fieldWords) by.set(words, 0);
      for (const i of shown) by.set(fieldWords[field[i]], by.get(fieldWords[field[i]]) + 1);
      text += " found: " + Array.from(by, ([words, n]) => (n ? n.toLocaleString("en") + " " + words : "")).filter(Boolean).join(", ");
    }
    count.textContent = text;
    empty.hidden = shown.length > 0;
  }

  // The grid draws only the rows in and near the viewport, so 20,000 components cost what a
  // screenful does; cards are absolutely placed in a box as tall as every row together.
  let columns = 1, cardWidth = 224, cardHeight = 284, gap = 12;
  const drawn = new Map();  // component index -> card
  let sizes;  // the style's card sizes, read again when the window changes
  function measure() {
    if (!sizes) {
      const style = getComputedStyle(document.documentElement);
      sizes = ["--card-width", "--card-height", "--gap"].map((name) => parseFloat(style.getPropertyValue(name)));
    }
    [cardWidth, cardHeight, gap] = sizes;
    columns = Math.max(1, Math.floor((grid.clientWidth + gap) / (cardWidth + gap)));
    // The row is filled: cards share what the columns leave over.
    cardWidth = Math.max(cardWidth, (grid.clientWidth + gap) / columns - gap);
    grid.style.height = Math.ceil(shown.length / columns) * (cardHeight + gap) + "px";
  }
  function thumbnail(c, tag) {
    const library = libraries[c.l];
    const thumb = element(tag, "thumb");
    if (c.f.length > 0) {
      const image = element("img");
      image.decoding = "async";
      image.alt = "";
      showImage(image, library, c, 0);
      thumb.append(image);
    } else if (c.e !== undefined) {
      thumb.append(element("span", "error", c.e));
    }
    return thumb;
  }
  function card(i) {
    const c = components[i];
    const node = element("a", "card");
    node.href = "#";
    node.setAttribute("role", "listitem");
    node.dataset.index = i;
    const thumb = thumbnail(c, "div");
    if (thumb.firstChild && thumb.firstChild.tagName === "IMG") thumb.firstChild.loading = "lazy";
    const name = element("div", "name", c.n);
    name.title = c.n;
    node.append(thumb, name, element("div", "desc", c.d), element("div", "match"),
      element("div", "meta", plural(c.p.length, "pin", "pins") + " \u00b7 " + plural(c.k, "part", "parts")),
      libraryName("div", libraries[c.l]));
    if (host.card) host.card(node, i);
    return node;
  }
  function draw() {
    const rowHeight = cardHeight + gap;
    const top = grid.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / rowHeight) - 2);
    const last = Math.ceil((window.innerHeight - top) / rowHeight) + 2;
    const begin = Math.min(shown.length, first * columns), end = Math.min(shown.length, last * columns);
    const wanted = new Set();
    for (let k = begin; k < end; k++) {
      const i = shown[k];
      wanted.add(i);
      let node = drawn.get(i);
      if (!node) { node = card(i); drawn.set(i, node); grid.append(node); }
      if (node.generation !== generation) {
        node.generation = generation;
        node.querySelector(".match").textContent = terms.length > 0 ? matchText(i) : "";
      }
      node.style.left = (k % columns) * (cardWidth + gap) + "px";
      node.style.width = cardWidth + "px";
      node.style.top = Math.floor(k / columns) * rowHeight + "px";
    }
    for (const [i, node] of drawn) if (!wanted.has(i)) { node.remove(); drawn.delete(i); }
  }
  let pending = false;
  function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; draw(); });
  }
  function show() {
    arrange();
    showFacet();
    measure();
    draw();
  }

  // The fragment holds the view: the search (q=), the library (lib=, its folder), the order
  // (sort=) and the open component (c=<library folder>/<storage name>, or its full name), so
  // that a link shows the same. Only %-escapes are decoded: a "+" typed into the address is a plus.
  function fragment() {
    const values = {};
    for (const pair of location.hash.replace(/^#/, "").split("&")) {
      const at = pair.indexOf("=");
      if (at < 0) continue;
      try { values[pair.slice(0, at)] = decodeURIComponent(pair.slice(at + 1)); } catch (e) { /* not a valid escape: ignored */ }
    }
    return values;
  }
  let openIndex, fragmentTimer;
  function writeFragment() {
    clearTimeout(fragmentTimer);
    const parts = [];
    if (search.value) parts.push("q=" + encodeURIComponent(search.value));
    if (state.lib) parts.push("lib=" + encodeURIComponent(state.lib));
    if (state.sort) parts.push("sort=" + encodeURIComponent(state.sort));
    if (openIndex !== undefined) {
      const c = components[openIndex];
      parts.push("c=" + encodeURIComponent(libraries[c.l].dir + "/" + c.s));
    }
    history.replaceState(null, "", parts.length ? "#" + parts.join("&") : location.pathname + location.search);
  }

  // The detail view's pin table: in natural designator order, or by the column clicked (again:
  // the other way round); ties keep designator order.
  const electricalTypes = { io: "input/output", hiz: "high impedance", open_collector: "open collector", open_emitter: "open emitter" };
  const pinSort = { column: 0, descending: false };
  function pinName(pin) {
    const cell = element("td");
    const name = pin[1], overline = pin[4];
    if (!overline) { cell.textContent = name; return cell; }
    const characters = Array.from(name);  // the runs count characters (code points)
    let at = 0;
    for (const run of overline) {
      const begin = Math.max(at, Math.min(run[0], characters.length)), end = Math.max(begin, Math.min(run[1], characters.length));
      if (begin > at) cell.append(characters.slice(at, begin).join(""));
      if (end > begin) cell.append(element("span", "overline", characters.slice(begin, end).join("")));
      at = end;
    }
    if (at < characters.length) cell.append(characters.slice(at).join(""));
    return cell;
  }
  function showPins() {
    if (openIndex === undefined) return;
    const pins = components[openIndex].p;
    const keyOf = [
      (pin) => naturalKey(pin[0]), (pin) => naturalKey(pin[1]), (pin) => naturalKey(pin[2]),
      (pin) => String.fromCharCode(0x100 + Math.max(0, Math.min(pin[3], 0xF000)))];
    const designators = pins.map(keyOf[0]);
    const keys = pins.map(keyOf[pinSort.column]);
    const rows = pins.map((_, k) => k);
    const direction = pinSort.descending ? -1 : 1;
    rows.sort((a, b) => direction * compareText(keys[a], keys[b]) || compareText(designators[a], designators[b]) || a - b);
    const body = $("detail-pins");
    body.replaceChildren();
    for (const k of rows) {
      const pin = pins[k];
      const row = element("tr");
      row.append(element("td", "", pin[0]), pinName(pin), element("td", "", electricalTypes[pin[2]] || pin[2]),
        element("td", "", pin[3] > 0 ? String(pin[3]) : "all"));
      body.append(row);
    }
    document.querySelectorAll(".pins th").forEach((th, column) => {
      if (column === pinSort.column) th.setAttribute("aria-sort", pinSort.descending ? "descending" : "ascending");
      else th.removeAttribute("aria-sort");
    });
  }
  document.querySelectorAll(".pins th button").forEach((button, column) => {
    button.addEventListener("click", () => {
      pinSort.descending = pinSort.column === column ? !pinSort.descending : false;
      pinSort.column = column;
      showPins();
    }, { signal });
  });

  function openDetail(i) {
    const c = components[i], library = libraries[c.l];
    openIndex = i;
    $("detail-name").textContent = c.n;
    const file = $("detail-library");
    file.replaceChildren("Library file ", element("code", "", library.path));
    $("detail-sub").textContent = "Storage name " + c.s + " \u00b7 " +
      plural(c.k, "part", "parts") + " \u00b7 " + plural(c.p.length, "pin", "pins");
    $("detail-description").textContent = c.d;
    $("detail-error").hidden = c.e === undefined;
    $("detail-error").textContent = c.e === undefined ? "" : c.e;
    const parts = $("detail-parts");
    parts.replaceChildren();
    c.f.forEach((file, k) => {
      const figure = element("figure");
      const image = element("img");
      image.loading = "lazy";
      image.alt = c.n + (c.f.length > 1 ? ", part " + (k + 1) : "");
      showImage(image, library, c, k);
      figure.append(image);
      if (c.f.length > 1) figure.append(element("figcaption", "", "Part " + (k + 1)));
      parts.append(figure);
    });
    pinSort.column = 0;
    pinSort.descending = false;
    showPins();
    $("detail-pins-title").textContent = "Pins (" + c.p.length + ")";
    const parameters = $("detail-parameters");
    parameters.replaceChildren();
    for (const parameter of c.a) {
      const row = element("tr");
      const hidden = parameter[2] === 1;
      row.append(element("td", "", parameter[0]), element("td", hidden ? "hidden-parameter" : "", parameter[1]),
        element("td", "", hidden ? "hidden" : "visible"));
      parameters.append(row);
    }
    if (host.detail) host.detail(i);
    $("detail").hidden = false;
    $("close").focus();
  }
  function closeDetail() {
    if (openIndex === undefined) return;
    const node = drawn.get(openIndex);
    openIndex = undefined;
    $("detail").hidden = true;
    writeFragment();
    if (node) node.focus();
  }

  // On paper (the Print button, or the browser's own printing): the components shown, each in a
  // cell of the contact sheet, made just before printing and dropped after.
  let sheetOf;  // the list the sheet was made of
  function makeSheet() {
    if (sheetOf === shown) return;
    sheetOf = shown;
    const what = [];
    if (search.value) what.push("search \u201c" + search.value + "\u201d");
    if (libraryOfDir.has(state.lib)) what.push("library " + libraries[libraryOfDir.get(state.lib)].path);
    what.push(plural(shown.length, "component", "components"));
    $("sheet-what").textContent = what.join(" \u00b7 ");
    const cells = $("sheet-cells");
    cells.replaceChildren();
    for (const i of shown) {
      const c = components[i];
      const cell = element("figure", "cell");
      const thumb = thumbnail(c, "div");
      cell.append(thumb.firstChild || element("div", "error"), element("figcaption", "", c.n),
        libraryName("div", libraries[c.l]));
      cells.append(cell);
    }
  }
  function dropSheet() {
    sheetOf = undefined;
    $("sheet-cells").replaceChildren();
  }
  window.addEventListener("beforeprint", makeSheet, { signal });
  window.addEventListener("afterprint", dropSheet, { signal });
  $("print").addEventListener("click", () => {
    makeSheet();
    const images = Array.from($("sheet-cells").querySelectorAll("img"));
    Promise.all(images.map((image) => image.decode().catch(() => undefined))).then(() => window.print());
  }, { signal });

  grid.addEventListener("click", (event) => {
    const node = event.target.closest(".card");
    if (!node) return;
    event.preventDefault();
    openDetail(Number(node.dataset.index));
    writeFragment();
  }, { signal });
  facet.addEventListener("click", (event) => {
    const node = event.target.closest("button");
    if (!node) return;
    state.lib = node.dataset.library === state.lib ? "" : node.dataset.library;
    window.scrollTo(0, 0);
    show();
    writeFragment();
  }, { signal });
  sortSelect.addEventListener("change", () => {
    state.sort = sortSelect.value;
    window.scrollTo(0, 0);
    show();
    writeFragment();
  }, { signal });
  $("close").addEventListener("click", closeDetail, { signal });
  $("detail").addEventListener("click", (event) => { if (event.target === $("detail")) closeDetail(); }, { signal });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") closeDetail();
    else if (event.key === "/" && document.activeElement !== search && openIndex === undefined) {
      event.preventDefault();
      search.focus();
    }
  }, { signal });
  // While typing, the fragment is written once the typing pauses (or the search is committed).
  const writeFragmentSoon = () => { clearTimeout(fragmentTimer); fragmentTimer = setTimeout(writeFragment, 400); };
  search.addEventListener("input", () => { window.scrollTo(0, 0); find(search.value); show(); writeFragmentSoon(); }, { signal });
  search.addEventListener("change", writeFragment, { signal });
  window.addEventListener("scroll", schedule, { passive: true, signal });
  window.addEventListener("resize", () => { sizes = undefined; measure(); schedule(); }, { signal });

  const sorts = ["", "name", "pins", "parts"];
  function fromFragment() {
    const values = fragment();
    search.value = values.q || "";
    state.lib = libraryOfDir.has(values.lib) ? values.lib : "";
    state.sort = sorts.includes(values.sort) ? values.sort : "";
    sortSelect.value = state.sort;
    find(search.value);
    show();
    if (values.c !== undefined) {
      // The library's folder holds no "/"; the component is named by its storage name, or
      // else by its full name (which may hold "/").
      const slash = values.c.indexOf("/");
      const dir = values.c.slice(0, slash), name = values.c.slice(slash + 1);
      const inLibrary = (c) => libraries[c.l].dir === dir;
      let i = components.findIndex((c) => c.s === name && inLibrary(c));
      if (i < 0) i = components.findIndex((c) => c.n === name && inLibrary(c));
      if (i >= 0) openDetail(i);
    } else if (openIndex !== undefined) {
      openIndex = undefined;
      $("detail").hidden = true;
    }
  }
  window.addEventListener("hashchange", fromFragment, { signal });
  fromFragment();
  // A library chosen by the link is in view in the list.
  if (libraryOfDir.has(state.lib)) {
    const item = facetItems[libraryOfDir.get(state.lib)].item, list = $("facet");
    list.scrollTop = item.offsetTop - list.clientHeight / 2;
  }
  // For measuring: the time from the start of loading to the grid's first drawing, from the
  // start of loading and from the script's start to a searchable grid, and to every field
  // indexed.
  const root = document.documentElement;
  root.dataset.drawnMs = performance.now().toFixed(1);
  index();
  root.dataset.readyMs = performance.now().toFixed(1);
  root.dataset.scriptMs = (performance.now() - started).toFixed(1);
  setTimeout(() => {
    indexMore();
    root.dataset.indexedMs = performance.now().toFixed(1);
  });
}
// The catalogue written by the companion carries its data; a page that makes its own leaves the
// element empty and calls showCatalogue itself.
{
  const written = document.getElementById("catalogue-data").textContent;
  if (written) showCatalogue(JSON.parse(written), {});
}
