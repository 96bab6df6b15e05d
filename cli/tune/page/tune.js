// The tuning page: asks kestrova tune for the frame on screen in the chosen
// view and parameters, one request at a time (the latest wins), and follows
// the timeline the command computes in the background.
"use strict";

const token = new URLSearchParams(location.search).get("t") || "";
const $ = (id) => document.getElementById(id);

const state = { n: 0, view: "result", params: {}, split: false, splitAt: 0.5 };
let info = null;
let zoom = 1;
let fitted = true;
let pan = { x: 0, y: 0 };
let timeline = { key: "", selected: [], done: 0, error: "" };

function api(path, query) {
  const search = new URLSearchParams(Object.assign({ t: token }, query));
  return path + "?" + search.toString();
}

function paramQuery() {
  const query = {};
  for (const param of info.params) if (!param.bool) query[param.name] = String(state.params[param.name]);
  return query;
}

function frameUrl(n, view) {
  return api("/frame", Object.assign({ n: String(n), view: view }, paramQuery()));
}

function setStatus(text) {
  $("status").textContent = text;
}

function showError(text) {
  const error = $("error");
  error.textContent = text;
  error.hidden = !text;
}

// --- Images ---------------------------------------------------------------

// One request for the view at a time; while it runs, only the newest state
// asked for waits, so that dragging a slider never queues stale frames.
let loading = null;
let pending = false;

async function fetchImage(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error((await response.text()).trim() || response.statusText);
  const blob = await response.blob();
  return { blob, headers: response.headers };
}

function putImage(img, blob) {
  return new Promise((resolve, reject) => {
    const old = img.dataset.blob;
    const url = URL.createObjectURL(blob);
    img.onload = () => {
      if (old) URL.revokeObjectURL(old);
      resolve();
    };
    img.onerror = () => reject(new Error("the image could not be shown"));
    img.dataset.blob = url;
    img.src = url;
  });
}

function shownKey() {
  return JSON.stringify([state.n, state.view, paramQuery(), state.split]);
}

async function load() {
  if (loading) {
    pending = true;
    return;
  }
  const key = shownKey();
  const n = state.n;
  const afterUrl = frameUrl(n, state.view);
  loading = (async () => {
    document.body.dataset.loading = "1";
    try {
      const after = await fetchImage(afterUrl);
      const before = state.split ? await fetchImage(frameUrl(n, "source")) : null;
      await putImage($("after"), after.blob);
      $("after").dataset.url = afterUrl;
      if (before) await putImage($("before"), before.blob);
      $("before").hidden = !before;
      showCounts(after.headers);
      showTime(n, Number(after.headers.get("X-Kestrova-Seconds")));
      showError("");
      layOut();
      document.body.dataset.shown = key;
    } catch (error) {
      showError(String(error.message || error));
    }
  })();
  await loading;
  loading = null;
  delete document.body.dataset.loading;
  if (pending) {
    pending = false;
    load();
  }
}

function showCounts(headers) {
  const selected = Number(headers.get("X-Kestrova-Selected"));
  const changed = Number(headers.get("X-Kestrova-Changed"));
  const share = (100 * selected) / info.macropixels;
  $("counts").textContent =
    selected.toLocaleString("en") + " macropixels selected (" + share.toFixed(2) + " %), " +
    changed.toLocaleString("en") + " changed";
}

function showTime(n, seconds) {
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const ms = Math.round((seconds - whole) * 1000);
  const two = (v) => String(v).padStart(2, "0");
  $("timecode").textContent =
    h + ":" + two(m) + ":" + two(s) + "." + String(Math.min(ms, 999)).padStart(3, "0") +
    "  (" + (n + 1) + " of " + info.frames + ")";
}

// --- Zoom, pan and split --------------------------------------------------

function layOut() {
  const stage = $("stage");
  const width = stage.clientWidth;
  const height = stage.clientHeight;
  if (fitted) {
    zoom = Math.min(width / info.width, height / info.height);
    pan = { x: (width - info.width * zoom) / 2, y: (height - info.height * zoom) / 2 };
  }
  const picture = $("picture");
  picture.style.width = info.width + "px";
  picture.style.height = info.height + "px";
  picture.style.transform = "translate(" + pan.x + "px," + pan.y + "px) scale(" + zoom + ")";
  $("zoom-level").textContent = (zoom * 100).toFixed(0) + " %";
  const split = $("split");
  split.hidden = !state.split;
  const after = $("after");
  if (state.split) {
    // The split is a place in the frame, so that it stays on the same
    // pixels as the picture is zoomed and moved.
    const x = state.splitAt * info.width;
    after.style.clipPath = "inset(0 0 0 " + x + "px)";
    split.style.left = pan.x + x * zoom + "px";
    split.setAttribute("aria-valuenow", String(Math.round(state.splitAt * 100)));
  } else {
    after.style.clipPath = "none";
  }
}

function zoomTo(next, cx, cy) {
  const stage = $("stage");
  if (cx === undefined) {
    cx = stage.clientWidth / 2;
    cy = stage.clientHeight / 2;
  }
  next = Math.min(32, Math.max(0.05, next));
  pan = { x: cx - ((cx - pan.x) * next) / zoom, y: cy - ((cy - pan.y) * next) / zoom };
  zoom = next;
  fitted = false;
  layOut();
}

function setupStage() {
  const stage = $("stage");
  let drag = null;
  stage.addEventListener("pointerdown", (event) => {
    if (event.target === $("split")) return;
    drag = { x: event.clientX - pan.x, y: event.clientY - pan.y };
    stage.setPointerCapture(event.pointerId);
    stage.classList.add("dragging");
  });
  stage.addEventListener("pointermove", (event) => {
    if (!drag) return;
    pan = { x: event.clientX - drag.x, y: event.clientY - drag.y };
    fitted = false;
    layOut();
  });
  const end = () => {
    drag = null;
    stage.classList.remove("dragging");
  };
  stage.addEventListener("pointerup", end);
  stage.addEventListener("pointercancel", end);
  stage.addEventListener(
    "wheel",
    (event) => {
      event.preventDefault();
      const box = stage.getBoundingClientRect();
      zoomTo(zoom * (event.deltaY < 0 ? 1.25 : 0.8), event.clientX - box.left, event.clientY - box.top);
    },
    { passive: false }
  );
  stage.addEventListener("keydown", (event) => {
    const step = event.shiftKey ? 200 : 40;
    const moves = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] };
    const move = moves[event.key];
    if (!move || event.target !== stage) return;
    event.preventDefault();
    event.stopPropagation();
    pan = { x: pan.x + move[0], y: pan.y + move[1] };
    fitted = false;
    layOut();
  });

  const split = $("split");
  let splitting = false;
  const splitFrom = (event) => {
    const box = stage.getBoundingClientRect();
    state.splitAt = Math.min(1, Math.max(0, (event.clientX - box.left - pan.x) / (zoom * info.width)));
    layOut();
  };
  split.addEventListener("pointerdown", (event) => {
    splitting = true;
    split.setPointerCapture(event.pointerId);
    event.stopPropagation();
  });
  split.addEventListener("pointermove", (event) => {
    if (splitting) splitFrom(event);
  });
  split.addEventListener("pointerup", () => (splitting = false));
  split.addEventListener("keydown", (event) => {
    const step = event.shiftKey ? 0.1 : 0.02;
    if (event.key === "ArrowLeft") state.splitAt = Math.max(0, state.splitAt - step);
    else if (event.key === "ArrowRight") state.splitAt = Math.min(1, state.splitAt + step);
    else return;
    event.preventDefault();
    event.stopPropagation();
    layOut();
  });
  window.addEventListener("resize", () => {
    layOut();
    drawTimeline();
  });
}

// --- Frames ---------------------------------------------------------------

function goTo(n) {
  n = Math.max(0, Math.min(info.frames - 1, Math.round(n)));
  if (Number.isNaN(n)) return;
  state.n = n;
  $("frame").value = String(n);
  $("frame-number").value = String(n);
  drawTimeline();
  load();
}

// The nearest frame after (or before) the one shown with anything
// selected, among those the timeline has counted.
function combed(direction) {
  for (let n = state.n + direction; n >= 0 && n < timeline.done; n += direction)
    if (timeline.selected[n] > 0) return goTo(n);
  if (direction > 0 && timeline.done < info.frames)
    setStatus("no combed frame up to frame " + timeline.done + ", as far as the timeline has counted");
  else setStatus("no combed frame " + (direction > 0 ? "after" : "before") + " this one");
}

// --- Parameters and commands ----------------------------------------------

// The sliders cover the values worth trying; the number fields take the
// whole range.
const sliderMax = { pass1: 160, pass2: 160, w: 64 };

function setupParams() {
  const rows = $("param-rows");
  for (const param of info.params) {
    if (param.bool) continue;
    state.params[param.name] = param.value;
    const row = document.createElement("div");
    row.className = "param";
    const id = "param-" + param.name;
    row.innerHTML =
      '<div class="param-head"><label for="' + id + '-number"></label>' +
      '<input type="number" id="' + id + '-number"></div>' +
      '<input type="range" id="' + id + '">' +
      '<p id="' + id + '-effect"></p>';
    rows.appendChild(row);
    const label = row.querySelector("label");
    label.textContent = param.name;
    const number = $(id + "-number");
    const range = $(id);
    number.min = String(param.min);
    number.max = String(param.max);
    range.min = String(param.min);
    range.max = String(Math.min(param.max, sliderMax[param.name] || param.max));
    range.setAttribute("aria-label", param.name);
    range.setAttribute("aria-describedby", id + "-effect");
    number.setAttribute("aria-describedby", id + "-effect");
    $(id + "-effect").textContent = param.effect + ".";
    const set = (value, from) => {
      value = Math.round(Number(value));
      if (!Number.isFinite(value)) return;
      value = Math.max(param.min, Math.min(param.max, value));
      state.params[param.name] = value;
      if (from !== number) number.value = String(value);
      if (from !== range) range.value = String(value);
      changed();
    };
    range.addEventListener("input", () => set(range.value, range));
    number.addEventListener("input", () => {
      if (number.value !== "" && number.checkValidity()) set(number.value, number);
    });
    number.addEventListener("change", () => set(number.value === "" ? param.default : number.value, null));
    number.value = String(param.value);
    range.value = String(param.value);
    param.set = set;
  }
}

function changed() {
  showCommands();
  followTimeline(true);
  load();
}

function shellWord(text) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
}

function outputName() {
  const base = info.input.replace(/^.*\//, "").replace(/\.[^.]*$/, "");
  return base + "-clean." + (info.y4m ? "y4m" : "mkv");
}

function showCommands() {
  const p = state.params;
  const check = state.view === "check";
  $("cli").textContent =
    "kestrova --pass1 " + p.pass1 + " --pass2 " + p.pass2 + " --w " + p.w + (check ? " --checkmode" : "") +
    info.filter_options + " " + info.input_shell + " " + shellWord(outputName());
  $("vs").textContent =
    "clip = core.kestrova.Kestrova(clip, pass1=" + p.pass1 + ", pass2=" + p.pass2 + ", w=" + p.w +
    (check ? ", checkmode=True" : "") + ")";
  $("gst").textContent =
    "kestrova pass1=" + p.pass1 + " pass2=" + p.pass2 + " w=" + p.w + (check ? " checkmode=true" : "");
}

async function copy(button) {
  const text = $(button.dataset.copy).textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    // Where the clipboard is not granted: the text selected for Ctrl-C.
    const range = document.createRange();
    range.selectNodeContents($(button.dataset.copy));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    setStatus("selected: press Ctrl-C to copy");
    return;
  }
  button.textContent = "Copied";
  setTimeout(() => (button.textContent = "Copy"), 1200);
}

// --- Timeline -------------------------------------------------------------

let timelineTimer = null;

async function followTimeline(restart) {
  const key = JSON.stringify(paramQuery());
  if (restart && key !== timeline.key) {
    timeline = { key, selected: [], done: 0, error: "" };
    drawTimeline();
  }
  clearTimeout(timelineTimer);
  timelineTimer = null;
  let part;
  try {
    const response = await fetch(api("/timeline", Object.assign({ from: String(timeline.done) }, paramQuery())));
    if (!response.ok) throw new Error((await response.text()).trim());
    part = await response.json();
  } catch (error) {
    timeline.error = String(error.message || error);
    drawTimeline();
    return;
  }
  if (key !== timeline.key) return; // the parameters changed on the way
  if (part.from === timeline.done && part.done >= timeline.done) {
    timeline.selected.push(...part.selected);
    timeline.done = timeline.selected.length;
  }
  timeline.error = part.error;
  drawTimeline();
  const complete = timeline.done >= info.frames;
  document.body.dataset.timeline = complete ? "done" : String(timeline.done);
  if (!complete && !part.error && !timelineTimer) timelineTimer = setTimeout(() => followTimeline(false), 250);
}

function drawTimeline() {
  const canvas = $("timeline");
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext("2d");
  context.fillStyle = "#101010";
  context.fillRect(0, 0, width, height);
  if (!info) return;
  // Each column shows the most selected of its frames, scaled to the most
  // selected frame counted so far.
  let most = 0;
  for (let n = 0; n < timeline.done; ++n) most = Math.max(most, timeline.selected[n]);
  const columns = Math.min(width, info.frames);
  const columnWidth = width / columns;
  for (let c = 0; c < columns; ++c) {
    const first = Math.floor((c * info.frames) / columns);
    const last = Math.max(first + 1, Math.floor(((c + 1) * info.frames) / columns));
    if (first >= timeline.done) {
      context.fillStyle = "#262626";
      context.fillRect(c * columnWidth, 0, Math.ceil(columnWidth), height);
      continue;
    }
    let top = 0;
    for (let n = first; n < Math.min(last, timeline.done); ++n) top = Math.max(top, timeline.selected[n]);
    const bar = most > 0 ? (top / most) * (height - 14 * ratio) : 0;
    context.fillStyle = "#ff4fc8";
    context.fillRect(c * columnWidth, height - bar, Math.ceil(columnWidth), bar);
  }
  const x = ((state.n + 0.5) / info.frames) * width;
  context.fillStyle = "#7cc4ff";
  context.fillRect(Math.round(x) - ratio, 0, 2 * ratio, height);
  context.fillStyle = "#d0d0d0";
  context.font = 11 * ratio + "px system-ui, sans-serif";
  const share = ((100 * most) / info.macropixels).toFixed(2);
  const counted =
    timeline.error ? "timeline stopped: " + timeline.error
    : timeline.done < info.frames ? "counting: " + timeline.done + " of " + info.frames + " frames"
    : info.frames + " frames";
  context.fillText("most selected " + share + " %  ·  " + counted, 4 * ratio, 11 * ratio);
  canvas.setAttribute("aria-label",
    "Timeline: the share of each frame selected for repair, most " + share + " %; " + counted + "; click to go to a frame");
}

// --- Keys -----------------------------------------------------------------

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const typing = target instanceof HTMLInputElement && (target.type === "number" || target.type === "text");
  const ranged = target instanceof HTMLInputElement && target.type === "range" && target.id !== "frame";
  if (typing || (ranged && event.key.startsWith("Arrow"))) return;
  const views = ["result", "source", "selection", "difference", "check", "top", "bottom"];
  const step = event.shiftKey ? 10 : 1;
  switch (event.key) {
    case "ArrowLeft": goTo(state.n - step); break;
    case "ArrowRight": goTo(state.n + step); break;
    case "PageUp": goTo(state.n - 100); break;
    case "PageDown": goTo(state.n + 100); break;
    case "Home": goTo(0); break;
    case "End": goTo(info.frames - 1); break;
    case "[": combed(-1); break;
    case "]": combed(1); break;
    case "+": case "=": zoomTo(zoom * 1.25); break;
    case "-": zoomTo(zoom * 0.8); break;
    case "f": case "F": fitted = true; layOut(); break;
    case "o": case "O": zoomTo(1); break;
    case "s": case "S": setSplit(!state.split); break;
    default: {
      const index = Number(event.key) - 1;
      if (!(index >= 0 && index < views.length) || event.key.length !== 1) return;
      setView(views[index]);
    }
  }
  event.preventDefault();
}

function setView(view) {
  state.view = view;
  for (const radio of document.querySelectorAll('input[name="view"]')) radio.checked = radio.value === view;
  showCommands();
  load();
}

function setSplit(on) {
  state.split = on;
  $("split-on").checked = on;
  layOut();
  load();
}

// --- Start ----------------------------------------------------------------

async function start() {
  try {
    const response = await fetch(api("/info", {}));
    if (!response.ok) throw new Error((await response.text()).trim());
    info = await response.json();
  } catch (error) {
    showError("cannot reach kestrova tune: " + (error.message || error));
    return;
  }
  $("file").textContent =
    info.input + " · " + info.width + "×" + info.height + " " + info.chroma + " " + info.depth + "-bit · " +
    info.frames + " frames";
  document.title = "kestrova tune · " + info.input.replace(/^.*\//, "");
  $("frame").max = String(info.frames - 1);
  $("frame-number").max = String(info.frames - 1);
  setupParams();
  setupStage();
  $("frame").addEventListener("input", () => goTo(Number($("frame").value)));
  $("frame-number").addEventListener("change", () => goTo(Number($("frame-number").value)));
  $("prev").addEventListener("click", () => goTo(state.n - 1));
  $("next").addEventListener("click", () => goTo(state.n + 1));
  $("prev-combed").addEventListener("click", () => combed(-1));
  $("next-combed").addEventListener("click", () => combed(1));
  $("zoom-in").addEventListener("click", () => zoomTo(zoom * 1.25));
  $("zoom-out").addEventListener("click", () => zoomTo(zoom * 0.8));
  $("zoom-1").addEventListener("click", () => zoomTo(1));
  $("zoom-fit").addEventListener("click", () => {
    fitted = true;
    layOut();
  });
  $("split-on").addEventListener("change", () => setSplit($("split-on").checked));
  for (const radio of document.querySelectorAll('input[name="view"]'))
    radio.addEventListener("change", () => setView(radio.value));
  for (const button of document.querySelectorAll("button.copy")) button.addEventListener("click", () => copy(button));
  $("defaults").addEventListener("click", () => {
    for (const param of info.params) if (param.set) param.set(param.default, null);
  });
  $("timeline").addEventListener("click", (event) => {
    const box = $("timeline").getBoundingClientRect();
    goTo(Math.floor(((event.clientX - box.left) / box.width) * info.frames));
  });
  $("stop").addEventListener("click", async () => {
    try {
      await fetch(api("/stop", {}), { method: "POST", body: "" });
    } catch (error) {
      // It may end before it answers.
    }
    setStatus("kestrova tune has stopped: this page no longer changes");
    for (const control of document.querySelectorAll("button, input")) control.disabled = true;
  });
  document.addEventListener("keydown", onKey);
  showCommands();
  layOut();
  followTimeline(true);
  load();
}

start();
